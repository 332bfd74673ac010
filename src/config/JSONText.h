#pragma once

#include <QByteArray>
#include <QJsonDocument>

namespace pellix {

/// The document as pretty-printed JSON: four spaces per level, "key": value, object keys in Qt's
/// sorted order, empty containers as {} and [], a final newline. Linear in the output size, unlike
/// QJsonDocument's indented writer, which slows down quadratically on large documents.
QByteArray prettyJSONText(const QJsonDocument &document);

} // namespace pellix

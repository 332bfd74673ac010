/*
 * Reads and writes typed representations on a QClipboard while counting its changes. Writes go
 * through one merge step that rebuilds the whole content, so a caller who wants a fresh copy
 * clears first and then adds each type. Plain text takes Qt's text accessors; other types are raw
 * bytes under their own format name.
 */
#include "platform/qt/QtConfigClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <memory>

namespace pellix {

namespace {

bool isPlainText(const QString &type)
{
    return type == plainTextPasteboardType();
}

} // namespace

QtConfigClipboard::QtConfigClipboard(QClipboard *clipboard, QObject *parent)
    : QObject(parent)
    , m_clipboard(clipboard ? clipboard : QGuiApplication::clipboard())
{
    connect(m_clipboard, &QClipboard::dataChanged, this, [this] { ++m_changeCount; });
}

int QtConfigClipboard::clearContents()
{
    m_clipboard->clear();
    // Counted here as well as in the dataChanged handler, so the returned number is new even if
    // the signal comes later; one clear may therefore raise the count by more than one.
    return ++m_changeCount;
}

bool QtConfigClipboard::setData(const QByteArray &data, const QString &type)
{
    // QClipboard replaces its whole content at once: carry over what is there.
    auto combined = std::make_unique<QMimeData>();
    // Copied before setMimeData, which replaces the object these formats are read from.
    if (const QMimeData *current = m_clipboard->mimeData())
        for (const QString &format : current->formats())
            combined->setData(format, current->data(format));
    if (isPlainText(type))
        combined->setText(QString::fromUtf8(data));
    else
        combined->setData(type, data);
    // The clipboard takes ownership of the released object.
    m_clipboard->setMimeData(combined.release());
    return m_clipboard->mimeData() && m_clipboard->mimeData()->hasFormat(type);
}

bool QtConfigClipboard::setString(const QString &string, const QString &type)
{
    return setData(string.toUtf8(), type);
}

std::optional<QString> QtConfigClipboard::string(const QString &type) const
{
    const QMimeData *current = m_clipboard->mimeData();
    if (!current)
        return std::nullopt;
    if (isPlainText(type))
        return current->hasText() ? std::optional<QString>(current->text()) : std::nullopt;
    if (!current->hasFormat(type))
        return std::nullopt;
    return QString::fromUtf8(current->data(type));
}

std::optional<QByteArray> QtConfigClipboard::data(const QString &type) const
{
    const QMimeData *current = m_clipboard->mimeData();
    if (!current)
        return std::nullopt;
    if (isPlainText(type))
        return current->hasText() ? std::optional<QByteArray>(current->text().toUtf8()) : std::nullopt;
    if (!current->hasFormat(type))
        return std::nullopt;
    return current->data(type);
}

} // namespace pellix

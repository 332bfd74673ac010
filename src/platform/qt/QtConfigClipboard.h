#pragma once

#include "config/ConfigClipboard.h"

#include <QObject>

class QClipboard;

namespace pellix {

/// The system clipboard as a configuration pasteboard. Each write adds its representation to the
/// ones already set, as one QMimeData, so a copy offers the private type and plain text together.
class QtConfigClipboard final : public QObject, public ConfigClipboardWriting
{
    Q_OBJECT

public:
    /// Defaults to the application's clipboard.
    explicit QtConfigClipboard(QClipboard *clipboard = nullptr, QObject *parent = nullptr);

    int clearContents() override;
    bool setData(const QByteArray &data, const QString &type) override;
    bool setString(const QString &string, const QString &type) override;
    std::optional<QString> string(const QString &type) const override;
    std::optional<QByteArray> data(const QString &type) const override;

    /// Grows with every change of the clipboard, ours or another program's.
    int changeCount() const { return m_changeCount; }

private:
    QClipboard *m_clipboard;
    int m_changeCount = 0;
};

} // namespace pellix

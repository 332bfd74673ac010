#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace pellix {

class ApplicationActivationTraceStore;

/// The "Activation Debug" section of the General tab: the trace store's lines for a support
/// request, their count, and "Copy Log" / "Clear". It only reads and empties the store.
class ActivationLogSection final : public QWidget
{
    Q_OBJECT

public:
    /// The store must outlive the section.
    explicit ActivationLogSection(ApplicationActivationTraceStore &store, QWidget *parent = nullptr);

    /// The entries joined by line feeds, or the placeholder when that text is empty.
    static QString logText(const QStringList &entries);

    /// Puts the joined entries on the clipboard as plain text; an empty text leaves it alone.
    void copyLog();
    /// Empties the store in one change.
    void clearLog();

    QLabel *countLabel() const { return m_count; }
    QLabel *logLabel() const { return m_log; }
    QPushButton *copyButton() const { return m_copy; }
    QPushButton *clearButton() const { return m_clear; }

private:
    void refresh();

    QPointer<ApplicationActivationTraceStore> m_store;
    QLabel *m_count = nullptr;
    QLabel *m_log = nullptr;
    QPushButton *m_copy = nullptr;
    QPushButton *m_clear = nullptr;
};

} // namespace pellix

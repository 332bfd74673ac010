#pragma once

#include <QObject>
#include <QStringList>

namespace pellix {

/// The in-memory list of activation trace lines that the settings window shows, copies and
/// clears. Main thread only. The activation logger does not append to it, and the store enforces
/// no bound by itself: `maxEntries` is a figure for its readers.
class ApplicationActivationTraceStore final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList entries READ entries WRITE setEntries NOTIFY entriesChanged)

public:
    explicit ApplicationActivationTraceStore(QObject *parent = nullptr);

    /// Trace lines, oldest first.
    const QStringList &entries() const { return m_entries; }
    void setEntries(const QStringList &entries);

    /// Removes every entry and keeps the list's capacity.
    void clear();

    int maxEntries() const { return m_maxEntries; }

    /// The one store of the process, created on first access on the main thread.
    static ApplicationActivationTraceStore &shared();

Q_SIGNALS:
    void entriesChanged();

private:
    QStringList m_entries;
    const int m_maxEntries = 200;
};

} // namespace pellix

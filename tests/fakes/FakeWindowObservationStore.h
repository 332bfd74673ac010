/*
 * Keeps window records by identity and turns calls into text lines that a test can compare.
 * Reports enter through recordWindow or are planted with addRecord, reconcileWindows prunes them,
 * and the observed-window queries read them back. Reconciliation freshness is scripted apart from
 * the records: marking a process reconciled only logs the call. The log and the records share one
 * mutex, which the log helper takes itself, so each method logs before it locks.
 */
#pragma once

#include "windows/WindowObservationCaching.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <mutex>

namespace pellix::test {

using namespace Qt::StringLiterals;

/// Records kept in a map, merged the way the store merges reports, with every call written to
/// `calls` ("observeWindow 5:50", "recordWindow 5:51 title=x frame=yes", "reconcile 5 keep=5:50
/// all=true"). Observing reads nothing. Thread-safe.
class FakeWindowObservationStore final : public WindowObservationCaching
{
public:
    // Replaces the whole record for that identity, unlike recordWindow, which merges field by
    // field. Nothing is logged.
    void addRecord(const ObservedWindowRecord &record)
    {
        std::lock_guard guard(m_mutex);
        m_records.insert(record.identity, record);
    }

    QStringList calls() const
    {
        std::lock_guard guard(m_mutex);
        return m_calls;
    }

    QList<ObservedWindowRecord> records() const
    {
        std::lock_guard guard(m_mutex);
        return m_records.values();
    }

    void start() override
    {
        ++startCount;
        if (onStart)
            onStart();
    }

    /// Main thread only, like the shell that starts the store.
    int startCount = 0;
    std::function<void()> onStart;

    void observeApplications(const QList<RunningApplication> &applications) override
    {
        QStringList pids;
        for (const RunningApplication &application : applications)
            pids.append(QString::number(application.processIdentifier));
        log(u"observeApplications "_s + pids.join(u','));
    }

    void observeWindow(const AccessibilityElement &window, qint32 processIdentifier) override
    {
        // The process shown is the argument, not the one stored in the element.
        log(u"observeWindow "_s + QString::number(processIdentifier) + u':' + QString::number(window.window));
    }

    void recordWindow(qint32 processIdentifier, qint64 windowNumber, std::optional<QString> title,
        std::optional<QRectF> frame, std::optional<AccessibilityElement> element) override
    {
        // Absent values appear as nil. The element is not part of the line, so a test has to check
        // it through the stored record.
        log(u"recordWindow "_s + WindowIdentity { processIdentifier, windowNumber }.text() + u" title="_s
            + title.value_or(u"nil"_s) + u" frame="_s + (frame ? u"yes"_s : u"nil"_s));
        std::lock_guard guard(m_mutex);
        const WindowIdentity identity { processIdentifier, windowNumber };
        auto found = m_records.find(identity);
        if (found == m_records.end()) {
            // A report with no details creates no record for an unknown window, though the call is
            // already logged.
            if (!title && !frame && !element)
                return;
            found = m_records.insert(identity, ObservedWindowRecord { identity, {}, {}, {}, 0 });
        }
        // Only the supplied fields overwrite. After a report with title x and then one with just a
        // frame, the record holds both; an absent value never clears an earlier one.
        if (title)
            found->title = title;
        if (frame)
            found->frame = frame;
        if (element)
            found->axElement = element;
    }

    void reconcileWindows(
        qint32 processIdentifier, const QSet<WindowIdentity> &observedIdentities, bool removesAllUnobserved) override
    {
        QStringList keep;
        for (const WindowIdentity &identity : observedIdentities)
            keep.append(identity.text());
        // Set iteration order is unspecified, so sorting keeps the logged line stable. The sort is
        // textual: 5:10 comes before 5:9.
        keep.sort();
        log(u"reconcile "_s + QString::number(processIdentifier) + u" keep="_s + keep.join(u',') + u" all="_s
            + (removesAllUnobserved ? u"true"_s : u"false"_s));
        // Without this flag the observed set is only logged, and no record is removed.
        if (!removesAllUnobserved)
            return;
        std::lock_guard guard(m_mutex);
        // Other processes are untouched. Reconciling process 5 with keep 5:50 drops 5:51 but
        // leaves 6:51; an empty set drops every record of process 5.
        m_records.removeIf([&](const auto &entry) {
            return entry.key().processIdentifier == processIdentifier && !observedIdentities.contains(entry.key());
        });
    }

    QList<ObservedWindowRecord> observedWindows(qint32 processIdentifier) override
    {
        std::lock_guard guard(m_mutex);
        QList<ObservedWindowRecord> result;
        for (const ObservedWindowRecord &record : std::as_const(m_records))
            if (record.identity.processIdentifier == processIdentifier)
                result.append(record);
        // Hash order is unspecified, so results are sorted by window number to give callers a
        // repeatable order.
        std::sort(result.begin(), result.end(), [](const auto &a, const auto &b) {
            return a.identity.windowNumber < b.identity.windowNumber;
        });
        return result;
    }

    std::optional<ObservedWindowRecord> observedWindow(const WindowIdentity &identity) override
    {
        std::lock_guard guard(m_mutex);
        const auto found = m_records.constFind(identity);
        return found == m_records.constEnd() ? std::nullopt : std::optional(*found);
    }

    /// Processes whose windows the store vouches for; every other process needs reconciliation.
    QSet<qint32> freshProcesses;

    bool needsReconciliation(qint32 processIdentifier, double maximumAge) override
    {
        log(u"needsReconciliation "_s + QString::number(processIdentifier) + u" maximumAge="_s
            + QString::number(maximumAge));
        std::lock_guard guard(m_mutex);
        // The maximum age is only logged; the answer depends on the set alone.
        return !freshProcesses.contains(processIdentifier);
    }
    // A fixed value per process, such as 50 for process 5, lets a test recognise in the
    // markReconciled line which generation was passed on. This call itself is not logged.
    quint64 reconciliationGeneration(qint32 processIdentifier) override { return quint64(processIdentifier) * 10; }
    void markReconciled(qint32 processIdentifier, quint64 generation) override
    {
        log(u"markReconciled "_s + QString::number(processIdentifier) + u" generation="_s + QString::number(generation));
    }

private:
    void log(const QString &call)
    {
        std::lock_guard guard(m_mutex);
        m_calls.append(call);
    }

    mutable std::mutex m_mutex;
    QStringList m_calls;
    QHash<WindowIdentity, ObservedWindowRecord> m_records;
};

} // namespace pellix::test

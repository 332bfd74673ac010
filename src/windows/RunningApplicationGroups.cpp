/*
 * Works out which processes count as one application and puts their windows in one order. Each
 * accepted process is turned into a text key, and a hash from key to list index lets a single pass
 * either open a group or extend an existing one. Windows are merged separately, by ranking them
 * against the front-to-back list.
 */
#include "windows/RunningApplicationGroups.h"

#include <QHash>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace pellix {

QString runningApplicationGroupKey(const RunningApplication &application)
{
    // A blank entry falls through to the class; the prefixes keep an entry and a class of the same
    // text in different groups.
    const QString entry = application.bundleIdentifier.value_or(QString()).trimmed();
    if (!entry.isEmpty())
        return u"entry:"_s + entry;
    const QString windowClass = application.windowClass.value_or(QString()).trimmed();
    if (!windowClass.isEmpty())
        return u"class:"_s + windowClass;
    return u"process:"_s + QString::number(application.processIdentifier);
}

QList<RunningApplicationGroup> groupRunningApplications(const QList<RunningApplication> &applications,
    const std::function<bool(const RunningApplication &)> &include)
{
    QList<RunningApplicationGroup> groups;
    QHash<QString, qsizetype> groupByKey;
    for (qsizetype index = 0; index < applications.size(); ++index) {
        const RunningApplication &application = applications[index];
        if (include && !include(application))
            continue;
        const QString key = runningApplicationGroupKey(application);
        if (const auto found = groupByKey.constFind(key); found != groupByKey.cend()) {
            groups[*found].processes.append(application);
            continue;
        }
        // The size before the append is the index the new group gets.
        groupByKey.insert(key, groups.size());
        groups.append({ key, application, { application }, index });
    }
    return groups;
}

QList<TrackedWindow> mergeApplicationWindows(const QList<TrackedWindow> &windows, const QList<WindowOrderKey> &frontToBack)
{
    QHash<WindowIdentity, qsizetype> position;
    for (qsizetype i = frontToBack.size(); i-- > 0;)
        position.insert(WindowIdentity { frontToBack[i].processIdentifier, frontToBack[i].windowNumber }, i);
    QList<TrackedWindow> merged = windows;
    std::stable_sort(merged.begin(), merged.end(), [&](const TrackedWindow &a, const TrackedWindow &b) {
        const auto pa = position.constFind(a.identity);
        const auto pb = position.constFind(b.identity);
        if (pa != position.cend() && pb != position.cend())
            return *pa < *pb;
        // A listed window goes before an unlisted one, and two unlisted ones tie and keep their
        // given order: windows A, B, C against a list of C, A become C, A, B.
        return pa != position.cend() && pb == position.cend();
    });
    return merged;
}

} // namespace pellix

#pragma once

#include "config/ConfigFileMonitor.h"

#include <QString>

#include <functional>
#include <thread>
#include <vector>

namespace pellix {

/// The live configuration watcher on inotify: one inotify instance per watched object (the file's
/// folder, the file itself, and the folder of a symbolic link's target), read by one reader
/// thread that calls the event function once per batch of relevant events.
///
/// Folder events: an entry created, deleted or renamed in it, or the folder itself deleted or
/// renamed. File events: a write, a rename or a deletion of the file object. A write into another
/// file of the folder is no event, as it changes no folder entry.
///
/// A symbolic link is followed: its target is the watched file, and since editors replace the
/// target beside itself, the target's folder is watched for changes of that one name as well.
///
/// A folder that does not exist (deleted, renamed away, or not made yet) is waited for: the
/// nearest existing folder above it is watched for the one entry on the way down to it, and its
/// appearance is an event, after which the store re-arms on the folder itself.
class InotifyConfigFileMonitor final : public ConfigFileMonitor
{
public:
    InotifyConfigFileMonitor();
    ~InotifyConfigFileMonitor() override;

    InotifyConfigFileMonitor(const InotifyConfigFileMonitor &) = delete;
    InotifyConfigFileMonitor &operator=(const InotifyConfigFileMonitor &) = delete;

    /// `onEvent` runs on the reader thread; it must not call start() or stop().
    void start(const QString &configPath, std::function<void()> onEvent) override;
    /// Returns once the reader thread has ended: no event function call follows.
    void stop() override;

    /// How many objects are watched now (0 when nothing could be watched).
    int watchedObjectCount() const;

private:
    struct Source
    {
        int descriptor = -1;
        /// For the link target's folder: only events about this entry count.
        QByteArray onlyEntry;
    };

    /// 0 or the error number.
    int addSource(const QString &path, bool isFolder, const QByteArray &onlyEntry = {});
    static void readLoop(std::vector<Source> sources, int wakeDescriptor, bool initialEvent,
        const std::function<void()> &onEvent);

    std::vector<Source> m_sources;
    int m_wakeDescriptor = -1;
    std::thread m_reader;
};

} // namespace pellix

#include "platform/linux/InotifyConfigFileMonitor.h"

#include "core/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

// A folder "changes" when one of its entries is created, deleted or renamed, or when the folder
// itself goes away; writes into files of the folder do not count.
constexpr uint32_t kFolderMask
    = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// The file object: written, renamed or deleted. The final close of a write restarts the debounce,
// so a slow writer is read after it finished.
constexpr uint32_t kFileMask = IN_MODIFY | IN_CLOSE_WRITE | IN_MOVE_SELF | IN_DELETE_SELF;

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool isRelevant(const inotify_event &event, const char *name, const QByteArray &onlyEntry)
{
    if (event.mask & IN_Q_OVERFLOW)
        return true;
    // IN_IGNORED only says that the watch ended; the event that ended it was reported already.
    if ((event.mask & ~(IN_IGNORED | IN_ISDIR)) == 0)
        return false;
    if (onlyEntry.isEmpty() || event.len == 0)
        return true;
    return qstrcmp(name, onlyEntry.constData()) == 0;
}

/// Reads what is queued on one inotify descriptor; true when any of it counts as a change.
bool drainEvents(int descriptor, const QByteArray &onlyEntry)
{
    alignas(inotify_event) std::array<char, 16 * (sizeof(inotify_event) + NAME_MAX + 1)> buffer;
    bool relevant = false;
    for (;;) {
        const ssize_t length = ::read(descriptor, buffer.data(), buffer.size());
        if (length < 0 && errno == EINTR)
            continue;
        if (length <= 0)
            return relevant;
        for (ssize_t offset = 0; offset + static_cast<ssize_t>(sizeof(inotify_event)) <= length;) {
            inotify_event event;
            std::memcpy(&event, buffer.data() + offset, sizeof event);
            // The name follows the fixed part, NUL-padded to `len` bytes.
            const char *name = buffer.data() + offset + sizeof(inotify_event);
            relevant = isRelevant(event, name, onlyEntry) || relevant;
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
        }
    }
}

/// Where a chain of symbolic links ends, whether or not a file is there now.
QString lastLinkTarget(QString path)
{
    // The kernel gives up on longer chains as well (ELOOP).
    for (int hop = 0; hop < 40 && QFileInfo(path).isSymLink(); ++hop)
        path = QFileInfo(path).symLinkTarget();
    return path;
}

} // namespace

InotifyConfigFileMonitor::InotifyConfigFileMonitor() = default;

InotifyConfigFileMonitor::~InotifyConfigFileMonitor()
{
    stop();
}

int InotifyConfigFileMonitor::addSource(const QString &path, bool isFolder, const QByteArray &onlyEntry)
{
    const int descriptor = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (descriptor < 0) {
        const int error = errno;
        logMessage(LogLevel::Error, u"ConfigManager"_s,
            u"Cannot watch "_s + path + u": inotify_init1 failed: "_s + errnoText(error));
        return error;
    }
    const QByteArray nativePath = QFile::encodeName(path);
    if (inotify_add_watch(descriptor, nativePath.constData(), isFolder ? kFolderMask : kFileMask) < 0) {
        const int error = errno;
        ::close(descriptor);
        return error;
    }
    m_sources.push_back({ descriptor, onlyEntry });
    return 0;
}

void InotifyConfigFileMonitor::start(const QString &configPath, std::function<void()> onEvent)
{
    stop();
    const QFileInfo file(configPath);
    const QString folder = file.absolutePath();
    bool changedWhileArming = false;
    if (const int error = addSource(folder, true); error != 0) {
        if (error != ENOENT && error != ENOTDIR) {
            logMessage(LogLevel::Error, u"ConfigManager"_s, u"Cannot watch "_s + folder + u": "_s + errnoText(error));
            return;
        }
        // The folder is gone (deleted, renamed, or not made yet). The nearest folder that exists
        // is watched for the one entry on the way to it, so that its return re-arms the watch.
        QString entry = QFileInfo(folder).fileName();
        QString ancestor = QFileInfo(folder).absolutePath();
        while (!QFileInfo(ancestor).isDir() && ancestor != QDir::rootPath()) {
            entry = QFileInfo(ancestor).fileName();
            ancestor = QFileInfo(ancestor).absolutePath();
        }
        if (const int ancestorError = addSource(ancestor, true, QFile::encodeName(entry)); ancestorError != 0) {
            logMessage(LogLevel::Error, u"ConfigManager"_s, u"Cannot watch "_s + folder + u": "_s + errnoText(error)
                + u"; nor "_s + ancestor + u": "_s + errnoText(ancestorError));
            return;
        }
        logMessage(LogLevel::Warning, u"ConfigManager"_s, u"Cannot watch "_s + folder + u": "_s + errnoText(error)
            + u"; watching "_s + ancestor + u" until it is back"_s);
        // Made between the two watches: no event will tell.
        changedWhileArming = QFileInfo(folder).isDir();
    } else {
        if (file.exists() && addSource(file.absoluteFilePath(), false) != 0)
            logMessage(LogLevel::Error, u"ConfigManager"_s, u"Cannot watch "_s + file.absoluteFilePath());
        if (file.isSymLink()) {
            // Editors replace the link's target next to the target, where the link's folder sees nothing.
            const QFileInfo target(lastLinkTarget(file.absoluteFilePath()));
            const QString targetFolder = QFileInfo(target.absolutePath()).canonicalFilePath();
            if (!targetFolder.isEmpty() && targetFolder != QFileInfo(folder).canonicalFilePath())
                addSource(targetFolder, true, QFile::encodeName(target.fileName()));
        }
    }

    m_wakeDescriptor = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wakeDescriptor < 0) {
        logMessage(LogLevel::Error, u"ConfigManager"_s, u"Cannot watch "_s + configPath + u": eventfd failed: "_s
            + errnoText(errno));
        stop();
        return;
    }
    m_reader = std::thread(readLoop, m_sources, m_wakeDescriptor, changedWhileArming, std::move(onEvent));
}

void InotifyConfigFileMonitor::stop()
{
    if (m_reader.joinable()) {
        const uint64_t one = 1;
        while (::write(m_wakeDescriptor, &one, sizeof one) < 0 && errno == EINTR) { }
        m_reader.join();
    }
    if (m_wakeDescriptor >= 0) {
        ::close(m_wakeDescriptor);
        m_wakeDescriptor = -1;
    }
    for (const Source &source : m_sources)
        ::close(source.descriptor);
    m_sources.clear();
}

int InotifyConfigFileMonitor::watchedObjectCount() const
{
    return static_cast<int>(m_sources.size());
}

void InotifyConfigFileMonitor::readLoop(
    std::vector<Source> sources, int wakeDescriptor, bool initialEvent, const std::function<void()> &onEvent)
{
    if (initialEvent && onEvent)
        onEvent();
    std::vector<pollfd> descriptors;
    descriptors.push_back({ wakeDescriptor, POLLIN, 0 });
    for (const Source &source : sources)
        descriptors.push_back({ source.descriptor, POLLIN, 0 });

    for (;;) {
        const int ready = ::poll(descriptors.data(), descriptors.size(), -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            logMessage(LogLevel::Error, u"ConfigManager"_s, u"Stopped watching the configuration: poll failed: "_s
                + errnoText(errno));
            return;
        }
        if (descriptors.front().revents != 0)
            return;
        bool changed = false;
        for (size_t i = 1; i < descriptors.size(); ++i) {
            if (descriptors[i].revents == 0)
                continue;
            changed = drainEvents(descriptors[i].fd, sources[i - 1].onlyEntry) || changed;
        }
        if (changed && onEvent)
            onEvent();
    }
}

} // namespace pellix

#include "commands/plugins/PluginPackageHash.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

// Large enough that a 100 MB file costs few system calls, small enough to stay off the heap's
// large-allocation path for every package.
constexpr qsizetype kReadChunkBytes = 256 * 1024;

struct PackageFile
{
    QByteArray relativePath;
    QByteArray path;
};

using HashFailure = std::optional<PluginPackageHashError>;

PluginPackageHashError errorAt(PluginPackageHashError::Kind kind, const QByteArray &path, QString systemMessage = {})
{
    return PluginPackageHashError { kind, QFile::decodeName(path), std::move(systemMessage) };
}

PluginPackageHashError systemErrorAt(const QByteArray &path, int error)
{
    return errorAt(PluginPackageHashError::Kind::FileSystem, path, qt_error_string(error));
}

bool isValidUtf8(const QByteArray &name)
{
    return QString::fromUtf8(name).toUtf8() == name;
}

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    { }
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;

    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// Lists a folder's entry names without "." and "..", sorted so that errors are reported in a
// stable order. O_NOFOLLOW: a folder swapped for a link after it was inspected is not followed.
HashFailure listFolder(const QByteArray &folder, std::vector<QByteArray> &names)
{
    FileDescriptor fd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        const int error = errno;
        if (error == ELOOP)
            return errorAt(PluginPackageHashError::Kind::SymbolicLink, folder);
        return systemErrorAt(folder, error);
    }
    DIR *dir = ::fdopendir(fd.get());
    if (!dir)
        return systemErrorAt(folder, errno);
    fd.release();
    HashFailure failure;
    while (true) {
        errno = 0;
        const dirent *entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0)
                failure = systemErrorAt(folder, errno);
            break;
        }
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return failure;
}

HashFailure walkFolder(const QByteArray &folder, const QByteArray &relativePrefix, std::vector<PackageFile> &files)
{
    std::vector<QByteArray> names;
    if (HashFailure failure = listFolder(folder, names))
        return failure;
    for (const QByteArray &name : names) {
        const QByteArray path = folder + '/' + name;
        struct stat status
        {
        };
        if (::lstat(path.constData(), &status) != 0)
            return systemErrorAt(path, errno);
        if (S_ISLNK(status.st_mode))
            return errorAt(PluginPackageHashError::Kind::SymbolicLink, path);
        // A name that is not UTF-8 has no text form: it could neither be shown nor hashed as the
        // package's path, so it is refused instead of being hashed under a substitute.
        if (!isValidUtf8(name))
            return errorAt(PluginPackageHashError::Kind::EscapingPath, path);
        if (S_ISDIR(status.st_mode)) {
            if (HashFailure failure = walkFolder(path, relativePrefix + name + '/', files))
                return failure;
            continue;
        }
        if (!S_ISREG(status.st_mode))
            return errorAt(PluginPackageHashError::Kind::UnsupportedEntry, path);
        files.push_back(PackageFile { relativePrefix + name, path });
    }
    return std::nullopt;
}

void addFramed(QCryptographicHash &hash, const char *label, qint64 length)
{
    const QByteArray framing = QByteArray(label) + QByteArray::number(length) + ':';
    hash.addData(framing);
}

// Feeds one file's framing and content. The length is framed before the content is read, so a
// file that changes size while it is read is an error rather than a digest of mismatched framing.
HashFailure addFile(QCryptographicHash &hash, const PackageFile &file, std::vector<char> &buffer)
{
    // O_NONBLOCK: an item swapped for a fifo after it was inspected must not block the reload.
    FileDescriptor fd(::open(file.path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        const int error = errno;
        if (error == ELOOP)
            return errorAt(PluginPackageHashError::Kind::SymbolicLink, file.path);
        return systemErrorAt(file.path, error);
    }
    struct stat status
    {
    };
    if (::fstat(fd.get(), &status) != 0)
        return systemErrorAt(file.path, errno);
    if (!S_ISREG(status.st_mode))
        return errorAt(PluginPackageHashError::Kind::UnsupportedEntry, file.path);

    const qint64 length = status.st_size;
    addFramed(hash, "path:", file.relativePath.size());
    hash.addData(file.relativePath);
    addFramed(hash, "data:", length);

    qint64 remaining = length;
    while (true) {
        const ssize_t count = ::read(fd.get(), buffer.data(), buffer.size());
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return systemErrorAt(file.path, errno);
        }
        if (count == 0 || count > remaining) {
            if (count == 0 && remaining == 0)
                return std::nullopt;
            return errorAt(PluginPackageHashError::Kind::FileSystem, file.path,
                QCoreApplication::translate("PluginPackageHash", "The file changed while it was read"));
        }
        hash.addData(QByteArrayView(buffer.data(), count));
        remaining -= count;
    }
}

} // namespace

QString PluginPackageHashError::description() const
{
    const QString name = QFileInfo(path).fileName();
    switch (kind) {
    case Kind::SymbolicLink:
        return QCoreApplication::translate("PluginPackageHash", "Plugin package contains a symbolic link: %1.")
            .arg(name);
    case Kind::UnsupportedEntry:
        return QCoreApplication::translate("PluginPackageHash", "Plugin package contains an unsupported item: %1.")
            .arg(name);
    case Kind::EscapingPath:
        return QCoreApplication::translate("PluginPackageHash", "Plugin package contains an invalid path: %1.")
            .arg(name);
    case Kind::FileSystem:
        break;
    }
    return QCoreApplication::translate("PluginPackageHash", "Could not read the plugin package item %1: %2.")
        .arg(name, systemMessage);
}

Result<QString, PluginPackageHashError> packageHash(const QString &rootPath)
{
    // Standardized: "." and ".." resolved, symbolic links in the path left alone.
    const QByteArray root = QFile::encodeName(QDir::cleanPath(QFileInfo(rootPath).absoluteFilePath()));
    struct stat status
    {
    };
    if (::lstat(root.constData(), &status) != 0)
        return systemErrorAt(root, errno);
    if (S_ISLNK(status.st_mode))
        return errorAt(PluginPackageHashError::Kind::SymbolicLink, root);
    if (!S_ISDIR(status.st_mode))
        return errorAt(PluginPackageHashError::Kind::UnsupportedEntry, root);

    std::vector<PackageFile> files;
    if (HashFailure failure = walkFolder(root, QByteArray(), files))
        return *failure;
    // Byte order of UTF-8 is code-point order: the same for every tool that reproduces the digest.
    std::sort(files.begin(), files.end(),
        [](const PackageFile &lhs, const PackageFile &rhs) { return lhs.relativePath < rhs.relativePath; });

    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::vector<char> buffer(kReadChunkBytes);
    for (const PackageFile &file : files)
        if (HashFailure failure = addFile(hash, file, buffer))
            return *failure;
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace pellix

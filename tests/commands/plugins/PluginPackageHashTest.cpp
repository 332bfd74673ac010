/*
 * These tests pin the digest of a plugin package: what goes into it, what is left out and which
 * packages are refused. Most start from the same two-file package, change one thing on disk and
 * compare the digest or the error with the expected one. The digest covers relative paths and file
 * contents, so any change to the framing breaks the golden test. The last tests cover a file that
 * cannot be read, which needs a thread with reduced rights, and the memory used for a large file.
 */
#include "PluginTestPackages.h"

#include "commands/plugins/PluginPackageHash.h"

#include <QCryptographicHash>

#include <functional>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

using test::writeFile;

// The exact bytes of these two constants, 11 and 18 long, enter the pinned digest below. Changing
// either means computing that constant again.
const QByteArray kManifest = "{\"id\":\"t\"}\n";
const QByteArray kScript = "#!/bin/sh\necho hi\n";

// Turns an error into text, so an unexpected failure shows its description in the failed
// comparison instead of ending the program.
QString hashOf(const QString &root)
{
    const Result<QString, PluginPackageHashError> hash = packageHash(root);
    if (!hash)
        return u"error: "_s + hash.error().description();
    return hash.value();
}

// The two-file package the golden digest is computed for.
QString writeTwoFilePackage(const QString &root)
{
    writeFile(root + u"/plugin.json"_s, kManifest);
    writeFile(root + u"/bin/run.sh"_s, kScript, true);
    return root;
}

TEST(PluginPackageHashTest, GoldenDigestOfATwoFilePackage)
{
    QTemporaryDir folder;
    const QString root = writeTwoFilePackage(folder.filePath(u"pkg"_s));

    // Files in byte order of their relative paths, each framed by its path and data lengths.
    const QByteArray framed = "path:10:bin/run.sh"
                              "data:"
        + QByteArray::number(kScript.size()) + ":" + kScript
        + "path:11:plugin.json"
          "data:"
        + QByteArray::number(kManifest.size()) + ":" + kManifest;
    // The digest is expected as lowercase hex, 64 characters for SHA-256. With the sizes filled
    // in, the framed text starts "path:10:bin/run.sh" "data:18:".
    const QString expected = QString::fromLatin1(QCryptographicHash::hash(framed, QCryptographicHash::Sha256).toHex());

    EXPECT_EQ(hashOf(root), expected);
    // Also pinned as a constant (computed with printf | sha256sum), so both sides cannot drift.
    EXPECT_EQ(expected, u"c4523eea93740ab9684373c98204645851cea6d68adf30c16f49426415e4e7d6"_s);
    // The root may be given unstandardized.
    EXPECT_EQ(hashOf(root + u"/bin/.."_s), expected);
}

TEST(PluginPackageHashTest, DigestFollowsNamesAndBytesButNotFoldersOrLocation)
{
    struct Row
    {
        const char *name;
        std::function<void(const QString &root)> change;
        // False marks changes that the digest has to ignore.
        bool changesDigest;
    };
    const Row rows[] = {
        { "renamed file", [](const QString &root) { QFile::rename(root + u"/bin/run.sh"_s, root + u"/bin/run"_s); },
            true },
        { "file moved to another folder",
            [](const QString &root) {
                QDir().mkpath(root + u"/lib"_s);
                QFile::rename(root + u"/bin/run.sh"_s, root + u"/lib/run.sh"_s);
            },
            true },
        { "hidden file added in a sub-folder",
            [](const QString &root) { writeFile(root + u"/bin/.cache"_s, QByteArray()); }, true },
        { "one byte changed", [](const QString &root) { writeFile(root + u"/bin/run.sh"_s, "#!/bin/sh\necho hI\n"); },
            true },
        { "empty file added", [](const QString &root) { writeFile(root + u"/empty"_s, QByteArray()); }, true },
        // "ab" + "c" and "a" + "bc" must not collide: the framing carries the lengths.
        { "bytes moved between files",
            [](const QString &root) {
                // The manifest grows from 11 to 12 bytes and the script shrinks from 18 to 17, so
                // the total stays at 29 and a digest of sizes alone would miss the change.
                writeFile(root + u"/plugin.json"_s, kManifest + "#");
                writeFile(root + u"/bin/run.sh"_s, kScript.mid(1));
            },
            true },
        { "empty sub-folders added", [](const QString &root) { QDir().mkpath(root + u"/share/empty/deeper"_s); },
            false },
        { "permissions changed",
            [](const QString &root) { QFile::setPermissions(root + u"/plugin.json"_s, QFileDevice::ReadOwner); },
            false },
    };
    QTemporaryDir folder;
    // Lies in a different folder from the changed copies. The rows that expect an equal digest
    // therefore also show that the location plays no part.
    const QString original = hashOf(writeTwoFilePackage(folder.filePath(u"original"_s)));
    // Makes sure this is a digest and not an error text, which would differ from any digest and
    // let most rows pass for the wrong reason.
    ASSERT_EQ(original.size(), 64) << original.toStdString();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The row's name is used as a folder name, so it has to be unique and free of slashes.
        const QString root = writeTwoFilePackage(folder.filePath(QString::fromUtf8(row.name)));
        row.change(root);
        const QString changed = hashOf(root);
        ASSERT_EQ(changed.size(), 64) << changed.toStdString();
        EXPECT_EQ(changed != original, row.changesDigest);
    }
}

// Links are refused wherever they point, even to a file inside the package. Errors name the last
// path component alone, so no location on the user's disk appears in them.
TEST(PluginPackageHashTest, ItemsThatAreNotFilesOrFoldersAreErrors)
{
    struct Row
    {
        const char *name;
        std::function<void(const QString &root)> add;
        QString description;
    };
    const Row rows[] = {
        { "link to a file inside the package",
            [](const QString &root) { QFile::link(root + u"/plugin.json"_s, root + u"/bin/alias"_s); },
            u"Plugin package contains a symbolic link: alias."_s },
        { "dangling link", [](const QString &root) { QFile::link(u"/nonexistent"_s, root + u"/gone"_s); },
            u"Plugin package contains a symbolic link: gone."_s },
        { "link to a folder", [](const QString &root) { QFile::link(u"/tmp"_s, root + u"/bin/tmp"_s); },
            u"Plugin package contains a symbolic link: tmp."_s },
        { "fifo",
            [](const QString &root) { ASSERT_EQ(::mkfifo(QFile::encodeName(root + u"/pipe"_s).constData(), 0600), 0); },
            u"Plugin package contains an unsupported item: pipe."_s },
        { "socket",
            [](const QString &root) {
                const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                ASSERT_GE(fd, 0);
                // Zeroed, so the path copied in below is followed by a terminating zero byte.
                sockaddr_un address {};
                address.sun_family = AF_UNIX;
                const QByteArray path = QFile::encodeName(root + u"/bin/sock"_s);
                // Strictly less, to leave room for that zero byte.
                ASSERT_LT(size_t(path.size()), sizeof(address.sun_path));
                std::copy(path.begin(), path.end(), address.sun_path);
                // Binding is what creates the socket item on disk. It stays there after the
                // descriptor is closed.
                EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)), 0);
                ::close(fd);
            },
            u"Plugin package contains an unsupported item: sock."_s },
        // Such a name has no text form to hash as a path or to show.
        { "name that is not UTF-8",
            [](const QString &root) {
                // The byte 0xff cannot occur in UTF-8. It is appended to the encoded path because
                // a QString could not carry it through. The error text shows the replacement
                // character U+FFFD in its place.
                const QByteArray path = QFile::encodeName(root) + "/bad\xff";
                const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
                ASSERT_GE(fd, 0);
                ::close(fd);
            },
            u"Plugin package contains an invalid path: bad\uFFFD."_s },
    };
    // A short base path: socket paths are limited to about a hundred bytes.
    QTemporaryDir folder(u"/tmp/ph-XXXXXX"_s);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The row's index serves as folder name, which keeps the socket path short. The loop
        // variable has to be a reference for the subtraction to work.
        const QString root = writeTwoFilePackage(folder.filePath(QString::number(&row - rows)));
        row.add(root);
        const Result<QString, PluginPackageHashError> hash = packageHash(root);
        // value() is evaluated only if the assertion fails, which is when there is a digest to
        // show.
        ASSERT_FALSE(hash) << hash.value().toStdString();
        EXPECT_EQ(hash.error().description(), row.description);
        // Only the last path component is shown.
        EXPECT_FALSE(hash.error().description().contains(folder.path()));
    }
}

TEST(PluginPackageHashTest, RootMustBeAFolder)
{
    QTemporaryDir folder;
    const QString root = writeTwoFilePackage(folder.filePath(u"pkg"_s));

    const auto file = packageHash(root + u"/plugin.json"_s);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().description(), u"Plugin package contains an unsupported item: plugin.json."_s);
    // The link leads to a valid package and is still refused: the root itself is not followed
    // either.
    QFile::link(root, folder.filePath(u"alias"_s));
    const auto link = packageHash(folder.filePath(u"alias"_s));
    ASSERT_FALSE(link);
    EXPECT_EQ(link.error().description(), u"Plugin package contains a symbolic link: alias."_s);
    const auto missing = packageHash(folder.filePath(u"missing"_s));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, PluginPackageHashError::Kind::FileSystem);
    // Just the beginning is compared, since the system's own error text follows.
    EXPECT_TRUE(missing.error().description().startsWith(u"Could not read the plugin package item missing: "_s))
        << missing.error().description().toStdString();
}

/// Hashes on a thread without the capabilities that let root read any file, so a file without read
/// permission is unreadable to whoever runs the test (CI runs as root). Capabilities are per thread.
std::optional<Result<QString, PluginPackageHashError>> hashWithoutReadOverride(const QString &root)
{
    // Stays empty if the capabilities could not be changed, which lets the caller tell that apart
    // from a hashing error.
    std::optional<Result<QString, PluginPackageHashError>> result;
    // The lambda writes to a local variable by reference, so the thread has to be joined before
    // returning. The reduced rights end with the thread.
    std::thread([&] {
        // The second member is the thread ID, and 0 means the calling thread.
        __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
        __user_cap_data_struct capabilities[_LINUX_CAPABILITY_U32S_3] {};
        // The current sets are read first, so that only two bits change and the rest is written
        // back as it was.
        if (::syscall(SYS_capget, &header, capabilities) != 0)
            return;
        // Clearing the effective bits is enough, because that is the set the kernel consults for
        // file access. Both capabilities have numbers below 32 and so lie in the first element.
        capabilities[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        if (::syscall(SYS_capset, &header, capabilities) != 0)
            return;
        result = packageHash(root);
    }).join();
    return result;
}

TEST(PluginPackageHashTest, UnreadableFileEndsTheWalk)
{
    QTemporaryDir folder;
    const QString root = writeTwoFilePackage(folder.filePath(u"pkg"_s));
    // An empty set removes all permissions, the owner's included.
    QFile::setPermissions(root + u"/bin/run.sh"_s, QFileDevice::Permissions());
    const auto hashed = hashWithoutReadOverride(root);
    ASSERT_TRUE(hashed.has_value()) << "could not drop the read capabilities";
    const auto &unreadable = *hashed;
    ASSERT_FALSE(unreadable);
    // The reason is built with the same Qt function for EACCES, so the test does not depend on the
    // wording or language of the system's message.
    EXPECT_EQ(unreadable.error().description(),
        u"Could not read the plugin package item run.sh: "_s + qt_error_string(EACCES) + u"."_s);
}

long maxResidentKilobytes()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    // On Linux this is in kilobytes. It is the peak of the whole process and does not fall when
    // memory is released.
    return usage.ru_maxrss;
}

TEST(PluginPackageHashTest, LargeFilesAreStreamed)
{
    QTemporaryDir folder;
    const QString root = folder.filePath(u"big"_s);
    QDir().mkpath(root);
    // A sparse 1 GiB file: no disk space needed, but a whole read would need 1 GiB of memory.
    constexpr qint64 kSize = qint64(1) << 30;
    {
        QFile big(root + u"/blob"_s);
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        // Extends the file without writing data, and it reads back as zeros.
        ASSERT_TRUE(big.resize(kSize));
    }
    // Has to be taken before hashing, because the check below compares two readings of the peak.
    const long before = maxResidentKilobytes();

    const Result<QString, PluginPackageHashError> hash = packageHash(root);

    ASSERT_TRUE(hash) << hash.error().description().toStdString();
    EXPECT_EQ(hash.value().size(), 64);
    // Allows 64 MiB of growth, a sixteenth of the file, which leaves room for buffers but not for
    // reading it whole.
    EXPECT_LT(maxResidentKilobytes() - before, 64 * 1024) << "peak memory grew with the file";
}

} // namespace
} // namespace pellix

/*
 * Loads the feed fetcher from a shared library and returns the object its exported factory
 * function creates. Libraries near the executable are tried before the build path, and the first
 * one that exports the function wins.
 */
#include "app/update/FeedFetcher.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace pellix {

LoadedFeedFetcher loadFeedFetcher()
{
    // The symlink is resolved, so an executable at /usr/bin/pellix gives /usr/bin, and the first
    // candidate becomes /usr/libexec/pellix/pellix-feed-fetch.so after cleaning.
    const QString folder = QFileInfo(u"/proc/self/exe"_s).canonicalPath();
    QStringList candidates;
    const QStringList besideTheExecutable { folder + u"/../libexec/pellix/pellix-feed-fetch.so"_s,
        folder + u"/pellix-feed-fetch.so"_s };
    for (const QString &candidate : besideTheExecutable) {
        if (QFileInfo::exists(candidate))
            candidates.append(QDir::cleanPath(candidate));
    }
    candidates.append(QString::fromUtf8(PELLIX_FEED_FETCH_BUILD_PATH));

    LoadedFeedFetcher loaded;
    for (const QString &path : candidates) {
        // Destroying a QLibrary does not unload the library, so the fetcher's code stays mapped
        // after this object is gone.
        QLibrary module(path);
        using Create = pellix::FeedFetcher *(*)();
        if (const auto create = reinterpret_cast<Create>(module.resolve("pellixCreateFeedFetcher"))) {
            loaded.fetcher.reset(create());
            return loaded;
        }
        loaded.error = module.errorString();
    }
    return loaded;
}

} // namespace pellix

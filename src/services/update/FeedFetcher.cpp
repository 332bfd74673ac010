/*
 * Finds the network module on disk, loads it and has its entry point create the fetcher.
 * loadFeedFetcher builds the ordered path list and loadFeedFetcherFrom tries it until one path
 * works.
 */
#include "services/update/FeedFetcher.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace pellix {

LoadedFeedFetcher loadFeedFetcher()
{
    const QString folder = QFileInfo(u"/proc/self/exe"_s).canonicalPath();
    QStringList candidates;
    const QStringList besideTheExecutable { folder + u"/../libexec/pellix/pellix-feed-fetch.so"_s,
        folder + u"/pellix-feed-fetch.so"_s };
    for (const QString &candidate : besideTheExecutable) {
        // Paths that do not exist are left out here, while the build path below is added
        // unchecked, so the list is never empty and a total failure has an error text.
        if (QFileInfo::exists(candidate))
            candidates.append(QDir::cleanPath(candidate));
    }
    candidates.append(QString::fromUtf8(PELLIX_FEED_FETCH_BUILD_PATH));
    return loadFeedFetcherFrom(candidates);
}

LoadedFeedFetcher loadFeedFetcherFrom(const QStringList &paths)
{
    LoadedFeedFetcher loaded;
    for (const QString &path : paths) {
        QLibrary module(path);
        if (!module.load()) {
            loaded.error = module.errorString();
            continue;
        }
        using Create = pellix::FeedFetcher *(*)();
        if (const auto create = reinterpret_cast<Create>(module.resolve("pellixCreateFeedFetcher"))) {
            // QLibrary's destructor does not unload, so the fetcher's code outlives `module`. The
            // error may still hold an earlier path's failure; a set fetcher tells success.
            loaded.fetcher.reset(create());
            return loaded;
        }
        // Qt words a missing symbol of a library loaded before as "Unknown error".
        loaded.error = path + u" is not pellix's network module: it has no pellixCreateFeedFetcher"_s;
        module.unload();
    }
    return loaded;
}

} // namespace pellix

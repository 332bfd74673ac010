// The cost of trusting user plugins: hashing a package (many small files, one large file) and a
// catalogue reload over 100 trusted user packages, which hashes every one of them.

#include "commands/plugins/PluginManager.h"
#include "commands/plugins/PluginPackageHash.h"
#include "config/UserDefaults.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

// Keeps settings in a hash for the life of the object, so the reload benchmark can hand the
// catalogue its trust records without reading or changing stored settings.
class MemoryUserDefaults final : public pellix::UserDefaults
{
public:
    std::optional<pellix::UserDefaultValue> value(const QString &key) const override
    {
        const auto it = m_values.find(key);
        // A key that was never set, or was removed, gives nullopt rather than a
        // default-constructed value.
        return it == m_values.end() ? std::nullopt : std::optional(*it);
    }
    void setValue(const QString &key, const pellix::UserDefaultValue &value) override { m_values.insert(key, value); }
    void remove(const QString &key) override { m_values.remove(key); }
    void removeAll() override { m_values.clear(); }

private:
    QHash<QString, pellix::UserDefaultValue> m_values;
};

// The fixed seed gives the same bytes on every run, so runs hash equal content. The buffer starts
// uninitialized and is filled in whole 32-bit words, so `size` must be a multiple of 4: 1024 bytes
// take 256 words, while 10 would leave the last 2 bytes unset.
QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(42);
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / qsizetype(sizeof(quint32)));
    return bytes;
}

void writeFile(const QString &path, const QByteArray &content)
{
    // QFile does not create missing parent folders, so they are made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A short write counts as a failure too, and qFatal ends the process, so no benchmark goes on
    // with an incomplete package.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
}

// `bytes` is the content size of one pass, given by the caller; it affects only the reported
// throughput, not what is hashed.
void hashPackage(benchmark::State &state, const QString &root, qint64 bytes)
{
    for (auto _ : state) {
        const auto hash = pellix::packageHash(root);
        if (!hash) {
            state.SkipWithError(qPrintable(hash.error().description()));
            return;
        }
        benchmark::DoNotOptimize(hash.value());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

// 1,000 files of 1 KiB in 20 folders: the walk, the sorting and the per-file framing dominate.
void BM_PackageHash_ThousandSmallFiles(benchmark::State &state)
{
    QTemporaryDir folder;
    const QByteArray content = randomBytes(1024);
    // The remainder spreads the files evenly, 50 to a folder: files 0, 20, 40 and so on land in
    // d0.
    for (int i = 0; i < 1000; ++i)
        writeFile(folder.filePath(u"d%1/file-%2.txt"_s.arg(i % 20).arg(i)), content);
    hashPackage(state, folder.path(), 1000 * qint64(content.size()));
}
BENCHMARK(BM_PackageHash_ThousandSmallFiles)->Unit(benchmark::kMillisecond);

// One 100 MB file (from the page cache after the first pass): the streaming SHA-256 dominates.
void BM_PackageHash_OneHundredMegabyteFile(benchmark::State &state)
{
    QTemporaryDir folder;
    const QByteArray content = randomBytes(100 * 1000 * 1000);
    writeFile(folder.filePath(u"plugin.json"_s), "{}");
    writeFile(folder.filePath(u"data.bin"_s), content);
    // The two bytes of the manifest are left out of the byte count, which is negligible beside
    // 100,000,000.
    hashPackage(state, folder.path(), content.size());
}
BENCHMARK(BM_PackageHash_OneHundredMegabyteFile)->Unit(benchmark::kMillisecond);

// 100 trusted user packages (a manifest, a program and two small files each).
void BM_Reload_HundredTrustedUserPackages(benchmark::State &state)
{
    QTemporaryDir folder;
    const QString user = folder.filePath(u"user"_s);
    QJsonArray records;
    for (int i = 0; i < 100; ++i) {
        const QString package = user + u"/plugin-%1"_s.arg(i);
        const QString id = u"bench.plugin%1"_s.arg(i);
        writeFile(package + u"/plugin.json"_s,
            R"({"id":")" + id.toUtf8() + R"(","name":"Plugin )" + QByteArray::number(i)
                + R"(","version":"1.0","executable":"run.sh","capabilities":["actions"],)"
                  R"("actions":[{"id":"go","name":"Go","description":"d"}]})");
        writeFile(package + u"/run.sh"_s, "#!/bin/sh\nexit 0\n");
        writeFile(package + u"/README"_s, randomBytes(4096));
        writeFile(package + u"/lib/helper.sh"_s, randomBytes(2048));
        // Hashed only after all four files are written, since a later change to the package would
        // no longer match its record.
        const auto hash = pellix::packageHash(package);
        records.append(QJsonObject { { u"pluginID"_s, id }, { u"path"_s, package }, { u"version"_s, u"1.0"_s },
            { u"bundleHash"_s, hash.value() } });
    }
    // Declared before the manager, which is given a pointer to it, so it is destroyed after the
    // manager.
    MemoryUserDefaults defaults;
    // The records must be stored before the manager is constructed, because the check below reads
    // the registry without calling reload first.
    defaults.setValue(pellix::PluginManager::kTrustRecordsKey, QJsonDocument(records).toJson(QJsonDocument::Compact));
    pellix::PluginManager::Dependencies dependencies;
    dependencies.userDefaults = &defaults;
    // This folder is never created, so the catalogue holds user packages only.
    dependencies.bundledPluginsPath = folder.filePath(u"none"_s);
    dependencies.userPluginsPath = user;
    pellix::PluginManager manager(dependencies);
    // If some packages were not active, the loop would time a different load from the one the
    // benchmark's name promises.
    if (manager.registry().activePluginsByID.size() != 100) {
        state.SkipWithError("not every package is active");
        return;
    }
    for (auto _ : state)
        manager.reload();
}
BENCHMARK(BM_Reload_HundredTrustedUserPackages)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

#pragma once

// Scripted window services of the dynamic-choice resolvers: the front-to-back window order, the
// all-desktops window listing and the application opener.

#include "fakes/FakeApplicationLauncher.h"
#include "windows/AllSpacesWindowRegistry.h"
#include "windows/ApplicationActivating.h"

#include <QHash>
#include <QStringList>

#include <functional>

namespace pellix::test {

/// A front-to-back list that counts how often it was fetched.
class FakeWindowOrdering final : public WindowOrderingProviding
{
public:
    QList<WindowOrderKey> keys;
    int fetches = 0;

    QList<WindowOrderKey> orderedWindowKeys() override
    {
        ++fetches;
        return keys;
    }
};

/// Windows per process, with a hook that runs inside each listing.
class FakeAllSpacesSnapshotter final : public AllSpacesWindowSnapshotting
{
public:
    QHash<qint32, QList<TrackedWindow>> windowsByProcess;
    QList<qint32> listedProcesses;
    std::function<void(qint32 processIdentifier)> onListing;

    QList<TrackedWindow> windows(const RunningApplication &application, const QList<WindowOrderKey> &) override
    {
        listedProcesses.append(application.processIdentifier);
        if (onListing)
            onListing(application.processIdentifier);
        return windowsByProcess.value(application.processIdentifier);
    }

    static TrackedWindow window(qint32 processIdentifier, qint64 number, const QString &title,
        std::optional<QString> spaceDescription = std::nullopt, bool withElement = true)
    {
        TrackedWindow result;
        result.identity = { processIdentifier, number };
        result.title = title;
        result.spaceDescription = spaceDescription;
        if (withElement)
            result.axElement = AccessibilityElement::windowOf(processIdentifier, quint32(number));
        return result;
    }
};

/// Records the applications it is asked to open and answers a scripted value.
class FakeApplicationActivator final : public ApplicationActivating
{
public:
    bool openAnswer = true;
    mutable QList<QUrl> opened;

    std::optional<QUrl> resolveApplicationURL(const QString &) const override { return std::nullopt; }
    bool openApplication(const QUrl &url, QString * = nullptr, bool * = nullptr) const override
    {
        opened.append(url);
        return openAnswer;
    }
    const ApplicationLaunching &launcher() const override { return m_launcher; }

private:
    FakeApplicationLauncher m_launcher;
};

} // namespace pellix::test

#pragma once

#include "services/update/UpdateUserDriver.h"

#include <QStringList>

namespace pellix::test {

/// Records what the user would have been shown, one line per message.
class RecordingUpdateUserDriver final : public UpdateUserDriver
{
public:
    void showUpdateFound(const AppcastItem &item) override
    {
        shown.append(QStringLiteral("found ") + item.displayVersionString);
        foundItems.append(item);
    }
    void showUpdateNotFound() override { shown.append(QStringLiteral("not found")); }
    void showUpdaterError(const QString &message) override { shown.append(QStringLiteral("error ") + message); }

    QStringList shown;
    QList<AppcastItem> foundItems;
};

} // namespace pellix::test

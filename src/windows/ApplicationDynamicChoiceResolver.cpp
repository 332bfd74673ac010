/*
 * Offers an application's windows as choices when a configured open action asks for it, and
 * activates the window picked. resolve() and refresh() both take the path from the item's
 * parameters, get the windows from the window resolver and build the list in makeResolution().
 * Each choice carries its window's id, which activate() later passes back to the resolver with the
 * path read again from the item. The object keeps no list between calls.
 */
#include "windows/ApplicationDynamicChoiceResolver.h"

#include "windows/ChoiceShortcutLabels.h"
#include "windows/RunningApplicationsDynamicChoiceResolver.h"

#include <QCoreApplication>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

bool isApplicationOpenAction(const ConfigItem &item)
{
    return item.type == ItemType::Action && item.action && item.action->pluginID == u"core.application"_s
        && item.action->actionID == u"open"_s;
}

/// The trimmed "path" parameter when it is text that is not blank.
std::optional<QString> applicationPath(const ConfigItem &item)
{
    // Callers must have checked isApplicationOpenAction() first, because the action is
    // dereferenced here without a test.
    const auto found = item.action->params.constFind(u"path"_s);
    if (found == item.action->params.cend() || !found->stringIf())
        return std::nullopt;
    const QString path = found->stringIf()->trimmed();
    return path.isEmpty() ? std::nullopt : std::optional(path);
}

} // namespace

ApplicationDynamicChoiceResolver::ApplicationDynamicChoiceResolver(
    std::shared_ptr<ApplicationWindowResolving> windowResolver, ApplicationNameReading applicationNames)
    : m_windowResolver(std::move(windowResolver))
    , m_applicationNames(std::move(applicationNames))
{ }

std::optional<QString> ApplicationDynamicChoiceResolver::chooseWhenMultipleApplicationPath(const ConfigItem &item)
{
    if (!isApplicationOpenAction(item))
        return std::nullopt;
    // The mode must match exactly, with no trimming, whereas the path is trimmed. A matching mode
    // with a blank path still yields nothing, so handles() is then false.
    const auto mode = item.action->params.constFind(u"windowSelectionMode"_s);
    if (mode == item.action->params.cend() || !mode->stringIf() || *mode->stringIf() != u"chooseWhenMultiple"_s)
        return std::nullopt;
    return applicationPath(item);
}

std::optional<PluginDynamicChoiceResolution> ApplicationDynamicChoiceResolver::resolve(const ConfigItem &item)
{
    const std::optional<QString> path = chooseWhenMultipleApplicationPath(item);
    if (!path)
        return std::nullopt;
    return makeResolution(m_windowResolver->windowChoices(*path), item, *path);
}

PluginDynamicChoiceRefresh ApplicationDynamicChoiceResolver::refresh(const ConfigItem &item)
{
    const std::optional<QString> path = chooseWhenMultipleApplicationPath(item);
    if (!path)
        return PluginDynamicChoiceRefresh::noRefresh();
    const std::optional<QList<ApplicationWindowChoice>> windows = m_windowResolver->refreshedWindowChoices(*path);
    // No list means there is nothing new to report, and the caller is told of no refresh. A list
    // with one window or none is different: it gives no resolution and so reports that the choices
    // have gone.
    if (!windows)
        return PluginDynamicChoiceRefresh::noRefresh();
    std::optional<PluginDynamicChoiceResolution> resolution = makeResolution(*windows, item, *path);
    if (!resolution)
        return PluginDynamicChoiceRefresh::refreshedToNothing();
    return PluginDynamicChoiceRefresh::refreshed(std::move(*resolution));
}

std::optional<QString> ApplicationDynamicChoiceResolver::activate(
    const PluginDynamicChoice &choice, const ConfigItem &item)
{
    // The selection mode is not checked here, so a choice already shown can still be activated
    // after the mode parameter has changed.
    if (!isApplicationOpenAction(item))
        return std::nullopt;
    const std::optional<QString> path = applicationPath(item);
    if (!path)
        return std::nullopt;
    return choiceActivationMessage(m_windowResolver->activateWindow(choice.id, *path), choice.title,
        "Dynamic application window activation success", "Dynamic application window activation failure");
}

std::optional<PluginDynamicChoiceResolution> ApplicationDynamicChoiceResolver::makeResolution(
    const QList<ApplicationWindowChoice> &windows, const ConfigItem &item, const QString &path) const
{
    // One window leaves nothing to choose between, so the action then runs as the ordinary
    // command.
    if (windows.size() < 2)
        return std::nullopt;
    // The name the list and the editor show for the application, not its entry's file id.
    QString title;
    if (m_applicationNames)
        title = m_applicationNames(path).value_or(QString()).trimmed();
    // Each fallback runs only while the title is still blank. For a file named
    // "org.example.Foo.desktop" this one gives "org.example.Foo", as just the last suffix is
    // dropped.
    if (title.isEmpty())
        title = QFileInfo(path).completeBaseName().trimmed();
    if (title.isEmpty())
        title = item.name.trimmed();
    if (title.isEmpty())
        title = QCoreApplication::translate("ApplicationWindows", "Application", "Fallback application name");
    QList<PluginDynamicChoice> choices;
    for (qsizetype k = 0; k < windows.size(); ++k) {
        QString choiceTitle = windows[k].title.trimmed();
        // The number is the window's place in the whole list, not a count of untitled ones: under
        // the title "Editor", windows titled "Notes" and "" become "Notes" and "Editor Window 2".
        if (choiceTitle.isEmpty())
            choiceTitle = title + u" Window "_s + QString::number(k + 1);
        choices.append({ windows[k].id, choiceTitle, windows[k].detail, path, true, std::nullopt });
    }
    return PluginDynamicChoiceResolution { title, assignChoiceShortcutLabels(std::move(choices)) };
}

} // namespace pellix

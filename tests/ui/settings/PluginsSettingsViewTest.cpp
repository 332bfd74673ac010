/*
 * Checks the settings tab that lists plugins and edits their settings, using a real PluginManager
 * over package folders written for the test. The main fixture fills the folders and the list of
 * disabled plugins, then creates the manager and hands it to the settings window through the
 * environment. Tests select a package, change the draft, and press buttons or perform hint
 * actions, then compare the view with the stored plugin settings. The draft belongs to the view
 * and reaches the configuration on Save. A second fixture covers the case where there is nothing
 * to list.
 */
#include "SettingsFixture.h"

#include "commands/plugins/PluginManager.h"
#include "commands/plugins/PluginTestPackages.h"
#include "ui/editors/forms/widgets/PluginSchemaFormView.h"
#include "ui/settings/PluginsSettingsView.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/SettingsWidgets.h"

#include <QApplication>
#include <QHash>
#include <QScopeGuard>

#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>

namespace pellix::test {
namespace {

using namespace Qt::StringLiterals;

// Joins the JSON by hand without escaping, so `id` and `name` must not contain quotes or
// backslashes. `rest` is placed right after the actions array and therefore has to begin with a
// comma, as kAlphaSchema does.
QByteArray manifest(const QString &id, const QString &name, const QByteArray &rest = {})
{
    return "{\"id\":\"" + id.toUtf8() + "\",\"name\":\"" + name.toUtf8()
        + "\",\"version\":\"1.2\",\"executable\":\"run.sh\",\"capabilities\":[\"settings\"],\"actions\":[]" + rest
        + "}";
}

// "extra" is required but shown only while "mode" is "slow"; the default "fast" hides it.
const QByteArray kAlphaSchema = R"(,"settingsSchema":[
    {"key":"count","type":"integer","title":"Count","required":false,"default":3},
    {"key":"token","type":"string","title":"Token","required":true,"order":2},
    {"key":"extra","type":"string","title":"Extra","required":true,"dependsOn":"mode","visibleWhen":["slow"]},
    {"key":"mode","type":"string","title":"Mode","required":false,"default":"fast","order":1}])";

/// Bundled: "core.window", the protected "core.application", "Alpha" with a settings schema, two
/// packages of "demo.dup", a disabled one and an invalid one; a user plugin beside them.
class PluginsSettingsViewTest : public SettingsFixture
{
protected:
    // The packages and the disabled key are put in place before the PluginManager is constructed,
    // and the environment is handed over before a test opens the window.
    PluginsSettingsViewTest()
    {
        packages.addPackage(packages.bundled(), u"window"_s, manifest(u"core.window"_s, u"Window Switcher"_s));
        packages.addPackage(packages.bundled(), u"application"_s, manifest(u"core.application"_s, u"Applications"_s));
        // The returned paths are kept because a path identifies one package even where two share
        // an ID and a name.
        alphaPath = packages.addPackage(packages.bundled(), u"alpha"_s, manifest(u"demo.alpha"_s, u"Alpha"_s, kAlphaSchema));
        dupAPath = packages.addPackage(packages.bundled(), u"dup-a"_s, manifest(u"demo.dup"_s, u"Duplicate"_s, kAlphaSchema));
        dupBPath = packages.addPackage(packages.bundled(), u"dup-b"_s, manifest(u"demo.dup"_s, u"Duplicate"_s, kAlphaSchema));
        offPath = packages.addPackage(packages.bundled(), u"off"_s, manifest(u"demo.off"_s, u"Off Switch"_s));
        // Written out in full, because manifest() fixes the executable to run.sh and this package
        // has to name a file that is missing.
        packages.addPackage(packages.bundled(), u"broken"_s,
            "{\"id\":\"demo.broken\",\"name\":\"Broken\",\"version\":\"1\",\"executable\":\"missing.sh\","
            "\"capabilities\":[\"settings\"],\"actions\":[]}");
        // The name sorts ahead of Alpha, so a user plugin that got into the list would take the
        // first row and break the checks on the first selection.
        packages.addPackage(packages.user(), u"mine"_s, manifest(u"demo.user"_s, u"AAA Mine"_s));
        // A disabled key is the plugin ID, two colons and the package path, so it names one
        // package and not just an ID.
        packages.defaults().setValue(PluginManager::kDisabledPluginKeysKey, QStringList { u"demo.off::"_s + offPath });
        plugins = std::make_unique<PluginManager>(packages.dependencies());
        environment_ = environment();
        // A plain pointer in the environment; ownership stays with `plugins`.
        environment_.pluginManager = plugins.get();
        manager->setEnvironment(environment_);
    }

    // Opens the window if needed and switches to the plugins tab on each call, so a test can begin
    // with view() in any state. The tab is looked up again and not cached, because a later
    // manager->show() builds a new one.
    PluginsSettingsView &view()
    {
        if (!manager->window())
            manager->show();
        manager->rootView()->setSelectedTab(SettingsTab::plugins);
        auto *tab = qobject_cast<PluginsSettingsView *>(manager->rootView()->currentTabView());
        EXPECT_TRUE(tab);
        return *tab;
    }

    // Names in list order with duplicates kept, so a comparison also checks the sorting.
    QStringList rowNames()
    {
        QStringList names;
        for (const PluginDescriptor &descriptor : view().listedDescriptors())
            names.append(descriptor.manifest.name);
        return names;
    }

    // Selects by path, since the two demo.dup packages share ID and name. A path that is not
    // listed leaves the selection as it was and fails the assertion, which ends this helper but
    // not the calling test.
    void select(const QString &path)
    {
        for (const PluginDescriptor &descriptor : view().listedDescriptors()) {
            if (descriptor.pluginPath == path)
                view().setSelectedPluginID(descriptor.id());
        }
        ASSERT_EQ(view().selectedDescriptor()->pluginPath, path);
    }

    void screenshot(const QString &name)
    {
        EXPECT_TRUE(manager->window()->grab().toImage().save(screenshotPath(name)));
    }

    // Declared before `plugins`: members are destroyed in reverse order, so the folders outlast
    // the manager that was built on them.
    PluginFolders packages;
    QString alphaPath, dupAPath, dupBPath, offPath;
    std::unique_ptr<PluginManager> plugins;
    SettingsEnvironment environment_;
};

TEST_F(PluginsSettingsViewTest, ListsBundledPluginsButCoreWindowAndSelectsTheFirst)
{
    // Stored before the window opens, so that the first selection has settings to load into the
    // draft.
    config->setPluginSettings(u"demo.alpha"_s, JSONObject { { u"token"_s, JSONValue(u"abc"_s) } });
    // Sorted by name, with both demo.dup packages as rows of their own. core.window and the user
    // plugin are left out.
    EXPECT_EQ(rowNames(),
        (QStringList { u"Alpha"_s, u"Applications"_s, u"Broken"_s, u"Duplicate"_s, u"Duplicate"_s, u"Off Switch"_s }));
    ASSERT_TRUE(view().selectedDescriptor());
    EXPECT_EQ(view().selectedDescriptor()->pluginPath, alphaPath);
    // The draft is exactly what is stored: the schema defaults for count and mode are not filled
    // in until Save.
    EXPECT_EQ(view().draftSettings(), (JSONObject { { u"token"_s, JSONValue(u"abc"_s) } }));
    EXPECT_EQ(view().list()->currentRow(), 0);
    EXPECT_EQ(view().list()->count(), 6);
    screenshot(u"settings-capabilities.png"_s);
}

TEST_F(PluginsSettingsViewTest, TheDetailShowsStatusMessageAndToggleOrAlwaysAvailable)
{
    struct Row
    {
        QString name;
        QString status;
        /// Empty: no message line.
        QString message;
        /// Empty: "Always available" instead of a toggle.
        QString toggle;
        bool hasForm;
    };
    // "*" stands for any non-empty message, because only its presence is tested. The form depends
    // on the schema and not on a healthy status, so Duplicate has one despite its conflict. An
    // error does not take the toggle away either; the protected Applications is the row without
    // it.
    const QList<Row> rows {
        { u"Alpha"_s, u"Active"_s, {}, u"Disable"_s, true },
        { u"Applications"_s, u"Active"_s, {}, {}, false },
        { u"Broken"_s, u"Error"_s, u"*"_s, u"Disable"_s, false },
        { u"Duplicate"_s, u"Conflict"_s, u"*"_s, u"Disable"_s, true },
        { u"Off Switch"_s, u"Disabled"_s, {}, u"Enable"_s, false },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        // Held in one variable so that begin(), end() and the found iterator belong to the same
        // list.
        const auto listed = view().listedDescriptors();
        // Finds the first match. For Duplicate either package would do, as both have the same ID
        // and schema.
        const auto found = std::find_if(listed.begin(), listed.end(),
            [&](const PluginDescriptor &descriptor) { return descriptor.manifest.name == row.name; });
        ASSERT_NE(found, listed.end());
        view().setSelectedPluginID(found->id());
        EXPECT_EQ(view().statusValue()->text(), row.status);
        EXPECT_EQ(view().statusMessage() != nullptr, !row.message.isEmpty());
        // A missing message is a null pointer, so the text is read only if there is one.
        if (view().statusMessage()) {
            EXPECT_FALSE(view().statusMessage()->text().isEmpty());
        }
        if (row.toggle.isEmpty()) {
            EXPECT_FALSE(view().toggleButton());
            ASSERT_TRUE(view().alwaysAvailableLabel());
            EXPECT_EQ(view().alwaysAvailableLabel()->text(), u"Always available"_s);
            // A protected plugin has no toggle target for the keyboard either, while the refresh
            // target checked below exists for each row.
            EXPECT_FALSE(registry.hintActions().contains(u"settings.plugins.toggle."_s + found->id()));
        } else {
            ASSERT_TRUE(view().toggleButton());
            EXPECT_EQ(view().toggleButton()->text(), row.toggle);
            EXPECT_TRUE(registry.hintActions().contains(u"settings.plugins.toggle."_s + found->id()));
        }
        EXPECT_TRUE(registry.hintActions().contains(u"settings.plugins.refresh."_s + found->id()));
        EXPECT_EQ(view().settingsForm() != nullptr, row.hasForm) << "no schema: no heading, form or Save";
        EXPECT_EQ(view().saveButton() != nullptr, row.hasForm);
    }
}

TEST_F(PluginsSettingsViewTest, StatusColours)
{
    const QPalette palette;
    // Invalid and conflict share one red. Disabled has no fixed colour: it follows the palette's
    // placeholder text, which is what the palette argument is needed for.
    EXPECT_EQ(PluginsSettingsView::statusColor(PluginStatus::untrusted(), palette), QColor(255, 149, 0));
    EXPECT_EQ(PluginsSettingsView::statusColor(PluginStatus::invalid(u"x"_s), palette), QColor(255, 59, 48));
    EXPECT_EQ(PluginsSettingsView::statusColor(PluginStatus::conflict(u"x"_s), palette), QColor(255, 59, 48));
    EXPECT_EQ(PluginsSettingsView::statusColor(PluginStatus::shadowed(u"x"_s), palette), QColor(255, 204, 0));
    EXPECT_EQ(PluginsSettingsView::statusColor(PluginStatus::active(), palette), QColor(52, 199, 89));
    EXPECT_EQ(PluginsSettingsView::statusColor(PluginStatus::disabled(), palette),
        palette.color(QPalette::PlaceholderText));
}

// The status colours are chosen for the list's background; on the selected row's highlight red
// read at about 1.1:1. Every line of the selected row reads there at 4.5:1 or more, in light and
// dark palettes, while the other rows keep their status colours.
TEST_F(PluginsSettingsViewTest, EveryLineOfTheSelectedRowReadsOnTheHighlight)
{
    // Checks the measuring function first: the WCAG formula gives 1.05 / 0.05 = 21 for white
    // against black.
    ASSERT_NEAR(settingsui::contrastRatio(Qt::black, Qt::white), 21.0, 0.01);
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, QColor(0x2a, 0x2a, 0x2a));
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::ButtonText, Qt::white);
    dark.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0x9a));
    dark.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    // Copied before the application palette is changed, as it serves both as the light case and as
    // the value put back when the test ends, even after a failed ASSERT.
    const QPalette light = QApplication::palette();
    // The palette a desktop theme gives from the start; the list's style sheet keeps it from
    // following a later change of the window's.
    const auto restore = qScopeGuard([&light] { QApplication::setPalette(light); });
    // Captured by reference below and set again after each manager->show(), so the measuring code
    // looks at the current window.
    QWidget *window = nullptr;

    // The most common colour of a label's area is its background; its text is the colour that
    // stands out most from it.
    const auto textContrast = [&window](QLabel *label, QColor *text = nullptr) {
        // The window is grabbed and not the label, so that the highlight painted behind the text
        // is part of the image. mapTo() turns the label's corner into window coordinates.
        const QImage image = window->grab(QRect(label->mapTo(window, QPoint(0, 0)), label->size())).toImage();
        QHash<QRgb, int> counts;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ++counts[image.pixel(x, y)];
        // value() returns 0 for a colour that was not counted, so a counted colour wins over this
        // start value. Unlike operator[], value() inserts nothing while the iterator is in use.
        QRgb background = 0;
        for (auto count = counts.cbegin(); count != counts.cend(); ++count)
            if (count.value() > counts.value(background))
                background = count.key();
        // 1 is the lowest possible ratio. A label drawn in a single colour therefore returns 1,
        // which fails the 4.5 check, and leaves `text` unchanged.
        qreal best = 1;
        for (auto count = counts.cbegin(); count != counts.cend(); ++count) {
            const qreal contrast = settingsui::contrastRatio(QColor(count.key()), QColor(background));
            if (contrast > best) {
                best = contrast;
                if (text)
                    *text = QColor(count.key());
            }
        }
        return best;
    };

    for (const auto &[paletteName, palette] : { std::pair { "light", light }, std::pair { "dark", dark } }) {
        // Set before manager->show(), so that the new view is built with this palette.
        QApplication::setPalette(palette);
        manager->show();
        window = manager->window();
        PluginsSettingsView &tab = view();
        for (const QString &name : { u"Alpha"_s, u"Off Switch"_s, u"Duplicate"_s, u"Broken"_s }) {
            SCOPED_TRACE(std::string(paletteName) + " " + name.toStdString());
            const auto listed = tab.listedDescriptors();
            const auto found = std::find_if(listed.begin(), listed.end(),
                [&](const PluginDescriptor &descriptor) { return descriptor.manifest.name == name; });
            ASSERT_NE(found, listed.end());
            tab.setSelectedPluginID(found->id());
            // Lets pending layout and paint events run before the pixels are read.
            QApplication::processEvents();
            QListWidgetItem *item = tab.list()->currentItem();
            ASSERT_TRUE(item && item->isSelected());
            QWidget *row = tab.list()->itemWidget(item);
            ASSERT_TRUE(row);
            const QList<QLabel *> labels = row->findChildren<QLabel *>();
            // Fixing the count guards against passing merely because some lines of the row were
            // not found.
            ASSERT_EQ(labels.size(), 3);
            for (QLabel *label : labels)
                EXPECT_GE(textContrast(label), 4.5) << label->text().toStdString();
        }
        // Broken is the last name in the loop, so the error row is the selected one in the
        // picture. The std::string makes this a comparison of text, not of pointers.
        if (paletteName == std::string("light"))
            screenshot(u"settings-capabilities-error-selected.png"_s);
        else
            screenshot(u"settings-capabilities-error-selected-dark.png"_s);
    }

    // Off the selected row, "Error" stays red.
    QApplication::setPalette(light);
    manager->show();
    window = manager->window();
    PluginsSettingsView &tab = view();
    const auto listed = tab.listedDescriptors();
    // The first row is Alpha, so Broken loses the highlight and is drawn in its status colour.
    tab.setSelectedPluginID(listed.first().id());
    QApplication::processEvents();
    for (int index = 0; index < tab.list()->count(); ++index) {
        QWidget *row = tab.list()->itemWidget(tab.list()->item(index));
        // Found by object name, which tells the status label from the other labels in the row.
        QLabel *status = row->findChild<QLabel *>(u"pluginRowStatus"_s);
        if (!status || status->text() != u"Error")
            continue;
        QColor text;
        textContrast(status, &text);
        // The limits are loose, because smoothed glyph edges can mix the text colour with the
        // background; the full red is 255, 59, 48.
        EXPECT_GT(text.red(), 150);
        EXPECT_LT(text.green(), 120);
        EXPECT_LT(text.blue(), 120);
    }
}

TEST_F(PluginsSettingsViewTest, EnableReloadsTheDraftAndTheHintDoesWhatTheButtonDoes)
{
    // Differs from the unsaved draft below, so the later comparison shows which of the two the
    // view ended up with.
    config->setPluginSettings(u"demo.off"_s, JSONObject { { u"stored"_s, JSONValue(true) } });
    select(offPath);
    // Changes the draft only; the configuration still holds `stored`.
    view().setDraftSettings(JSONObject { { u"unsaved"_s, JSONValue(1) } });

    // Enabling loads the draft again from the configuration, so the unsaved entry is lost.
    view().toggleButton()->click();
    EXPECT_EQ(view().selectedDescriptor()->pluginPath, offPath) << "a selection that still resolves stays";
    EXPECT_EQ(view().statusValue()->text(), u"Active"_s);
    EXPECT_EQ(view().toggleButton()->text(), u"Disable"_s);
    EXPECT_EQ(view().draftSettings(), (JSONObject { { u"stored"_s, JSONValue(true) } })) << "edits are dropped";

    // The name of the hint target ends in the selected descriptor's ID, so the ID is read from the
    // view first.
    const QString id = view().selectedDescriptor()->id();
    ASSERT_TRUE(performHint(registry, u"settings.plugins.toggle."_s + id));
    EXPECT_EQ(view().statusValue()->text(), u"Disabled"_s);
    EXPECT_EQ(view().toggleButton()->text(), u"Enable"_s);
}

TEST_F(PluginsSettingsViewTest, ARemovedPackageMovesTheSelectionToTheFirstRow)
{
    select(offPath);
    // The folder goes first and Refresh is clicked after it, since the click is what makes the tab
    // take notice of the change on disk.
    ASSERT_TRUE(QDir(offPath).removeRecursively());
    view().refreshButton()->click();
    ASSERT_TRUE(view().selectedDescriptor());
    // The selected ID no longer resolves, so the selection falls back to the first row, Alpha.
    EXPECT_EQ(view().selectedDescriptor()->pluginPath, alphaPath);
    EXPECT_EQ(view().list()->currentRow(), 0);
    EXPECT_FALSE(rowNames().contains(u"Off Switch"_s));
}

TEST_F(PluginsSettingsViewTest, SaveWritesVisibleDefaultsAndKeepsHiddenAndUndeclaredKeys)
{
    // One key that the form hides and one that the schema does not declare: Save has to carry both
    // over.
    config->setPluginSettings(u"demo.alpha"_s,
        JSONObject { { u"extra"_s, JSONValue(u"keep"_s) }, { u"undeclared"_s, JSONValue(1) } });
    PluginsSettingsView &tab = view();
    ASSERT_TRUE(tab.settingsForm());
    // Mode first (order 1), Token (order 2), then Count; Extra is hidden by the default mode.
    QStringList shown;
    // Mode and Token have an order and come first by it. Count has none and follows them, although
    // the schema declares it first.
    for (PluginFieldRow *row : tab.settingsForm()->rows())
        shown.append(row->field().key);
    EXPECT_EQ(shown, (QStringList { u"mode"_s, u"token"_s, u"count"_s }));

    EXPECT_FALSE(tab.saveButton()->isEnabled()) << "the visible required Token has no value";
    JSONObject draft = tab.draftSettings();
    draft.insert(u"token"_s, JSONValue(u"abc"_s));
    tab.setDraftSettings(draft);
    EXPECT_TRUE(tab.saveButton()->isEnabled()) << "the hidden required Extra does not count";

    // Save combines three sources: the token from the draft, the defaults of visible fields
    // without a value (count 3, mode "fast"), and the stored keys the form does not show.
    tab.saveButton()->click();
    const JSONObject expected { { u"count"_s, JSONValue(3) }, { u"extra"_s, JSONValue(u"keep"_s) },
        { u"mode"_s, JSONValue(u"fast"_s) }, { u"token"_s, JSONValue(u"abc"_s) }, { u"undeclared"_s, JSONValue(1) } };
    EXPECT_EQ(config->pluginSettings().value(u"demo.alpha"_s), expected);
    // After Save the draft holds the filled-in defaults too, so it matches the store again.
    EXPECT_EQ(tab.draftSettings(), expected);
    EXPECT_FALSE(tab.isSaveErrorPresented());

    // Showing Extra makes it required again.
    draft = tab.draftSettings();
    // "slow" makes Extra visible, and removing its kept value leaves a required field empty, which
    // disables Save.
    draft.insert(u"mode"_s, JSONValue(u"slow"_s));
    draft.remove(u"extra"_s);
    tab.setDraftSettings(draft);
    EXPECT_FALSE(tab.saveButton()->isEnabled());
    // The hint stays registered and performHint() succeeds while the button is disabled, so the
    // unchanged configuration is the real check.
    ASSERT_TRUE(performHint(registry, u"settings.plugins.save."_s + tab.selectedDescriptor()->id()));
    EXPECT_EQ(config->pluginSettings().value(u"demo.alpha"_s), expected) << "the hint saves no more than the button";
}

TEST_F(PluginsSettingsViewTest, AFailedSaveKeepsTheDraftAndSaysWhy)
{
    select(alphaPath);
    const JSONObject edits { { u"token"_s, JSONValue(u"abc"_s) } };
    view().setDraftSettings(edits);
    // The configuration file's place is taken by a folder: the write fails.
    const QString path = config->currentConfigPath();
    // A folder cannot be opened as a file for writing. The file has to go first, as mkpath() fails
    // while a file has that name.
    QFile::remove(path);
    ASSERT_TRUE(QDir().mkpath(path));

    view().saveButton()->click();
    EXPECT_TRUE(view().isSaveErrorPresented());
    EXPECT_TRUE(view().saveErrorMessage().startsWith(u"Capability settings were not saved: "_s))
        << view().saveErrorMessage().toStdString();
    ASSERT_TRUE(view().saveErrorAlert());
    EXPECT_EQ(view().saveErrorAlert()->windowTitle(), u"Couldn\u2019t Save Capability Settings"_s);
    EXPECT_EQ(view().saveErrorAlert()->text(), view().saveErrorMessage());
    // Neither side takes a half-finished save: the view keeps the edits for another try, and the
    // configuration in memory has no entry for the plugin.
    EXPECT_EQ(view().draftSettings(), edits);
    EXPECT_FALSE(config->pluginSettings().contains(u"demo.alpha"_s));

    // reject() dismisses the alert without a button being clicked, and that has to clear the error
    // state as well.
    view().saveErrorAlert()->reject();
    EXPECT_FALSE(view().isSaveErrorPresented());
}

TEST_F(PluginsSettingsViewTest, TwoPackagesOfOneIDAreTwoRowsOverOneSettingsEntry)
{
    select(dupAPath);
    const QString first = view().selectedDescriptor()->id();
    // Saved under the manifest ID demo.dup, which both packages share. The descriptor ID tells the
    // packages apart but is not the settings key, so the second row loads the same token.
    view().setDraftSettings(JSONObject { { u"token"_s, JSONValue(u"shared"_s) } });
    view().saveButton()->click();

    select(dupBPath);
    EXPECT_NE(view().selectedDescriptor()->id(), first);
    EXPECT_EQ(view().draftSettings().value(u"token"_s), JSONValue(u"shared"_s));
}

// Built on the plain fixture, so that the test supplies its own packages and does not start with
// the six listed ones.
class PluginsSettingsEmptyTest : public SettingsFixture
{ };

TEST_F(PluginsSettingsEmptyTest, OnlyCoreWindowAndUserPluginsLeaveTheEmptyState)
{
    PluginFolders packages;
    packages.addPackage(packages.bundled(), u"window"_s, manifest(u"core.window"_s, u"Window Switcher"_s));
    packages.addPackage(packages.user(), u"mine"_s, manifest(u"demo.user"_s, u"Mine"_s));
    PluginManager plugins(packages.dependencies());
    SettingsEnvironment withPlugins = environment();
    withPlugins.pluginManager = &plugins;
    manager->setEnvironment(withPlugins);
    manager->show();
    manager->rootView()->setSelectedTab(SettingsTab::plugins);
    auto *tab = qobject_cast<PluginsSettingsView *>(manager->rootView()->currentTabView());
    ASSERT_TRUE(tab);
    EXPECT_EQ(tab->list()->count(), 0);
    // With no rows there is nothing to select, so there is no selected ID and the draft stays
    // empty.
    EXPECT_FALSE(tab->selectedPluginID());
    EXPECT_TRUE(tab->showsEmptyState());
    EXPECT_TRUE(tab->draftSettings().isEmpty());
    // Collects the text of all labels in the detail pane, so the check does not depend on their
    // order or nesting.
    QStringList texts;
    for (QLabel *label : tab->detail()->findChildren<QLabel *>())
        texts.append(label->text());
    EXPECT_TRUE(texts.contains(u"Choose a Capability"_s));
    EXPECT_TRUE(texts.contains(u"Here you can enable and configure capabilities."_s));
    EXPECT_TRUE(manager->window()->grab().toImage().save(screenshotPath(u"settings-capabilities-empty.png"_s)));
    // The window has to go before `plugins` and `packages`, which are destroyed when this function
    // returns. The fixture's manager would otherwise live on with a pointer to a destroyed
    // PluginManager in its environment.
    manager.reset();
}

} // namespace
} // namespace pellix::test

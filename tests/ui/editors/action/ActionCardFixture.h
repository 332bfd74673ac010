/*
 * Puts a real action card on top of the list model's draft, so that a test can act on the widgets
 * and read the outcome in the model, the hint registry or the store. Edits travel from the card
 * through the draft binding into the model, and the model's stateChanged signal refreshes the
 * card. A draft has to be opened on the model before openCard() is called. Card, recorder and
 * registry share one manual executor, so queued or delayed work waits until a test drains or
 * advances it.
 */
#pragma once

#include "fakes/FakeRecorders.h"
#include "fakes/InMemoryUserDefaults.h"
#include "ui/editors/action/ActionTypePicker.h"
#include "ui/editors/action/InlineActionEditorRow.h"
#include "ui/list/ListFixture.h"

#include <QApplication>
#include <QVBoxLayout>
#include <QWidget>

namespace pellix::test {

/// The action card bound to the list model's draft, shown in a window of its own, with two
/// active plugins: "Test Plugin" (a required name and a required "command") and "Alpha Tools"
/// (two actions without name, "Open URL" with an optional "url").
class ActionCardFixture : public ListFixture
{
public:
    // Keys have the form "plugin id::action id" and must match the descriptors set up below.
    static inline const QString kRunKey = QStringLiteral("test.plugin::run");
    static inline const QString kOpenKey = QStringLiteral("alpha.tools::open");
    static inline const QString kNoteKey = QStringLiteral("alpha.tools::note");

    // Adds the second plugin before the model appears, and then runs what that has queued.
    void SetUp() override
    {
        installTestPlugin();
        PluginFieldSchema url;
        url.key = QStringLiteral("url");
        url.title = QStringLiteral("URL");
        url.defaultValue = JSONValue(QStringLiteral("https://"));
        PluginActionDescriptor open;
        open.id = QStringLiteral("open");
        open.name = QStringLiteral("Open URL");
        open.description = QStringLiteral("Opens an address in the browser.");
        open.parametersSchema = { url };
        PluginActionDescriptor note;
        note.id = QStringLiteral("note");
        note.name = QStringLiteral("Show Note");
        PluginDescriptor alpha;
        alpha.manifest.id = QStringLiteral("alpha.tools");
        alpha.manifest.name = QStringLiteral("Alpha Tools");
        alpha.manifest.actions = { open, note };
        plugins.descriptors.append(alpha);
        // Registered in the descriptor list and in the map by ID, so both views of the plugins
        // agree.
        plugins.activePluginsByID.insert(alpha.manifest.id, alpha);
        model->handleAppear();
        nav.executor.drain();
    }

    void TearDown() override
    {
        // The layout makes the card a child of the window. Destroying the window first would
        // delete the card, and the unique_ptr would then delete it again.
        card.reset();
        window.reset();
    }

    EditorEnvironment environment()
    {
        EditorEnvironment env;
        env.registry = nav.registry.get();
        env.engine = &engine;
        env.executor = &nav.executor;
        env.userDefaults = &defaults;
        // Runs when the card asks for a recorder, over the same monitors that typeIntoRecorder()
        // sends its tokens to.
        env.makeRecorder = [this] {
            return makeRecorderOverFakes(KeyRecordingHandler::CompletionMode::Manual, monitors, local, nav.executor);
        };
        return env;
    }

    /// Shows the card for the list's open draft, as the list screen does, and runs the main queue.
    InlineActionEditorRow &openCard(InlineActionEditorRow::Options options = {})
    {
        // The counter is installed only when the caller brought no callback of its own.
        if (!options.restoreMainRowHints)
            options.restoreMainRowHints = [this] { ++restoredRowHints; };
        // Same order as in TearDown: the old card goes before the window that is its parent.
        // References to the earlier card are dead from here on.
        card.reset();
        window.reset();
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        card = std::make_unique<InlineActionEditorRow>(
            InlineActionEditorRow::DraftBinding { [this] { return model->inlineEditor(); },
                [this](const InlineActionEditorState &d) { model->setInlineEditor(d); } },
            [this] { return manager->rootItems(); }, [this] { return plugins; }, std::move(options), environment());
        layout->addWidget(card.get());
        // Qt drops this connection when the card is destroyed, so reopening leaves no refresh to a
        // dead card.
        QObject::connect(model.get(), &ConfigListModel::stateChanged, card.get(), &InlineActionEditorRow::refresh);
        window->resize(560, 700);
        window->show();
        window->activateWindow();
        // A widget reports keyboard focus only in the active window, and the tests check
        // hasFocus().
        QApplication::setActiveWindow(window.get());
        nav.executor.drain();
        return *card;
    }

    void typeIntoRecorder(const QStringList &tokens)
    {
        for (const QString &token : tokens)
            ASSERT_TRUE(monitors->sendToken(token)) << token.toStdString();
        nav.executor.drain();
    }

    // The titles in the order the picker currently lists them, after any filtering.
    QStringList rowTitles() const
    {
        QStringList titles;
        for (const ActionTypeRow *row : card->actionTypePicker()->rows())
            titles.append(row->title());
        return titles;
    }

    InMemoryUserDefaults defaults;
    int restoredRowHints = 0;
    // Declared before card, so the card is also destroyed first when the members go.
    std::unique_ptr<QWidget> window;
    std::unique_ptr<InlineActionEditorRow> card;
};

} // namespace pellix::test

// The group card bound to the list model's draft: a trigger recorded in the card moves the
// group and everything under it when the list commits.

#include "fakes/FakeRecorders.h"
#include "navigation/widgets/ShortcutActionButton.h"
#include "ui/editors/widgets/EditorFooterActions.h"
#include "ui/editors/widgets/InlineGroupEditorRow.h"
#include "ui/editors/widgets/InlineShortcutRecorder.h"
#include "ui/list/ListFixture.h"

#include <QLabel>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

// Runs the group card against the real list model, with fakes only for the keyboard and the
// engine. The card reads and writes the model's draft through its binding, and the model's
// stateChanged signal refreshes the card, so a change on either side reaches the other. The
// footer's callbacks lead back into the model, which commits the draft or closes it. A test first
// has to begin editing a group in the model and then call openCard(), since the card has no draft
// of its own.
class GroupCardListTest : public test::ListFixture
{
public:
    std::unique_ptr<InlineGroupEditorRow> openCard()
    {
        EditorEnvironment environment;
        environment.registry = nav.registry.get();
        environment.engine = &engine;
        environment.executor = &nav.executor;
        environment.makeRecorder = [this] {
            return test::makeRecorderOverFakes(KeyRecordingHandler::CompletionMode::Manual, monitors, local, nav.executor);
        };
        InlineGroupEditorRow::Options options;
        options.onConfirm = [this] { model->confirmGroupEditor(); };
        options.onCancel = [this] { model->closeGroupEditor(); };
        auto card = std::make_unique<InlineGroupEditorRow>(
            InlineGroupEditorRow::DraftBinding { [this] { return model->groupEditor(); },
                [this](const InlineGroupEditorState &d) { model->setGroupEditor(d); } },
            [this] { return manager->rootItems(); }, std::move(options), environment);
        // Without this connection the card would not notice drafts or requests set by the model.
        // The card is the context object, so Qt drops the connection when the card is destroyed.
        QObject::connect(model.get(), &ConfigListModel::stateChanged, card.get(), &InlineGroupEditorRow::refresh);
        card->show();
        nav.executor.drain();
        return card;
    }

    // A failed ASSERT returns only from this helper; the calling test goes on and meets the
    // failure in its own checks.
    void typeIntoRecorder(const QStringList &tokens)
    {
        for (const QString &token : tokens)
            ASSERT_TRUE(monitors->sendToken(token)) << token.toStdString();
        nav.executor.drain();
    }
};

TEST_F(GroupCardListTest, MovingAGroupMovesItsChildren)
{
    model->beginEditGroup(*stored(kApps));
    auto card = openCard();
    EXPECT_EQ(card->footer()->confirmButton()->title(), u"Update"_s);
    EXPECT_TRUE(card->footer()->confirmButton()->isEnabled());

    // Only places a request in the draft. The card picks it up on refresh and starts its recorder
    // later, on the executor.
    model->editTrigger();
    // 0.1 s is enough for both the start of the recorder and the delayed clearing of the request.
    nav.executor.advance(0.1);
    ASSERT_TRUE(card->recorder()->controller().isRecording()) << "the list's request reaches the recorder";
    EXPECT_FALSE(model->groupEditor()->activationRequest.has_value());
    // "return" ends the recording and does not become part of the trigger.
    typeIntoRecorder({ u"ctrl+k"_s, u"return"_s });
    EXPECT_EQ(model->groupEditor()->keys, QStringList { u"ctrl+k"_s });
    EXPECT_FALSE(card->conflictLabel()->isVisible());
    ASSERT_TRUE(card->footer()->confirmButton()->isEnabled());

    card->footer()->confirmButton()->click();
    EXPECT_FALSE(model->groupEditor().has_value()) << "the list committed and closed the card";
    EXPECT_EQ(stored(kApps)->keys, QStringList { u"ctrl+k"_s });
    // The children store the full path, so the group's prefix is replaced in each of them: ctrl+j,
    // t becomes ctrl+k, t.
    EXPECT_EQ(stored(kTerm)->keys, (QStringList { u"ctrl+k"_s, u"t"_s }));
    EXPECT_EQ(stored(kBrowser)->keys, (QStringList { u"ctrl+k"_s, u"b"_s }));
    EXPECT_EQ(stored(kNotes)->keys, (QStringList { u"ctrl+k"_s, u"n"_s }));
    EXPECT_TRUE(engine.reasons.isEmpty());
}

TEST_F(GroupCardListTest, AMoveOntoAnotherItemsTriggerIsRefused)
{
    model->beginEditGroup(*stored(kApps));
    auto card = openCard();
    card->recorder()->controller().startRecording();
    // ctrl+s already belongs to the item "Solo" in the list fixture, so this trigger can be
    // recorded but not saved.
    typeIntoRecorder({ u"ctrl+s"_s, u"return"_s });
    EXPECT_TRUE(card->conflictLabel()->isVisible());
    EXPECT_EQ(card->conflictLabel()->text(), u"This trigger already exists as “Solo”."_s);
    EXPECT_FALSE(card->footer()->confirmButton()->isEnabled());
    // A click on the disabled button must not reach the model: the draft stays open and the stored
    // keys keep their old prefix.
    card->footer()->confirmButton()->click();
    EXPECT_TRUE(model->groupEditor().has_value());
    EXPECT_EQ(stored(kTerm)->keys, (QStringList { u"ctrl+j"_s, u"t"_s }));
}

} // namespace
} // namespace pellix

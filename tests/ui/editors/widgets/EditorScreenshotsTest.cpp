// Renders the group card and the footer into PNG files for a visual check. Runs only when
// PELLIX_SCREENSHOT_DIR names a folder.

#include "ui/editors/widgets/EditorCardHelpIcon.h"
#include "ui/editors/widgets/EditorFooterActions.h"
#include "ui/editors/widgets/EditorSectionCard.h"
#include "ui/editors/widgets/InlineGroupEditorRow.h"
#include "ui/editors/widgets/InlineShortcutRecorder.h"
#include "ui/editors/widgets/ShortcutRowHintBadge.h"

#include "EditorWidgetsFixture.h"

#include <QDir>
#include <QHBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

// Renders group cards in several draft states, a help popover, the footer at two widths and a row
// of hint badges, and writes each one as a PNG. The tests build a widget over local state and pass
// it to save(), which sizes it, shows it, runs the queued work and grabs the picture. The popover
// is grabbed directly, because it belongs to a card that is already on screen. No picture is
// compared with a stored one, so the checks cover only that the popover exists, the tokens are
// accepted and the files are written.
class EditorScreenshotsTest : public test::EditorWidgetsFixture
{
public:
    void SetUp() override
    {
        m_folder = qEnvironmentVariable("PELLIX_SCREENSHOT_DIR");
        // GTEST_SKIP returns from SetUp and keeps the test body from running, so save() can rely
        // on m_folder being set.
        if (m_folder.isEmpty())
            GTEST_SKIP() << "PELLIX_SCREENSHOT_DIR is not set";
        QDir().mkpath(m_folder);
    }

    void save(QWidget &widget, const QString &name, int width)
    {
        // The caller fixes the width. The height comes from heightForWidth for a widget whose
        // layout depends on its width, otherwise from the size hint.
        widget.resize(width, widget.hasHeightForWidth() ? widget.heightForWidth(width) : widget.sizeHint().height());
        widget.show();
        // Showing a widget may queue work on the fake executor. It has to run before the grab, or
        // the picture could show a half-updated state.
        nav.executor.drain();
        // The queued work can change the size hint, so the height is taken a second time.
        // Height-for-width widgets keep the height computed above.
        if (!widget.hasHeightForWidth())
            widget.resize(width, widget.sizeHint().height());
        const QString path = QDir(m_folder).filePath(name + u".png"_s);
        EXPECT_TRUE(widget.grab().save(path)) << path.toStdString();
    }

    // The binding holds a reference to the draft, so the draft must outlive the card. The tests
    // declare each draft before its card, which makes the card go first at scope exit.
    std::unique_ptr<InlineGroupEditorRow> card(InlineGroupEditorState &draft)
    {
        InlineGroupEditorRow::Options options;
        options.depth = 1;
        return std::make_unique<InlineGroupEditorRow>(
            InlineGroupEditorRow::DraftBinding {
                [&draft] { return std::optional(draft); }, [&draft](const InlineGroupEditorState &d) { draft = d; } },
            [this] { return items; }, std::move(options), environment());
    }

    QList<ConfigItem> items;
    QString m_folder;
};

TEST_F(EditorScreenshotsTest, GroupCards)
{
    ConfigItem terminal;
    terminal.id = QUuid::createUuid();
    terminal.name = u"Terminal"_s;
    terminal.keys = { u"ctrl+k"_s };
    terminal.type = ItemType::Action;
    terminal.action = ConfigAction { u"core.shell"_s, u"run"_s, {} };
    // Terminal owns ctrl+k, the same trigger the "Work" conflict draft uses below; that is what
    // brings up the conflict message.
    items = { terminal };

    InlineGroupEditorState fresh;
    auto newCard = card(fresh);
    save(*newCard, u"group-card-new"_s, 560);

    InlineGroupEditorState conflict;
    conflict.name = u"Work"_s;
    conflict.keys = { u"ctrl+k"_s };
    auto conflictCard = card(conflict);
    save(*conflictCard, u"group-card-conflict"_s, 560);

    InlineGroupEditorState modifier;
    modifier.name = u"Work"_s;
    modifier.keys = { u"cmd"_s };
    modifier.allowsPassthroughPrefix = true;
    auto modifierCard = card(modifier);
    save(*modifierCard, u"group-card-modifier-only"_s, 560);
    modifierCard->triggerSection()->helpIcon()->togglePopover();
    QWidget *popover = modifierCard->triggerSection()->helpIcon()->popover();
    ASSERT_NE(popover, nullptr);
    EXPECT_TRUE(popover->grab().save(QDir(m_folder).filePath(u"help-popover.png"_s)));
    // The second toggle closes the popover again, so it is not left open while the next card is
    // drawn.
    modifierCard->triggerSection()->helpIcon()->togglePopover();

    InlineGroupEditorState recording;
    recording.name = u"Work"_s;
    recording.keys = { u"ctrl+j"_s };
    auto recordingCard = card(recording);
    recordingCard->show();
    recordingCard->recorder()->controller().startRecording();
    // No "return" follows the three tokens, so the recording is still open when the card is
    // grabbed.
    type({ u"ctrl+j"_s, u"s"_s, u"t"_s });
    save(*recordingCard, u"group-card-recording"_s, 560);
    // Ends the open recording while the card still exists, then runs whatever that queued.
    recordingCard->recorder()->controller().discardRecording();
    nav.executor.drain();
}

TEST_F(EditorScreenshotsTest, FooterWideAndNarrowAndBadges)
{
    EditorFooterActions::Options options;
    options.cancelHintID = u"shot.cancel"_s;
    options.confirmHintID = u"shot.confirm"_s;
    options.submitTitle = u"Update"_s;
    options.isValid = true;
    options.statusKeyLabel = u"T"_s;
    options.statusTitle = u"Enabled"_s;
    options.statusColor = QColor(0x2E, 0x7D, 0x32);
    options.onStatusAction = [] {};
    EditorFooterActions wide(*nav.registry, options);
    save(wide, u"footer-wide"_s, 520);
    EditorFooterActions narrow(*nav.registry, options);
    // The minimum hint width is the narrowest the footer accepts, where its buttons stand in a
    // column instead of a row.
    save(narrow, u"footer-narrow"_s, narrow.minimumSizeHint().width());

    QWidget badges;
    auto *layout = new QHBoxLayout(&badges);
    const ShortcutRowHintBinding binding { u"row"_s, u"Row"_s, u"fj"_s };
    // One binding, "fj", in four input states: nothing typed and inactive, a partial match, the
    // full match, and "fk", which departs from the binding at its second letter.
    for (const auto &[input, active] : std::vector<std::pair<QString, bool>> {
             { u""_s, false }, { u"f"_s, true }, { u"fj"_s, true }, { u"fk"_s, true } }) {
        auto *badge = new ShortcutRowHintBadge(&badges);
        badge->setBinding(binding);
        badge->setInput(input, active);
        layout->addWidget(badge);
    }
    save(badges, u"row-hint-badges"_s, 220);
}

} // namespace
} // namespace pellix

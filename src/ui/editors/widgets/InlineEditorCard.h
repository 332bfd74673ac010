#pragma once

#include "ui/editors/InlineShortcutRecorderController.h"
#include "ui/editors/widgets/EditorFooterActions.h"
#include "ui/editors/widgets/EditorStyle.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace pellix {

class AppActionRegistry;
class EditorSectionCard;
class EditorTitleLabel;
class InlineShortcutRecorder;
class ShortcutActionButton;
struct EditorEnvironment;

} // namespace pellix

// What the group and the action editor cards build alike: the card's frame and header, the Trigger
// section's "Edit trigger" button and recorder, and the footer. What each card shows beyond these
// (its subtitle, its trigger messages, its fields) stays with the card.
namespace pellix::InlineEditorCard {

inline constexpr int kIndentPerLevel = 20;

/// What the owner of a card chooses, whatever the item.
struct Options
{
    int depth = 0;
    bool showsFooterActions = true;
    std::function<void()> onConfirm;
    std::function<void()> onCancel;
};

/// The list's open draft of one item; `get` answers nothing once the list dropped it.
template <typename State> struct DraftBinding
{
    std::function<std::optional<State>()> get;
    std::function<void(const State &)> set;

    std::optional<State> current() const { return get ? get() : std::nullopt; }

    /// Writes the draft changed by `change`; false while there is no draft to change.
    bool apply(const std::function<void(State &)> &change) const
    {
        std::optional<State> draft = current();
        if (!draft || !set)
            return false;
        change(*draft);
        set(*draft);
        return true;
    }
};

/// The space before a nested item's header, `depth` levels wide; hidden at the top level.
QWidget *makeIndentation(int depth, QWidget *parent);

struct Header
{
    /// The card's column, which the header begins.
    QVBoxLayout *layout = nullptr;
    QWidget *indentation = nullptr;
    /// The title's column: the card adds its subtitle here.
    QVBoxLayout *titles = nullptr;
    EditorTitleLabel *title = nullptr;
};

/// Lays `card` out in a column that begins with the header: the indentation, the card's symbol and
/// the headline title.
Header addHeader(QWidget *card, EditorStyle::Symbol symbol, int depth);

struct TriggerSection
{
    EditorSectionCard *section = nullptr;
    ShortcutActionButton *editButton = nullptr;
};

/// The Trigger section with its "Edit trigger" button, which shows the key of the UI action that
/// does the same and is a hint target (`<hintPrefix>.editTrigger`). A click and the hint run
/// `request` while `card` lives.
TriggerSection makeTriggerSection(const QString &helpText, AppActionRegistry &registry, const QString &hintPrefix,
    QWidget *card, std::function<void()> request, QWidget *parent);

/// The recorder of the draft's trigger, added at the end of `section`: its hint target is
/// `<hintPrefix>.trigger`, its input an ID of its own.
InlineShortcutRecorder *addTriggerRecorder(EditorSectionCard *section, const QString &hintPrefix,
    InlineShortcutRecorderController::Options options, InlineShortcutRecorderController::KeysBinding keys,
    const EditorEnvironment &environment);

/// A line of caption text in `colour`, wrapped: why the draft cannot be saved as it is.
QLabel *makeMessageLabel(const QColor &colour, QWidget *parent);

/// The draft's keys as the recorder reads and writes them: through the card's `draft` and `edit`,
/// and not at all once the card is gone.
template <typename Card, typename State>
InlineShortcutRecorderController::KeysBinding draftKeys(
    Card *card, std::optional<State> (Card::*draft)() const, void (Card::*edit)(const std::function<void(State &)> &))
{
    const QPointer<Card> weak(card);
    return {
        [weak, draft] {
            const std::optional<State> d = weak ? (weak.data()->*draft)() : std::nullopt;
            return d ? d->keys : QStringList();
        },
        [weak, edit](const QStringList &keys) {
            if (weak)
                (weak.data()->*edit)([&keys](State &d) { d.keys = keys; });
        },
    };
}

QString submitTitle(bool isNew);

/// The footer at the end of the card's column, unless `options` leave it out: Close and the submit
/// button, as hint targets `<hintPrefix>.cancel` and `<hintPrefix>.confirm`, running the options'
/// `onCancel` and `onConfirm` while `card` lives. `footer` brings what the card adds (a status
/// button).
EditorFooterActions *addFooter(QVBoxLayout *layout, QWidget *card, AppActionRegistry &registry,
    const QString &hintPrefix, bool isNew, const Options &options, EditorFooterActions::Options footer = {});

/// The submit button's title and whether it is enabled, as the draft is now; nothing without footer.
void syncFooter(EditorFooterActions *footer, bool isNew, bool canSave);

/// Makes the card where the keys go when Escape takes them from one of its text fields: it then
/// has the focus (it never takes it from a click or Tab) and draws a focus ring.
void makeKeyboardHome(QWidget &card);

/// The card's tinted, rounded background, from its `paintEvent`, and its focus ring while it has
/// the focus.
void paintBackground(QWidget &card);

} // namespace pellix::InlineEditorCard

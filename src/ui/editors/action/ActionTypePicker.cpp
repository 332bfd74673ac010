/*
 * Lists the actions an editor card can run and passes the user's choice to the controller. Text
 * typed in the filter goes to the controller; `sync` then reads the filter and the matching
 * references back, replaces the rows when their ids differ and marks the selected one. Badges have
 * their own path: three registry signals, and `sync` itself, lead to `syncBadges`, which compares
 * the controller's bindings with the registry's. The picker keeps no selection of its own, so a
 * new filter or choice shows in the rows only after `sync` is called.
 */
#include "ui/editors/action/ActionTypePicker.h"

#include "navigation/AppActionRegistry.h"
#include "navigation/widgets/HintTargetModifier.h"
#include "ui/editors/InlineActionEditorController.h"
#include "ui/editors/widgets/EditorSectionCard.h"
#include "ui/editors/widgets/EditorStyle.h"
#include "ui/editors/widgets/ShortcutRowHintBadge.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

constexpr int kRowPaddingX = 10;
constexpr int kRowPaddingY = 5;

void useSecondaryCaption(QLabel *label)
{
    label->setFont(EditorStyle::caption());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, EditorStyle::secondary(palette));
    label->setPalette(palette);
}

} // namespace

ActionTypeRow::ActionTypeRow(const PluginActionReference &reference, QWidget *parent)
    : QAbstractButton(parent)
    , m_key(reference.id())
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const QString title = reference.pluginName + u" / "_s + reference.action.name;
    // The button's own text is not painted, since `paintEvent` draws just the card and the focus
    // ring; the title on screen is the child label.
    setText(title);
    setAccessibleName(title);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(kRowPaddingX, kRowPaddingY, kRowPaddingX, kRowPaddingY);
    layout->setSpacing(8);
    m_title = new QLabel(title, this);
    // The mouse passes through the label and the badge, so a press on either lands on the row and
    // clicks it.
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(m_title, 1);
    m_badge = new ShortcutRowHintBadge(this);
    m_badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_badge->hide();
    layout->addWidget(m_badge, 0, Qt::AlignVCenter);
}

QString ActionTypeRow::title() const
{
    return m_title->text();
}

void ActionTypeRow::setProminent(bool prominent)
{
    if (m_isProminent == prominent)
        return;
    m_isProminent = prominent;
    QPalette palette = m_title->palette();
    // The colours are read from the row's palette, not the label's: an earlier call has
    // overwritten the label's WindowText, which no longer tells the normal colour.
    palette.setColor(QPalette::WindowText,
        prominent ? this->palette().color(QPalette::HighlightedText) : this->palette().color(QPalette::WindowText));
    m_title->setPalette(palette);
    update();
}

QSize ActionTypeRow::sizeHint() const
{
    // The layout leaves a hidden badge out of its hint. The floor of the badge's smallest side
    // plus 5 above and 5 below keeps room for one before it is shown.
    return layout()->sizeHint().expandedTo(QSize(0, ShortcutRowHintBadge::kMinimumSide + 2 * kRowPaddingY));
}

void ActionTypeRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor accent = EditorStyle::accent(palette());
    QColor fill = m_isProminent ? accent : palette().color(QPalette::Button);
    // Hover and press share one darker shade: `darker(110)` divides the accent's brightness by
    // 1.1, `darker(104)` that of the plain fill by 1.04.
    if (m_isHovered || isDown())
        fill = m_isProminent ? accent.darker(110) : fill.darker(104);
    const QColor stroke = m_isProminent ? accent : EditorStyle::withOpacity(EditorStyle::gray(), 0.35);
    EditorStyle::drawRoundedCard(painter, QRectF(rect()), 6, fill, stroke, 1);
    // Inset by 1 with radius 5, the ring follows the inner edge of the card's border, which is 1
    // wide with radius 6.
    if (hasFocus())
        EditorStyle::drawFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), 5, palette(), m_isProminent);
}

void ActionTypeRow::enterEvent(QEnterEvent *event)
{
    m_isHovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ActionTypeRow::leaveEvent(QEvent *event)
{
    m_isHovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

ActionTypePicker::ActionTypePicker(
    InlineActionEditorController &controller, AppActionRegistry &registry, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_registry(&registry)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_section = new EditorSectionCard(tr("Action Type"), this);
    m_section->setHighlighted(true);
    outer->addWidget(m_section);

    auto *required = new QLabel(tr("Required — choose what runs after this trigger."), m_section);
    useSecondaryCaption(required);
    m_section->contentLayout()->addWidget(required);

    m_filter = new QLineEdit(m_section);
    m_filter->setPlaceholderText(tr("Filter action types (/ or ctrl-f)"));
    m_filter->setClearButtonEnabled(false);
    m_section->contentLayout()->addWidget(m_filter);
    // `textEdited` is emitted for the user's typing and not for `setText`, so the text written by
    // `sync` does not come back to the controller as an edit.
    connect(m_filter, &QLineEdit::textEdited, this, [this](const QString &text) { m_controller.setActionTypeFilter(text); });
    new HintTargetModifier(m_filter, registry, m_controller.hintPrefix() + u".actionTypeSearch"_s,
        tr("Filter action types"), 20, [weak = QPointer<ActionTypePicker>(this)] {
            if (weak)
                weak->m_controller.setActionTypeFilterFocused(true);
        });
    // The hint target above only tells the controller; the field takes the keyboard when the
    // controller asks for it with this signal.
    connect(&m_controller, &InlineActionEditorController::actionTypeFilterFocusRequested, this, [this] {
        m_filter->setFocus(Qt::ShortcutFocusReason);
    });

    m_rowsHost = new QWidget(m_section);
    m_rowsLayout = new QVBoxLayout(m_rowsHost);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(6);
    m_section->contentLayout()->addWidget(m_rowsHost);
    m_empty = new QLabel(tr("No matching action types"), m_section);
    useSecondaryCaption(m_empty);
    m_empty->hide();
    m_section->contentLayout()->addWidget(m_empty);

    // What a badge shows depends on the registry's accepted bindings, the keys typed so far and
    // whether the hint mode is on, so a change of any of the three redraws the badges without a
    // full `sync`.
    connect(&registry, &AppActionRegistry::rowHintBindingsChanged, this, &ActionTypePicker::syncBadges);
    connect(&registry, &AppActionRegistry::rowHintInputChanged, this, &ActionTypePicker::syncBadges);
    connect(&registry, &AppActionRegistry::isRowHintModeActiveChanged, this, &ActionTypePicker::syncBadges);
}

ActionTypeRow *ActionTypePicker::row(const QString &key) const
{
    // Null when the filter has left the key out or nothing was listed yet.
    for (ActionTypeRow *row : m_rows) {
        if (row->key() == key)
            return row;
    }
    return nullptr;
}

void ActionTypePicker::sync(const std::optional<QString> &selectedKey, const QString &helpText)
{
    m_section->setHelpText(helpText);
    // Written only when different: `setText` moves the cursor to the end and drops the undo
    // history, which would disturb someone typing in the middle of the text.
    if (m_filter->text() != m_controller.actionTypeFilter())
        m_filter->setText(m_controller.actionTypeFilter());
    const QList<PluginActionReference> references = m_controller.filteredActionReferences();
    QStringList keys;
    for (const PluginActionReference &reference : references)
        keys.append(reference.id());
    // Ids and their order decide. With the same list the row widgets stay, and with them their
    // focus and hover state, so a mere change of selection recolours rows instead of replacing
    // them.
    if (keys != m_rowKeys)
        rebuildRows(references);
    m_empty->setVisible(m_rows.isEmpty());
    // An empty `selectedKey` equals no key, so without a selection no row is filled.
    for (ActionTypeRow *row : m_rows)
        row->setProminent(selectedKey == row->key());
    syncBadges();
}

void ActionTypePicker::rebuildRows(const QList<PluginActionReference> &references)
{
    // A row may be the sender of the click that led here: it goes on the next turn.
    for (ActionTypeRow *row : m_rows) {
        row->hide();
        row->deleteLater();
    }
    // The old widgets live on until the event loop deletes them, but leave the lists now, so `row`
    // and `syncBadges` no longer reach them.
    m_rows.clear();
    m_rowKeys.clear();
    const QString prefix = m_controller.hintPrefix();
    for (const PluginActionReference &reference : references) {
        auto *row = new ActionTypeRow(reference, m_rowsHost);
        const QPointer<ActionTypePicker> weak(this);
        // Holds a copy of the reference, because the list passed in may be gone by the time of the
        // click. The same closure serves the click and the hint target, so both ways of choosing
        // do the same.
        const auto choose = [weak, reference] {
            if (weak)
                weak->m_controller.selectActionReference(reference);
        };
        connect(row, &QAbstractButton::clicked, this, choose);
        if (m_registry)
            new HintTargetModifier(row, *m_registry, prefix + u".action."_s + reference.id(), row->title(), 15, choose);
        m_rowsLayout->addWidget(row);
        m_rows.append(row);
        m_rowKeys.append(reference.id());
    }
}

void ActionTypePicker::syncBadges()
{
    // A badge shows what the registry accepts now, not what the picker would publish: while the
    // trigger has the keyboard the registry holds no row hints, and a drawn "f d" would run
    // whatever "f" and "d" mean there.
    QHash<QString, ShortcutRowHintBinding> accepted;
    // With the registry gone `accepted` stays empty, and the loop below hides the badges.
    if (m_registry) {
        for (const ShortcutRowHintBinding &binding : m_registry->rowHintBindings())
            accepted.insert(binding.id, binding);
    }
    const QHash<QString, ShortcutRowHintBinding> bindings = m_controller.actionTypeRowHintBindings();
    const QString input = m_registry ? m_registry->rowHintInput() : QString();
    const bool active = m_registry && m_registry->isRowHintModeActive();
    for (ActionTypeRow *row : m_rows) {
        const auto found = bindings.constFind(row->key());
        const auto published = accepted.constFind(row->key());
        // Both sides must hold the row's id with equal bindings. If the controller offers one key
        // sequence for a row and the registry has another under that id, or none, the badge is
        // hidden.
        const bool shown = found != bindings.constEnd() && published != accepted.constEnd() && *published == *found;
        row->badge()->setVisible(shown);
        if (shown)
            row->badge()->setBinding(*found);
        row->badge()->setInput(input, active);
    }
}

} // namespace pellix

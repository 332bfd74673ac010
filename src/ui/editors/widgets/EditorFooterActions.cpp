/*
 * Places the footer's buttons by hand, without a Qt layout: arrange() sets their geometry from
 * their size hints, and heightForWidth() tells the parent layout how much room that takes.
 * m_options is the shared state: clicks and hint targets look up their callbacks in it when they
 * run, and the setters store new values there before they touch the buttons. A change of title or
 * status ends with updateGeometry() and then arrange(), so the parent and the buttons both learn
 * of new sizes.
 */
#include "ui/editors/widgets/EditorFooterActions.h"

#include "navigation/AppActionRegistry.h"
#include "navigation/widgets/HintTargetModifier.h"
#include "navigation/widgets/ShortcutActionButton.h"
#include "ui/editors/EditorKeyLabels.h"

#include <QResizeEvent>

using namespace Qt::StringLiterals;

namespace pellix {

EditorFooterActions::EditorFooterActions(AppActionRegistry &registry, Options options, QWidget *parent)
    : QWidget(parent)
    , m_registry(&registry)
    , m_options(std::move(options))
{
    // The height is fixed for a given width but depends on that width, so the parent layout has to
    // ask heightForWidth() and can make the footer taller when the buttons stack.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    if (m_options.statusKeyLabel && m_options.statusTitle && m_options.onStatusAction) {
        m_statusButton = new ShortcutActionButton(*m_options.statusKeyLabel, *m_options.statusTitle, this);
        m_statusButton->setExpanded(true);
        m_statusButton->setForegroundColorOverride(m_options.statusColor);
        m_statusButton->setHelpTitle(tr("Toggle action enabled"));
        // Needs no check for an empty function: the button exists only when onStatusAction is set.
        connect(m_statusButton, &ShortcutActionButton::clicked, this, [this] { m_options.onStatusAction(); });
    }
    m_cancelButton = new ShortcutActionButton(this);
    m_cancelButton->setTitle(tr("Close"));
    m_cancelButton->setExpanded(true);
    connect(m_cancelButton, &ShortcutActionButton::clicked, this, [this] {
        // Calling an empty std::function throws, so a missing callback is skipped.
        if (m_options.onCancel)
            m_options.onCancel();
    });
    m_confirmButton = new ShortcutActionButton(this);
    m_confirmButton->setTitle(m_options.submitTitle);
    m_confirmButton->setExpanded(true);
    m_confirmButton->setProminent(true);
    m_confirmButton->setEnabled(m_options.isValid);
    connect(m_confirmButton, &ShortcutActionButton::clicked, this, [this] {
        if (m_options.onConfirm)
            m_options.onConfirm();
    });
    // Runs only after both buttons exist, since it writes to each of them without a null check.
    applyKeyLabels();

    // The weak pointer turns null when the footer is destroyed, so a callback run after that does
    // nothing.
    m_cancelHint = new HintTargetModifier(m_cancelButton, registry, m_options.cancelHintID, tr("Close"), kHintPriority,
        [weak = QPointer<EditorFooterActions>(this)] {
            if (weak && weak->m_options.onCancel)
                weak->m_options.onCancel();
        });
    remakeConfirmHint();
}

EditorFooterActions::~EditorFooterActions() = default;

// The hint target takes its title at construction, so a new title means a new target. The old one
// is deleted first, so two targets with the same confirmHintID never exist together; on the first
// call the pointer is null and the delete does nothing.
void EditorFooterActions::remakeConfirmHint()
{
    delete m_confirmHint;
    if (!m_registry)
        return;
    m_confirmHint = new HintTargetModifier(m_confirmButton, *m_registry, m_options.confirmHintID,
        m_options.submitTitle, kHintPriority, [weak = QPointer<EditorFooterActions>(this)] {
            if (weak && weak->m_options.onConfirm)
                weak->m_options.onConfirm();
        });
}

void EditorFooterActions::setStatus(const QString &title, const QColor &color)
{
    // An unset statusColor compares unequal to any colour, so the first call with a colour goes
    // through even when the title is the same.
    if (!m_statusButton || (m_options.statusTitle == title && m_options.statusColor == color))
        return;
    m_options.statusTitle = title;
    m_options.statusColor = color;
    m_statusButton->setTitle(title);
    m_statusButton->setForegroundColorOverride(color);
    updateGeometry();
    arrange();
}

void EditorFooterActions::applyKeyLabels()
{
    const EditorButtonKeyLabel cancel
        = editorButtonKeyLabel(AppActionRegistry::descriptor(AppActionID::cancel), u"ESC"_s, tr("Close"));
    m_cancelButton->setKeyLabel(cancel.keyLabel);
    m_cancelButton->setHelpTitle(cancel.toolTip);
    const EditorButtonKeyLabel confirm
        = editorButtonKeyLabel(AppActionRegistry::descriptor(AppActionID::confirm), u"Enter"_s, m_options.submitTitle);
    m_confirmButton->setKeyLabel(confirm.keyLabel);
    m_confirmButton->setHelpTitle(confirm.toolTip);
}

void EditorFooterActions::setValid(bool valid)
{
    m_options.isValid = valid;
    m_confirmButton->setEnabled(valid);
}

void EditorFooterActions::setSubmitTitle(const QString &title)
{
    if (m_options.submitTitle == title)
        return;
    m_options.submitTitle = title;
    m_confirmButton->setTitle(title);
    // The submit title is also an input to the confirm button's key label and tooltip, so both are
    // worked out again.
    applyKeyLabels();
    remakeConfirmHint();
    updateGeometry();
    arrange();
}

// Gives the buttons in visual order, leading to trailing or top to bottom. Close and submit are
// always in the list, so the size() - 1 gaps counted by the callers are at least one.
QList<ShortcutActionButton *> EditorFooterActions::buttons() const
{
    QList<ShortcutActionButton *> result;
    if (m_statusButton)
        result.append(m_statusButton);
    result.append(m_cancelButton);
    result.append(m_confirmButton);
    return result;
}

// The width one row needs. Buttons of 90, 60 and 80 give 230 + 2 * 8 = 246.
int EditorFooterActions::horizontalWidth() const
{
    int width = 0;
    for (const ShortcutActionButton *button : buttons())
        width += button->sizeHint().width();
    return width + kSpacing * int(buttons().size() - 1);
}

bool EditorFooterActions::isHorizontal() const
{
    return width() >= horizontalWidth();
}

QSize EditorFooterActions::sizeHint() const
{
    int height = 0;
    for (const ShortcutActionButton *button : buttons())
        height = std::max(height, button->sizeHint().height());
    return { horizontalWidth(), kTopPadding + height };
}

// As narrow as the widest button; one row cannot fit in that, so heightForWidth() answers with the
// height of the column.
QSize EditorFooterActions::minimumSizeHint() const
{
    int width = 0;
    for (const ShortcutActionButton *button : buttons())
        width = std::max(width, button->sizeHint().width());
    return { width, heightForWidth(width) };
}

// Uses the same width test as isHorizontal(); if the two differed, the reserved height would not
// match what arrange() does. Three buttons 24 high need 4 + 24 = 28 in a row and 4 + 72 + 16 = 92
// in a column.
int EditorFooterActions::heightForWidth(int width) const
{
    int rowHeight = 0;
    int columnHeight = 0;
    for (const ShortcutActionButton *button : buttons()) {
        rowHeight = std::max(rowHeight, button->sizeHint().height());
        columnHeight += button->sizeHint().height();
    }
    columnHeight += kSpacing * int(buttons().size() - 1);
    return kTopPadding + (width >= horizontalWidth() ? rowHeight : columnHeight);
}

void EditorFooterActions::arrange()
{
    const QList<ShortcutActionButton *> all = buttons();
    if (isHorizontal()) {
        // Centre aligned in one row; a flexible space pushes Close and submit to the trailing edge.
        int rowHeight = 0;
        for (const ShortcutActionButton *button : all)
            rowHeight = std::max(rowHeight, button->sizeHint().height());
        const auto place = [&](ShortcutActionButton *button, int x) {
            const QSize size = button->sizeHint();
            button->setGeometry(x, kTopPadding + (rowHeight - size.height()) / 2, size.width(), size.height());
        };
        if (m_statusButton)
            place(m_statusButton, 0);
        // Works backwards from the trailing edge, submit first. In a width of 300 with submit 80
        // and Close 60 wide, submit starts at 220 and Close at 220 - 8 - 60 = 152.
        int x = width();
        for (ShortcutActionButton *button : { m_confirmButton, m_cancelButton }) {
            x -= button->sizeHint().width();
            place(button, x);
            x -= kSpacing;
        }
        return;
    }
    int y = kTopPadding;
    for (ShortcutActionButton *button : all) {
        const QSize size = button->sizeHint();
        button->setGeometry(width() - size.width(), y, size.width(), size.height());
        y += size.height() + kSpacing;
    }
}

bool EditorFooterActions::event(QEvent *event)
{
    // A button's size changed (a key cap shown or hidden): the footer has no layout to tell.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        arrange();
    }
    return QWidget::event(event);
}

void EditorFooterActions::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange();
}

void EditorFooterActions::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The key labels are looked up again at each show. A new label can change a button's size
    // hint, so arrange() has to come after it.
    applyKeyLabels();
    arrange();
}

} // namespace pellix

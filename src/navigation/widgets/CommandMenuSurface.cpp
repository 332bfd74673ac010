/*
 * Draws the command menu as a dimmed backdrop with a centred panel holding a search field, a
 * scrolling list of actions and an empty state. The registry owns the query, entries and
 * selection: typing, keys and clicks only write to it, and refresh() reads the result back into
 * the widgets. refresh() therefore has to run after each change of the registry's state. Rows are
 * rebuilt only when the entries differ, and the panel is then measured and centred again.
 * Scrolling and taking the focus are posted to the executor, so they run after the current change
 * and check that the surface still exists.
 */
#include "navigation/widgets/CommandMenuSurface.h"

#include "config/SettingsUserDefaults.h"
#include "config/TimingSettings.h"
#include "navigation/AppActionRegistry.h"
#include "navigation/KeyHolds.h"
#include "navigation/widgets/OverlayPainting.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace pellix {

using namespace Qt::StringLiterals;
using namespace overlaypainting;

namespace {

// The row metrics are shared by sizeHint(), shownAliases() and paintEvent(), which have to agree
// or text would run under the chip or out of the row.
constexpr int kRowPaddingX = 14;
constexpr int kRowPaddingY = 12;
constexpr int kRowSpacing = 12;
constexpr int kChipPaddingX = 8;
constexpr int kChipPaddingY = 4;

QFont systemFont(qreal pointSize, QFont::Weight weight, bool monospaced = false)
{
    QFont font = QFontDatabase::systemFont(monospaced ? QFontDatabase::FixedFont : QFontDatabase::GeneralFont);
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    return font;
}

QFont bodyFont()
{
    return systemFont(13, QFont::Medium);
}

QFont captionFont()
{
    return systemFont(10, QFont::Normal);
}

QFont chipFont()
{
    return systemFont(11, QFont::Bold, true);
}

// Chips and rows read this at each paint and so follow a palette change, while the labels built in
// the surface's constructor copy it once.
QColor secondaryColor(const QWidget &widget)
{
    return widget.palette().color(QPalette::PlaceholderText);
}

// The one measure for a chip: text 30 wide and 14 high gives 46 by 22. Rows reserve room with it
// and paint with it, so both use the same width.
QSizeF chipSize(const QString &text)
{
    const QFontMetricsF metrics(chipFont());
    return { metrics.horizontalAdvance(text) + 2 * kChipPaddingX, metrics.height() + 2 * kChipPaddingY };
}

void drawChip(QPainter &painter, const QRectF &rect, const QString &text, const QColor &fill, const QColor &textColor)
{
    // A corner radius of half the height turns the rectangle's ends into semicircles.
    QPainterPath capsule;
    capsule.addRoundedRect(rect, rect.height() / 2, rect.height() / 2);
    painter.fillPath(capsule, fill);
    painter.setFont(chipFont());
    painter.setPen(textColor);
    painter.drawText(rect, Qt::AlignCenter | Qt::TextDontClip, text);
}

/// A capsule label with no action, like the "esc" chip of the header.
class ChipLabel final : public QWidget
{
public:
    ChipLabel(const QString &text, qreal fillOpacity, QWidget *parent)
        : QWidget(parent)
        , m_text(text)
        , m_fillOpacity(fillOpacity)
    {
        // toSize() rounds to the nearest pixel and may round down, so one pixel is added: a chip
        // of 40.4 by 21.3 gets a widget of 41 by 22 and its edge is not cut off.
        setFixedSize(chipSize(text).toSize() + QSize(1, 1));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        drawChip(painter, QRectF(QPointF(0, 0), chipSize(m_text)), m_text,
            withAlpha(secondaryColor(*this), m_fillOpacity), palette().color(QPalette::WindowText));
    }

private:
    QString m_text;
    qreal m_fillOpacity;
};

class MenuPanel final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        drawPanel(painter, rect(), 20, *this);
    }
};

/// The magnifying glass of the empty state, drawn in code.
class MagnifierIcon final : public QWidget
{
public:
    explicit MagnifierIcon(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(36, 36);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(secondaryColor(*this), 3, Qt::SolidLine, Qt::RoundCap));
        painter.drawEllipse(QRectF(4, 4, 20, 20));
        // The lens is centred at (14, 14) with radius 10, so its rim crosses the diagonal near
        // 21.07. The handle starts just there and ends at 32, which leaves room for the round cap
        // inside the 36 pixel widget.
        painter.drawLine(QPointF(21.5, 21.5), QPointF(32, 32));
    }
};

} // namespace

CommandMenuRow::CommandMenuRow(const AppActionDescriptor &descriptor, QWidget *parent)
    : QAbstractButton(parent)
    , m_descriptor(descriptor)
{
    // A click on a row must not take the keyboard away from the search field.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(descriptor.title);
}

// refresh() calls this for every row each time, so only a real change causes a repaint.
void CommandMenuRow::setSelected(bool selected)
{
    if (selected == m_isSelected)
        return;
    m_isSelected = selected;
    update();
}

// Only the first binding is shown. An action without bindings gives an empty text, and then no
// chip is drawn and no room is kept for one.
QString CommandMenuRow::chipText() const
{
    return m_descriptor.bindings.isEmpty() ? QString() : m_descriptor.bindings.first().title();
}

// Title, a gap of 4 and the alias line, plus the padding above and below; the gap has to match the
// one in paintEvent(). Text heights of 16 and 12.5 give 32.5, rounded up to 33, and a row 57 tall.
// The width is only a hint, as the size policy lets the row expand.
QSize CommandMenuRow::sizeHint() const
{
    const qreal textHeight = QFontMetricsF(bodyFont()).height() + 4 + QFontMetricsF(captionFont()).height();
    return { 200, qCeil(textHeight) + 2 * kRowPaddingY };
}

// Cuts the joined aliases to the width paintEvent() leaves beside the chip. A row 400 wide with a
// chip of 50 has 400 - 28 - 62 = 310 left. A row too narrow for its chip counts as 0 rather than a
// negative width.
QString CommandMenuRow::shownAliases() const
{
    const QString chip = chipText();
    const qreal chipWidth = chip.isEmpty() ? 0 : chipSize(chip).width() + kRowSpacing;
    const qreal available = width() - 2 * kRowPaddingX - chipWidth;
    return QFontMetricsF(captionFont())
        .elidedText(m_descriptor.aliases.join(u" \u00B7 "_s), Qt::ElideRight, std::max<qreal>(0, available));
}

void CommandMenuRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_isSelected) {
        QPainterPath background;
        background.addRoundedRect(QRectF(rect()), 12, 12);
        painter.fillPath(background, withAlpha(palette().color(QPalette::Highlight), 0.16));
    }

    const QRectF content = QRectF(rect()).adjusted(kRowPaddingX, kRowPaddingY, -kRowPaddingX, -kRowPaddingY);
    const QString chip = chipText();
    // The text runs to the right padding unless a chip is drawn, in which case it ends one spacing
    // before the chip. Title and alias line share this limit.
    qreal textRight = content.right();
    if (!chip.isEmpty()) {
        const QSizeF size = chipSize(chip);
        const QRectF chipRect(
            content.right() - size.width(), content.center().y() - size.height() / 2, size.width(), size.height());
        drawChip(
            painter, chipRect, chip, withAlpha(secondaryColor(*this), 0.12), palette().color(QPalette::WindowText));
        textRight = chipRect.left() - kRowSpacing;
    }

    const QFontMetricsF titleMetrics(bodyFont());
    const QRectF titleRect(content.left(), content.top(), textRight - content.left(), titleMetrics.height());
    painter.setFont(bodyFont());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
        titleMetrics.elidedText(m_descriptor.title, Qt::ElideRight, titleRect.width()));
    painter.setFont(captionFont());
    painter.setPen(secondaryColor(*this));
    painter.drawText(
        QRectF(content.left(), titleRect.bottom() + 4, titleRect.width(), QFontMetricsF(captionFont()).height()),
        Qt::AlignLeft | Qt::AlignVCenter, shownAliases());
}

CommandMenuSurface::CommandMenuSurface(AppActionRegistry &registry, MainExecutor &executor, QWidget *parent)
    : QWidget(parent)
    , m_registry(&registry)
    , m_executor(executor)
{
    setObjectName(u"CommandMenuSurface"_s);
    // The backdrop is translucent, so Qt must not fill the widget before paintEvent() tints what
    // lies beneath.
    setAttribute(Qt::WA_NoSystemBackground);

    m_panel = new MenuPanel(this);
    m_panel->setFixedWidth(kPanelWidth);
    addShadow(*m_panel, 0.18, 28, 14);
    auto *column = new QVBoxLayout(m_panel);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    auto *header = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto *title = new QLabel(tr("Command Menu"), m_panel);
    title->setFont(systemFont(13, QFont::Bold));
    auto *subtitle = new QLabel(tr("App actions available in the current context"), m_panel);
    subtitle->setFont(captionFont());
    QPalette secondary = subtitle->palette();
    secondary.setColor(QPalette::WindowText, secondaryColor(*subtitle));
    subtitle->setPalette(secondary);
    titles->addWidget(title);
    titles->addWidget(subtitle);
    header->addLayout(titles);
    header->addStretch(1);
    header->addWidget(new ChipLabel(tr("esc"), 0.14, m_panel), 0, Qt::AlignVCenter);
    column->addLayout(header);

    m_search = new QLineEdit(m_panel);
    m_search->setPlaceholderText(tr("Szukaj akcji..."));
    m_search->setClearButtonEnabled(false);
    // The filter sees key presses before the field does, so the menu's own keys move the selection
    // or close the menu instead of editing the text.
    m_search->installEventFilter(this);
    // textEdited reports only the user's typing, not setText(), so the text refresh() writes into
    // the field is not sent back to the registry.
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_registry)
            m_registry->setCommandMenuQuery(text);
    });
    column->addWidget(m_search);

    m_list = new QScrollArea(m_panel);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setWidgetResizable(true);
    // An always present bar keeps the rows at the same width whether or not the list is long
    // enough to scroll.
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->viewport()->setAutoFillBackground(false);
    m_rowsHost = new QWidget;
    m_rowsHost->setAutoFillBackground(false);
    m_rowsLayout = new QVBoxLayout(m_rowsHost);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(8);
    m_list->setWidget(m_rowsHost);
    column->addWidget(m_list);

    m_empty = new QWidget(m_panel);
    m_empty->setMinimumHeight(180);
    auto *emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(new MagnifierIcon(m_empty), 0, Qt::AlignHCenter);
    auto *emptyTitle = new QLabel(tr("No results"), m_empty);
    emptyTitle->setFont(systemFont(15, QFont::DemiBold));
    emptyColumn->addWidget(emptyTitle, 0, Qt::AlignHCenter);
    auto *emptyText = new QLabel(tr("Try a different phrase or change the active view context."), m_empty);
    emptyText->setPalette(secondary);
    emptyText->setWordWrap(true);
    emptyText->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptyText);
    column->addWidget(m_empty);

    // Fills the menu before it is first shown. This also stores the first entries, so later calls
    // can tell what changed.
    refresh();
}

CommandMenuSurface::~CommandMenuSurface() = default;

// Direct children come in creation order, which is the order of the entries.
QList<CommandMenuRow *> CommandMenuSurface::rows() const
{
    return m_rowsHost->findChildren<CommandMenuRow *>(QString(), Qt::FindDirectChildrenOnly);
}

// Brings the widgets in line with the registry. It may be called repeatedly: with nothing changed
// it neither rebuilds rows nor scrolls, so the user's own scroll position stays.
void CommandMenuSurface::refresh()
{
    if (!m_registry)
        return;
    // setText() moves the cursor to the end, so the field is written only when it differs from the
    // registry. Typing in the middle of the query keeps its place.
    if (m_search->text() != m_registry->commandMenuQuery())
        m_search->setText(m_registry->commandMenuQuery());

    const QList<AppActionDescriptor> entries = m_registry->commandMenuEntries();
    const bool entriesChanged = !m_entries || *m_entries != entries;
    // Rows are rebuilt before the selection is applied, because new rows start unselected.
    if (entriesChanged)
        rebuildRows(entries);
    const std::optional<AppActionID> selection = m_registry->commandMenuSelection();
    const bool selectionChanged = selection != m_selection;
    m_selection = selection;
    for (CommandMenuRow *row : rows())
        row->setSelected(selection && row->descriptor().id == *selection);
    // The first value counts as neither change; the first showing scrolls on its own.
    const bool isFirst = !m_entries;
    m_entries = entries;
    if (!isFirst && (entriesChanged || selectionChanged))
        scheduleScrollToSelection();
}

void CommandMenuSurface::rebuildRows(const QList<AppActionDescriptor> &entries)
{
    // Old rows go at once, which also takes them out of the layout. Left until later, they would
    // still be found by rows() and counted in the list's height.
    for (CommandMenuRow *row : rows())
        delete row;
    for (const AppActionDescriptor &descriptor : entries) {
        auto *row = new CommandMenuRow(descriptor, m_rowsHost);
        // The handler outlives this loop, so it captures the id by value and not the descriptor.
        const AppActionID id = descriptor.id;
        connect(row, &QAbstractButton::clicked, this, [this, id] {
            if (!m_registry)
                return;
            // Execution acts on the registry's selection, which may be on another row, so the
            // clicked row is selected first.
            m_registry->setCommandMenuSelection(id);
            m_registry->executeCommandMenuSelection();
        });
        m_rowsLayout->addWidget(row);
        // A layout shows a new child of a visible parent only later: shown now, the row counts in
        // the list's height measured below.
        row->show();
    }
    const bool empty = entries.isEmpty();
    m_list->setVisible(!empty);
    m_empty->setVisible(empty);
    // At most 320 tall; shorter lists take their own height.
    m_rowsLayout->activate();
    const int contentHeight = m_rowsHost->sizeHint().height();
    // Three rows of 57 with gaps of 8 need 187 and get it; six need 382 and are held at 320, and
    // the rest scrolls.
    m_list->setFixedHeight(std::min(kMaximumListHeight, contentHeight + 2 * m_list->frameWidth()));
    // The panel's height depends on the list's height and on which of list and empty state is
    // visible, so it is laid out last.
    layoutPanel();
}

// Only asks for a scroll. The selection is read again when the posted call runs, so several
// requests in one turn all end at the latest selection.
void CommandMenuSurface::scheduleScrollToSelection()
{
    if (!m_registry || !m_registry->commandMenuSelection())
        return;
    m_executor.post([surface = QPointer<CommandMenuSurface>(this)] {
        if (surface)
            surface->scrollToSelection();
    });
}

void CommandMenuSurface::scrollToSelection()
{
    if (!m_registry)
        return;
    const std::optional<AppActionID> selection = m_registry->commandMenuSelection();
    if (!selection)
        return;
    CommandMenuRow *target = nullptr;
    for (CommandMenuRow *row : rows()) {
        if (row->descriptor().id == *selection)
            target = row;
    }
    if (!target)
        return;
    // Rows added in this turn may not have been placed yet, and the target's geometry is needed
    // below.
    m_rowsLayout->activate();
    QScrollBar *bar = m_list->verticalScrollBar();
    // Puts the row in the middle of the viewport as far as the range allows. With a viewport of
    // 320 and a range of 0 to 500, a row centred at 400 gives 240, while one centred at 28 gives
    // -132 and is clamped to 0.
    const int centre = target->geometry().center().y() - m_list->viewport()->height() / 2;
    const int value = std::clamp(centre, bar->minimum(), bar->maximum());
    // Stopped before the early return below: an earlier animation still running would move the bar
    // away from the value set there, or compete with the new one.
    if (m_scroll)
        m_scroll->stop();
    if (!isVisible() || value == bar->value()) {
        bar->setValue(value);
        return;
    }
    auto *animation = new QVariantAnimation(this);
    animation->setStartValue(bar->value());
    animation->setEndValue(value);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setDuration(isDemoModeEnabled(SettingsUserDefaults::shared()) ? 500 : 200);
    // With the bar as context object, the connection ends when the bar is destroyed.
    connect(animation, &QVariantAnimation::valueChanged, bar, [bar](const QVariant &v) { bar->setValue(v.toInt()); });
    m_scroll = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Fits the panel to its content and centres it: 400 tall in a surface of 600, it sits at 100.
// Needed after a change of content and after a resize. A surface smaller than the panel gives a
// negative offset, so the panel overhangs both sides equally.
void CommandMenuSurface::layoutPanel()
{
    m_panel->layout()->activate();
    m_panel->setFixedHeight(m_panel->sizeHint().height());
    m_panel->move((width() - kPanelWidth) / 2, (height() - m_panel->height()) / 2);
}

// Turns the menu's keys into registry actions and answers whether the key was used. Any other key,
// or one of these with a further modifier such as Shift, answers false and stays available for
// typing.
bool CommandMenuSurface::handleKey(QKeyEvent *event)
{
    if (!m_registry)
        return false;
    // Keys of the numeric pad carry this modifier; without removing it, Enter there would not
    // count as unmodified.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    std::optional<AppActionID> action;
    if (modifiers == Qt::NoModifier) {
        switch (event->key()) {
        case Qt::Key_Up:
            action = AppActionID::commandMenuSelectPrevious;
            break;
        case Qt::Key_Down:
            action = AppActionID::commandMenuSelectNext;
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            action = AppActionID::confirm;
            break;
        case Qt::Key_Escape:
            action = AppActionID::cancel;
            break;
        default:
            break;
        }
    } else if (modifiers == Qt::ControlModifier && event->key() == Qt::Key_P) {
        action = AppActionID::commandMenuSelectPrevious;
    } else if (modifiers == Qt::ControlModifier && event->key() == Qt::Key_N) {
        action = AppActionID::commandMenuSelectNext;
    }
    if (!action)
        return false;
    m_registry->perform(*action);
    // The key counts as used whatever the action did, so it never reaches the text field as well.
    return true;
}

bool CommandMenuSurface::eventFilter(QObject *watched, QEvent *event)
{
    // The type is tested before the cast, since only a key press event is a QKeyEvent. Answering
    // true keeps the event from the field.
    if (watched == m_search && event->type() == QEvent::KeyPress && handleKey(static_cast<QKeyEvent *>(event)))
        return true;
    return QWidget::eventFilter(watched, event);
}

// Serves the keys that arrive while the surface itself, rather than the search field, has the
// keyboard.
void CommandMenuSurface::keyPressEvent(QKeyEvent *event)
{
    if (!handleKey(event))
        QWidget::keyPressEvent(event);
}

void CommandMenuSurface::mousePressEvent(QMouseEvent *event)
{
    // The backdrop takes the click, so nothing beneath gets it, and the menu stays open.
    event->accept();
}

void CommandMenuSurface::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), withAlpha(Qt::black, 0.18));
}

// The backdrop follows the new size by itself, but the panel is placed by hand and has to be
// centred again.
void CommandMenuSurface::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutPanel();
}

void CommandMenuSurface::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first showing takes the focus; a surface hidden and shown again leaves the keyboard
    // where it is.
    if (m_hasRequestedFocus)
        return;
    m_hasRequestedFocus = true;
    // The field takes the keyboard a turn later; the query typed right behind "?" waits for it
    // instead of reaching the list under the menu.
    KeyHold hold;
    if (m_registry)
        hold = KeyHolds::of(*m_registry).hold(u"command menu"_s);
    m_executor.post([surface = QPointer<CommandMenuSurface>(this), hold] {
        // Captured values are const in a lambda not marked mutable, so the release goes through a
        // local copy.
        KeyHold ending = hold;
        // A menu closed or hidden before this turn must not take the focus, but its hold is still
        // ended below.
        if (surface && surface->isVisible())
            surface->m_search->setFocus(Qt::OtherFocusReason);
        // Released after the focus has moved, so that the waiting keys go to the search field.
        ending.release();
    });
    // refresh() does not scroll for the first entries, so the initial selection is brought into
    // view here.
    scheduleScrollToSelection();
}

} // namespace pellix

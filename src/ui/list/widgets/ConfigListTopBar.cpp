/*
 * Builds the bar over the list, with a search capsule and a toolbar capsule, and keeps it in step
 * with the model. Clicks, edits and keyboard hints call the model, and refresh() brings the
 * model's search text, recording state and focus flag back into the widgets. Focus runs both ways:
 * the event filter on the field reports gains and losses to the model, and refresh() moves the
 * focus when the model's flag differs. The bar holds the model by reference, so the model has to
 * outlive it.
 */
#include "ui/list/widgets/ConfigListTopBar.h"

#include "navigation/widgets/HintTargetModifier.h"
#include "ui/editors/widgets/EditorStyle.h"
#include "ui/list/ConfigListModel.h"
#include "ui/list/widgets/ListSymbols.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

/// A capsule drawn behind its children: fill, then an outline of the secondary colour.
class Capsule : public QWidget
{
public:
    Capsule(qreal strokeOpacity, bool isMaterial, QWidget *parent)
        : QWidget(parent)
        , m_strokeOpacity(strokeOpacity)
        , m_isMaterial(isMaterial)
    {
        setFixedHeight(ConfigListTopBar::kControlHeight);
    }

    /// While this child has the keyboard focus the capsule's outline is the focus ring.
    void setFocusShownFor(QWidget *child) { m_focusChild = child; }

protected:
    // The ring is painted here and not by the field, so a focus change of the child shows only
    // after the capsule itself is repainted; the bar's event filter asks for that.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A one-pixel pen is centred on its path, so half a pixel of inset keeps the whole outline
        // inside the widget. A capsule 32 high gives a shape 31 high and a radius of 15.5, which
        // makes the ends full half circles.
        const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal radius = shape.height() / 2;
        // The toolbar's ultra-thin material: the window colour, mostly see-through.
        const QColor fill = m_isMaterial ? EditorStyle::withOpacity(palette().color(QPalette::Window), 0.6)
                                         : EditorStyle::controlBackground(palette());
        painter.setPen(QPen(EditorStyle::withOpacity(EditorStyle::secondary(palette()), m_strokeOpacity), 1));
        painter.setBrush(fill);
        painter.drawRoundedRect(shape, radius, radius);
        if (m_focusChild && m_focusChild->hasFocus())
            EditorStyle::drawFocusRing(painter, QRectF(rect()), radius, palette());
    }

private:
    qreal m_strokeOpacity;
    bool m_isMaterial;
    // Not owned; it turns null by itself if the child is destroyed first, and the ring is then
    // skipped.
    QPointer<QWidget> m_focusChild;
};

/// A borderless bar button that Tab reaches (a click leaves the focus where it was, so pressing
/// "Search by Keys" keeps the search field focused) and that shows the keyboard focus with a ring.
class BarButton : public QToolButton
{
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // The button paints first, so the ring lies over its icon and background.
        QToolButton::paintEvent(event);
        if (!hasFocus())
            return;
        QPainter painter(this);
        EditorStyle::drawFocusRing(painter, QRectF(rect()), 6, palette());
    }
};

// The colour is fixed into the icon here, so showing another one later takes a new icon, as
// refresh() does for the record button. The tooltip doubles as the accessible name; a caller that
// passes an empty one has to set the name itself.
QToolButton *plainButton(listsymbols::Symbol symbol, const QColor &colour, const QString &toolTip, QWidget *parent)
{
    auto *button = new BarButton(parent);
    button->setAutoRaise(true);
    button->setIcon(listsymbols::icon(symbol, colour));
    button->setIconSize(QSize(16, 16));
    button->setFocusPolicy(Qt::TabFocus);
    button->setCursor(Qt::PointingHandCursor);
    if (!toolTip.isEmpty())
        button->setToolTip(toolTip.toHtmlEscaped());
    button->setAccessibleName(toolTip);
    button->setStyleSheet(u"QToolButton { border: none; padding: 0px 6px; background: transparent; }"_s);
    return button;
}

} // namespace

ConfigListTopBar::ConfigListTopBar(ConfigListModel &model, AppActionRegistry &registry, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_registry(&registry)
{
    setObjectName(u"ConfigListTopBar"_s);
    const QColor secondary = EditorStyle::secondary(palette());
    auto *bar = new QHBoxLayout(this);
    bar->setContentsMargins(10, 6, 10, 6);
    bar->setSpacing(12);

    auto *search = new Capsule(0.18, false, this);
    search->setObjectName(u"SearchCapsule"_s);
    auto *searchRow = new QHBoxLayout(search);
    searchRow->setContentsMargins(10, kVerticalInset, 10, kVerticalInset);
    searchRow->setSpacing(8);
    // A picture, not a control: it takes no focus and lets mouse events through to the capsule
    // beneath.
    auto *glass = new QToolButton(search);
    glass->setIcon(listsymbols::icon(listsymbols::Symbol::magnifyingGlass, secondary));
    glass->setIconSize(QSize(16, 16));
    glass->setEnabled(true);
    glass->setFocusPolicy(Qt::NoFocus);
    glass->setAttribute(Qt::WA_TransparentForMouseEvents);
    glass->setStyleSheet(u"QToolButton { border: none; padding: 0px; background: transparent; }"_s);
    searchRow->addWidget(glass);

    m_field = new QLineEdit(search);
    m_field->setObjectName(u"SearchField"_s);
    m_field->setFrame(false);
    // Reached by a click, Tab, "/" and its hint. It is never the window's first focus (a focused
    // search suspends the triggers): the list screen keeps the focus on the list instead.
    m_field->setFocusPolicy(Qt::StrongFocus);
    m_field->setPlaceholderText(tr("Search by name or keys..."));
    m_field->setAccessibleName(tr("Search"));
    m_field->setStyleSheet(u"QLineEdit { background: transparent; }"_s);
    // The filter is how focus changes and Escape in the field reach the model without a subclass
    // of QLineEdit.
    m_field->installEventFilter(this);
    // textEdited fires for the user's edits but not for setText(), so the text that refresh()
    // writes into the field is not sent back to the model.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString &text) { m_model.setSearchText(text); });
    new HintTargetModifier(m_field, registry, u"main.search.field"_s, tr("Search"), 15, [this] { focusSearchField(); });
    searchRow->addWidget(m_field, 1);
    search->setFocusShownFor(m_field);
    // Kept so that the event filter can repaint the ring.
    m_searchCapsule = search;

    m_clear = plainButton(listsymbols::Symbol::xmarkCircleFill, secondary, QString(), search);
    m_clear->setAccessibleName(tr("Clear Search"));
    connect(m_clear, &QToolButton::clicked, this, &ConfigListTopBar::clearSearch);
    new HintTargetModifier(m_clear, registry, u"main.search.clear"_s, tr("Clear Search"), 10, [this] { clearSearch(); });
    searchRow->addWidget(m_clear);

    m_record = plainButton(listsymbols::Symbol::keyboard, secondary, tr("Search by Keys"), search);
    connect(m_record, &QToolButton::clicked, this, [this] { m_model.startSearchRecording(); });
    new HintTargetModifier(m_record, registry, u"main.search.record"_s, tr("Search by Keys"), 10,
        [this] { m_model.startSearchRecording(); });
    searchRow->addWidget(m_record);
    // The stretch gives the search capsule the spare width, while the toolbar stays at the size
    // its buttons need.
    bar->addWidget(search, 1);

    auto *toolbar = new Capsule(0.22, true, this);
    toolbar->setObjectName(u"ToolbarCapsule"_s);
    auto *toolbarRow = new QHBoxLayout(toolbar);
    toolbarRow->setContentsMargins(8, kVerticalInset, 8, kVerticalInset);
    toolbarRow->setSpacing(6);
    const QColor text = palette().color(QPalette::WindowText);
    // One entry per toolbar button. The same action serves the click and the keyboard hint, so the
    // two cannot drift apart, and `button` points at the member that receives the widget.
    struct Tool
    {
        listsymbols::Symbol symbol;
        QString title;
        QString hintID;
        std::function<void()> action;
        QToolButton **button;
    };
    // Tooltips are the titles as they stand, not looked up again.
    const Tool tools[] = {
        { listsymbols::Symbol::plus, tr("Add"), u"main.toolbar.add"_s, [this] { m_model.beginNewShortcut(); }, &m_add },
        { listsymbols::Symbol::arrowClockwise, tr("Reload"), u"main.toolbar.reload"_s,
            [this] { m_model.reloadConfiguration(); }, &m_reload },
        { listsymbols::Symbol::docText, tr("Edit Config"), u"main.toolbar.editConfig"_s,
            [this] { m_model.openConfigurationInEditor(); }, &m_editConfig },
    };
    for (const Tool &tool : tools) {
        QToolButton *button = plainButton(tool.symbol, text, tool.title, toolbar);
        // The row's top and bottom insets are taken off, so button and insets together fill the
        // capsule's fixed height exactly.
        button->setFixedHeight(kControlHeight - 2 * kVerticalInset);
        connect(button, &QToolButton::clicked, this, tool.action);
        new HintTargetModifier(button, registry, tool.hintID, tool.title, 20, tool.action);
        toolbarRow->addWidget(button);
        *tool.button = button;
    }
    bar->addWidget(toolbar);
    // Comes last because it uses the field and the clear and record buttons, which must exist by
    // then.
    refresh();
}

// Safe to repeat: text, icon and focus are touched only where they differ from the model.
void ConfigListTopBar::refresh()
{
    // Without the comparison each refresh would call setText(), which moves the cursor to the end
    // and drops the selection while the user is editing in the middle of the text.
    if (m_field->text() != m_model.searchText())
        m_field->setText(m_model.searchText());
    m_clear->setVisible(!m_model.searchText().isEmpty());
    if (m_model.isRecordingSearch() != m_shownRecording) {
        m_shownRecording = m_model.isRecordingSearch();
        m_record->setIcon(listsymbols::icon(listsymbols::Symbol::keyboard,
            m_shownRecording ? EditorStyle::red() : EditorStyle::secondary(palette())));
    }
    // Moving the focus sends the field a focus event, and the filter then writes back the value
    // the model already holds.
    if (m_model.isSearchFocused() && !m_field->hasFocus())
        m_field->setFocus(Qt::OtherFocusReason);
    else if (!m_model.isSearchFocused() && m_field->hasFocus())
        m_field->clearFocus();
}

// The model is told first, because refresh() takes the focus away from a field that the model
// calls unfocused. The flag is also set when the window is inactive and no focus event arrives
// yet.
void ConfigListTopBar::focusSearchField()
{
    m_model.setSearchFocused(true);
    m_field->setFocus(Qt::OtherFocusReason);
}

// Changes the model alone; the field empties and the clear button hides at the next refresh(). The
// focus is left as it is.
void ConfigListTopBar::clearSearch()
{
    m_model.setSearchText(QString());
}

// Watches the field and lets its events go on to it, except for Escape, which is consumed. The
// casts below rely on the event type checked just before them.
bool ConfigListTopBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field) {
        switch (event->type()) {
        case QEvent::FocusIn:
            m_searchCapsule->update();
            m_model.setSearchFocused(true);
            break;
        case QEvent::FocusOut:
            m_searchCapsule->update();
            // A pop-up (the field's own menu) takes the keyboard only for a moment.
            if (static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason)
                m_model.setSearchFocused(false);
            break;
        case QEvent::KeyPress:
            // The field's exit command, when Escape reaches the field itself.
            if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
                // Returning true keeps Escape from the field and from the widgets above it, where
                // it could trigger a second action such as closing a dialog.
                m_model.clearSearchFocus();
                return true;
            }
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The line takes the bottom pixel row; the layout's lower margin of 6 keeps both capsules clear of
// it.
void ConfigListTopBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), EditorStyle::controlBackground(palette()));
    // The hairline under the bar.
    painter.fillRect(QRect(0, height() - 1, width(), 1), palette().color(QPalette::Mid));
}

} // namespace pellix

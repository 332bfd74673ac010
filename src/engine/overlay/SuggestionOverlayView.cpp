#include "engine/overlay/SuggestionOverlayView.h"

#include "config/TimingSettings.h"
#include "engine/overlay/ApplicationIconView.h"
#include "engine/overlay/OverlayPainting.h"
#include "engine/overlay/SequenceTokenView.h"
#include "engine/overlay/SuggestionEmptyStateView.h"
#include "engine/overlay/SuggestionOptionRow.h"
#include "engine/overlay/SuggestionOverlayFonts.h"

#include <QEasingCurve>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <optional>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

QFont titleFont()
{
    return SuggestionOverlayFonts::font(OverlayFontFace::System, 21, QFont::DemiBold);
}

QEasingCurve easeOut()
{
    // The common ease-out timing curve: cubic Bézier (0, 0) (0.58, 1).
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

// Thin scroll indicators on the dark panel instead of the style's full scroll bar.
const char *const kScrollAreaStyle = R"(
QScrollArea { background: transparent; border: none; }
QScrollBar:vertical { background: transparent; width: 6px; margin: 0; }
QScrollBar::handle:vertical { background: rgba(255, 255, 255, 90); border-radius: 3px; min-height: 24px; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }
)";

} // namespace

SuggestionOverlayView::SuggestionOverlayView(SuggestionOverlayEnvironment environment, QWidget *parent)
    : QWidget(parent)
    , m_environment(std::move(environment))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);

    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setStyleSheet(QString::fromLatin1(kScrollAreaStyle));
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    // The window manager activates the choices right after their first paint. A scroll area that
    // took the focus then would paint itself again, and the panel and rows under it, for nothing:
    // the keys come from the keyboard grab, never from the focused widget.
    m_scrollArea->setFocusPolicy(Qt::NoFocus);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->viewport()->setAutoFillBackground(false);
    m_list = new SuggestionOptionsList;
    m_scrollArea->setWidget(m_list);
    m_list->setAutoFillBackground(false); // setWidget turned it on; the panel shows through the rows
    m_scrollArea->hide();
}

SuggestionOverlayView::~SuggestionOverlayView() = default;

bool SuggestionOverlayView::isDemoModeEnabled() const
{
    return m_environment.userDefaults && pellix::isDemoModeEnabled(*m_environment.userDefaults);
}

void SuggestionOverlayView::setContent(
    const SuggestionOverlayPresentation &presentation, const SuggestionOverlayLayout &layout, quint64 presentationID)
{
    const bool isNewContent = !m_hasContent || presentationID != m_presentationID;
    m_presentation = presentation;
    m_layout = layout;
    m_presentationID = presentationID;
    m_hasContent = true;

    // Icons are looked up anew on every show: applications start and quit between shows. Within
    // a show (a typed label, a pressed row, a refreshed list) an application keeps its icon, and
    // the rows of one application share it. The running applications are listed once for all
    // rows: a listing asks the window system.
    if (isNewContent) {
        m_iconsByPath.clear();
        m_namesByPath.clear();
    }
    QList<QIcon> icons;
    icons.reserve(presentation.options.size());
    std::optional<QList<RunningApplicationDescriptor>> running;
    for (const auto &option : presentation.options) {
        if (!option.applicationPath) {
            icons.append(QIcon());
            continue;
        }
        auto found = m_iconsByPath.constFind(*option.applicationPath);
        if (found == m_iconsByPath.cend() && m_environment.runningApplicationMayChangeIcon
            && !m_environment.runningApplicationMayChangeIcon(*option.applicationPath)) {
            // The listing could not change the icon: the rows of running applications come up
            // without asking the window system again for what their choices were just made of.
            found = m_iconsByPath.insert(*option.applicationPath,
                ApplicationIconView::iconFromSource(m_environment.iconNameForPath
                        ? m_environment.iconNameForPath(*option.applicationPath).trimmed()
                        : QString()));
        }
        if (found == m_iconsByPath.cend()) {
            if (!running)
                running = m_environment.runningApplications.runningApplications();
            found = m_iconsByPath.insert(*option.applicationPath,
                ApplicationIconView(*option.applicationPath, m_environment.runningApplications,
                    m_environment.iconNameForPath, &*running)
                    .icon());
        }
        icons.append(*found);
    }
    // A row without an icon shows the initial of the application's own name, not of its file's.
    QList<SuggestionOptionPresentation> options = presentation.options;
    for (qsizetype i = 0; i < options.size() && i < icons.size(); ++i) {
        SuggestionOptionPresentation &option = options[i];
        if (!icons.at(i).isNull() || !option.applicationPath || option.applicationName
            || !m_environment.applicationNameForPath)
            continue;
        auto found = m_namesByPath.constFind(*option.applicationPath);
        if (found == m_namesByPath.cend())
            found = m_namesByPath.insert(
                *option.applicationPath, m_environment.applicationNameForPath(*option.applicationPath));
        option.applicationName = *found;
    }
    const int duration = isDemoModeEnabled() ? 200 : 80;
    m_list->setRows(options, icons, layout.rowHeight, layout.rowSpacing, !isNewContent, duration);
    m_scrollArea->setVerticalScrollBarPolicy(
        layout.showsScrollableList ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    if (isNewContent)
        m_scrollArea->verticalScrollBar()->setValue(0);

    const QSize size(static_cast<int>(std::ceil(layout.windowSize.width())),
        static_cast<int>(std::ceil(layout.windowSize.height())));
    // A shown window takes its new size only in its new place (see the backend's setFrame).
    if (this->size() != size && !isVisible())
        resize(size);
    placeList();
    update();
}

bool SuggestionOverlayView::drawsPanel() const
{
    return !(m_presentation.mode == SuggestionOverlayMode::ActivationBridge && m_presentation.isEmpty());
}

bool SuggestionOverlayView::showsEmptyState() const
{
    return m_presentation.mode == SuggestionOverlayMode::Passive && m_presentation.options.isEmpty();
}

bool SuggestionOverlayView::showsRowsList() const
{
    return !m_presentation.options.isEmpty();
}

SuggestionOverlayView::Sections SuggestionOverlayView::sections() const
{
    Sections result;
    const double width = std::max(0.0, m_layout.windowSize.width() - 2 * m_layout.horizontalPadding);
    const double left = m_layout.horizontalPadding;

    const bool hasTitle = m_presentation.hasTitle();
    const double titleHeight = hasTitle ? OverlayPainting::textHeight(*m_presentation.title, titleFont(), width, 2) : 0;
    const bool hasSequence = !m_presentation.sequence.isEmpty();
    const double sequenceHeight = hasSequence ? SequenceTokenView(QString()).size().height() : 0;
    const bool hasList = showsRowsList() || showsEmptyState();
    const double listHeight = hasList ? m_layout.listHeight : 0;

    const int count = (hasTitle ? 1 : 0) + (hasSequence ? 1 : 0) + (hasList ? 1 : 0);
    if (count == 0)
        return result;
    const double contentHeight = titleHeight + sequenceHeight + listHeight + m_layout.sectionSpacing * (count - 1)
        + 2 * m_layout.verticalPadding;
    // The content stack is centred on the panel; it never starts above the panel's top.
    double y = std::max(0.0, (m_layout.windowSize.height() - contentHeight) / 2) + m_layout.verticalPadding;
    if (hasTitle) {
        result.title = QRectF(left, y, width, titleHeight);
        y += titleHeight + m_layout.sectionSpacing;
    }
    if (hasSequence) {
        result.sequence = QRectF(left, y, width, sequenceHeight);
        y += sequenceHeight + m_layout.sectionSpacing;
    }
    if (hasList)
        result.list = QRectF(left, y, width, listHeight);
    return result;
}

void SuggestionOverlayView::placeList()
{
    const Sections parts = sections();
    if (showsRowsList() && parts.list) {
        m_scrollArea->setGeometry(parts.list->toAlignedRect());
        m_scrollArea->show();
    } else {
        m_scrollArea->hide();
    }
}

void SuggestionOverlayView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeList();
}

void SuggestionOverlayView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (!drawsPanel())
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    const QRectF panel(QPointF(0, 0), m_layout.windowSize);
    OverlayPainting::fillAndStrokeRoundedRect(
        painter, panel, m_layout.cornerRadius, OverlayPainting::panel(), OverlayPainting::white(0.14));

    const Sections parts = sections();
    if (parts.title)
        OverlayPainting::drawText(painter, *parts.title, *m_presentation.title, titleFont(), Qt::white, 2, false);

    if (parts.sequence) {
        // A strip that scrolls sideways without indicators: what does not fit is cut off.
        painter.save();
        painter.setClipRect(*parts.sequence);
        double x = parts.sequence->left();
        const double centreY = parts.sequence->center().y();
        const QSizeF arrow = SequenceTokenView::arrowSize();
        for (qsizetype i = 0; i < m_presentation.sequence.size(); ++i) {
            const SequenceTokenView token(m_presentation.sequence[i]);
            const QSizeF size = token.size();
            token.paint(painter, QPointF(x, centreY - size.height() / 2));
            x += size.width() + 8;
            if (i + 1 < m_presentation.sequence.size()) {
                OverlayPainting::paintArrowSymbol(
                    painter, QRectF(QPointF(x, centreY - arrow.height() / 2), arrow), OverlayPainting::white(0.5));
                x += arrow.width() + 8;
            }
        }
        painter.restore();
    }

    if (parts.list && showsEmptyState())
        SuggestionEmptyStateView::paint(painter,
            QRectF(parts.list->left(), parts.list->top(), parts.list->width(),
                std::max(parts.list->height(), SuggestionEmptyStateView::kMinimumHeight)));
}

SuggestionOptionsList::SuggestionOptionsList(QWidget *parent)
    : QWidget(parent)
{
    // No translucent-background attribute here: on a child it stops the panel being painted
    // underneath, and a window without a compositor then shows black behind the rows.
    setAutoFillBackground(false);
}

void SuggestionOptionsList::setRows(const QList<SuggestionOptionPresentation> &options, const QList<QIcon> &icons,
    double rowHeight, double rowSpacing, bool animate, int animationMilliseconds)
{
    const QList<SuggestionOptionPresentation> previous = m_options;
    m_options = options;
    m_icons = icons;
    m_rowHeight = rowHeight;
    m_rowSpacing = rowSpacing;
    m_progress.resize(options.size());
    m_animations.resize(options.size());

    // Rows are identified by position, as a list of the same rows after a key press keeps them.
    for (qsizetype i = 0; i < options.size(); ++i) {
        const double target = options[i].isPressed ? 1.0 : 0.0;
        const bool changed = i < previous.size() && previous[i].isPressed != options[i].isPressed;
        if (m_animations[i]) {
            m_animations[i]->stop();
            m_animations[i]->deleteLater();
            m_animations[i] = nullptr;
        }
        if (!animate || !changed) {
            m_progress[i] = target;
            continue;
        }
        auto *animation = new QVariantAnimation(this);
        animation->setStartValue(m_progress[i]);
        animation->setEndValue(target);
        animation->setDuration(animationMilliseconds);
        animation->setEasingCurve(easeOut());
        connect(animation, &QVariantAnimation::valueChanged, this, [this, i](const QVariant &value) {
            if (i < m_progress.size()) {
                m_progress[i] = value.toDouble();
                update();
            }
        });
        m_animations[i] = animation;
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
    updateGeometry();
    setMinimumHeight(static_cast<int>(std::ceil(contentHeight())));
    update();
}

double SuggestionOptionsList::pressedProgress(qsizetype row) const
{
    return row >= 0 && row < m_progress.size() ? m_progress[row] : 0.0;
}

QVariantAnimation *SuggestionOptionsList::pressedAnimation(qsizetype row) const
{
    return row >= 0 && row < m_animations.size() ? m_animations[row].data() : nullptr;
}

QRectF SuggestionOptionsList::rowRect(qsizetype row) const
{
    return QRectF(0, static_cast<double>(row) * (m_rowHeight + m_rowSpacing), width(), m_rowHeight);
}

double SuggestionOptionsList::contentHeight() const
{
    const auto count = static_cast<double>(m_options.size());
    return m_options.isEmpty() ? 0 : count * m_rowHeight + (count - 1) * m_rowSpacing;
}

QSize SuggestionOptionsList::sizeHint() const
{
    return QSize(width(), static_cast<int>(std::ceil(contentHeight())));
}

void SuggestionOptionsList::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF exposed = QRectF(event->rect()).adjusted(-16, -16, 16, 16);
    for (qsizetype i = 0; i < m_options.size(); ++i) {
        const QRectF rect = rowRect(i);
        if (rect.intersects(exposed))
            SuggestionOptionRow::paintPressedGlow(painter, rect, m_progress[i]);
    }
    for (qsizetype i = 0; i < m_options.size(); ++i) {
        const QRectF rect = rowRect(i);
        if (!rect.intersects(exposed))
            continue;
        SuggestionOptionRow(m_options[i], m_rowHeight).paint(painter, rect, m_progress[i], m_icons.value(i));
    }
}

} // namespace pellix

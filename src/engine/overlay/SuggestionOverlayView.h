#pragma once

#include "engine/overlay/SuggestionOverlayEnvironment.h"
#include "engine/overlay/SuggestionOverlayLayout.h"
#include "engine/overlay/SuggestionOverlayPresentation.h"

#include <QHash>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class QScrollArea;
class QVariantAnimation;

namespace pellix {

class SuggestionOptionsList;

/// The overlay's content: the title, the typed sequence and the rows (or the empty state) on a dark
/// rounded panel. It is also the overlay window itself. Every show rebuilds it from the
/// presentation; a new presentation identifier makes it new content (scroll positions reset, rows
/// appear without animation), the same identifier animates rows whose pressed state changed.
class SuggestionOverlayView final : public QWidget
{
    Q_OBJECT

public:
    explicit SuggestionOverlayView(SuggestionOverlayEnvironment environment = {}, QWidget *parent = nullptr);
    ~SuggestionOverlayView() override;

    void setContent(const SuggestionOverlayPresentation &presentation, const SuggestionOverlayLayout &layout,
        quint64 presentationID);

    const SuggestionOverlayPresentation &presentation() const { return m_presentation; }
    const SuggestionOverlayLayout &overlayLayout() const { return m_layout; }
    quint64 presentationID() const { return m_presentationID; }

    /// False for a bridge without content: the window is then fully transparent.
    bool drawsPanel() const;
    bool showsEmptyState() const;
    bool showsRowsList() const;
    QScrollArea *rowsScrollArea() const { return m_scrollArea; }
    SuggestionOptionsList *rowsList() const { return m_list; }

    /// Where the sections go, for the current content and size.
    struct Sections
    {
        std::optional<QRectF> title;
        std::optional<QRectF> sequence;
        std::optional<QRectF> list;
    };
    Sections sections() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeList();
    bool isDemoModeEnabled() const;

    SuggestionOverlayEnvironment m_environment;
    SuggestionOverlayPresentation m_presentation;
    SuggestionOverlayLayout m_layout;
    quint64 m_presentationID = 0;
    bool m_hasContent = false;
    /// The icons of this show's rows by application path.
    QHash<QString, QIcon> m_iconsByPath;
    QHash<QString, std::optional<QString>> m_namesByPath;
    QScrollArea *m_scrollArea = nullptr;
    SuggestionOptionsList *m_list = nullptr;
};

/// The rows inside the overlay's scroll area, painted in one pass so that a pressed row's glow can
/// spread into the spacing around it.
class SuggestionOptionsList final : public QWidget
{
    Q_OBJECT

public:
    explicit SuggestionOptionsList(QWidget *parent = nullptr);

    /// Replaces the rows. With `animate`, a row whose pressed state changed moves there with an
    /// ease-out curve over `animationMilliseconds`; otherwise every row jumps to its state.
    void setRows(const QList<SuggestionOptionPresentation> &options, const QList<QIcon> &icons, double rowHeight,
        double rowSpacing, bool animate, int animationMilliseconds);

    qsizetype rowCount() const { return m_options.size(); }
    const QList<SuggestionOptionPresentation> &options() const { return m_options; }
    double pressedProgress(qsizetype row) const;
    /// The running animation of a row, if any.
    QVariantAnimation *pressedAnimation(qsizetype row) const;
    QRectF rowRect(qsizetype row) const;
    double contentHeight() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<SuggestionOptionPresentation> m_options;
    QList<QIcon> m_icons;
    QList<double> m_progress;
    QList<QPointer<QVariantAnimation>> m_animations;
    double m_rowHeight = 46;
    double m_rowSpacing = 10;
};

} // namespace pellix

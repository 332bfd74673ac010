#pragma once

#include <QRectF>
#include <QStringList>
#include <QWidget>

#include <limits>

namespace pellix {

/// A trigger drawn as capsule chips joined by arrows, each token exactly as stored. In one row; or,
/// when it wraps, in as many rows of the widget's width as it takes, each chip with the arrow
/// behind it, so that a long trigger never makes its container wider than its window.
class TokenSequenceView : public QWidget
{
    Q_OBJECT

public:
    static constexpr qreal kSpacing = 6;
    static constexpr qreal kChipPaddingX = 8;
    static constexpr qreal kChipPaddingY = 4;

    struct Item
    {
        enum class Kind { chip, arrow };
        Kind kind;
        QString text;
        QRectF rect;
    };

    explicit TokenSequenceView(QWidget *parent = nullptr);

    const QStringList &tokens() const { return m_tokens; }
    void setTokens(const QStringList &tokens);
    bool wraps() const { return m_wraps; }
    void setWraps(bool wraps);

    /// The chips and arrows in drawing order, laid out from the left edge, each row centred
    /// vertically; a row ends before a chip and its arrow that would reach past `width`.
    QList<Item> items(qreal width = std::numeric_limits<qreal>::infinity()) const;

    /// The height of the chips laid out at `width`.
    int heightAtWidth(int width) const;

    /// One row wide; while it wraps, as tall as its rows at the width it was last given. (Not a
    /// height for width: a layout reads that at the width of its size hint, which is one row's,
    /// and a layout aligned in its parent only shrinks by it.)
    QSize sizeHint() const override;
    /// While it wraps, as narrow as its widest chip with its arrow, as tall as its rows.
    QSize minimumSizeHint() const override;

    /// Paints what the widget shows at its size, from the painter's origin: a list draws its rows'
    /// triggers with one widget this way, without a paint event per row.
    void draw(QPainter &painter) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    static QSize boundingSize(const QList<Item> &items);

    QStringList m_tokens;
    bool m_wraps = false;
    /// The width of the last resize; 0 before the first.
    int m_laidOutWidth = 0;
};

} // namespace pellix

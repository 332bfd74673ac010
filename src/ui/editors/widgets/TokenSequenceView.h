#pragma once

#include <QRectF>
#include <QStringList>
#include <QWidget>

namespace pellix {

/// A trigger drawn as capsule chips joined by arrows, each token exactly as stored.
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

    /// The chips and arrows in drawing order, laid out from the left edge and centred vertically.
    QList<Item> items() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QStringList m_tokens;
};

} // namespace pellix

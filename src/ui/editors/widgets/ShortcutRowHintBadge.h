#pragma once

#include "navigation/ShortcutRowHintBinding.h"
#include "ui/editors/EditorKeyLabels.h"

#include <QWidget>

namespace pellix {

/// A row's typed-hint label drawn as a small key cap; the part of it already typed in row-hint
/// mode takes the accent colour, and a row the input can no longer reach fades.
class ShortcutRowHintBadge : public QWidget
{
    Q_OBJECT

public:
    static constexpr qreal kMinimumSide = 28;
    static constexpr qreal kPaddingX = 7;
    static constexpr qreal kCornerRadius = 4;

    explicit ShortcutRowHintBadge(QWidget *parent = nullptr);

    const ShortcutRowHintBinding &binding() const { return m_binding; }
    void setBinding(const ShortcutRowHintBinding &binding);
    const QString &input() const { return m_input; }
    bool isActive() const { return m_isActive; }
    /// The row-hint input and mode, as the registry publishes them.
    void setInput(const QString &input, bool isActive);

    RowHintBadgeAppearance appearance() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    /// Paints what the widget shows at its size, from the painter's origin: a list draws its rows'
    /// badges with one widget this way, without a paint event per row.
    void draw(QPainter &painter) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ShortcutRowHintBinding m_binding;
    QString m_input;
    bool m_isActive = false;
};

} // namespace pellix

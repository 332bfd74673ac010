#pragma once

#include <QFrame>

namespace pellix {

/// The rounded box around a field's control: 10 points inside, filled with the control
/// background, outlined in the accent colour at 2 points while the control's text field has the
/// keyboard, otherwise gray at opacity `restingOpacity` and 1 point.
class FieldBox : public QFrame
{
    Q_OBJECT

public:
    explicit FieldBox(QWidget *parent = nullptr, double cornerRadius = 10, double restingOpacity = 0.15);

    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);
    /// Highlights the box while this widget has the keyboard focus.
    void trackFocusOf(QWidget *widget);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    double m_cornerRadius;
    double m_restingOpacity;
    bool m_highlighted = false;
};

} // namespace pellix

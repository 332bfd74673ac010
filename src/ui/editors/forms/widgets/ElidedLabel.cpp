/*
 * A label that keeps the full text apart from the shortened text it displays, and shortens anew
 * from the full one at each resize.
 */
#include "ui/editors/forms/widgets/ElidedLabel.h"

namespace pellix {

ElidedLabel::ElidedLabel(QWidget *parent)
    : QLabel(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Markup in the text is shown literally.
    setTextFormat(Qt::PlainText);
}

void ElidedLabel::setFullText(const QString &text)
{
    m_fullText = text;
    setToolTip(text);
    elide();
}

QSize ElidedLabel::minimumSizeHint() const
{
    // `QLabel` derives its minimum width from the text shown, which would keep a layout from
    // shrinking the label further.
    return QSize(40, QLabel::minimumSizeHint().height());
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::elide()
{
    setText(fontMetrics().elidedText(m_fullText, Qt::ElideMiddle, qMax(0, contentsRect().width())));
}

} // namespace pellix

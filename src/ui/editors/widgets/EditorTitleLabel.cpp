/*
 * Keeps the whole title in m_fullText and gives QLabel only the part that fits, cutting it again
 * after each resize or change of text.
 */
#include "ui/editors/widgets/EditorTitleLabel.h"

#include <QResizeEvent>

namespace pellix {

EditorTitleLabel::EditorTitleLabel(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void EditorTitleLabel::setFullText(const QString &text)
{
    if (text == m_fullText && !this->text().isEmpty())
        return;
    m_fullText = text;
    setAccessibleName(text);
    updateGeometry();
    elide();
}

QSize EditorTitleLabel::minimumSizeHint() const
{
    return { 0, fontMetrics().height() };
}

QSize EditorTitleLabel::sizeHint() const
{
    // Measured from the whole text, not the shown one; otherwise a title once cut would never ask
    // for the width to grow back.
    return { fontMetrics().horizontalAdvance(m_fullText), fontMetrics().height() };
}

void EditorTitleLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    elide();
}

void EditorTitleLabel::elide()
{
    const QString shown = fontMetrics().elidedText(m_fullText, Qt::ElideRight, std::max(0, contentsRect().width()));
    setText(shown);
    setToolTip(shown == m_fullText ? QString() : m_fullText);
}

} // namespace pellix

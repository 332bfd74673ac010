#pragma once

#include <QLabel>

namespace pellix {

/// A card's title on one line: cut at the end with an ellipsis when the card is narrower than the
/// text, the whole text in its tooltip. It never asks for more width than the card gives it, so a
/// long name cannot push the card's controls past its edge.
class EditorTitleLabel : public QLabel
{
    Q_OBJECT

public:
    explicit EditorTitleLabel(QWidget *parent = nullptr);

    const QString &fullText() const { return m_fullText; }
    void setFullText(const QString &text);
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void elide();

    QString m_fullText;
};

} // namespace pellix

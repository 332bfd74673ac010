#pragma once

#include <QLabel>

namespace pellix {

/// The "Required" or "Optional" capsule beside a field title: red when required, secondary
/// otherwise, on the same colour at opacity 0.1.
class FieldRequirementLabel : public QLabel
{
    Q_OBJECT

public:
    explicit FieldRequirementLabel(bool required, QWidget *parent = nullptr);

    bool isRequired() const { return m_required; }
    QColor capsuleColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_required;
};

} // namespace pellix

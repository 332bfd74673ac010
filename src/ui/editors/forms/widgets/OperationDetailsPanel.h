#pragma once

#include "ui/editors/forms/widgets/FieldBox.h"

class QLabel;

namespace pellix {

/// The window-manager operation's description and sample command line, below its picker.
class OperationDetailsPanel : public FieldBox
{
    Q_OBJECT

public:
    explicit OperationDetailsPanel(QWidget *parent = nullptr);

    void setDetails(const QString &description, const QString &command);
    QString description() const;
    QString command() const;

private:
    QLabel *m_description;
    QLabel *m_command;
};

} // namespace pellix

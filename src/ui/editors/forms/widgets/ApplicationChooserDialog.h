#pragma once

#include "ui/editors/forms/ApplicationChoices.h"

#include <QDialog>

class QLineEdit;
class QListWidget;
class QPushButton;

namespace pellix {

/// The chooser of an application field: the installed applications by name and icon, narrowed
/// by typing, with "Other File..." for any file or program. Typing goes to the search field,
/// Up and Down move through the list, Return opens the selected application, Escape cancels.
/// Answers once through `pathChosen` (the entry's file, or the other file) before it accepts;
/// a cancel answers nothing.
class ApplicationChooserDialog final : public QDialog
{
    Q_OBJECT

public:
    /// `otherFileDirectory`: where "Other File..." starts; empty: the file dialog's own choice.
    ApplicationChooserDialog(QList<ApplicationChoice> choices, QString otherFileDirectory, QWidget *parent = nullptr);

    QLineEdit *searchField() const { return m_search; }
    QListWidget *list() const { return m_list; }
    QPushButton *openButton() const { return m_open; }
    QPushButton *otherFileButton() const { return m_otherFile; }
    /// The choices the list shows now, in order.
    const QList<ApplicationChoice> &shownChoices() const { return m_shown; }

    /// What "Open" does: answers with the selected application.
    void openSelected();
    /// What "Other File...": a window-modal file dialog for any file or program.
    void chooseOtherFile();

Q_SIGNALS:
    void pathChosen(const QString &path);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refill();
    void answer(const QString &path);

    QList<ApplicationChoice> m_choices;
    QList<ApplicationChoice> m_shown;
    QString m_otherFileDirectory;
    QLineEdit *m_search = nullptr;
    QListWidget *m_list = nullptr;
    QPushButton *m_open = nullptr;
    QPushButton *m_otherFile = nullptr;
};

} // namespace pellix

/*
 * A dialog that filters a list of applications as the user types and reports one chosen path. Each
 * change of the search text runs `refill`, which replaces both the list rows and `m_shown`; the
 * two must stay in the same order, because a row number is the index into `m_shown`. Return,
 * activating a row and the Open button all meet in `openSelected`, while the other-file button
 * opens a file dialog. Both routes finish in `answer`, which emits the path and then closes the
 * dialog.
 */
#include "ui/editors/forms/widgets/ApplicationChooserDialog.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

constexpr int kIconSize = 24;

QIcon iconOf(const ApplicationChoice &choice)
{
    // An empty icon name gives a null icon, an absolute path loads that file, and other names are
    // looked up in the icon theme.
    if (choice.icon.isEmpty())
        return {};
    if (QDir::isAbsolutePath(choice.icon))
        return QIcon(choice.icon);
    // No icon theme is guaranteed: without one the row has its name only.
    return QIcon::fromTheme(choice.icon);
}

} // namespace

ApplicationChooserDialog::ApplicationChooserDialog(
    QList<ApplicationChoice> choices, QString otherFileDirectory, QWidget *parent)
    : QDialog(parent)
    , m_choices(std::move(choices))
    , m_otherFileDirectory(std::move(otherFileDirectory))
{
    setObjectName(u"ApplicationChooser"_s);
    setWindowTitle(tr("Choose App"));
    resize(420, 480);
    auto *column = new QVBoxLayout(this);
    m_search = new QLineEdit(this);
    m_search->setPlaceholderText(tr("Search applications"));
    m_search->setClearButtonEnabled(true);
    // Lets `eventFilter` see key presses before the line edit handles them.
    m_search->installEventFilter(this);
    column->addWidget(m_search);
    m_list = new QListWidget(this);
    m_list->setIconSize(QSize(kIconSize, kIconSize));
    m_list->setUniformItemSizes(true);
    column->addWidget(m_list, 1);

    auto *buttons = new QHBoxLayout;
    m_otherFile = new QPushButton(tr("Other File..."), this);
    m_otherFile->setToolTip(tr("Choose any file or program instead"));
    buttons->addWidget(m_otherFile);
    buttons->addStretch(1);
    auto *cancel = new QPushButton(tr("Cancel"), this);
    buttons->addWidget(cancel);
    m_open = new QPushButton(tr("Open"), this);
    buttons->addWidget(m_open);
    // Push buttons in a dialog are auto-default, so a Return that reaches the dialog could press
    // one of them, even Cancel.
    for (QPushButton *button : { m_otherFile, cancel, m_open }) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    column->addLayout(buttons);

    connect(m_search, &QLineEdit::textChanged, this, &ApplicationChooserDialog::refill);
    connect(m_list, &QListWidget::itemActivated, this, &ApplicationChooserDialog::openSelected);
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) { m_open->setEnabled(row >= 0); });
    connect(m_open, &QPushButton::clicked, this, &ApplicationChooserDialog::openSelected);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_otherFile, &QPushButton::clicked, this, &ApplicationChooserDialog::chooseOtherFile);
    // Runs after the connections and creates the first rows, with an empty search text.
    refill();
    m_search->setFocus();
}

void ApplicationChooserDialog::refill()
{
    // Replace `m_shown` together with the rows; changing one alone would make `openSelected`
    // return the path of another application.
    m_shown = ApplicationChoices::matching(m_choices, m_search->text());
    m_list->clear();
    for (const ApplicationChoice &choice : std::as_const(m_shown)) {
        // Passing the list as parent appends the item and gives the list its ownership.
        auto *item = new QListWidgetItem(iconOf(choice), choice.name, m_list);
        item->setToolTip(choice.path);
    }
    m_list->setCurrentRow(m_shown.isEmpty() ? -1 : 0);
    // Needed besides the `currentRowChanged` connection: if the first fill finds nothing, the row
    // stays at -1, no signal comes and the button would remain enabled.
    m_open->setEnabled(!m_shown.isEmpty());
}

void ApplicationChooserDialog::openSelected()
{
    const int row = m_list->currentRow();
    // With no match the current row is -1, and Return in the search field still gets here.
    if (row < 0 || row >= m_shown.size())
        return;
    answer(m_shown.at(row).path);
}

void ApplicationChooserDialog::chooseOtherFile()
{
    auto *dialog = new QFileDialog(this);
    // Each call creates a new file dialog, which deletes itself on closing. Cancelling it emits no
    // `fileSelected`, so the chooser stays open.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    if (!m_otherFileDirectory.isEmpty())
        dialog->setDirectory(m_otherFileDirectory);
    dialog->setNameFilters({ tr("Applications (*.desktop)"), tr("All files (*)") });
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &path) {
        if (!path.isEmpty())
            answer(path);
    });
    dialog->open();
}

void ApplicationChooserDialog::answer(const QString &path)
{
    // Emitted before `accept`, so directly connected slots have the path before the dialog
    // finishes.
    Q_EMIT pathChosen(path);
    accept();
}

bool ApplicationChooserDialog::eventFilter(QObject *watched, QEvent *event)
{
    // The list moves while the search field keeps the typing.
    if (watched == m_search && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown) {
            // The list handles the key as if it had the focus, and returning true keeps the line
            // edit from acting on it as well.
            QApplication::sendEvent(m_list, event);
            return true;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            openSelected();
            // Consumed even when nothing was selected, so Return never travels on to the dialog.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace pellix

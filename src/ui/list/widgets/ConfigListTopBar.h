#pragma once

#include <QPointer>
#include <QWidget>

class QLineEdit;
class QToolButton;

namespace pellix {

class AppActionRegistry;
class ConfigListModel;

/// The strip above the list: the search capsule (field, clear and record buttons) and the toolbar
/// capsule (Add, Reload, Edit Config). Every control is a hint target. The bar keeps no state: the
/// field follows the screen's search text and focus, and each control calls the screen.
class ConfigListTopBar : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kControlHeight = 36;
    static constexpr int kVerticalInset = 4;

    ConfigListTopBar(ConfigListModel &model, AppActionRegistry &registry, QWidget *parent = nullptr);

    /// Follows the screen's search text, recording state and focus.
    void refresh();

    QLineEdit *searchField() const { return m_field; }
    QToolButton *clearButton() const { return m_clear; }
    QToolButton *recordButton() const { return m_record; }
    QToolButton *addButton() const { return m_add; }
    QToolButton *reloadButton() const { return m_reload; }
    QToolButton *editConfigButton() const { return m_editConfig; }

    void focusSearchField();
    void clearSearch();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    ConfigListModel &m_model;
    QPointer<AppActionRegistry> m_registry;
    QWidget *m_searchCapsule = nullptr;
    QLineEdit *m_field = nullptr;
    QToolButton *m_clear = nullptr;
    QToolButton *m_record = nullptr;
    QToolButton *m_add = nullptr;
    QToolButton *m_reload = nullptr;
    QToolButton *m_editConfig = nullptr;
    bool m_shownRecording = false;
};

} // namespace pellix

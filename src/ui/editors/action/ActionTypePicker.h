#pragma once

#include "commands/plugins/PluginActionReference.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace pellix {

class AppActionRegistry;
class EditorSectionCard;
class InlineActionEditorController;
class ShortcutRowHintBadge;

/// One listed action type: "<plugin name> / <action name>" and, while the picker publishes row
/// hints, the badge with the keys that choose it. The selected type is drawn filled.
class ActionTypeRow : public QAbstractButton
{
    Q_OBJECT

public:
    ActionTypeRow(const PluginActionReference &reference, QWidget *parent = nullptr);

    const QString &key() const { return m_key; }
    QString title() const;
    ShortcutRowHintBadge *badge() const { return m_badge; }
    bool isProminent() const { return m_isProminent; }
    void setProminent(bool prominent);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString m_key;
    QLabel *m_title = nullptr;
    ShortcutRowHintBadge *m_badge = nullptr;
    bool m_isProminent = false;
    bool m_isHovered = false;
};

/// The picker face of the action editor card: the active plugins' actions as rows, narrowed by a
/// filter field, each row reachable by a click, its hint target and its typed row hint. It shows
/// the controller's state and forwards choices to it.
class ActionTypePicker : public QWidget
{
    Q_OBJECT

public:
    ActionTypePicker(InlineActionEditorController &controller, AppActionRegistry &registry, QWidget *parent = nullptr);

    /// Follows the controller, the draft and the catalogue. `selectedKey` is the draft's type and
    /// `helpText` the section's help.
    void sync(const std::optional<QString> &selectedKey, const QString &helpText);

    QLineEdit *filterField() const { return m_filter; }
    QList<ActionTypeRow *> rows() const { return m_rows; }
    ActionTypeRow *row(const QString &key) const;
    QLabel *emptyLabel() const { return m_empty; }
    EditorSectionCard *section() const { return m_section; }

private:
    void rebuildRows(const QList<PluginActionReference> &references);
    void syncBadges();

    InlineActionEditorController &m_controller;
    QPointer<AppActionRegistry> m_registry;
    EditorSectionCard *m_section = nullptr;
    QLineEdit *m_filter = nullptr;
    QWidget *m_rowsHost = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QLabel *m_empty = nullptr;
    QList<ActionTypeRow *> m_rows;
    QStringList m_rowKeys;
};

} // namespace pellix

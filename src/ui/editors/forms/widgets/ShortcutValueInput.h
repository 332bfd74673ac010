#pragma once

#include "ui/editors/forms/widgets/ShortcutInput.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;

namespace pellix {

/// One shortcut held as text: a shortcut input that records exactly one valid key token, over a
/// text field in which the token can also be typed.
class ShortcutValueInput : public QWidget
{
    Q_OBJECT

public:
    ShortcutValueInput(std::function<QString()> readValue, std::function<void(const QString &)> writeValue,
        const std::optional<QString> &hintID, const ShortcutInputEnvironment &environment, QWidget *parent = nullptr);

    ShortcutInput *input() const { return m_input; }
    QLineEdit *textField() const { return m_textField; }
    /// Shows the current value again (the text field only when it differs, so typing keeps its cursor).
    void refresh();

private:
    std::function<QString()> m_readValue;
    ShortcutInput *m_input;
    QLineEdit *m_textField;
};

} // namespace pellix

/*
 * Edits one shortcut string through a recorder and a text field that share the same read and write
 * functions. The recorder converts between the string and a key list of at most one token. The
 * text field writes each edit in stored form and then refreshes the recorder, while a recorded
 * shortcut reaches the text field only through refresh().
 */
#include "ui/editors/forms/widgets/ShortcutValueInput.h"

#include "config/KeyTokenCodec.h"
#include "ui/editors/forms/ShortcutValueRules.h"
#include "ui/editors/forms/widgets/FormStyle.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pellix {

ShortcutValueInput::ShortcutValueInput(std::function<QString()> readValue,
    std::function<void(const QString &)> writeValue, const std::optional<QString> &hintID,
    const ShortcutInputEnvironment &environment, QWidget *parent)
    : QWidget(parent)
    , m_readValue(readValue)
{
    ShortcutInputOptions options;
    options.maximumTokenCount = 1;
    options.emptyLabel = QCoreApplication::translate("ShortcutInput", "Click to record a shortcut");
    options.validator = ShortcutValueRules::validateSingleShortcut;
    options.hintID = hintID;
    m_input = new ShortcutInput(
        options, [readValue] { return ShortcutValueRules::keysFromValue(readValue()); },
        [writeValue](const QStringList &keys) { writeValue(ShortcutValueRules::valueFromKeys(keys)); }, environment,
        this);

    m_textField = new QLineEdit(this);
    // The field names the Super key as the chips do; the value keeps the file's "cmd".
    m_textField->setPlaceholderText(KeyTokenCodec::displayToken(u"cmd+shift+f20"_s));
    m_textField->setFont(FormStyle::monospacedFont(FormStyle::TextStyle::Body));
    // textEdited fires for the user's typing but not for setText(), so refresh() can fill the
    // field without writing the value back.
    connect(m_textField, &QLineEdit::textEdited, this, [this, writeValue](const QString &text) {
        writeValue(KeyTokenCodec::storedToken(text));
        m_input->refresh();
    });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(m_input);
    layout->addWidget(m_textField);
    refresh();
}

void ShortcutValueInput::refresh()
{
    const QString value = m_readValue();
    // Text typed with "cmd" or "super" that holds the value stays as typed, under the caret.
    if (KeyTokenCodec::storedToken(m_textField->text()) != value)
        m_textField->setText(KeyTokenCodec::displayToken(value));
    m_input->refresh();
}

} // namespace pellix

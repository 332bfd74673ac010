#pragma once

#include "ui/editors/forms/widgets/PluginFieldRow.h"

#include <QSet>
#include <QWidget>

class QVBoxLayout;

namespace pellix {

/// One field row per visible field of a schema, bound to a map of values. The form draws no
/// container. A row keeps its identity (focus, pop-up bridge, recorder) while its field stays in
/// the list; rows of fields that are hidden or gone are removed.
///
/// The values live with the owner: `setValues` shows them, and every edit of a control sends the
/// whole new map through `valuesEdited` (the form shows it at once, so the owner may echo it back).
class PluginSchemaFormView : public QWidget
{
    Q_OBJECT

public:
    PluginSchemaFormView(std::optional<QString> pluginID, std::optional<QString> hintNamespace,
        const PluginFormEnvironment &environment, QWidget *parent = nullptr);

    /// The fields as the caller lists them; the form shows those that are visible for the values.
    void setFields(const QList<PluginFieldSchema> &fields);
    void setMissingRequiredFieldKeys(const QSet<QString> &keys);
    void setValues(const JSONObject &values);
    const JSONObject &values() const { return m_values; }

    /// The rows in display order.
    QList<PluginFieldRow *> rows() const;
    PluginFieldRow *row(const QString &key) const;
    QList<FormHintTarget> hintTargets() const;

Q_SIGNALS:
    void valuesEdited(const pellix::JSONObject &values);

private:
    void write(const QString &key, const JSONValue &value);
    void sync();

    std::optional<QString> m_pluginID;
    std::optional<QString> m_hintNamespace;
    PluginFormEnvironment m_environment;
    QList<PluginFieldSchema> m_fields;
    QSet<QString> m_missingKeys;
    JSONObject m_values;
    QVBoxLayout *m_layout;
    QList<PluginFieldRow *> m_rows;
};

} // namespace pellix

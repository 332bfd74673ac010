/*
 * Reconciles a column of field rows with a field list, a value map and a set of missing keys. The
 * three setters store their input and run sync(), which works out the visible fields, reuses rows
 * whose field is unchanged, builds the rest and puts them in order. Rows read m_values through
 * their binding. An edit comes back through write(), which updates the map, syncs and then hands
 * the whole map to the owner.
 */
#include "ui/editors/forms/widgets/PluginSchemaFormView.h"

#include "commands/plugins/PluginSchemaFormRules.h"
#include "ui/editors/forms/PluginActionFormRules.h"

#include <QPointer>
#include <QVBoxLayout>

namespace pellix {

PluginSchemaFormView::PluginSchemaFormView(std::optional<QString> pluginID, std::optional<QString> hintNamespace,
    const PluginFormEnvironment &environment, QWidget *parent)
    : QWidget(parent)
    , m_pluginID(std::move(pluginID))
    , m_hintNamespace(std::move(hintNamespace))
    , m_environment(environment)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(12);
}

void PluginSchemaFormView::setFields(const QList<PluginFieldSchema> &fields)
{
    if (m_fields == fields)
        return;
    m_fields = fields;
    sync();
}

void PluginSchemaFormView::setMissingRequiredFieldKeys(const QSet<QString> &keys)
{
    if (m_missingKeys == keys)
        return;
    m_missingKeys = keys;
    sync();
}

void PluginSchemaFormView::setValues(const JSONObject &values)
{
    // An owner that echoes the map from valuesEdited stops here, as write() has already stored it.
    if (m_values == values)
        return;
    m_values = values;
    sync();
}

QList<PluginFieldRow *> PluginSchemaFormView::rows() const
{
    return m_rows;
}

PluginFieldRow *PluginSchemaFormView::row(const QString &key) const
{
    for (PluginFieldRow *candidate : m_rows) {
        if (candidate->field().key == key)
            return candidate;
    }
    return nullptr;
}

QList<FormHintTarget> PluginSchemaFormView::hintTargets() const
{
    QList<FormHintTarget> targets;
    for (const PluginFieldRow *candidate : m_rows)
        targets.append(candidate->hintTargets());
    return targets;
}

void PluginSchemaFormView::write(const QString &key, const JSONValue &value)
{
    m_values.insert(key, value);
    // The signal passes a reference, so it gets its own copy: a slot that calls setValues() cannot
    // change the map under the slots after it.
    const JSONObject edited = m_values;
    sync();
    Q_EMIT valuesEdited(edited);
}

void PluginSchemaFormView::sync()
{
    const QList<PluginFieldSchema> visible = PluginSchemaFormRules::visibleFields(m_values, m_fields);
    QList<PluginFieldRow *> kept;
    QList<PluginFieldRow *> previous = m_rows;
    for (const PluginFieldSchema &field : visible) {
        PluginFieldRow *existing = nullptr;
        for (PluginFieldRow *candidate : previous) {
            // The whole field is compared, not just its key, so a field whose definition changed
            // gets a new row.
            if (candidate->field() == field) {
                existing = candidate;
                break;
            }
        }
        if (existing) {
            // A claimed row leaves the list, so it is used once, and what remains at the end is
            // removed.
            previous.removeOne(existing);
        } else {
            QPointer<PluginSchemaFormView> guard(this);
            const QString key = field.key;
            PluginFieldValueBinding binding {
                [guard, field] {
                    return guard ? PluginActionFormRules::fieldValue(guard->m_values, field)
                                 : PluginActionFormRules::fieldValue({}, field);
                },
                [guard, key](const JSONValue &value) {
                    if (guard)
                        guard->write(key, value);
                },
            };
            existing = new PluginFieldRow(field, m_pluginID, m_hintNamespace, binding, m_environment, this);
        }
        kept.append(existing);
    }
    // Rows of hidden or replaced fields go; deleted later, as one of them may be writing right now.
    for (PluginFieldRow *gone : previous) {
        m_layout->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
    m_rows = kept;
    for (int index = 0; index < m_rows.size(); ++index) {
        PluginFieldRow *current = m_rows.at(index);
        // With A and C laid out and B newly visible, A stays at 0, B is inserted at 1, and C is
        // then already at 2 and is not touched.
        if (m_layout->indexOf(current) != index) {
            m_layout->removeWidget(current);
            m_layout->insertWidget(index, current);
        }
        current->show();
        current->setContext(m_values, m_missingKeys.contains(current->field().key));
    }
}

} // namespace pellix

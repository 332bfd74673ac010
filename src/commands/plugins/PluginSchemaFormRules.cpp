/*
 * Works out from stored form values and a field list what each field holds, which fields show and
 * which required ones still lack text. visibleFields fills the gaps through effectiveValues first
 * and tests each field against that filled copy, so the default of one field can show or hide
 * another. missingRequiredFields starts from the visible fields, so a hidden field is not
 * reported. Nothing is kept between calls.
 */
#include "commands/plugins/PluginSchemaFormRules.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace pellix::PluginSchemaFormRules {

namespace {

// "a*c" is escaped to "a\*c" and becomes "a.*c", which matches "ac" and "abbc" but not "abcd".
bool matchesPattern(const QString &rawPattern, const QString &text)
{
    const QString pattern = rawPattern.trimmed();
    // A blank pattern matches nothing, not even an empty text.
    if (pattern.isEmpty())
        return false;
    if (pattern == u"*")
        return true;
    // Escaping turns every "*" into "\*" and never leaves a bare "*", so the replacement only
    // touches escaped asterisks.
    QString expression = QRegularExpression::escape(pattern);
    expression.replace(u"\\*"_s, u".*"_s);
    // Whole text: anchored at the very end (a plain "$" would also match before a final line
    // break), and the wildcard spans line breaks of multi-line values.
    const QRegularExpression regex(
        QRegularExpression::anchoredPattern(expression), QRegularExpression::DotMatchesEverythingOption);
    return regex.match(text).hasMatch();
}

bool isVisible(const PluginFieldSchema &field, const JSONObject &effective)
{
    if (!field.dependsOn || field.dependsOn->trimmed().isEmpty())
        return true;
    const auto controlling = effective.constFind(*field.dependsOn);
    // Effective values cover every listed key, so this means dependsOn names a key that is neither
    // stored nor a field. Here an empty pattern list hides the field, while below it shows it.
    if (controlling == effective.constEnd())
        return !field.visibleWhen.has_value();
    if (!field.visibleWhen || field.visibleWhen->isEmpty())
        return true;
    const QString text = controlling->flattenedText();
    for (const QString &pattern : *field.visibleWhen) {
        if (matchesPattern(pattern, text))
            return true;
    }
    return false;
}

} // namespace

JSONValue kindDefault(PluginFieldKind kind)
{
    switch (kind) {
    case PluginFieldKind::String:
    case PluginFieldKind::Shortcut:
    case PluginFieldKind::EnumChoice:
    case PluginFieldKind::Path:
        return JSONValue(QString());
    case PluginFieldKind::Boolean:
        return JSONValue(false);
    case PluginFieldKind::Integer:
    case PluginFieldKind::Number:
        return JSONValue(0.0);
    }
    return JSONValue(QString());
}

JSONObject effectiveValues(const JSONObject &values, const QList<PluginFieldSchema> &fields)
{
    JSONObject result = values;
    for (const PluginFieldSchema &field : fields) {
        // Testing result instead of values lets the second of two fields with one key see the
        // first one's insertion and leave it alone.
        if (!result.contains(field.key))
            result.insert(field.key, field.defaultValue ? *field.defaultValue : kindDefault(field.type));
    }
    return result;
}

QList<PluginFieldSchema> visibleFields(const JSONObject &values, const QList<PluginFieldSchema> &fields)
{
    const JSONObject effective = effectiveValues(values, fields);
    QList<PluginFieldSchema> visible;
    for (const PluginFieldSchema &field : fields) {
        if (isVisible(field, effective))
            visible.append(field);
    }
    return visible;
}

QList<PluginFieldSchema> missingRequiredFields(const JSONObject &values, const QList<PluginFieldSchema> &fields)
{
    QList<PluginFieldSchema> missing;
    for (const PluginFieldSchema &field : visibleFields(values, fields)) {
        if (!field.required)
            continue;
        switch (field.type) {
        case PluginFieldKind::Boolean:
        case PluginFieldKind::Integer:
        case PluginFieldKind::Number:
            continue;
        case PluginFieldKind::String:
        case PluginFieldKind::Shortcut:
        case PluginFieldKind::EnumChoice:
        case PluginFieldKind::Path:
            break;
        }
        // Read from values, not from the filled copy, so a field falls back on its own default
        // even if an earlier field shares its key.
        const auto stored = values.constFind(field.key);
        const JSONValue value = stored != values.constEnd() ? *stored
            : field.defaultValue                            ? *field.defaultValue
                                                            : kindDefault(field.type);
        if (!value.isString() || value.toString().trimmed().isEmpty())
            missing.append(field);
    }
    return missing;
}

} // namespace pellix::PluginSchemaFormRules

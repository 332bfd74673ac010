// Writes the package's manifest: the template with the choices of its "operation" field taken
// from the window-manager operation catalogue, so the identifiers exist in one place only.
// Usage: generate-manifest <template> <output>

#include "commands/plugins/AerospaceCommandCatalogue.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Reads a JSON template, fills in the options of each action field whose key is "operation", and
// writes the result to the output path. main works in that order and leaves through fail at the
// first problem, so the output is not opened until the whole template has been processed. fail
// prints the message and returns 1, which main passes on as the exit code.
int fail(const QString &message)
{
    std::fprintf(stderr, "generate-manifest: %s\n", qPrintable(message));
    return 1;
}

// Keeps the catalogue's order. No length is passed to fromUtf16, so each string must end in a null
// character.
QJsonArray operationOptions()
{
    QJsonArray options;
    for (const pellix::AerospaceOperation &operation : pellix::aerospaceOperations()) {
        options.append(QJsonObject {
            { u"label"_s, QString::fromUtf16(operation.label) },
            { u"value"_s, QString::fromUtf16(operation.identifier) },
        });
    }
    return options;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        return fail(u"usage: generate-manifest <template> <output>"_s);
    const QString templatePath = QString::fromLocal8Bit(argv[1]);
    const QString outputPath = QString::fromLocal8Bit(argv[2]);

    QFile input(templatePath);
    if (!input.open(QIODevice::ReadOnly))
        return fail(u"cannot read "_s + templatePath + u": "_s + input.errorString());
    QJsonParseError parseError;
    QJsonDocument document = QJsonDocument::fromJson(input.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return fail(templatePath + u" is no JSON object: "_s + parseError.errorString());

    QJsonObject manifest = document.object();
    // A missing "actions", or one that is no array, gives an empty array and so ends in the error
    // for a template without the field.
    QJsonArray actions = manifest.value(u"actions"_s).toArray();
    int filled = 0;
    for (qsizetype a = 0; a < actions.size(); ++a) {
        QJsonObject action = actions.at(a).toObject();
        QJsonArray fields = action.value(u"parametersSchema"_s).toArray();
        for (qsizetype f = 0; f < fields.size(); ++f) {
            QJsonObject field = fields.at(f).toObject();
            if (field.value(u"key"_s).toString() != u"operation")
                continue;
            // The template must not carry its own list: it would be a second copy to keep in step.
            if (field.contains(u"options"_s))
                return fail(templatePath + u": the field \"operation\" must not list options"_s);
            field.insert(u"options"_s, operationOptions());
            // The JSON values are copies, so the field must go back into its array, the array into
            // the action and the action into the list; without one of these steps the options are
            // lost.
            fields.replace(f, field);
            ++filled;
        }
        action.insert(u"parametersSchema"_s, fields);
        actions.replace(a, action);
    }
    if (filled == 0)
        return fail(templatePath + u" has no field \"operation\""_s);
    manifest.insert(u"actions"_s, actions);

    QSaveFile output(outputPath);
    if (!output.open(QIODevice::WriteOnly))
        return fail(u"cannot write "_s + outputPath + u": "_s + output.errorString());
    output.write(QJsonDocument(manifest).toJson(QJsonDocument::Indented));
    // Only here does the temporary file replace the output, so a failure leaves an existing
    // manifest as it was. An error during the write above also makes this call fail.
    if (!output.commit())
        return fail(u"cannot write "_s + outputPath + u": "_s + output.errorString());
    return 0;
}

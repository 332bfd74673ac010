/*
 * Turns an error's kind and payload into the message the user reads; the wording is translated,
 * the payload is inserted as it is. A payload of "main" with UnexpectedBranch ends the message in
 * "unexpected branch: main."
 */
#include "ui/settings/demo/DemoPreparationError.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

// The struct is no QObject, so the translation context is named here by hand.
QString tr(const char *text)
{
    return QCoreApplication::translate("DemoPreparationError", text);
}

} // namespace

QString DemoPreparationError::message() const
{
    switch (kind) {
    case Kind::MissingAsset:
        return tr("Demo asset is missing: ") + payload + u"."_s;
    case Kind::FileSystem:
        return tr("Could not prepare demo files: ") + payload;
    case Kind::GitUnavailable:
        return tr("Git is unavailable: ") + payload;
    case Kind::GitFailed:
        return tr("Git could not prepare demo repository: ") + payload;
    case Kind::UnexpectedOrigin:
        return tr("Existing AeroSpace repository has unexpected origin: ") + payload + u"."_s;
    case Kind::UnexpectedCommit:
        return tr("Existing AeroSpace repository has unexpected commit: ") + payload + u"."_s;
    case Kind::UnexpectedBranch:
        return tr("Existing AeroSpace repository is on unexpected branch: ") + payload + u"."_s;
    case Kind::DirtyRepository:
        return tr("Existing AeroSpace repository has uncommitted changes.");
    }
    // Reached only by a value outside the listed kinds.
    return payload;
}

} // namespace pellix

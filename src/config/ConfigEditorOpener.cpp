/*
 * Hands the path to xdg-open as a detached process, so the application never waits for the editor.
 */
#include "config/ConfigEditorOpener.h"

#include <QProcess>

using namespace Qt::StringLiterals;

namespace pellix {

void XdgOpenConfigEditorOpener::open(const QString &path)
{
    QProcess::startDetached(u"xdg-open"_s, { path });
}

} // namespace pellix

// The pellix executable: the composition root.

#include "app/PellixApplication.h"
#include "app/SingleInstance.h"
#include "commands/plugins/ProcessEnvironment.h"
#include "platform/x11/X11AccessibilityProbe.h"

#include <QApplication>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    // Plugin pipes must never land on descriptors 0-2, and a plugin that exits before reading its
    // request must not kill us with SIGPIPE.
    pellix::ensureStandardDescriptorsOpen();
    pellix::ignoreBrokenPipeSignal();

    // Without a display Qt's xcb plugin aborts with advice about reinstalling; say what is missing.
    if (const auto reason = pellix::x11DisplayUnavailableReason()) {
        std::fprintf(stderr, "pellix needs an X11 display: %s\n", qPrintable(*reason));
        return 1;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(u"pellix"_s);
    QApplication::setOrganizationDomain(u"quorlenhaven.com"_s);
    // A tray application: closing a window never quits, only "Quit" does.
    QApplication::setQuitOnLastWindowClosed(false);

    pellix::SingleInstance instance;
    switch (instance.claim()) {
    case pellix::SingleInstance::Role::Secondary:
        std::fputs("pellix is already running; asked it to show itself.\n", stdout);
        return 0;
    case pellix::SingleInstance::Role::Failed:
        std::fprintf(stderr, "pellix: cannot listen for later launches: %s\n",
                     qPrintable(instance.errorString()));
        break;
    case pellix::SingleInstance::Role::Primary:
        break;
    }

    pellix::PellixApplication pellixApp;
    QObject::connect(&instance, &pellix::SingleInstance::eventReceived, &pellixApp,
                     &pellix::PellixApplication::handleAppleEvent);
    pellixApp.start();
    return QApplication::exec();
}

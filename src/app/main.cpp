// The pellix executable: the composition root.

#include "app/PellixApplication.h"
#include "app/SingleInstance.h"
#include "commands/plugins/ProcessEnvironment.h"
#include "core/HeapMemory.h"
#include "platform/linux/TerminationSignals.h"
#include "platform/linux/X11PlatformChoice.h"
#include "platform/x11/X11AccessibilityProbe.h"

#include <QApplication>

#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Runs pellix until it quits; `terminatedBy` is the signal (SIGTERM, SIGINT) that ended it, 0 for
// "Quit". Everything pellix built is destroyed when this returns.
int run(int argc, char **argv, int &terminatedBy)
{
    std::unique_ptr<QApplication> application;
    {
        const pellix::ScopedX11PlatformChoice x11;
        application = std::make_unique<QApplication>(argc, argv);
    }
    QApplication::setApplicationName(u"pellix"_s);
    QApplication::setOrganizationDomain(u"quorlenhaven.com"_s);
    // A tray application: closing a window never quits, only "Quit" does.
    QApplication::setQuitOnLastWindowClosed(false);

    // kill and Ctrl+C end pellix as "Quit" does, so the socket below is removed on the way out.
    pellix::TerminationSignals termination([](int) { QCoreApplication::exit(0); });

    pellix::SingleInstance instance;
    switch (instance.claim()) {
    case pellix::SingleInstance::Role::Secondary:
        std::fputs("pellix is already running; asked it to show itself.\n", stdout);
        return 0;
    case pellix::SingleInstance::Role::Failed:
        std::fprintf(stderr, "pellix: cannot listen for later launches: %s\n", qPrintable(instance.errorString()));
        break;
    case pellix::SingleInstance::Role::Primary:
        break;
    }

    pellix::PellixApplication pellixApp;
    QObject::connect(&instance, &pellix::SingleInstance::eventReceived, &pellixApp,
        &pellix::PellixApplication::handleAppleEvent);
    pellixApp.start();
    const int status = QApplication::exec();
    terminatedBy = termination.firstSignal();
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    // Plugin pipes must never land on descriptors 0-2, and a plugin that exits before reading its
    // request must not kill us with SIGPIPE.
    pellix::ensureStandardDescriptorsOpen();
    pellix::ignoreBrokenPipeSignal();
    pellix::configureHeap();

    // Without a display Qt's xcb plugin aborts with advice about reinstalling; say what is missing.
    if (const auto reason = pellix::x11DisplayUnavailableReason()) {
        std::fprintf(stderr, "pellix needs an X11 display: %s\n", qPrintable(*reason));
        return 1;
    }

    int terminatedBy = 0;
    const int status = run(argc, argv, terminatedBy);
    // Cleaned up; now end as the signal asked, so whoever sent it sees a terminated process.
    if (terminatedBy != 0)
        pellix::TerminationSignals::terminateBy(terminatedBy);
    return status;
}

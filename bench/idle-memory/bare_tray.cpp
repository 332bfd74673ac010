// The yardstick for pellix's idle memory: a bare Qt 6 tray application with a menu of four items,
// nothing else. Built and run by bench/idle-memory/measure; not shipped.

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QMenu menu;
    menu.addAction(QStringLiteral("Open Window"));
    menu.addAction(QStringLiteral("Settings..."));
    menu.addSeparator();
    QObject::connect(menu.addAction(QStringLiteral("Quit")), &QAction::triggered, &app, &QApplication::quit);
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::darkGray);
    QSystemTrayIcon tray { QIcon(pixmap) };
    tray.setContextMenu(&menu);
    tray.show();
    return QApplication::exec();
}

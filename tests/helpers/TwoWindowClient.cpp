// A plain X client with one titled top-level window per argument, for the window tests.

#include <QApplication>
#include <QWidget>

#include <memory>
#include <vector>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    std::vector<std::unique_ptr<QWidget>> windows;
    int x = 60;
    for (const QString &title : QApplication::arguments().mid(1)) {
        auto window = std::make_unique<QWidget>();
        window->setWindowTitle(title);
        window->setGeometry(x, 80, 320, 200);
        window->show();
        windows.push_back(std::move(window));
        x += 380;
    }
    return QApplication::exec();
}

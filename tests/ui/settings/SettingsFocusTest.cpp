// What a keyboard user meets in the settings window: Tab walks every control of each tab in the
// order they are shown, and every stop shows that it has the focus. With PELLIX_SCREENSHOT_DIR
// set, each stop is saved as a picture.

#include "SettingsFixture.h"

#include "navigation/widgets/Screenshot.h"
#include "ui/settings/SettingsTab.h"
#include "ui/settings/SettingsView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTest>
#include <QVBoxLayout>

namespace pellix::test {
namespace {

using namespace Qt::StringLiterals;

class SettingsFocusTest : public SettingsFixture
{
protected:
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            executor.drain();
        }
    }

    static QString describe(const QWidget *widget)
    {
        QString text = QString::fromLatin1(widget->metaObject()->className());
        if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
            text += u" \""_s + button->text() + u'"';
        else if (!widget->accessibleName().isEmpty())
            text += u" \""_s + widget->accessibleName() + u'"';
        return text;
    }

    /// The stops Tab visits from a window with nothing focused, until one comes round again.
    QList<QWidget *> tabThrough(QWidget *window)
    {
        if (QWidget *focus = QApplication::focusWidget())
            focus->clearFocus();
        QList<QWidget *> stops;
        for (int press = 0; press < 80; ++press) {
            QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
            QTest::keyClick(target, Qt::Key_Tab);
            settle();
            QWidget *focus = QApplication::focusWidget();
            if (!focus || stops.contains(focus))
                break;
            stops.append(focus);
        }
        return stops;
    }

    /// Where the widget sits in the scrolled content of the tab, whatever the scroll position.
    static QRect placeIn(QWidget *widget, QWidget *tabView)
    {
        return { widget->mapTo(tabView, QPoint(0, 0)), widget->size() };
    }
};

TEST_F(SettingsFocusTest, TabVisitsEveryControlOfEachTabInScreenOrderAndEachStopShowsItsFocus)
{
    // The demo section is made late, when the tab first appears, as in the application.
    makeDemoSection = [](QWidget *parent) -> QWidget * {
        auto *section = new QWidget(parent);
        auto *column = new QVBoxLayout(section);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(new QPushButton(u"Prepare Demo"_s, section), 0, Qt::AlignLeft);
        return section;
    };
    manager->show();
    QWidget *window = manager->window();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    SettingsView *root = manager->rootView();

    for (int tabIndex = 0; tabIndex < root->tabBar()->count(); ++tabIndex) {
        const auto tab = static_cast<SettingsTab>(root->tabBar()->tabData(tabIndex).toInt());
        const QString tabName = root->tabBar()->tabText(tabIndex);
        SCOPED_TRACE(tabName.toStdString());
        root->setSelectedTab(tab);
        settle();
        QWidget *tabView = root->currentTabView();
        ASSERT_NE(tabView, nullptr);

        const QList<QWidget *> stops = tabThrough(window);
        QStringList names;
        for (const QWidget *stop : stops)
            names << describe(stop);
        SCOPED_TRACE(names.join(u", "_s).toStdString());

        // Every control that takes the keyboard is reached.
        for (QAbstractButton *button : tabView->findChildren<QAbstractButton *>()) {
            if (button->isVisibleTo(window) && button->isEnabled()
                && (button->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) {
                EXPECT_TRUE(stops.contains(button)) << describe(button).toStdString() << " is never reached";
            }
        }

        // Down the tab as it is shown: a later stop is below, or beside and to the right on one line.
        QWidget *previous = nullptr;
        for (QWidget *stop : stops) {
            if (!tabView->isAncestorOf(stop))
                continue;
            if (previous) {
                const QRect before = placeIn(previous, tabView);
                const QRect after = placeIn(stop, tabView);
                const bool oneLine = after.top() < before.bottom() && before.top() < after.bottom();
                EXPECT_TRUE(oneLine ? after.left() > before.left() : after.top() >= before.top())
                    << describe(previous).toStdString() << " comes before " << describe(stop).toStdString();
            }
            previous = stop;
        }

        int index = 0;
        for (QWidget *stop : stops) {
            SCOPED_TRACE(describe(stop).toStdString());
            for (QWidget *parent = stop->parentWidget(); parent; parent = parent->parentWidget()) {
                if (auto *scroll = qobject_cast<QScrollArea *>(parent))
                    scroll->ensureWidgetVisible(stop);
            }
            if (QWidget *focus = QApplication::focusWidget())
                focus->clearFocus();
            settle();
            const QImage without = window->grab().toImage();
            stop->setFocus(Qt::TabFocusReason);
            settle();
            ASSERT_TRUE(stop->hasFocus());
            EXPECT_NE(window->grab().toImage(), without) << "the focused control looks the same as before";
            saveScreenshot(*window, u"settings-"_s + tabName + u"-focus-"_s + QString::number(++index));
        }
    }
}

} // namespace
} // namespace pellix::test

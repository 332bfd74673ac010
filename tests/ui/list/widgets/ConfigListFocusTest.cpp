// What a keyboard user meets in the main window: Tab walks the top bar, the list and the buttons of
// the selected row in the order they are shown, every stop shows that it has the focus, and the
// focus starts on the list and comes back to it, never falling to the search field (a focused
// search suspends the triggers). With PELLIX_SCREENSHOT_DIR set, each stop is saved as a picture.

#include "navigation/widgets/Screenshot.h"
#include "navigation/widgets/ShortcutActionButton.h"
#include "ui/list/widgets/ListViewFixture.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

class ConfigListFocusTest : public test::ListViewFixture
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(showDefaultItemsActive());
        settle();
    }

    void select(const QString &name)
    {
        for (const FlatNode &row : list().flatHierarchy())
            if (row.node.name == name)
                list().selectRowFromHint(row.node.id);
        settle();
    }

    static QString describe(const QWidget *widget)
    {
        QString text = QString::fromLatin1(widget->metaObject()->className());
        if (!widget->accessibleName().isEmpty())
            text += u" \""_s + widget->accessibleName() + u'"';
        return text;
    }

    void tab(bool forward = true)
    {
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
        QTest::keyClick(target, Qt::Key_Tab, forward ? Qt::NoModifier : Qt::ShiftModifier);
        settle();
    }

    /// The stops Tab visits from a window with nothing focused, until one comes round again.
    QList<QWidget *> tabThrough()
    {
        if (QWidget *focus = QApplication::focusWidget())
            focus->clearFocus();
        QList<QWidget *> stops;
        for (int press = 0; press < 40; ++press) {
            tab();
            QWidget *focus = QApplication::focusWidget();
            if (!focus || stops.contains(focus))
                break;
            stops.append(focus);
        }
        return stops;
    }

    QRect placeInWindow(const QWidget *widget) const { return { widget->mapTo(&window, QPoint(0, 0)), widget->size() }; }
};

TEST_F(ConfigListFocusTest, TabVisitsEveryControlInScreenOrderAndEachStopShowsItsFocus)
{
    // A search text (so the clear button shows) that keeps Chrome, whose row buttons show once selected.
    list().setSearchText(u"chrome"_s);
    settle();
    select(u"Chrome"_s);
    ConfigListTopBar *bar = view->topBar();
    ConfigListContent *content = view->content();
    const QString chrome = list().selectedFlatNode()->node.id;
    ASSERT_NE(content->editButton(chrome), nullptr);
    ASSERT_NE(content->deleteButton(chrome), nullptr);

    const QList<QWidget *> stops = tabThrough();
    QStringList names;
    for (const QWidget *stop : stops)
        names << describe(stop);
    SCOPED_TRACE(names.join(u", "_s).toStdString());

    const QList<QWidget *> expected { bar->searchField(), bar->clearButton(), bar->recordButton(), bar->addButton(),
        bar->reloadButton(), bar->editConfigButton(), content, content->editButton(chrome),
        content->deleteButton(chrome) };
    EXPECT_EQ(stops, expected);
    // Nothing else that takes the keyboard is left out.
    for (QWidget *widget : view->findChildren<QWidget *>()) {
        if (widget->isVisibleTo(&window) && widget->isEnabled()
            && (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) {
            EXPECT_TRUE(stops.contains(widget)) << describe(widget).toStdString() << " is never reached";
        }
    }

    // Across the bar, then down into the list: a later stop is below, or beside and to the right on one line.
    for (qsizetype i = 1; i < stops.size(); ++i) {
        const QRect before = placeInWindow(stops[i - 1]);
        const QRect after = placeInWindow(stops[i]);
        const bool oneLine = after.top() < before.bottom() && before.top() < after.bottom();
        EXPECT_TRUE(oneLine ? after.left() > before.left() : after.top() >= before.top())
            << describe(stops[i - 1]).toStdString() << " comes before " << describe(stops[i]).toStdString();
    }

    int index = 0;
    for (QWidget *stop : stops) {
        SCOPED_TRACE(describe(stop).toStdString());
        // A ring may be drawn just outside the control (around the search field's capsule).
        const QRect around = placeInWindow(stop).adjusted(-6, -6, 6, 6);
        if (QWidget *focus = QApplication::focusWidget())
            focus->clearFocus();
        settle();
        ASSERT_FALSE(stop->hasFocus());
        const QImage without = window.grab(around).toImage();
        stop->setFocus(Qt::TabFocusReason);
        settle();
        ASSERT_TRUE(stop->hasFocus());
        EXPECT_NE(window.grab(around).toImage(), without) << "the focused control looks the same as before";
        test::saveScreenshot(window, u"main-focus-"_s + QString::number(++index));
    }
}

TEST_F(ConfigListFocusTest, FocusStartsOnTheListAndComesBackToItInsteadOfFallingToTheSearch)
{
    QLineEdit *field = view->topBar()->searchField();
    EXPECT_TRUE(view->content()->hasFocus()) << "the window's first focus is the list";
    EXPECT_FALSE(list().isSearchFocused());
    EXPECT_TRUE(engine.reasons.isEmpty());

    // Tab on from the list (no row selected, so no row buttons) comes round to the search field,
    // which suspends the triggers like a click into it; Shift+Tab goes back and ends that.
    tab();
    ASSERT_TRUE(field->hasFocus());
    EXPECT_TRUE(list().isSearchFocused());
    EXPECT_TRUE(engine.reasons.contains(ConfigListModel::kSearchFocusReason));
    tab(false);
    EXPECT_TRUE(view->content()->hasFocus());
    EXPECT_FALSE(engine.reasons.contains(ConfigListModel::kSearchFocusReason));

    // Escape leaves the search for the list, and the window shown again keeps it there.
    press({ u"slash"_s });
    ASSERT_TRUE(field->hasFocus());
    press({ u"escape"_s });
    EXPECT_TRUE(view->content()->hasFocus());
    QApplication::setActiveWindow(nullptr);
    settle();
    QApplication::setActiveWindow(&window);
    settle();
    EXPECT_TRUE(view->content()->hasFocus());
    EXPECT_FALSE(list().isSearchFocused());
    EXPECT_FALSE(engine.reasons.contains(ConfigListModel::kSearchFocusReason));

    // A row's button that goes away with the selection leaves the focus in the list.
    select(u"Chrome"_s);
    const QString chrome = list().selectedFlatNode()->node.id;
    ShortcutActionButton *remove = view->content()->deleteButton(chrome);
    ASSERT_NE(remove, nullptr);
    remove->setFocus(Qt::TabFocusReason);
    settle();
    ASSERT_TRUE(remove->hasFocus());
    press({ u"up"_s });
    ASSERT_NE(list().selectedFlatNode()->node.id, chrome);
    EXPECT_TRUE(view->content()->hasFocus()) << describe(QApplication::focusWidget()).toStdString();
    EXPECT_FALSE(list().isSearchFocused());
}

} // namespace
} // namespace pellix

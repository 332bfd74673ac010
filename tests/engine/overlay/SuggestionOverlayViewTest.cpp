#include "engine/overlay/SuggestionOverlayView.h"
#include "engine/overlay/ApplicationIconView.h"
#include "engine/overlay/FontTextMeasurer.h"
#include "engine/overlay/QtSuggestionOverlayWindowBackend.h"
#include "engine/overlay/SuggestionOptionRow.h"
#include "engine/overlay/SuggestionOverlay.h"
#include "fakes/InMemoryUserDefaults.h"
#include "fakes/ManualExecutor.h"
#include "fakes/RecordingOverlayWindowHints.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <QWindow>
#include <QtWidgets/qtestsupport_widgets.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

SuggestionOptionPresentation option(
    const QString &key, std::optional<QString> name, std::optional<QString> path = std::nullopt, bool running = false)
{
    SuggestionOptionPresentation row;
    row.key = key;
    row.name = std::move(name);
    row.applicationPath = std::move(path);
    row.isRunningApplication = running;
    return row;
}

/// The default configuration after "ctrl+j".
SuggestionOverlayState defaultCtrlJ()
{
    return SuggestionOverlayState { { u"ctrl+j"_s }, { option(u"s"_s, u"System"_s), option(u"w"_s, u"Work"_s) },
        u"Rezuze Vuz"_s };
}

/// The default configuration after "ctrl+j", "s", with Terminal running.
SuggestionOverlayState defaultCtrlJS()
{
    return SuggestionOverlayState { { u"ctrl+j"_s, u"s"_s },
        { option(u"f"_s, u"Finder"_s, u"/System/Library/CoreServices/Finder.app"_s),
            option(u"t"_s, u"Terminal"_s, u"/System/Applications/Utilities/Terminal.app"_s, true) },
        u"System"_s };
}

QString screenshotPath(const QString &name)
{
    const QString folder = QStringLiteral(PELLIX_BINARY_DIR) + u"/screenshots"_s;
    QDir().mkpath(folder);
    return folder + u'/' + name;
}

class SuggestionOverlayViewTest : public testing::Test
{
protected:
    SuggestionOverlayView &show(const SuggestionOverlayState &state, SuggestionOverlayMode mode, quint64 id = 1,
        QSizeF available = QSizeF(1440, 875))
    {
        if (!view)
            view = std::make_unique<SuggestionOverlayView>(environment);
        const auto presentation = SuggestionOverlayPresentation::fromState(state, mode);
        view->setContent(presentation,
            SuggestionOverlayLayout::forPresentation(presentation, available, FontTextMeasurer::shared()), id);
        return *view;
    }

    QImage render() { return view->grab().toImage().convertToFormat(QImage::Format_ARGB32); }

    static bool near(QColor actual, QColor expected, int tolerance = 3)
    {
        return std::abs(actual.red() - expected.red()) <= tolerance
            && std::abs(actual.green() - expected.green()) <= tolerance
            && std::abs(actual.blue() - expected.blue()) <= tolerance
            && std::abs(actual.alpha() - expected.alpha()) <= tolerance;
    }

    test::InMemoryUserDefaults defaults;
    SuggestionOverlayEnvironment environment { {}, RunningApplicationResolver(), {}, {}, &defaults, {}, {} };
    std::unique_ptr<SuggestionOverlayView> view;
};

TEST_F(SuggestionOverlayViewTest, RendersTheDefaultCtrlJOverlay)
{
    show(defaultCtrlJ(), SuggestionOverlayMode::Passive);
    EXPECT_EQ(view->size(), QSize(420, 250));
    const QImage image = render();
    ASSERT_TRUE(image.save(screenshotPath(u"overlay-ctrl-j.png"_s)));

    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "outside the rounded corner stays transparent";
    EXPECT_TRUE(near(image.pixelColor(10, 97), QColor(26, 26, 28))) << image.pixelColor(10, 97).name().toStdString();
    // The one-pixel outline: white at 0.14 over the panel.
    const QColor outline = image.pixelColor(210, 0);
    EXPECT_GT(outline.red(), 40);
    EXPECT_LT(outline.red(), 80);

    const auto sections = view->sections();
    ASSERT_TRUE(sections.title && sections.sequence && sections.list);
    EXPECT_LT(sections.title->bottom(), sections.sequence->top());
    EXPECT_LT(sections.sequence->bottom(), sections.list->top());
    EXPECT_DOUBLE_EQ(sections.list->height(), 102);
    EXPECT_LE(sections.list->bottom(), 250 - 24 + 0.5);

    // The rows are the lighter rounded rectangles in the list: white 0.06 over the panel.
    const QPoint inRow = (sections.list->topLeft() + QPointF(sections.list->width() - 20, 23)).toPoint();
    const QColor rowColour = image.pixelColor(inRow);
    EXPECT_TRUE(near(rowColour, QColor(40, 40, 42), 4)) << rowColour.name().toStdString();
}

TEST_F(SuggestionOverlayViewTest, RendersRowsWithIconsRunningMarkAndPressedRow)
{
    environment.iconNameForPath = [](const QString &) { return QString(); };
    auto state = defaultCtrlJS();
    show(state, SuggestionOverlayMode::Passive, 1);
    state.options[1].isPressed = true;
    show(state, SuggestionOverlayMode::Passive, 2); // new identity: the pressed row appears at once
    EXPECT_DOUBLE_EQ(view->rowsList()->pressedProgress(1), 1.0);
    const QImage image = render();
    ASSERT_TRUE(image.save(screenshotPath(u"overlay-ctrl-j-s.png"_s)));

    const QRectF list = *view->sections().list;
    const SuggestionOptionRow terminal(state.options[1], 46);
    const auto parts = terminal.geometry(view->rowsList()->rowRect(1));
    ASSERT_TRUE(parts.indicator && parts.icon);
    const QPointF dot = list.topLeft() + parts.indicator->center();
    const QColor green = image.pixelColor(dot.toPoint());
    EXPECT_GT(green.green(), 150) << green.name().toStdString();
    EXPECT_LT(green.red(), 100);
}

TEST_F(SuggestionOverlayViewTest, RendersDynamicChoicesWithDetails)
{
    SuggestionOverlayState choices { { u"ctrl+j"_s, u"w"_s, u"g"_s }, {}, u"Chrome"_s };
    const QStringList details { u"Inbox — Mail"_s, u"   "_s,
        u"A very long window title that cannot fit on the row at all"_s };
    const QStringList keys { u"jj"_s, u"jf"_s, u"fj"_s };
    for (int i = 0; i < 3; ++i) {
        auto row = option(keys[i], u"Window %1"_s.arg(i + 1), u"/usr/share/applications/chrome.desktop"_s, true);
        row.detail = details[i];
        choices.options.append(row);
    }
    show(choices, SuggestionOverlayMode::ActivationBridge);
    EXPECT_TRUE(view->drawsPanel());
    EXPECT_TRUE(view->rowsScrollArea()->isVisibleTo(view.get()));
    ASSERT_TRUE(render().save(screenshotPath(u"overlay-choices.png"_s)));
}

// Each listing of the running applications asks the window system, so a show lists them once
// for all its rows and keeps their icons while it lasts (a typed label repaints the rows), and
// every show lists them again (applications start and quit between shows).
TEST_F(SuggestionOverlayViewTest, RowIconsShareOneListingOfTheRunningApplicationsPerShow)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString redIcon = folder.filePath(u"red.png"_s);
    QImage red(18, 18, QImage::Format_ARGB32);
    red.fill(QColor(255, 0, 0));
    ASSERT_TRUE(red.save(redIcon));
    int listings = 0;
    environment.runningApplications = RunningApplicationResolver(
        [&] {
            ++listings;
            return QList<RunningApplicationDescriptor> { { u"term.desktop"_s, QUrl(), redIcon } };
        },
        [](const QString &path) { return std::optional<QString>(QFileInfo(path).fileName()); });
    environment.iconNameForPath = [](const QString &) { return QString(); };

    SuggestionOverlayState choices { { u"ctrl+j"_s, u"w"_s }, {}, u"Running Applications"_s };
    const QStringList paths { u"/usr/share/applications/term.desktop"_s, u"/usr/share/applications/term.desktop"_s,
        u"/usr/share/applications/editor.desktop"_s };
    for (qsizetype i = 0; i < paths.size(); ++i)
        choices.options.append(option(u"j"_s + QString::number(i), u"Window %1"_s.arg(i + 1), paths[i], true));
    show(choices, SuggestionOverlayMode::ActivationBridge, 1);
    EXPECT_EQ(listings, 1);

    const QImage image = render();
    const QRectF list = *view->sections().list;
    const auto iconCentre = [&](qsizetype row) {
        const auto parts = SuggestionOptionRow(choices.options[row], 46).geometry(view->rowsList()->rowRect(row));
        return (list.topLeft() + parts.icon.value_or(QRectF()).center()).toPoint();
    };
    for (const qsizetype row : { 0, 1 }) {
        const QColor colour = image.pixelColor(iconCentre(row));
        EXPECT_TRUE(near(colour, QColor(255, 0, 0), 8)) << row << ' ' << colour.name().toStdString();
    }
    // The application that does not run gets the drawn tile, not the running one's icon.
    EXPECT_LT(image.pixelColor(iconCentre(2)).red(), 200);

    choices.options[0].isPressed = true;
    show(choices, SuggestionOverlayMode::ActivationBridge, 1);
    EXPECT_EQ(listings, 1);
    EXPECT_TRUE(near(render().pixelColor(iconCentre(1)), QColor(255, 0, 0), 8));

    show(choices, SuggestionOverlayMode::ActivationBridge, 2);
    EXPECT_EQ(listings, 2);
}

// An entry's file id is no name for the user ("debian-xterm" for XTerm): a row without an icon
// shows the initial of the Name its entry gives, read once per entry in a show, and the file's
// initial only where the entry names nothing.
TEST_F(SuggestionOverlayViewTest, ATileShowsTheInitialOfTheNameTheEntryGives)
{
    const QString xterm = u"/usr/share/applications/debian-xterm.desktop"_s;
    const QString unnamed = u"/usr/share/applications/org.example.Unnamed.desktop"_s;
    environment.iconNameForPath = [](const QString &) { return QString(); };
    SuggestionOverlayState choices { { u"ctrl+j"_s, u"x"_s }, {}, u"XTerm"_s };
    for (const QString &path : { xterm, xterm, unnamed })
        choices.options.append(option(u"j"_s + QString::number(choices.options.size()), u"term"_s, path, true));
    const auto tile = [&] {
        const QRectF list = *view->sections().list;
        const auto parts = SuggestionOptionRow(choices.options[0], 46).geometry(view->rowsList()->rowRect(0));
        return render().copy(parts.icon.value_or(QRectF()).translated(list.topLeft()).toAlignedRect());
    };

    show(choices, SuggestionOverlayMode::Passive, 1);
    const QImage fileInitial = tile();

    QStringList asked;
    environment.applicationNameForPath = [&](const QString &path) -> std::optional<QString> {
        asked.append(path);
        return path == xterm ? std::optional(u"XTerm"_s) : std::nullopt;
    };
    view.reset();
    show(choices, SuggestionOverlayMode::Passive, 2);
    show(choices, SuggestionOverlayMode::Passive, 2);
    EXPECT_EQ(asked, (QStringList { xterm, unnamed }));
    const QList<SuggestionOptionPresentation> &rows = view->rowsList()->options();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(ApplicationIconView::initial(*rows[0].applicationPath, rows[0].applicationName), u"X"_s);
    EXPECT_EQ(ApplicationIconView::initial(*rows[1].applicationPath, rows[1].applicationName), u"X"_s);
    EXPECT_EQ(ApplicationIconView::initial(*rows[2].applicationPath, rows[2].applicationName), u"O"_s);
    EXPECT_NE(tile(), fileInitial) << "the tile draws X, not D";
    ASSERT_TRUE(render().save(screenshotPath(u"overlay-entry-name-tiles.png"_s)));

    struct Row
    {
        const char *name;
        QString path;
        std::optional<QString> applicationName;
        QString initial;
    };
    for (const Row &row : { Row { "named", xterm, u"xTerm"_s, u"X"_s }, Row { "blank name", xterm, u" "_s, u"D"_s },
             Row { "no name", xterm, std::nullopt, u"D"_s }, Row { "no path", QString(), std::nullopt, QString() } }) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ApplicationIconView::initial(row.path, row.applicationName), row.initial);
    }
}

// Where a running application could only carry the icon of the very entry at a row's path, the
// row takes that entry's icon without listing the running applications (the choices were just
// made of such a listing); a row whose entry another one shadows still asks them.
TEST_F(SuggestionOverlayViewTest, RowsListTheRunningApplicationsOnlyWhereThatCanChangeTheIcon)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const auto iconFile = [&](const QString &name, const QColor &colour) {
        QImage image(18, 18, QImage::Format_ARGB32);
        image.fill(colour);
        const QString path = folder.filePath(name);
        EXPECT_TRUE(image.save(path));
        return path;
    };
    const QString redIcon = iconFile(u"red.png"_s, QColor(255, 0, 0));
    const QString blueIcon = iconFile(u"blue.png"_s, QColor(0, 0, 255));
    int listings = 0;
    environment.runningApplications = RunningApplicationResolver(
        [&] {
            ++listings;
            return QList<RunningApplicationDescriptor> { { u"term.desktop"_s, QUrl(), blueIcon },
                { u"editor.desktop"_s, QUrl(), blueIcon } };
        },
        [](const QString &path) { return std::optional<QString>(QFileInfo(path).fileName()); });
    // Each entry's own icon is red; the running applications' entries have blue ones.
    environment.iconNameForPath = [&](const QString &) { return redIcon; };
    environment.runningApplicationMayChangeIcon = [](const QString &path) { return path.contains(u"shadowed"_s); };

    SuggestionOverlayState choices { { u"ctrl+j"_s }, {}, u"Running Applications"_s };
    const QStringList paths { u"/usr/share/applications/term.desktop"_s, u"/usr/share/applications/term.desktop"_s,
        u"/opt/shadowed/editor.desktop"_s };
    for (qsizetype i = 0; i < paths.size(); ++i)
        choices.options.append(option(u"j"_s + QString::number(i), u"Window %1"_s.arg(i + 1), paths[i], true));
    const auto iconColour = [&](const SuggestionOverlayState &state, qsizetype row) {
        const QRectF list = *view->sections().list;
        const auto parts = SuggestionOptionRow(state.options[row], 46).geometry(view->rowsList()->rowRect(row));
        return render().pixelColor((list.topLeft() + parts.icon.value_or(QRectF()).center()).toPoint());
    };

    SuggestionOverlayState terminals = choices;
    terminals.options.removeLast();
    show(terminals, SuggestionOverlayMode::Passive, 1);
    EXPECT_EQ(listings, 0);
    EXPECT_TRUE(near(iconColour(terminals, 0), QColor(255, 0, 0), 8));

    show(choices, SuggestionOverlayMode::Passive, 2);
    EXPECT_EQ(listings, 1);
    EXPECT_TRUE(near(iconColour(choices, 1), QColor(255, 0, 0), 8));
    EXPECT_TRUE(near(iconColour(choices, 2), QColor(0, 0, 255), 8));
}

TEST_F(SuggestionOverlayViewTest, EmptyStatesByMode)
{
    const SuggestionOverlayState noRows { { u"ctrl+j"_s }, {}, u"Rezuze Vuz"_s };
    show(noRows, SuggestionOverlayMode::Passive);
    EXPECT_TRUE(view->showsEmptyState());
    EXPECT_FALSE(view->rowsScrollArea()->isVisibleTo(view.get()));
    EXPECT_DOUBLE_EQ(view->sections().list->height(), 70);
    ASSERT_TRUE(render().save(screenshotPath(u"overlay-empty.png"_s)));

    show(noRows, SuggestionOverlayMode::ActivationBridge);
    EXPECT_TRUE(view->drawsPanel());
    EXPECT_FALSE(view->showsEmptyState());
    EXPECT_FALSE(view->sections().list) << "a bridge without rows shows neither rows nor the empty state";

    show(SuggestionOverlayState {}, SuggestionOverlayMode::ActivationBridge);
    EXPECT_FALSE(view->drawsPanel());
    EXPECT_EQ(view->size(), QSize(1, 1));
    EXPECT_EQ(qAlpha(render().pixel(0, 0)), 0);
}

TEST_F(SuggestionOverlayViewTest, LongListScrollsAndANewIdentityStartsAtTheTop)
{
    SuggestionOverlayState state = defaultCtrlJ();
    state.options.clear();
    for (int i = 0; i < 12; ++i)
        state.options.append(option(QString(QChar(u'a' + i)), u"Row %1"_s.arg(i)));
    show(state, SuggestionOverlayMode::Passive, 1, QSizeF(900, 500));
    EXPECT_TRUE(view->overlayLayout().showsScrollableList);
    EXPECT_EQ(view->rowsScrollArea()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    ASSERT_TRUE(render().save(screenshotPath(u"overlay-scrolling.png"_s)));

    QScrollBar *bar = view->rowsScrollArea()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    show(state, SuggestionOverlayMode::Passive, 1, QSizeF(900, 500));
    EXPECT_EQ(bar->value(), bar->maximum()) << "the same identity keeps the scroll position";
    show(state, SuggestionOverlayMode::Passive, 2, QSizeF(900, 500));
    EXPECT_EQ(bar->value(), 0);

    state.options.resize(2);
    show(state, SuggestionOverlayMode::Passive, 2);
    EXPECT_EQ(view->rowsScrollArea()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST_F(SuggestionOverlayViewTest, PressedRowAnimatesWithinASession)
{
    struct Row
    {
        const char *name;
        bool demoMode;
        int duration;
    };
    for (const Row &row : { Row { "normal", false, 80 }, Row { "demo mode", true, 200 } }) {
        SCOPED_TRACE(row.name);
        defaults.setValue(u"demoModeEnabled"_s, row.demoMode);
        view.reset();
        auto state = defaultCtrlJ();
        show(state, SuggestionOverlayMode::Passive, 7);
        state.options[0].isPressed = true;
        show(state, SuggestionOverlayMode::Passive, 7);

        QVariantAnimation *animation = view->rowsList()->pressedAnimation(0);
        ASSERT_NE(animation, nullptr);
        EXPECT_EQ(animation->duration(), row.duration);
        EXPECT_EQ(view->rowsList()->pressedAnimation(1), nullptr) << "an unchanged row does not animate";
        EXPECT_DOUBLE_EQ(view->rowsList()->pressedProgress(0), 0.0);
        animation->setCurrentTime(row.duration / 4);
        const double quarter = view->rowsList()->pressedProgress(0);
        EXPECT_GT(quarter, 0.25) << "ease-out moves fast first";
        EXPECT_LT(quarter, 1.0);
        animation->setCurrentTime(row.duration);
        EXPECT_DOUBLE_EQ(view->rowsList()->pressedProgress(0), 1.0);
    }
}

struct RowTextCase
{
    const char *name;
    std::optional<QString> rowName;
    std::optional<QString> detail;
    QString shownName;
    std::optional<QString> shownDetail;
};

TEST(SuggestionOptionRowText, NameFallbackAndTrimmedDetail)
{
    const RowTextCase rows[] = {
        { "named", u"Terminal"_s, std::nullopt, u"Terminal"_s, std::nullopt },
        { "no name", std::nullopt, std::nullopt, u"No name"_s, std::nullopt },
        { "detail trimmed", u"Window"_s, u"  Notes — draft \n"_s, u"Window"_s, u"Notes — draft"_s },
        { "blank detail hidden", u"Window"_s, u"  \n "_s, u"Window"_s, std::nullopt },
        { "empty name stays empty", QString(), std::nullopt, QString(), std::nullopt },
    };
    for (const auto &c : rows) {
        SCOPED_TRACE(c.name);
        SuggestionOptionPresentation presentation;
        presentation.key = u"a"_s;
        presentation.name = c.rowName;
        presentation.detail = c.detail;
        const SuggestionOptionRow row(presentation, 46);
        EXPECT_EQ(row.displayedName(), c.shownName);
        EXPECT_EQ(row.displayedDetail(), c.shownDetail);
    }
}

TEST(SuggestionOptionRowGeometry, BadgeIconLabelAndIndicatorInOrder)
{
    SuggestionOptionPresentation presentation = option(u"s"_s, u"System"_s);
    const QRectF rect(0, 0, 372, 46);
    const auto plain = SuggestionOptionRow(presentation, 46).geometry(rect);
    EXPECT_EQ(plain.badge, QRectF(14, 8, 56, 30)) << "a one-character key still gets the 56-point badge";
    EXPECT_FALSE(plain.icon);
    EXPECT_FALSE(plain.indicator);
    EXPECT_DOUBLE_EQ(plain.label.left(), 14 + 56 + 14);

    presentation.applicationPath = u"/usr/share/applications/org.example.Terminal.desktop"_s;
    presentation.isRunningApplication = true;
    const auto full = SuggestionOptionRow(presentation, 46).geometry(rect);
    ASSERT_TRUE(full.icon && full.indicator);
    EXPECT_EQ(*full.icon, QRectF(84, 14, 18, 18));
    EXPECT_DOUBLE_EQ(full.label.left(), 84 + 18 + 14);
    EXPECT_EQ(*full.indicator, QRectF(372 - 14 - 22, 16, 22, 14));
    EXPECT_LE(full.label.right(), full.indicator->left() - 14);
}

TEST(ApplicationIconViewSource, RunningApplicationIconFirstThenTheEntryIcon)
{
    const QString path = u"/usr/share/applications/org.example.Terminal.desktop"_s;
    const RunningApplicationResolver running(
        [] {
            return QList<RunningApplicationDescriptor> { { u"org.example.Terminal.desktop"_s, QUrl(),
                u"utilities-terminal"_s } };
        },
        [](const QString &) { return std::optional<QString>(u"org.example.Terminal.desktop"_s); });
    const RunningApplicationResolver nothingRunning;
    const auto entryIcon = [](const QString &) { return u" /opt/terminal/icon.png "_s; };

    EXPECT_EQ(ApplicationIconView(path, running, entryIcon).iconSource(), u"utilities-terminal"_s);
    EXPECT_EQ(ApplicationIconView(path, nothingRunning, entryIcon).iconSource(), u"/opt/terminal/icon.png"_s);
    EXPECT_EQ(ApplicationIconView(path, nothingRunning, {}).iconSource(), QString());
    // A missing icon file or an unknown theme name leaves the drawn tile.
    EXPECT_TRUE(ApplicationIconView::iconFromSource(u"/nonexistent/icon.png"_s).isNull());
    EXPECT_TRUE(ApplicationIconView(path, nothingRunning, {}).icon().isNull());
}

// An icon theme of our own with one red application icon: a theme name and an absolute file both
// draw it; an unknown name draws the grey tile.
TEST(ApplicationIconViewPainting, ThemeAndFileIconsAreDrawnElseTheTile)
{
    QTemporaryDir themes;
    ASSERT_TRUE(themes.isValid());
    const QString theme = themes.path() + u"/pellix-test"_s;
    ASSERT_TRUE(QDir().mkpath(theme + u"/32x32/apps"_s));
    QFile index(theme + u"/index.theme"_s);
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write("[Icon Theme]\nName=pellix-test\nDirectories=32x32/apps\n\n[32x32/apps]\nSize=32\nType=Fixed\n");
    index.close();
    QImage red(32, 32, QImage::Format_ARGB32);
    red.fill(QColor(220, 20, 20));
    const QString file = theme + u"/32x32/apps/org.example.Red.png"_s;
    ASSERT_TRUE(red.save(file));

    const QStringList searchPaths = QIcon::themeSearchPaths();
    const QString themeName = QIcon::themeName();
    QIcon::setThemeSearchPaths({ themes.path() });
    QIcon::setThemeName(u"pellix-test"_s);

    struct Row
    {
        const char *name;
        QString source;
        bool drawsIcon;
    };
    for (const Row &row : { Row { "theme name", u"org.example.Red"_s, true }, Row { "absolute file", file, true },
             Row { "unknown name", u"org.example.Missing"_s, false } }) {
        SCOPED_TRACE(row.name);
        const QIcon icon = ApplicationIconView::iconFromSource(row.source);
        EXPECT_EQ(icon.isNull(), !row.drawsIcon);
        QImage canvas(18, 18, QImage::Format_ARGB32);
        canvas.fill(Qt::transparent);
        {
            QPainter painter(&canvas);
            ApplicationIconView::paint(painter, QRectF(0, 0, 18, 18), icon, u"/opt/red.desktop"_s);
        }
        const QColor centre = canvas.pixelColor(4, 9); // left of the tile's letter
        if (row.drawsIcon) {
            EXPECT_GT(centre.red(), 200) << centre.name().toStdString();
            EXPECT_LT(centre.green(), 40) << centre.name().toStdString();
        } else {
            EXPECT_LT(std::abs(centre.red() - centre.blue()), 40)
                << "the grey-blue tile: " << centre.name().toStdString();
        }
    }

    QIcon::setThemeName(themeName);
    QIcon::setThemeSearchPaths(searchPaths);
}

TEST(QtSuggestionOverlayWindowBackendFlags, PassiveNeverTakesFocusNorPointerBridgeMay)
{
    const auto passive = QtSuggestionOverlayWindowBackend::windowFlags(false);
    const auto bridge = QtSuggestionOverlayWindowBackend::windowFlags(true);
    for (const auto flags : { passive, bridge }) {
        EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
        EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
        EXPECT_TRUE(flags.testFlag(Qt::X11BypassWindowManagerHint))
            << "a window manager would move and size the window in two steps";
    }
    EXPECT_TRUE(passive.testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(passive.testFlag(Qt::WindowTransparentForInput));
    EXPECT_FALSE(bridge.testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_FALSE(bridge.testFlag(Qt::WindowTransparentForInput)) << "the choices' rows could not be scrolled";
}

/// The overlay on the live Qt window backend, with window hints that record what they are asked.
struct LiveOverlay
{
    explicit LiveOverlay(std::shared_ptr<test::RecordingOverlayWindowHints> hints
        = std::make_shared<test::RecordingOverlayWindowHints>())
        : overlay(executor, makeBackend(std::move(hints)), FontTextMeasurer::shared())
    { }

    SuggestionOverlayView *window() const { return backend->window(); }

    test::ManualExecutor executor;
    QtSuggestionOverlayWindowBackend *backend = nullptr;
    SuggestionOverlay overlay;

private:
    std::unique_ptr<QtSuggestionOverlayWindowBackend> makeBackend(
        std::shared_ptr<test::RecordingOverlayWindowHints> hints)
    {
        SuggestionOverlayEnvironment environment;
        environment.windowHints = std::move(hints);
        auto made = std::make_unique<QtSuggestionOverlayWindowBackend>(environment);
        backend = made.get();
        return made;
    }
};

/// Eight running applications offered after `sequence`, under the title "Running".
SuggestionOverlayState eightRunningApplications(const QStringList &sequence)
{
    SuggestionOverlayState offer { sequence, {}, u"Running"_s };
    for (int i = 0; i < 8; ++i)
        offer.options.append(option(QString(QChar(u'a' + i)), u"Application %1"_s.arg(i + 1), std::nullopt, true));
    return offer;
}

/// A wheel event as the window system hands it over: to the widget under the pointer (one that
/// lets the mouse through is passed over), then on to its parents until one takes it. Qt passes an
/// event on only when it came from the window system, so the test does it.
void deliverWheel(QWidget *window, QPoint position, QPoint pixelDelta, QPoint angleDelta)
{
    QWidget *target = window->childAt(position);
    for (QWidget *widget = target ? target : window; widget; widget = widget->parentWidget()) {
        QWheelEvent wheel(widget->mapFrom(window, QPointF(position)), window->mapToGlobal(QPointF(position)),
            pixelDelta, angleDelta, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(widget, &wheel);
        if (wheel.isAccepted() || widget->isWindow())
            return;
    }
}

// Choices longer than the window scroll under the pointer, with a wheel's notches and with a
// touchpad's small steps, as the window system hands them to the window; hints shown in passive
// mode take no pointer at all.
TEST(QtSuggestionOverlayWindowBackendLive, LongChoicesScrollWithTheWheelAndTheTouchpad)
{
    struct Row
    {
        const char *name;
        QPoint angleDelta;
        QPoint pixelDelta;
        int events;
    };
    const QList<Row> rows = {
        { "three notches of a wheel", QPoint(0, -120), QPoint(), 3 },
        { "a touchpad's two-finger stroke", QPoint(0, -24), QPoint(0, -16), 12 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        LiveOverlay live;
        SuggestionOverlayState offer { { u"ctrl+j"_s }, {}, u"Running Applications"_s };
        for (int i = 0; i < 50; ++i)
            offer.options.append(option(u"a%1"_s.arg(i), u"Window %1"_s.arg(i + 1), std::nullopt, true));
        live.overlay.showInteractive(offer);
        live.executor.drain();
        SuggestionOverlayView *window = live.window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        ASSERT_TRUE(window->overlayLayout().showsScrollableList);
        EXPECT_FALSE(window->windowHandle()->flags().testFlag(Qt::WindowTransparentForInput));
        QScrollBar *bar = window->rowsScrollArea()->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 0);
        ASSERT_EQ(bar->value(), 0);

        const QPoint inList = window->sections().list->center().toPoint();
        const auto scroll = [&](int sign) {
            for (int i = 0; i < row.events; ++i) {
                deliverWheel(window, inList, row.pixelDelta * sign, row.angleDelta * sign);
            }
        };
        scroll(1);
        const int down = bar->value();
        EXPECT_GT(down, 0) << "the rows did not scroll down";
        scroll(-1);
        EXPECT_LT(bar->value(), down) << "the rows did not scroll back up";

        // The same rows as passive hints let the pointer through to the window below.
        live.overlay.showPassive(offer);
        live.executor.drain();
        EXPECT_TRUE(window->windowHandle()->flags().testFlag(Qt::WindowTransparentForInput));
        live.overlay.hide();
    }
}

TEST(QtSuggestionOverlayWindowBackendLive, OverlayOnTheLiveWindowFollowsTheModes)
{
    test::ManualExecutor executor;
    auto backend = std::make_unique<QtSuggestionOverlayWindowBackend>(SuggestionOverlayEnvironment {});
    auto *live = backend.get();
    SuggestionOverlay overlay(executor, std::move(backend), FontTextMeasurer::shared());

    overlay.showPassive(defaultCtrlJ());
    executor.drain();
    ASSERT_NE(live->window(), nullptr);
    EXPECT_TRUE(live->window()->isVisible());
    EXPECT_TRUE(live->window()->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(live->window()->geometry().center(), available.center());

    // New rows, with or without options, and the switches between the modes never take the window
    // off screen: on X11 that would unmap and map it again, and a compositor would fade it out and in.
    struct HideCounter : QObject
    {
        int hides = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            hides += event->type() == QEvent::Hide ? 1 : 0;
            return false;
        }
    } counter;
    live->window()->installEventFilter(&counter);
    const WId nativeWindow = live->window()->winId();
    overlay.showPassive(SuggestionOverlayState { { u"ctrl+j"_s, u"x"_s }, {}, u"Empty group"_s });
    executor.drain();
    EXPECT_FALSE(live->hasShadow()) << "the empty state has no shadow";
    overlay.showPassive(defaultCtrlJ());
    executor.drain();
    EXPECT_TRUE(live->hasShadow());

    overlay.beginActivationBridge(u"r"_s);
    EXPECT_TRUE(live->window()->isVisible());
    EXPECT_TRUE(live->allowsActivationBridge());
    EXPECT_FALSE(live->window()->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_FALSE(live->window()->windowHandle()->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    overlay.endActivationBridge(u"r"_s);
    EXPECT_TRUE(live->window()->isVisible());
    EXPECT_FALSE(live->allowsActivationBridge());
    EXPECT_TRUE(live->window()->windowHandle()->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    live->window()->removeEventFilter(&counter);
    EXPECT_EQ(counter.hides, 0);
    EXPECT_EQ(live->window()->winId(), nativeWindow);

    overlay.hide();
    EXPECT_FALSE(live->window()->isVisible());
    overlay.beginActivationBridge(u"r"_s);
    EXPECT_EQ(live->window()->size(), QSize(1, 1));
    overlay.endActivationBridge(u"r"_s);
    EXPECT_FALSE(live->window()->isVisible());
    EXPECT_TRUE(live->window()->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
}

// A running-applications offer opening over two hint rows: the window grows. Every paint while
// it does shows one whole state (the picture painted matches the size the window has when it is
// painted), it takes its new size only in its new place, no paint happens before the window system confirmed the new
// size, and the new picture is painted before the show returns, so a busy main thread afterwards cannot leave the old
// picture in the new frame. Without a compositor the window is cut to its panel, and a grown panel's shape, which holds
// the old one, goes before the new size: taken only once the window had its new size, it left the grown window cut to
// the old panel while the window system waited, showing what lay behind in the new part.
TEST(QtSuggestionOverlayWindowBackendLive, AGrowingWindowPaintsItsNewPictureOnlyInItsNewFrame)
{
    auto hints = std::make_shared<test::RecordingOverlayWindowHints>();
    hints->compositing = false;
    LiveOverlay live(hints);
    live.overlay.showPassive(defaultCtrlJ());
    live.executor.drain();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(live.window()));
    const QSize before = live.window()->size();
    ASSERT_EQ(live.window()->mask().boundingRect(), QRect(QPoint(0, 0), before));

    struct Paint
    {
        QSize size;
        qsizetype rows;
    };
    struct PaintRecorder : QObject
    {
        SuggestionOverlayView *view = nullptr;
        QList<Paint> paints;
        QList<QRect> resizedTo;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (watched == view && event->type() == QEvent::Paint)
                paints.append({ view->size(), view->presentation().options.size() });
            if (watched == view && event->type() == QEvent::Resize)
                resizedTo.append(view->geometry());
            return false;
        }
    } recorder;
    recorder.view = live.window();
    live.window()->installEventFilter(&recorder);
    qsizetype paintsBeforeFrame = -1;
    QList<QRect> shapesWhileWaiting;
    hints->onWaitForFrame = [&](const QRect &) {
        paintsBeforeFrame = recorder.paints.size();
        shapesWhileWaiting.append(live.window()->mask().boundingRect());
    };

    live.overlay.showInteractive(eightRunningApplications({ u"ctrl+j"_s, u"a"_s }));
    live.executor.drain();
    live.window()->removeEventFilter(&recorder);

    ASSERT_FALSE(hints->awaitedFrames.isEmpty());
    const QRect frame = hints->awaitedFrames.first();
    EXPECT_EQ(hints->awaitedFrames, QList<QRect>(hints->awaitedFrames.size(), frame));
    EXPECT_EQ(live.window()->geometry(), frame);
    // The new shape already while the window manager applies the new size.
    EXPECT_EQ(shapesWhileWaiting, QList<QRect> { QRect(QPoint(0, 0), frame.size()) });
    EXPECT_EQ(paintsBeforeFrame, 0) << "painted before the new frame was in place";
    // Given its new size in the old place, the window would have the new rows painted there.
    EXPECT_EQ(recorder.resizedTo, QList<QRect> { frame }) << "the window took its new size outside its new place";
    ASSERT_FALSE(recorder.paints.isEmpty()) << "the new picture waits for the event loop";
    for (const Paint &paint : recorder.paints) {
        EXPECT_EQ(paint.size, frame.size());
        EXPECT_EQ(paint.rows, 8);
    }
    live.window()->grab().save(screenshotPath(u"overlay-grown-offscreen.png"_s));
}

// A show of the choices paints the panel and its rows once: a second paint of every show held up
// the picture, and the keys behind it, by a paint's time. The window manager activates the
// choices a moment after their first paint, and the user's window gets the focus back when they
// close; the overlay looks the same either way, so neither paints again.
TEST(QtSuggestionOverlayWindowBackendLive, AShowPaintsOnceAndActivationPaintsNothing)
{
    LiveOverlay live;
    const SuggestionOverlayState offer = eightRunningApplications({ u"ctrl+j"_s });
    live.overlay.showPassive(defaultCtrlJ());
    live.executor.drain();
    live.overlay.hide();

    struct PaintCounter : QObject
    {
        QHash<QObject *, int> paints;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            paints[watched] += event->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    } counter;
    live.window()->installEventFilter(&counter);
    for (QWidget *widget : live.window()->findChildren<QWidget *>())
        widget->installEventFilter(&counter);
    QObject *rows = live.window()->findChild<SuggestionOptionsList *>();
    // Runs what the window system and the posted updates still hold, paints included.
    const auto settle = [] {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    };
    // The choices come up in a window that was ordered out, twice, as after each trigger.
    for (int show = 1; show <= 2; ++show) {
        live.overlay.showInteractive(offer);
        live.executor.drain();
        ASSERT_TRUE(QTest::qWaitForWindowActive(live.window()));
        settle();
        EXPECT_EQ(counter.paints.value(live.window()), show) << "show " << show;
        EXPECT_EQ(counter.paints.value(rows), show) << "show " << show;
        if (show == 2)
            break;
        live.overlay.hide();
    }

    QWidget other;
    other.setGeometry(0, 0, 100, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    live.window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(live.window()));
    settle();
    EXPECT_EQ(counter.paints.value(live.window()), 2) << "an activation repainted the overlay";
    EXPECT_EQ(counter.paints.value(rows), 2) << "an activation repainted the rows";
}

} // namespace
} // namespace pellix

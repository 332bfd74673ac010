// Renders the list screen into PNG files for a visual check: a selected row, row-hint mode part
// way through a label, the editor sheet, the delete prompt and the banner of a file that does not
// load. Runs only when PELLIX_SCREENSHOT_DIR names a folder.

#include "ui/list/widgets/ListViewFixture.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

class ConfigListScreenshotsTest : public test::ListViewFixture
{
public:
    void SetUp() override
    {
        m_folder = qEnvironmentVariable("PELLIX_SCREENSHOT_DIR");
        if (m_folder.isEmpty())
            GTEST_SKIP() << "PELLIX_SCREENSHOT_DIR is not set";
        QDir().mkpath(m_folder);
        manager->writeDefaultConfig();
        showAndAppear();
    }

    void save(QWidget &widget, const QString &name)
    {
        settle();
        // Surfaces fade in; the picture is taken once they are fully there.
        QTest::qWait(400);
        settle();
        const QString path = QDir(m_folder).filePath(name + u".png"_s);
        EXPECT_TRUE(widget.grab().save(path)) << path.toStdString();
    }

    QString m_folder;
};

TEST_F(ConfigListScreenshotsTest, ListScreen)
{
    press({ u"j"_s, u"j"_s, u"j"_s });
    save(window, u"list-selected-row"_s);

    press({ u"f"_s });
    save(window, u"list-row-hints-typing"_s);
    press({ u"escape"_s });

    press({ u"d"_s, u"d"_s });
    save(window, u"list-delete-prompt"_s);
    press({ u"escape"_s });

    press({ u"return"_s });
    ASSERT_NE(view->editorSheet(), nullptr);
    save(*view->editorSheet(), u"list-editor-sheet"_s);

    // The window's host draws the card's hint badges inside the sheet.
    press({ u"f"_s });
    save(*view->editorSheet(), u"list-editor-sheet-hints"_s);
}

TEST_F(ConfigListScreenshotsTest, LoadErrorBanner)
{
    QFile file(manager->currentConfigPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("{\"items\": [");
    file.close();
    manager->loadConfig(false);
    save(window, u"list-load-error-banner"_s);

    // As at a start over a broken file: nothing was loaded before.
    manager->applyDocument({}, {});
    manager->loadConfig(false);
    save(window, u"list-load-error-banner-nothing-loaded"_s);
}

TEST_F(ConfigListScreenshotsTest, SaveErrorAlert)
{
    m_storage->writeError = ConfigStorageProviderError::fileSystem(
        u"Could not write"_s, manager->currentConfigPath(), u"it is not a regular file"_s);
    press({ u"j"_s, u"d"_s, u"d"_s, u"return"_s });
    settle();
    ASSERT_NE(view->saveErrorAlert(), nullptr);
    save(*view->saveErrorAlert(), u"list-save-error-alert"_s);
}

} // namespace
} // namespace pellix

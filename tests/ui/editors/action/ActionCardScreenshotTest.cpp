// Renders the action card into PNG files for a visual check. Runs only when
// PELLIX_SCREENSHOT_DIR names a folder.

#include "ActionCardFixture.h"

#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

class ActionCardScreenshotTest : public test::ActionCardFixture
{
public:
    void SetUp() override
    {
        m_folder = qEnvironmentVariable("PELLIX_SCREENSHOT_DIR");
        if (m_folder.isEmpty())
            GTEST_SKIP() << "PELLIX_SCREENSHOT_DIR is not set";
        QDir().mkpath(m_folder);
        ActionCardFixture::SetUp();
    }

    void save(const QString &name)
    {
        nav.executor.drain();
        // Past the switch animation, on real time.
        QTest::qWait(card->switchAnimationMilliseconds() + 50);
        window->resize(560, window->hasHeightForWidth() ? window->heightForWidth(560) : window->sizeHint().height());
        QTest::qWait(20);
        const QString path = QDir(m_folder).filePath(name + u".png"_s);
        EXPECT_TRUE(card->grab().save(path)) << path.toStdString();
    }

    QString m_folder;
};

TEST_F(ActionCardScreenshotTest, Cards)
{
    model->beginNewAction(std::nullopt);
    InlineActionEditorRow::Options nested;
    nested.depth = 1;
    openCard(std::move(nested));
    // Row-hint input under way: "f" typed, the labels not yet.
    nav.registry->handleKeyToken(u"f"_s, false);
    save(u"action-card-picker-typing"_s);

    ConfigItem deploy = test::makeItem("00000000-0000-0000-0000-0000000000f1", "Deploy", { u"ctrl+d"_s }, ItemType::Action,
        ConfigAction { u"test.plugin"_s, u"run"_s, { { u"command"_s, JSONValue(u""_s) } } });
    QList<ConfigItem> items = sampleItems();
    items.append(deploy);
    manager->applyDocument(items, {});
    nav.executor.drain();
    model->beginEditAction(deploy, std::nullopt);
    openCard();
    save(u"action-card-parameters"_s);

    model->beginEditAction(*stored(kTerm), std::nullopt);
    openCard();
    card->toggleEnabled();
    save(u"action-card-unavailable"_s);
}

} // namespace
} // namespace pellix

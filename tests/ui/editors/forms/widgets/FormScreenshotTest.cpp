// Renders the all-kinds form, the operation panel and both states of the application chooser to
// PNG files for looking at them. Runs only when PELLIX_SCREENSHOT_DIR names a folder (scripts/screenshots).

#include "FormFixture.h"

#include "commands/plugins/AerospaceCommandCatalogue.h"

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pellix::test {
namespace {

class FormScreenshotTest : public FormFixture
{
protected:
    void SetUp() override
    {
        // The skip returns before the fixture's SetUp, yet TearDown still runs. That is harmless,
        // because a default-constructed QLocale is the current default, so TearDown puts back the
        // locale already in force.
        if (qEnvironmentVariable("PELLIX_SCREENSHOT_DIR").isEmpty())
            GTEST_SKIP() << "PELLIX_SCREENSHOT_DIR is not set";
        FormFixture::SetUp();
    }

    void save(QWidget &widget, const QString &name)
    {
        widget.show();
        // Work the form has deferred must run before the grab, or the picture would show a state
        // about to change.
        executor.drain();
        // heightForWidth is -1 for a widget whose height does not depend on its width; the size
        // hint supplies the height then.
        widget.resize(420, widget.heightForWidth(420) > 0 ? widget.heightForWidth(420) : widget.sizeHint().height());
        const QString folder = qEnvironmentVariable("PELLIX_SCREENSHOT_DIR");
        QDir().mkpath(folder);
        const QImage image = widget.grab().toImage();
        // ASSERT returns from save() alone, so the calling test goes on after a failed grab.
        ASSERT_FALSE(image.isNull());
        EXPECT_TRUE(image.save(folder + u'/' + name));
    }
};

TEST_F(FormScreenshotTest, AllKindsForm)
{
    auto form = makeForm(allKinds(),
        { { u"count"_s, JSONValue(1234) }, { u"ratio"_s, JSONValue(0.75) }, { u"enabled"_s, JSONValue(true) },
            { u"hotkey"_s, JSONValue(u"cmd+shift+f20"_s) }, { u"folder"_s, JSONValue(u"/home/me/projects"_s) } });
    // `name` is left out of the values above and reported missing here, so the picture includes
    // the message for a required field.
    form->setMissingRequiredFieldKeys({ u"name"_s });
    form->setAutoFillBackground(true);
    save(*form, u"forms-all-kinds.png"_s);
}

TEST_F(FormScreenshotTest, OperationPanel)
{
    PluginFieldSchema operation = makeField(u"operation", PluginFieldKind::EnumChoice, u"Operation");
    operation.options = QList<PluginFieldOption> {};
    // first(4) requires at least four operations in the catalogue.
    for (const AerospaceOperation &entry : aerospaceOperations().first(4))
        operation.options->append({ QString::fromUtf16(entry.label), JSONValue(QString::fromUtf16(entry.identifier)) });
    // The plugin id is what brings up the operation panel; the same field under another plugin
    // keeps it hidden.
    auto form = makeForm({ operation }, {}, kAerospacePluginID.toString());
    form->setAutoFillBackground(true);
    save(*form, u"forms-operation-panel.png"_s);
}

TEST_F(FormScreenshotTest, ApplicationChooserInBothStates)
{
    const PluginFieldSchema app = makePath(u"app", PluginPathKind::Application, u"Application");
    auto empty = makeForm({ app });
    empty->setAutoFillBackground(true);
    save(*empty, u"forms-app-chooser-empty.png"_s);
    // The path is long on purpose, to show how the chosen entry fits into a width of 420.
    auto chosen = makeForm(
        { app }, { { u"app"_s, JSONValue(u"/usr/share/applications/org.example.VeryLongApplicationName.Mail.desktop"_s) } });
    chosen->setAutoFillBackground(true);
    save(*chosen, u"forms-app-chooser-chosen.png"_s);
}

} // namespace
} // namespace pellix::test

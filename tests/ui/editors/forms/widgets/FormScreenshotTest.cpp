// Renders the all-kinds form, the operation panel and both states of the application chooser to
// PNG files under the build tree's screenshots/ folder, for looking at them.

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
    void save(QWidget &widget, const QString &name)
    {
        widget.show();
        executor.drain();
        widget.resize(420, widget.heightForWidth(420) > 0 ? widget.heightForWidth(420) : widget.sizeHint().height());
        const QString folder = QStringLiteral(PELLIX_BINARY_DIR) + u"/screenshots"_s;
        QDir().mkpath(folder);
        const QImage image = widget.grab().toImage();
        ASSERT_FALSE(image.isNull());
        EXPECT_TRUE(image.save(folder + u'/' + name));
    }
};

TEST_F(FormScreenshotTest, AllKindsForm)
{
    auto form = makeForm(allKinds(),
        { { u"count"_s, JSONValue(1234) }, { u"ratio"_s, JSONValue(0.75) }, { u"enabled"_s, JSONValue(true) },
            { u"hotkey"_s, JSONValue(u"cmd+shift+f20"_s) }, { u"folder"_s, JSONValue(u"/home/me/projects"_s) } });
    form->setMissingRequiredFieldKeys({ u"name"_s });
    form->setAutoFillBackground(true);
    save(*form, u"forms-all-kinds.png"_s);
}

TEST_F(FormScreenshotTest, OperationPanel)
{
    PluginFieldSchema operation = makeField(u"operation", PluginFieldKind::EnumChoice, u"Operation");
    operation.options = QList<PluginFieldOption> {};
    for (const AerospaceOperation &entry : aerospaceOperations().first(4))
        operation.options->append({ QString::fromUtf16(entry.label), JSONValue(QString::fromUtf16(entry.identifier)) });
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
    auto chosen = makeForm(
        { app }, { { u"app"_s, JSONValue(u"/usr/share/applications/org.example.VeryLongApplicationName.Mail.desktop"_s) } });
    chosen->setAutoFillBackground(true);
    save(*chosen, u"forms-app-chooser-chosen.png"_s);
}

} // namespace
} // namespace pellix::test

/*
 * Builds the parts that inline editor cards share, as free functions that keep no state between
 * calls: they create child widgets and hand back pointers for the card to keep. A card calls
 * addHeader first, because it installs the column that addFooter later appends to, and fills in
 * its own sections between the two. Callbacks hold the card weakly, so a click or hint arriving
 * after its end does nothing. Later draft changes reach the footer through syncFooter, and the
 * card's paint event calls paintBackground.
 */
#include "ui/editors/widgets/InlineEditorCard.h"

#include "navigation/AppActionRegistry.h"
#include "navigation/widgets/HintTargetModifier.h"
#include "navigation/widgets/ShortcutActionButton.h"
#include "navigation/widgets/WidgetKeyboardFocusResigner.h"
#include "ui/editors/EditorKeyLabels.h"
#include "ui/editors/widgets/EditorSectionCard.h"
#include "ui/editors/widgets/EditorTitleLabel.h"
#include "ui/editors/widgets/InlineShortcutRecorder.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QUuid>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pellix::InlineEditorCard {

namespace {

// Free functions have no QObject::tr of their own, so this one supplies the context. Renaming the
// context string would detach these texts from their translations.
QString tr(const char *text)
{
    return QCoreApplication::translate("InlineEditorCard", text);
}

} // namespace

QWidget *makeIndentation(int depth, QWidget *parent)
{
    // At depth 2 the width is 2 * 20 = 40 pixels. At depth 0 the widget exists but is hidden, and
    // a box layout gives a hidden widget neither room nor spacing, so the header starts right at
    // the card's margin.
    auto *space = new QWidget(parent);
    space->setFixedWidth(depth * kIndentPerLevel);
    space->setVisible(depth >= 1);
    return space;
}

Header addHeader(QWidget *card, EditorStyle::Symbol symbol, int depth)
{
    Header made;
    // Constructing the layout with the card installs it there. A widget takes one layout, so the
    // card must not have one yet.
    made.layout = new QVBoxLayout(card);
    made.layout->setContentsMargins(12, 10, 12, 10);
    made.layout->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    header->setAlignment(Qt::AlignTop);
    made.indentation = makeIndentation(depth, card);
    header->addWidget(made.indentation, 0, Qt::AlignTop);
    auto *icon = new QLabel(card);
    icon->setPixmap(EditorStyle::symbolIcon(symbol, EditorStyle::accent(card->palette()), 20).pixmap(20, 20));
    header->addWidget(icon, 0, Qt::AlignTop);
    made.titles = new QVBoxLayout;
    made.titles->setSpacing(4);
    made.title = new EditorTitleLabel(card);
    made.title->setFont(EditorStyle::headline());
    made.titles->addWidget(made.title);
    // The stretch of 1 gives the titles the width that the indentation and the icon leave over.
    header->addLayout(made.titles, 1);
    made.layout->addLayout(header);
    return made;
}

TriggerSection makeTriggerSection(const QString &helpText, AppActionRegistry &registry, const QString &hintPrefix,
    QWidget *card, std::function<void()> request, QWidget *parent)
{
    TriggerSection made;
    made.section = new EditorSectionCard(tr("Trigger"), parent);
    made.section->setHelpText(helpText);
    const EditorButtonKeyLabel editTrigger
        = editorButtonKeyLabel(AppActionRegistry::descriptor(AppActionID::editTrigger), u"T"_s, tr("Edit trigger"));
    made.editButton = new ShortcutActionButton(editTrigger.keyLabel, tr("Edit trigger"), made.section);
    made.editButton->setExpanded(true);
    made.editButton->setHelpTitle(editTrigger.toolTip);
    // The card is the connection's context, so Qt drops the connection when the card is destroyed.
    QObject::connect(made.editButton, &ShortcutActionButton::clicked, card, request);
    // The hint runs a plain function that no Qt connection cuts off, so it has to check a weak
    // pointer to the card itself.
    new HintTargetModifier(made.editButton, registry, hintPrefix + u".editTrigger"_s, tr("Edit trigger"), 20,
        [weak = QPointer<QWidget>(card), request] {
            if (weak)
                request();
        });
    made.section->setTrailingControl(made.editButton);
    return made;
}

InlineShortcutRecorder *addTriggerRecorder(EditorSectionCard *section, const QString &hintPrefix,
    InlineShortcutRecorderController::Options options, InlineShortcutRecorderController::KeysBinding keys,
    const EditorEnvironment &environment)
{
    // Both IDs replace whatever the caller put in the options. The input ID is new for each
    // recorder, so two recorders with the same hint prefix still differ.
    options.hintID = hintPrefix + u".trigger"_s;
    options.inputID = QUuid::createUuid().toString(QUuid::WithoutBraces);
    auto *recorder = new InlineShortcutRecorder(std::move(keys), std::move(options), environment, section);
    section->contentLayout()->addWidget(recorder);
    return recorder;
}

QLabel *makeMessageLabel(const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setFont(EditorStyle::caption());
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

QString submitTitle(bool isNew)
{
    return isNew ? tr("Save") : tr("Update");
}

EditorFooterActions *addFooter(QVBoxLayout *layout, QWidget *card, AppActionRegistry &registry,
    const QString &hintPrefix, bool isNew, const Options &options, EditorFooterActions::Options footer)
{
    // The null result may be kept and passed to syncFooter, which accepts it.
    if (!options.showsFooterActions)
        return nullptr;
    const QPointer<QWidget> weak(card);
    footer.cancelHintID = hintPrefix + u".cancel"_s;
    footer.confirmHintID = hintPrefix + u".confirm"_s;
    footer.submitTitle = submitTitle(isNew);
    // The callback is copied, since `options` is a reference that may not outlive this call. An
    // empty callback leaves the button without effect.
    footer.onCancel = [weak, onCancel = options.onCancel] {
        if (weak && onCancel)
            onCancel();
    };
    footer.onConfirm = [weak, onConfirm = options.onConfirm] {
        if (weak && onConfirm)
            onConfirm();
    };
    auto *made = new EditorFooterActions(registry, std::move(footer), card);
    layout->addWidget(made);
    return made;
}

void syncFooter(EditorFooterActions *footer, bool isNew, bool canSave)
{
    if (!footer)
        return;
    footer->setSubmitTitle(submitTitle(isNew));
    footer->setValid(canSave);
}

void makeKeyboardHome(QWidget &card)
{
    // NoFocus still lets an explicit setFocus() through.
    card.setFocusPolicy(Qt::NoFocus);
    card.setProperty(WidgetKeyboardFocusResigner::kKeyboardHomeProperty, true);
}

void paintBackground(QWidget &card)
{
    QPainter painter(&card);
    const QColor accent = EditorStyle::accent(card.palette());
    EditorStyle::drawRoundedCard(painter, QRectF(card.rect()), 10, EditorStyle::withOpacity(accent, 0.08),
        EditorStyle::withOpacity(accent, 0.18), 1);
    // Drawn after the background so that the fill does not cover the ring.
    if (card.hasFocus())
        EditorStyle::drawFocusRing(painter, QRectF(card.rect()), 10, card.palette());
}

} // namespace pellix::InlineEditorCard

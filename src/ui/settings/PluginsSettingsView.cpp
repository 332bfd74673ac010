/*
 * Lists the bundled plugins beside a page for the selected one, where it can be switched on or off
 * and its settings edited. List and page are built from a snapshot of the manager's descriptors,
 * the selected id and a draft of the settings. A click in the list, the first show and a changed
 * descriptor list each reload the draft from the config manager and then rebuild the page, in that
 * order, because a new form is filled from the draft. Form edits change just the draft until
 * saveSettings writes it. Toggle and refresh go to the manager, and their outcome comes back
 * through descriptorsChanged.
 */
#include "ui/settings/PluginsSettingsView.h"

#include "commands/plugins/PluginManager.h"
#include "commands/plugins/PluginSchemaFormRules.h"
#include "config/ConfigManager.h"
#include "engine/EngineSuspending.h"
#include "engine/HotkeyManager.h"
#include "navigation/widgets/HintTargetModifier.h"
#include "ui/editors/forms/widgets/PluginSchemaFormView.h"
#include "ui/settings/SettingsEnvironment.h"
#include "ui/settings/SettingsWidgets.h"

#include <QEvent>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <limits>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

/// The engine as the form's shortcut recorders suspend it.
class EngineSuspension final : public EngineSuspending
{
public:
    explicit EngineSuspension(HotkeyManager *engine)
        : m_engine(engine)
    { }
    void addSuspensionReason(const QString &reason) override
    {
        if (m_engine)
            m_engine->addSuspensionReason(reason);
    }
    void removeSuspensionReason(const QString &reason) override
    {
        if (m_engine)
            m_engine->removeSuspensionReason(reason);
    }

private:
    // Clears itself when the engine is destroyed, so a recorder that releases its reason late does
    // nothing.
    QPointer<HotkeyManager> m_engine;
};

void setTextColor(QLabel *label, const QColor &color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

// A label whose scale also picks its weight: the 1.25 and 1.35 used for headings give Bold, while
// 1.0 keeps the size and gives DemiBold.
QLabel *boldLabel(const QString &text, qreal scale, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setWeight(scale > 1.2 ? QFont::Bold : QFont::DemiBold);
    label->setFont(font);
    return label;
}

/// The status's message, or the reason of an untrusted status when it has one.
std::optional<QString> statusMessageText(const PluginStatus &status)
{
    switch (status.kind()) {
    case PluginStatus::Kind::Untrusted:
    case PluginStatus::Kind::Invalid:
    case PluginStatus::Kind::Conflict:
    case PluginStatus::Kind::Shadowed:
        return status.text();
    case PluginStatus::Kind::Active:
    case PluginStatus::Kind::Disabled:
        break;
    }
    // Active and disabled plugins have no message, so their page leaves the message line out.
    return std::nullopt;
}

} // namespace

PluginsSettingsView::PluginsSettingsView(const SettingsEnvironment &environment, QWidget *parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_pluginManager(environment.pluginManager)
    , m_configManager(environment.configManager)
    , m_engineSuspension(std::make_unique<EngineSuspension>(environment.hotkeyManager))
{
    setObjectName(u"settings.plugins"_s);
    auto *root = new QHBoxLayout(this);
    root->setContentsMargins(12, 12, 12, 12);
    root->setSpacing(0);

    m_list = new QListWidget(this);
    m_list->setFixedWidth(260);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setAccessibleName(tr("Capabilities"));
    // Framed only while it has the focus, so a keyboard user sees where the arrows go.
    m_list->setStyleSheet(u"QListWidget { border: 2px solid transparent; border-radius: 6px; }"
                          "QListWidget:focus { border-color: palette(highlight); }"_s);
    root->addWidget(m_list);
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    QPalette linePalette = line->palette();
    linePalette.setColor(QPalette::WindowText, linePalette.color(QPalette::Mid));
    line->setPalette(linePalette);
    root->addWidget(line);
    auto *detailArea = new QWidget(this);
    m_detailHost = new QVBoxLayout(detailArea);
    m_detailHost->setContentsMargins(0, 0, 0, 0);
    root->addWidget(detailArea, 1);

    // A null current item keeps the selected id as it is; the page changes just when another row
    // becomes current.
    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem *item) {
        if (item)
            setSelectedPluginID(item->data(Qt::UserRole).toString());
    });
    // Also while the list's own signals are blocked (a selection set by the view).
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, &PluginsSettingsView::syncRowColors);
    if (m_pluginManager) {
        connect(m_pluginManager, &PluginManager::descriptorsChanged, this, &PluginsSettingsView::descriptorsChanged);
        // This snapshot lets the list be filled before the view is shown; the reload from the
        // manager waits for the first showEvent.
        m_lastDescriptors = m_pluginManager->descriptors();
    }
    rebuildList();
    // No id is selected yet, so this builds the empty state. The first show picks a plugin.
    rebuildDetail();
}

PluginsSettingsView::~PluginsSettingsView()
{
    // The form's recorders release the engine through the suspension adapter on their way out,
    // so the page goes before the adapter does.
    delete m_detail;
}

QColor PluginsSettingsView::statusColor(const PluginStatus &status, const QPalette &palette)
{
    switch (status.kind()) {
    case PluginStatus::Kind::Untrusted:
        return settingsui::orange();
    case PluginStatus::Kind::Invalid:
    case PluginStatus::Kind::Conflict:
        return QColor(255, 59, 48);
    case PluginStatus::Kind::Shadowed:
        return QColor(255, 204, 0);
    case PluginStatus::Kind::Active:
        return QColor(52, 199, 89);
    case PluginStatus::Kind::Disabled:
        break;
    }
    // Disabled falls out of the switch to this muted colour, which follows the palette, unlike the
    // fixed colours above.
    return palette.color(QPalette::PlaceholderText);
}

// Keeps the manager's order and drops plugins that are not bundled, as well as core.window, which
// therefore can be neither selected nor configured here.
QList<PluginDescriptor> PluginsSettingsView::listedDescriptors(const QList<PluginDescriptor> &descriptors)
{
    QList<PluginDescriptor> listed;
    for (const PluginDescriptor &descriptor : descriptors) {
        if (descriptor.sourceKind == PluginSourceKind::Bundled && descriptor.manifest.id != u"core.window"_s)
            listed.append(descriptor);
    }
    return listed;
}

// Sorts by order, then title, then key; a missing schema gives an empty list. The page, the save
// and the required-field check all go through here, so they work on the same fields.
QList<PluginFieldSchema> PluginsSettingsView::sortedSettingsFields(
    const std::optional<QList<PluginFieldSchema>> &schema)
{
    QList<PluginFieldSchema> fields = schema.value_or(QList<PluginFieldSchema>());
    std::stable_sort(fields.begin(), fields.end(), [](const PluginFieldSchema &a, const PluginFieldSchema &b) {
        // A field without an order counts as the largest number and goes last: orders 2, none, 1
        // come out as 1, 2, none.
        const qint64 orderA = a.order.value_or(std::numeric_limits<qint64>::max());
        const qint64 orderB = b.order.value_or(std::numeric_limits<qint64>::max());
        if (orderA != orderB)
            return orderA < orderB;
        if (a.title != b.title)
            return a.title < b.title;
        return a.key < b.key;
    });
    return fields;
}

// Filters the snapshot, not the manager's current list, so the rows, the selection and the page
// agree until descriptorsChanged or syncSelection takes a new snapshot.
QList<PluginDescriptor> PluginsSettingsView::listedDescriptors() const
{
    return listedDescriptors(m_lastDescriptors);
}

// An id that is no longer listed gives nullopt just like no id at all. syncSelection takes that as
// the sign to choose another plugin.
std::optional<PluginDescriptor> PluginsSettingsView::selectedDescriptor() const
{
    if (!m_selectedPluginID)
        return std::nullopt;
    for (const PluginDescriptor &descriptor : listedDescriptors()) {
        if (descriptor.id() == *m_selectedPluginID)
            return descriptor;
    }
    return std::nullopt;
}

void PluginsSettingsView::setSelectedPluginID(const std::optional<QString> &id)
{
    // Choosing the same plugin again must stop here, or reloading the draft would throw away
    // unsaved edits.
    if (id == m_selectedPluginID)
        return;
    m_selectedPluginID = id;
    // Must come before the rebuild, because makePluginPage fills the new form from the draft.
    loadDraftSettings();
    rebuildDetail();
}

// Reached from the form's edits and after a successful save. The refresh writes the values back to
// the form and decides again whether saving is possible.
void PluginsSettingsView::setDraftSettings(const JSONObject &settings)
{
    m_draftSettings = settings;
    refreshForm();
}

void PluginsSettingsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Just the first show reloads and selects, so leaving the view and coming back keeps the
    // draft.
    if (m_appeared)
        return;
    m_appeared = true;
    syncSelection(true);
}

void PluginsSettingsView::descriptorsChanged()
{
    if (!m_pluginManager)
        return;
    const QList<PluginDescriptor> descriptors = m_pluginManager->descriptors();
    // A signal without a real change ends here; going on would rebuild the page and replace the
    // draft with the stored settings.
    if (descriptors == m_lastDescriptors)
        return;
    m_lastDescriptors = descriptors;
    rebuildList();
    syncSelection(false);
}

// Keeps the selected plugin if it is still listed, otherwise takes the first listed one, or none
// if the list is empty. The draft is read afresh from the config manager in each case.
void PluginsSettingsView::syncSelection(bool reloadFirst)
{
    if (reloadFirst && m_pluginManager) {
        m_pluginManager->reload();
        // If the reload signals its change at once, descriptorsChanged has already taken the new
        // list and the two are equal here. Otherwise the new list is taken now.
        if (m_pluginManager->descriptors() != m_lastDescriptors) {
            m_lastDescriptors = m_pluginManager->descriptors();
            rebuildList();
        }
    }
    if (!selectedDescriptor()) {
        const QList<PluginDescriptor> listed = listedDescriptors();
        // Set directly and not through setSelectedPluginID, which would load the draft and rebuild
        // the page a second time.
        m_selectedPluginID = listed.isEmpty() ? std::nullopt : std::optional(listed.first().id());
    }
    loadDraftSettings();
    rebuildDetail();
}

// Settings are stored under the manifest's id, whereas rows and selection use the descriptor's
// id(). Without a selection or a config manager the draft is empty.
void PluginsSettingsView::loadDraftSettings()
{
    const auto descriptor = selectedDescriptor();
    m_draftSettings = descriptor && m_configManager
        ? m_configManager->pluginSettings().value(descriptor->manifest.id)
        : JSONObject();
    refreshForm();
}

void PluginsSettingsView::toggleEnabled(const PluginDescriptor &descriptor)
{
    // The new list arrives through descriptorsChanged.
    if (m_pluginManager)
        m_pluginManager->setEnabled(descriptor, !descriptor.isEnabled);
}

void PluginsSettingsView::refreshPlugins()
{
    // If the reload finds nothing new, descriptorsChanged returns early and the page keeps its
    // draft.
    if (m_pluginManager)
        m_pluginManager->reload();
}

void PluginsSettingsView::saveSettings(const PluginDescriptor &descriptor)
{
    if (!m_configManager)
        return;
    const QList<PluginFieldSchema> fields = sortedSettingsFields(descriptor.manifest.settingsSchema);
    // Visibility is judged by the draft itself, so a field that the drafted values hide gets no
    // default written for it.
    const QList<PluginFieldSchema> visible = PluginSchemaFormRules::visibleFields(m_draftSettings, fields);
    // Keeps every drafted key, hidden and undeclared ones too, and fills the visible fields' defaults.
    const JSONObject values = PluginSchemaFormRules::effectiveValues(m_draftSettings, visible);
    const ConfigResult result = m_configManager->setPluginSettings(descriptor.manifest.id, values);
    if (result) {
        // The written values become the draft, so defaults that were filled in also show in the
        // form. After a failure the draft is left alone and the user can try again.
        setDraftSettings(values);
        return;
    }
    m_saveErrorMessage = tr("Capability settings were not saved: ") + result.error().description;
    m_isSaveErrorPresented = true;
    presentSaveError();
}

void PluginsSettingsView::presentSaveError()
{
    // A second failure replaces the alert of the first one, so they do not pile up.
    if (m_alert)
        m_alert->deleteLater();
    auto *alert = new QMessageBox(QMessageBox::NoIcon, tr("Couldn\u2019t Save Capability Settings"),
        m_saveErrorMessage, QMessageBox::NoButton, this);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    // The message carries the config error's description, which must not be read as rich text.
    alert->setTextFormat(Qt::PlainText);
    QPushButton *ok = alert->addButton(tr("OK"), QMessageBox::RejectRole);
    // The key router's confirm and cancel decide; the dialog has no default of its own.
    ok->setAutoDefault(false);
    alert->setEscapeButton(ok);
    connect(alert, &QMessageBox::finished, this, [this, alert] {
        // An alert that has been replaced may still finish later; the comparison keeps it from
        // clearing the flag that now belongs to the newer one.
        if (m_alert == alert)
            m_isSaveErrorPresented = false;
    });
    m_alert = alert;
    // Opens without waiting for an answer, so saveSettings returns while the alert is still on
    // screen.
    alert->open();
}

void PluginsSettingsView::rebuildList()
{
    // Clearing and refilling would otherwise report changes of the current item and move the
    // selected id. The current row is not restored here: each caller goes on to rebuildDetail,
    // which does that.
    const QSignalBlocker blocker(m_list);
    m_list->clear();
    for (const PluginDescriptor &descriptor : listedDescriptors()) {
        auto *item = new QListWidgetItem(m_list);
        // This id ties the row to its plugin: the selection handler, rebuildDetail and
        // syncRowColors all read it back.
        item->setData(Qt::UserRole, descriptor.id());
        auto *row = new QWidget(m_list);
        auto *lines = new QVBoxLayout(row);
        lines->setContentsMargins(6, 2, 6, 2);
        lines->setSpacing(4);
        auto *name = new QLabel(descriptor.manifest.name, row);
        // syncRowColors finds the labels by these object names, so a name changed here must change
        // there too, or the line silently loses its colour.
        name->setObjectName(u"pluginRowName"_s);
        name->setTextFormat(Qt::PlainText);
        lines->addWidget(name);
        auto *id = new QLabel(descriptor.manifest.id, row);
        id->setObjectName(u"pluginRowID"_s);
        id->setTextFormat(Qt::PlainText);
        settingsui::setTextStyle(id, settingsui::TextStyle::caption);
        lines->addWidget(id);
        auto *status = new QLabel(descriptor.status.label(), row);
        status->setObjectName(u"pluginRowStatus"_s);
        settingsui::setTextStyle(status, settingsui::TextStyle::caption2);
        lines->addWidget(status);
        // The view does not size an item by the widget placed on it, so the item takes over the
        // widget's hint.
        item->setSizeHint(row->sizeHint());
        m_list->setItemWidget(item, row);
    }
    syncRowColors();
}

// Colours each row's labels from the list's palette and the row's selected state. It has to run
// again whenever either changes or the rows are new.
void PluginsSettingsView::syncRowColors()
{
    // The list's own, which a style sheet may keep from following the window's.
    const QPalette colors = m_list->palette();
    const QColor highlight = colors.color(QPalette::Highlight);
    const QList<QColor> onHighlight { colors.color(QPalette::HighlightedText), colors.color(QPalette::Text) };
    const QList<PluginDescriptor> descriptors = m_pluginManager ? m_pluginManager->descriptors() : QList<PluginDescriptor>();
    for (int index = 0; index < m_list->count(); ++index) {
        QListWidgetItem *item = m_list->item(index);
        QWidget *row = m_list->itemWidget(item);
        // An item has no widget until setItemWidget has run, and a selection signal could arrive
        // before that.
        if (!row)
            continue;
        const QString id = item->data(Qt::UserRole).toString();
        const auto descriptor = std::find_if(descriptors.cbegin(), descriptors.cend(),
            [&id](const PluginDescriptor &candidate) { return candidate.id() == id; });
        const bool selected = item->isSelected();
        // Item views repaint their cell widgets with the view's text colour; a style sheet holds.
        // On the selected row a status colour would vanish in the highlight (red on blue reads at
        // about 1.1:1), so there every line takes a colour that reads on it.
        const auto paint = [&](const char *name, const std::optional<QColor> &color) {
            auto *label = row->findChild<QLabel *>(QString::fromLatin1(name));
            if (!label)
                return;
            // The name line passes no colour. On a selected row the palette's text colour is the
            // starting point for a readable one; on other rows the style sheet is emptied and the
            // view's own colour applies.
            const QColor shown = color.value_or(colors.color(QPalette::Text));
            if (selected)
                label->setStyleSheet(u"color: %1"_s.arg(settingsui::readableOn(highlight, shown, onHighlight).name()));
            else
                label->setStyleSheet(color ? u"color: %1"_s.arg(color->name()) : QString());
        };
        paint("pluginRowName", std::nullopt);
        paint("pluginRowID", colors.color(QPalette::PlaceholderText));
        // The statuses come from the manager's current list, which may be ahead of the rows. A row
        // whose plugin is gone from it keeps its last status colour until the list is rebuilt.
        if (descriptor != descriptors.cend())
            paint("pluginRowStatus", statusColor(descriptor->status, colors));
    }
}

void PluginsSettingsView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The list takes the new palette after its parent is told: the rows follow on the next turn.
    if (event->type() == QEvent::PaletteChange)
        QMetaObject::invokeMethod(this, &PluginsSettingsView::syncRowColors, Qt::QueuedConnection);
}

// Replaces the page with one for the selected plugin, or with the empty state, and then marks the
// matching row in the list.
void PluginsSettingsView::rebuildDetail()
{
    // The old page goes later: its button may be the one whose click led here. It is hidden
    // first, so its hint targets leave before the new page's identical ones arrive.
    if (m_detail) {
        m_detail->hide();
        m_detailHost->removeWidget(m_detail);
        m_detail->deleteLater();
    }
    // These point into the old page, which is about to be deleted. makePluginPage sets just those
    // its page has, so null means the control is absent.
    m_statusValue = m_statusMessage = m_alwaysAvailable = nullptr;
    m_toggle = m_refresh = m_save = nullptr;
    m_form = nullptr;

    const auto descriptor = selectedDescriptor();
    m_showsEmptyState = !descriptor;
    m_detail = descriptor ? makePluginPage(*descriptor) : makeEmptyState();
    m_detailHost->addWidget(m_detail);
    // A child added to a window already on screen stays hidden until shown.
    m_detail->show();

    // Moving the current row here must not come back through setSelectedPluginID. The selection
    // model is a separate object and still reports, so the rows are recoloured.
    const QSignalBlocker blocker(m_list);
    // Cleared first, so that no row stays marked when the empty state is shown.
    m_list->setCurrentItem(nullptr);
    for (int row = 0; row < m_list->count(); ++row) {
        if (descriptor && m_list->item(row)->data(Qt::UserRole).toString() == descriptor->id())
            m_list->setCurrentRow(row);
    }
    // A new Save button starts enabled; this call disables it if a required field is missing.
    refreshForm();
}

QWidget *PluginsSettingsView::makeEmptyState()
{
    auto *page = new QWidget(this);
    auto *column = new QVBoxLayout(page);
    column->addStretch(1);
    auto *icon = new QLabel(page);
    icon->setPixmap(settingsui::symbolIcon(u"puzzlepiece.extension"_s, palette().color(QPalette::PlaceholderText), 40)
            .pixmap(40, 40));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addWidget(boldLabel(tr("Choose a Capability"), 1.25, page), 0, Qt::AlignHCenter);
    QLabel *description
        = settingsui::caption(tr("Here you can enable and configure capabilities."), settingsui::TextStyle::caption, page);
    description->setAlignment(Qt::AlignHCenter);
    column->addWidget(description);
    column->addStretch(1);
    return page;
}

// Builds the page from top to bottom and records its controls in the members that rebuildDetail
// has just cleared. The button handlers hold copies of the descriptor, because the reference
// passed in need not outlive this call.
QWidget *PluginsSettingsView::makePluginPage(const PluginDescriptor &descriptor)
{
    auto *scroll = new QScrollArea(this);
    // The content follows the width of the viewport, which matters because the horizontal scroll
    // bar is off; the value labels wrap for the same reason.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab goes to the page's controls, which the page scrolls into view.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto *content = new QWidget(scroll);
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(16, 12, 16, 12);
    stack->setSpacing(16);
    scroll->setWidget(content);

    auto *header = new QVBoxLayout;
    header->setSpacing(6);
    header->addWidget(boldLabel(descriptor.manifest.name, 1.35, content));
    auto *id = settingsui::caption(descriptor.manifest.id, settingsui::TextStyle::caption, content);
    header->addWidget(id);
    stack->addLayout(header);

    auto *rows = new QFormLayout;
    rows->setHorizontalSpacing(16);
    rows->setLabelAlignment(Qt::AlignLeft);
    const auto value = [content](const QString &text) {
        auto *label = new QLabel(text, content);
        label->setTextFormat(Qt::PlainText);
        // Lets the user select and copy values such as the path.
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setWordWrap(true);
        return label;
    };
    m_statusValue = value(descriptor.status.label());
    rows->addRow(tr("Status"), m_statusValue);
    rows->addRow(tr("Source"), value(displayName(descriptor.sourceKind)));
    rows->addRow(tr("Version"), value(descriptor.manifest.version));
    rows->addRow(tr("Path"), value(descriptor.pluginPath));
    stack->addLayout(rows);

    if (const auto message = statusMessageText(descriptor.status)) {
        m_statusMessage = settingsui::caption(*message, settingsui::TextStyle::caption, content);
        stack->addWidget(m_statusMessage);
    }

    AppActionRegistry *registry = m_environment.appActionRegistry;
    // Keeps the action ids of different plugins apart: an id of "demo" gives
    // "settings.plugins.toggle.demo".
    const QString hintSuffix = descriptor.id();
    auto *actions = new QHBoxLayout;
    actions->setSpacing(12);
    // A plugin that cannot be switched off gets a label in place of the button, and m_toggle stays
    // null.
    if (PluginManager::isAlwaysEnabled(descriptor)) {
        m_alwaysAvailable = new QLabel(tr("Always available"), content);
        setTextColor(m_alwaysAvailable, palette().color(QPalette::PlaceholderText));
        actions->addWidget(m_alwaysAvailable);
    } else {
        const QString title = descriptor.isEnabled ? tr("Disable") : tr("Enable");
        m_toggle = new QPushButton(title, content);
        m_toggle->setAutoDefault(false);
        connect(m_toggle, &QPushButton::clicked, this, [this, descriptor] { toggleEnabled(descriptor); });
        actions->addWidget(m_toggle);
        if (registry) {
            // The guarded pointer turns the action into a no-op if it is run after the view is
            // destroyed.
            QPointer<PluginsSettingsView> self(this);
            new HintTargetModifier(m_toggle, *registry, u"settings.plugins.toggle."_s + hintSuffix, title, 0,
                [self, descriptor] {
                    if (self)
                        self->toggleEnabled(descriptor);
                });
        }
    }
    m_refresh = new QPushButton(tr("Refresh"), content);
    m_refresh->setAutoDefault(false);
    connect(m_refresh, &QPushButton::clicked, this, &PluginsSettingsView::refreshPlugins);
    actions->addWidget(m_refresh);
    actions->addStretch(1);
    if (registry) {
        QPointer<PluginsSettingsView> self(this);
        new HintTargetModifier(m_refresh, *registry, u"settings.plugins.refresh."_s + hintSuffix, tr("Refresh"), 0,
            [self] {
                if (self)
                    self->refreshPlugins();
            });
    }
    stack->addLayout(actions);

    const QList<PluginFieldSchema> fields = sortedSettingsFields(descriptor.manifest.settingsSchema);
    // Without settings fields the page has neither form nor Save button, and refreshForm returns
    // early.
    if (!fields.isEmpty()) {
        stack->addWidget(settingsui::divider(content));
        stack->addWidget(boldLabel(tr("Capability Settings"), 1.0, content));
        PluginFormEnvironment formEnvironment;
        // The form gets a plain pointer to the adapter the view owns, so the form must be
        // destroyed first.
        formEnvironment.shortcut.engine = m_engineSuspension.get();
        formEnvironment.shortcut.defaults = m_environment.userDefaults;
        formEnvironment.registry = registry;
        m_form = new PluginSchemaFormView(std::nullopt, std::nullopt, formEnvironment, content);
        m_form->setMissingRequiredFieldKeys({});
        m_form->setFields(fields);
        m_form->setValues(m_draftSettings);
        // Connected after the first setValues, so filling the form cannot count as an edit. An
        // edit runs setDraftSettings, which calls setValues on the same form again; setValues must
        // therefore not answer each call with valuesEdited, or the two would call each other
        // without end.
        connect(m_form, &PluginSchemaFormView::valuesEdited, this, &PluginsSettingsView::setDraftSettings);
        stack->addWidget(m_form);
        m_save = new QPushButton(tr("Save Settings"), content);
        m_save->setAutoDefault(false);
        connect(m_save, &QPushButton::clicked, this, [this, descriptor] { saveSettings(descriptor); });
        stack->addWidget(m_save, 0, Qt::AlignLeft);
        if (registry) {
            QPointer<PluginsSettingsView> self(this);
            new HintTargetModifier(m_save, *registry, u"settings.plugins.save."_s + hintSuffix, tr("Save Settings"), 0,
                [self, descriptor] {
                    // The hint runs only what the enabled button would.
                    if (self && self->m_save && self->m_save->isEnabled())
                        self->saveSettings(descriptor);
                });
        }
    }
    stack->addStretch(1);
    return scroll;
}

void PluginsSettingsView::refreshForm()
{
    const auto descriptor = selectedDescriptor();
    // makePluginPage creates the form and the Save button together, so a form that exists also
    // vouches for m_save below.
    if (!m_form || !descriptor)
        return;
    m_form->setValues(m_draftSettings);
    const QList<PluginFieldSchema> fields = sortedSettingsFields(descriptor->manifest.settingsSchema);
    // Just visible fields can block saving: a required field that the current draft hides does not
    // count as missing, and an edit that reveals it while empty disables the button again.
    const QList<PluginFieldSchema> missing = PluginSchemaFormRules::missingRequiredFields(
        m_draftSettings, PluginSchemaFormRules::visibleFields(m_draftSettings, fields));
    m_save->setEnabled(missing.isEmpty());
}

} // namespace pellix

/*
 * Builds the About page once, top to bottom, inside a vertical scroll area. Whether the
 * environment brings an updater decides if the channel caption, picker and check button exist at
 * all. A click on the picker goes to the updater, and refreshChannel then reads the updater's
 * channel back into the caption and buttons; a channel change made elsewhere arrives by signal and
 * takes the same path. The widgets therefore follow the updater and are never a source of truth
 * themselves.
 */
#include "ui/settings/AboutSettingsView.h"

#include "services/update/AppUpdater.h"
#include "ui/settings/AppResourcesView.h"
#include "ui/settings/CheckForUpdatesButton.h"
#include "ui/settings/SettingsEnvironment.h"
#include "ui/settings/SettingsWidgets.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

// Goes by the stored type and does not convert: the number 42 or an invalid variant gives the
// fallback, while an empty string is kept as it is.
QString stringOr(const QVariant &value, const QString &fallback)
{
    return value.typeId() == QMetaType::QString ? value.toString() : fallback;
}

} // namespace

AboutSettingsView::AboutSettingsView(const SettingsEnvironment &environment, QWidget *parent)
    : QWidget(parent)
    , m_updater(environment.appUpdater)
{
    setObjectName(u"settings.about"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    // The content follows the viewport's width, so long text wraps instead of needing the
    // horizontal bar, which is switched off.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that is always there keeps the viewport's width the same whether or not the page needs
    // scrolling.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab goes to the page's controls, which the page scrolls into view.
    scroll->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(scroll);

    auto *content = new QWidget(scroll);
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(40, 40, 40, 40);
    stack->setSpacing(20);
    scroll->setWidget(content);

    auto *icon = new QLabel(content);
    icon->setPixmap(settingsui::symbolIcon(u"keyboard"_s, palette().color(QPalette::Highlight), 64).pixmap(64, 64));
    icon->setFixedSize(64, 64);
    stack->addWidget(icon, 0, Qt::AlignHCenter);

    auto *names = new QVBoxLayout;
    names->setSpacing(8);
    auto *title = new QLabel(tr("Pellix!"), content);
    QFont titleFont = title->font();
    // Scaled from the current font, so the title follows the user's font size: 10 points become
    // 16.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    titleFont.setBold(true);
    title->setFont(titleFont);
    names->addWidget(title, 0, Qt::AlignHCenter);
    m_version = settingsui::caption(versionText(environment.versionInfo), settingsui::TextStyle::caption, content);
    m_version->setAlignment(Qt::AlignHCenter);
    names->addWidget(m_version);
    // The caption starts empty and gets its text from the refreshChannel call further down, once
    // the buttons exist too.
    if (m_updater) {
        m_channel = settingsui::caption(QString(), settingsui::TextStyle::caption, content);
        m_channel->setAlignment(Qt::AlignHCenter);
        names->addWidget(m_channel);
    }
    stack->addLayout(names);

    QFrame *line = settingsui::divider(content);
    line->setFixedWidth(200);
    stack->addWidget(line, 0, Qt::AlignHCenter);

    auto *summary = new QLabel(tr("A powerful shortcut automation tool for Linux."), content);
    summary->setWordWrap(true);
    summary->setAlignment(Qt::AlignHCenter);
    stack->addWidget(summary);

    if (m_updater) {
        auto *updates = new QVBoxLayout;
        updates->setSpacing(10);
        // A segmented picker: two exclusive buttons, 220 wide together.
        auto *picker = new QWidget(content);
        picker->setAccessibleName(tr("Update channel"));
        picker->setFixedWidth(220);
        auto *segments = new QHBoxLayout(picker);
        segments->setContentsMargins(0, 0, 0, 0);
        segments->setSpacing(0);
        auto *group = new QButtonGroup(picker);
        group->setExclusive(true);
        for (PellixUpdateChannel channel : allUpdateChannels()) {
            auto *button = new QPushButton(channelDisplayName(channel), picker);
            button->setCheckable(true);
            button->setAutoDefault(false);
            segments->addWidget(button);
            group->addButton(button);
            (channel == PellixUpdateChannel::Stable ? m_stable : m_beta) = button;
            // clicked comes from a press and not from setChecked, so the refresh cannot call
            // selectChannel again. Refreshing here puts the picker back if the updater kept its
            // old channel, since the pressed button has already checked itself.
            connect(button, &QPushButton::clicked, this, [this, channel] {
                if (m_updater)
                    m_updater->selectChannel(channel);
                refreshChannel();
            });
        }
        updates->addWidget(picker, 0, Qt::AlignHCenter);
        m_checkForUpdates = new CheckForUpdatesButton(*m_updater, false, content);
        updates->addWidget(m_checkForUpdates, 0, Qt::AlignHCenter);
        stack->addLayout(updates);
        connect(m_updater, &AppUpdater::selectedChannelChanged, this, &AboutSettingsView::refreshChannel);
        // Signals report only later changes, so the first state has to be fetched here.
        refreshChannel();
    }

    auto *resources = new QWidget(content);
    resources->setFixedWidth(360);
    auto *links = new QVBoxLayout(resources);
    links->setContentsMargins(0, 0, 0, 0);
    links->setSpacing(12);
    auto *heading = new QLabel(tr("Resources"), resources);
    QFont headline = heading->font();
    headline.setWeight(QFont::DemiBold);
    heading->setFont(headline);
    links->addWidget(heading);
    links->addWidget(settingsui::caption(tr("Links open in your browser."), settingsui::TextStyle::caption, resources));
    m_resources = new AppResourcesView(environment.openURL, resources);
    links->addWidget(m_resources);
    stack->addWidget(resources, 0, Qt::AlignLeft);
    // Takes up spare height, so the page stays at the top of a tall window.
    stack->addStretch(1);
}

// A short version "2.1" with a build held as the number 57 gives "Version 2.1 (?)", because only
// strings are accepted.
QString AboutSettingsView::versionText(const AppVersionInfo &info)
{
    return tr("Version ") + stringOr(info.shortVersion, tr("Unknown")) + u" ("_s + stringOr(info.buildVersion, u"?"_s)
        + u')';
}

QString AboutSettingsView::channelDisplayName(PellixUpdateChannel channel)
{
    return channel == PellixUpdateChannel::Beta ? u"Beta"_s : u"Stable"_s;
}

QAbstractButton *AboutSettingsView::channelButton(PellixUpdateChannel channel) const
{
    return channel == PellixUpdateChannel::Beta ? m_beta : m_stable;
}

void AboutSettingsView::refreshChannel()
{
    // Covers an updater that never was, when the channel widgets are null, and one destroyed
    // since, when the last shown state stays.
    if (!m_updater)
        return;
    const PellixUpdateChannel channel = m_updater->selectedChannel();
    m_channel->setText(tr("%1 update channel").arg(channelDisplayName(channel)));
    // The exclusive group refuses to uncheck its checked button and unchecks it when the other is
    // checked. Going from Stable to Beta, this line changes nothing and the next one does the
    // switch.
    m_stable->setChecked(channel == PellixUpdateChannel::Stable);
    m_beta->setChecked(channel == PellixUpdateChannel::Beta);
}

} // namespace pellix

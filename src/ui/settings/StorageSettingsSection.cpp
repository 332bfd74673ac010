/*
 * Builds the storage part of the settings: a tinted card, a row with the active configuration
 * path, and three link buttons. The constructor ties each button, and its hint target when there
 * is a registry, to one method of m_actions. The button handlers leave the path row alone: a new
 * path arrives through the configuration manager's currentConfigPathChanged signal, and showPath
 * writes it to the label.
 */
#include "ui/settings/StorageSettingsSection.h"

#include "navigation/widgets/HintTargetModifier.h"
#include "ui/settings/SettingsWidgets.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

// An unknown symbol name yields an empty icon, so the label then stays blank without any error.
QLabel *iconLabel(const QString &symbol, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(settingsui::symbolIcon(symbol, color).pixmap(16, 16));
    label->setAlignment(Qt::AlignTop);
    return label;
}

} // namespace

StorageSettingsSection::StorageSettingsSection(ConfigManager &configManager, ConfigFilePanelPresenting &panels,
    ConfigFileSettings::Report report, AppActionRegistry *registry, QWidget *parent)
    : QWidget(parent)
    , m_actions(configManager, panels, std::move(report))
{
    using settingsui::TextStyle;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // The storage card: orange tint, rounded.
    auto *card = new QFrame(this);
    card->setObjectName(u"storageCard"_s);
    QColor tint = settingsui::orange();
    tint.setAlphaF(0.1);
    // HexArgb keeps the alpha, which the plain colour name would drop, leaving a solid orange
    // card. The selector needs the object name: QLabel is itself a QFrame, so a bare QFrame rule
    // would also paint the labels inside.
    card->setStyleSheet(u"QFrame#storageCard { background: %1; border-radius: 6px; }"_s.arg(tint.name(QColor::HexArgb)));
    auto *cardRow = new QHBoxLayout(card);
    cardRow->setContentsMargins(8, 8, 8, 8);
    cardRow->setSpacing(8);
    cardRow->addWidget(iconLabel(u"externaldrive"_s, settingsui::orange(), card), 0, Qt::AlignTop);
    auto *cardText = new QVBoxLayout;
    cardText->setSpacing(4);
    auto *provider = settingsui::caption(m_actions.storageDisplayName(), TextStyle::caption, card, false);
    QFont semibold = provider->font();
    semibold.setWeight(QFont::DemiBold);
    provider->setFont(semibold);
    cardText->addWidget(provider);
    cardText->addWidget(settingsui::caption(tr("Pellix! reads and writes the active configuration file. Open an "
                                               "existing file or create a new one without changing other "
                                               "configurations."),
        TextStyle::caption2, card));
    cardRow->addLayout(cardText, 1);
    column->addWidget(card);

    // The path row on the text background.
    auto *pathRow = new QFrame(this);
    pathRow->setObjectName(u"configPathRow"_s);
    pathRow->setStyleSheet(u"QFrame#configPathRow { background: palette(base); border-radius: 4px; }"_s);
    auto *pathLayout = new QHBoxLayout(pathRow);
    pathLayout->setContentsMargins(6, 6, 6, 6);
    pathLayout->addWidget(iconLabel(u"doc.text"_s, palette().color(QPalette::Text), pathRow));
    m_path = new SettingsElidedLabel(pathRow);
    settingsui::setTextStyle(m_path, TextStyle::caption2);
    // The stretch gives the label all the width the icon leaves, and the text is elided to fit it.
    pathLayout->addWidget(m_path, 1);
    column->addWidget(pathRow);

    m_useDefault = settingsui::linkButton(tr("Use Default Config"), this);
    m_open = settingsui::linkButton(tr("Open Config File\u2026"), this);
    m_create = settingsui::linkButton(tr("Create New Config\u2026"), this);
    for (QAbstractButton *button : { m_useDefault, m_open, m_create })
        column->addWidget(button);

    struct Entry
    {
        QAbstractButton *button;
        QString hintID;
        QString hintTitle;
        void (ConfigFileSettings::*action)();
    };
    // The hint titles drop the ellipsis that two of the button captions carry.
    const Entry entries[] = {
        { m_useDefault, u"settings.general.useDefaultConfig"_s, tr("Use Default Config"),
            &ConfigFileSettings::useDefaultConfig },
        { m_open, u"settings.general.openConfigFile"_s, tr("Open Config File"), &ConfigFileSettings::openConfigFile },
        { m_create, u"settings.general.createNewConfig"_s, tr("Create New Config"),
            &ConfigFileSettings::createNewConfig },
    };
    for (const Entry &entry : entries) {
        // The method pointer is copied into the lambda because the entries array is gone once the
        // constructor returns. Click and hint share this one action, so they cannot drift apart.
        const auto action = [this, method = entry.action] { (m_actions.*method)(); };
        connect(entry.button, &QAbstractButton::clicked, this, action);
        if (registry)
            new HintTargetModifier(entry.button, *registry, entry.hintID, entry.hintTitle, 0, action);
    }
    // The signal reports later changes only, so the current path is shown once by hand below.
    connect(&configManager, &ConfigManager::currentConfigPathChanged, this, &StorageSettingsSection::showPath);
    showPath(configManager.currentConfigPath());
}

void StorageSettingsSection::showPath(const QString &path)
{
    m_path->setText(ConfigFileSettings::abbreviatedPath(path, QDir::homePath()));
    // Set after the text: the label's tooltip otherwise holds the text it was given, which here is
    // the shortened path.
    m_path->setToolTip(path);
}

} // namespace pellix

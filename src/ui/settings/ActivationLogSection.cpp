/*
 * Shows the trace store's entries as selectable text with a count and buttons to copy or empty
 * them. Changes flow one way: the store's entriesChanged signal runs refresh, which rebuilds the
 * text, the count and the buttons' enabled state from the store. The button handlers act on the
 * store or the clipboard and leave the widgets alone. The store is held weakly, so each method
 * copes with its being gone.
 */
#include "ui/settings/ActivationLogSection.h"

#include "ui/settings/SettingsWidgets.h"
#include "windows/ApplicationActivationTraceStore.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pellix {

ActivationLogSection::ActivationLogSection(ApplicationActivationTraceStore &store, QWidget *parent)
    : QWidget(parent)
    , m_store(&store)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(settingsui::caption(
        tr("Clear the log, reproduce the issue, then copy this trace for support. Window titles are excluded."),
        settingsui::TextStyle::caption, this));

    auto *row = new QHBoxLayout;
    m_count = settingsui::caption(QString(), settingsui::TextStyle::caption, this);
    m_count->setWordWrap(false);
    row->addWidget(m_count, 0, Qt::AlignVCenter);
    row->addStretch(1);
    m_copy = new QPushButton(tr("Copy Log"), this);
    m_copy->setAutoDefault(false);
    row->addWidget(m_copy);
    m_clear = new QPushButton(tr("Clear"), this);
    m_clear->setAutoDefault(false);
    row->addWidget(m_clear);
    column->addLayout(row);

    auto *box = new QScrollArea(this);
    box->setObjectName(u"activationLogBox"_s);
    box->setWidgetResizable(true);
    box->setMinimumHeight(180);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setFrameShape(QFrame::NoFrame);
    // Tab stops at the log itself (its text can be selected from the keys), never at the box.
    box->setFocusPolicy(Qt::NoFocus);
    // The rules find their widgets by object name, so the names set here must match them. The
    // transparent border takes the same 2 pixels as the focus border, which keeps the text from
    // shifting when focus arrives.
    box->setStyleSheet(u"QScrollArea#activationLogBox { background: palette(base); border-radius: 6px; }"
                       "QLabel#activationLog { border: 2px solid transparent; border-radius: 6px; }"
                       "QLabel#activationLog:focus { border-color: palette(highlight); }"_s);
    m_log = new QLabel(box);
    m_log->setObjectName(u"activationLog"_s);
    // Entries are shown literally; left to detect the format, the label could take one with tags
    // in it for rich text.
    m_log->setTextFormat(Qt::PlainText);
    m_log->setWordWrap(true);
    m_log->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_log->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_log->setContentsMargins(10, 10, 10, 10);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(11);
    m_log->setFont(mono);
    m_log->setAutoFillBackground(true);
    m_log->setBackgroundRole(QPalette::Base);
    box->setWidget(m_log);
    column->addWidget(box);

    connect(m_copy, &QPushButton::clicked, this, &ActivationLogSection::copyLog);
    connect(m_clear, &QPushButton::clicked, this, &ActivationLogSection::clearLog);
    connect(&store, &ApplicationActivationTraceStore::entriesChanged, this, &ActivationLogSection::refresh);
    // Fills the section with whatever the store held before the signal was connected.
    refresh();
}

QString ActivationLogSection::logText(const QStringList &entries)
{
    // Tests the joined text, not the list: "a" and "b" give two lines, while no entries, or a
    // single empty one, give the placeholder.
    const QString joined = entries.join(u'\n');
    return joined.isEmpty() ? tr("No activation events yet.") : joined;
}

void ActivationLogSection::copyLog()
{
    if (!m_store)
        return;
    // Reads the store and not the label, so the placeholder can never end up on the clipboard.
    const QString joined = m_store->entries().join(u'\n');
    if (joined.isEmpty())
        return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(joined);
}

void ActivationLogSection::clearLog()
{
    // The display is not touched here; it follows through entriesChanged.
    if (m_store)
        m_store->clear();
}

void ActivationLogSection::refresh()
{
    // A store that is gone counts as empty: the count reads 0, the placeholder shows and both
    // buttons are disabled.
    const QStringList entries = m_store ? m_store->entries() : QStringList();
    m_count->setText(QString::number(entries.size()) + tr(" events buffered"));
    m_log->setText(logText(entries));
    m_copy->setEnabled(!entries.isEmpty());
    m_clear->setEnabled(!entries.isEmpty());
}

} // namespace pellix

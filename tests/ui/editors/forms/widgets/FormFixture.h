/*
 * Puts plugin form widgets on fakes so that a test can type, click, record a key or choose a path
 * without a real panel or keyboard monitor. SetUp wires the fakes into one environment, makeForm
 * builds a form from it, and each edit the form then reports replaces `stored` and raises `edits`,
 * the two values tests compare. The environment points into the fixture itself, so a form must not
 * outlive the test object. Deferred work waits in the manual executor until a test drains it,
 * which lets a test look at the state before and after.
 */
#pragma once

#include "ui/editors/forms/widgets/PluginActionFormView.h"

#include "fakes/FakeEngineSuspension.h"
#include "fakes/FakeKeyboardMonitor.h"
#include "fakes/FakeLocalKeyMonitoring.h"
#include "fakes/FakePathPanel.h"
#include "fakes/ManualExecutor.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace pellix::test {

// A null title falls back to the key, so makeField(u"bare", kind) is titled "bare".
inline PluginFieldSchema makeField(const char16_t *key, PluginFieldKind kind, const char16_t *title = nullptr)
{
    PluginFieldSchema field;
    field.key = QString::fromUtf16(key);
    field.type = kind;
    field.title = title ? QString::fromUtf16(title) : field.key;
    return field;
}

inline PluginFieldSchema makePath(const char16_t *key, std::optional<PluginPathKind> pathKind, const char16_t *title)
{
    PluginFieldSchema field = makeField(key, PluginFieldKind::Path, title);
    field.pathKind = pathKind;
    return field;
}

/// Widgets of the plugin forms over fakes: an en_US locale, virtual time for the pickers'
/// write-backs and the recorders, a scripted open panel and the engine's suspension reasons.
class FormFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        // The default locale belongs to the whole process, so it is kept here for TearDown;
        // without that, tests run later would inherit en_US number formatting.
        m_previousLocale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        environment.executor = &executor;
        environment.pathPanel = &panel;
        environment.shortcut.engine = &engine;
        // The factory is shared so that the test keeps a handle on it and can send tokens to the
        // recorder's monitor.
        environment.shortcut.recording.monitorFactory = monitors;
        environment.shortcut.recording.localMonitoring = &local;
        environment.shortcut.recording.executor = &executor;
        // The executor is also the clock, so delays and time readings follow the same virtual
        // time.
        environment.shortcut.recording.clock = &executor;
        environment.shortcut.recording.tapThreshold = [] { return 0.25; };
    }

    void TearDown() override { QLocale::setDefault(m_previousLocale); }

    /// Every field kind, and each path kind.
    static QList<PluginFieldSchema> allKinds()
    {
        PluginFieldSchema name = makeField(u"name", PluginFieldKind::String, u"Name");
        name.required = true;
        name.description = QStringLiteral("Shown in the list.");
        name.helpText = QStringLiteral("Any text.");
        PluginFieldSchema mode = makeField(u"mode", PluginFieldKind::EnumChoice, u"Mode");
        // The third option holds a number on purpose: it shows whether a choice keeps its JSON
        // type or turns into text.
        mode.options = QList<PluginFieldOption> {
            { QStringLiteral("Fast"), JSONValue(QStringLiteral("fast")) },
            { QStringLiteral("Slow"), JSONValue(QStringLiteral("slow")) },
            { QStringLiteral("Three"), JSONValue(3) },
        };
        return {
            name,
            makeField(u"count", PluginFieldKind::Integer, u"Count"),
            makeField(u"ratio", PluginFieldKind::Number, u"Ratio"),
            makeField(u"enabled", PluginFieldKind::Boolean, u"Enabled"),
            mode,
            makeField(u"hotkey", PluginFieldKind::Shortcut, u"Hotkey"),
            makePath(u"folder", PluginPathKind::Directory, u"Folder"),
            makePath(u"file", std::nullopt, u"File"),
            makePath(u"app", PluginPathKind::Application, u"App"),
        };
    }

    /// A schema form that stores every edit, as an owner does.
    std::unique_ptr<PluginSchemaFormView> makeForm(const QList<PluginFieldSchema> &fields, const JSONObject &values = {},
        const std::optional<QString> &pluginID = std::nullopt,
        const std::optional<QString> &hintNamespace = std::nullopt)
    {
        auto form = std::make_unique<PluginSchemaFormView>(pluginID, hintNamespace, environment);
        form->setFields(fields);
        form->setValues(values);
        // Connected after setValues, so the initial fill is not counted as an edit. The form is
        // also the context object, which ends the connection with it.
        QObject::connect(form.get(), &PluginSchemaFormView::valuesEdited, form.get(), [this](const JSONObject &edited) {
            stored = edited;
            ++edits;
        });
        // Gives the test a baseline and drops what an earlier form in the same test had stored;
        // `edits` is not reset here.
        stored = values;
        return form;
    }

    ManualExecutor executor;
    FakePathPanel panel;
    FakeEngineSuspension engine;
    std::shared_ptr<FakeKeyboardMonitorFactory> monitors = std::make_shared<FakeKeyboardMonitorFactory>();
    FakeLocalKeyMonitoring local;
    PluginFormEnvironment environment;
    JSONObject stored;
    int edits = 0;

private:
    QLocale m_previousLocale;
};

} // namespace pellix::test

#pragma once

#include "fakes/FakeEngineSuspension.h"
#include "fakes/FakeKeyboardMonitor.h"
#include "fakes/FakeLocalKeyMonitoring.h"
#include "fakes/FakeRecorders.h"
#include "fakes/InMemoryUserDefaults.h"
#include "navigation/RegistryFixture.h"
#include "navigation/widgets/HintTargetModifier.h"
#include "ui/editors/widgets/EditorEnvironment.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace pellix::test {

/// A registry on virtual time, fake engine suspension, in-memory defaults and recorders over fake
/// keyboard monitors: what an editor card takes from its window.
class EditorWidgetsFixture : public testing::Test
{
public:
    EditorEnvironment environment()
    {
        EditorEnvironment env;
        env.registry = nav.registry.get();
        env.engine = &engine;
        env.executor = &nav.executor;
        env.userDefaults = &defaults;
        env.makeRecorder = [this] {
            return test::makeRecorderOverFakes(KeyRecordingHandler::CompletionMode::Manual, monitors, local, nav.executor);
        };
        return env;
    }

    /// Types tokens into the recorder that holds the keyboard, then runs the main queue.
    void type(const QStringList &tokens)
    {
        for (const QString &token : tokens)
            EXPECT_TRUE(monitors->sendToken(token)) << token.toStdString();
        nav.executor.drain();
    }

    /// The title of the registered hint target with this id among the widget's descendants.
    static QString hintTitle(const QWidget &root, const QString &id)
    {
        for (const HintTargetModifier *target : root.findChildren<HintTargetModifier *>()) {
            if (target->id() == id && target->isRegistered())
                return target->title();
        }
        return {};
    }

    RegistryHarness nav;
    FakeEngineSuspension engine;
    std::shared_ptr<FakeKeyboardMonitorFactory> monitors = std::make_shared<FakeKeyboardMonitorFactory>();
    FakeLocalKeyMonitoring local;
    InMemoryUserDefaults defaults;
};

} // namespace pellix::test

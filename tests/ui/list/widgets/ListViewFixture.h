#pragma once

#include "fakes/FakeHotkeySuspension.h"
#include "navigation/widgets/AppOverlayHost.h"
#include "navigation/widgets/KeyboardRouter.h"
#include "navigation/widgets/WidgetKeyboardFocusResigner.h"
#include "ui/list/ListFixture.h"
#include "ui/list/widgets/ConfigListContent.h"
#include "ui/list/widgets/ConfigListTopBar.h"
#include "ui/list/widgets/ConfigListView.h"

#include <QApplication>
#include <QTest>

namespace pellix::test {

/// The assembled list screen over the list fixture's store, registry, clipboard and recorders,
/// shown in a window of 900 × 600 and appeared.
class ListViewFixture : public ListFixture
{
protected:
    ListViewFixture()
    {
        // The fixture's model is not the view's; the view builds its own from the same services.
        model.reset();
        ConfigListViewDependencies deps;
        deps.model.configManager = manager.get();
        deps.model.registry = nav.registry.get();
        deps.model.engine = &engine;
        deps.model.pluginRegistry = [this] { return plugins; };
        deps.model.clipboard = &clipboard;
        deps.model.executor = &nav.executor;
        deps.model.makeSearchRecorder = [this] {
            ++recordersMade;
            return makeRecorderOverFakes(KeyRecordingHandler::CompletionMode::Timeout, monitors, local, nav.executor);
        };
        deps.makeEditorRecorder = [this] {
            return makeRecorderOverFakes(KeyRecordingHandler::CompletionMode::Manual, monitors,
                editorRecorderWindowKeys ? *editorRecorderWindowKeys : local, nav.executor);
        };
        deps.overlaySuspension = overlaySuspension;
        window.resize(900, 600);
        view = new ConfigListView(std::move(deps), &window);
        view->setGeometry(window.rect());
    }

    void showAndAppear()
    {
        window.show();
        view->appear();
        nav.executor.drain();
        QApplication::processEvents();
        nav.executor.drain();
    }

    /// Writes the default items and shows them in the window, which is made the active one.
    bool showDefaultItemsActive()
    {
        manager->writeDefaultConfig();
        nav.executor.drain();
        showAndAppear();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }

    ConfigListModel &list() const { return view->model(); }

    /// The view's row of that name (the fixture's own model is not used here).
    HierarchyNode row(const QString &name) const
    {
        for (const FlatNode &flat : list().flatHierarchy())
            if (flat.node.name == name)
                return flat.node;
        ADD_FAILURE() << "no row " << name.toStdString();
        return {};
    }

    /// Keys as the router hands them to the registry, with the text-input test of the router.
    void press(const QStringList &tokens)
    {
        for (const QString &token : tokens) {
            const int resigned = nav.focus.resignCount;
            nav.registry->handleKeyToken(token, KeyboardRouter::isTextInputFocused(QApplication::activeWindow()));
            // What the live focus port does when the registry asks the key window to drop its focus.
            if (nav.focus.resignCount != resigned)
                WidgetKeyboardFocusResigner().resignKeyWindowFocus();
            settle();
        }
    }

    void settle()
    {
        for (int i = 0; i < 4; ++i) {
            nav.executor.drain();
            QApplication::processEvents();
        }
    }

    /// Where the editors' recorders see the keys typed into the application's windows; null: the
    /// fixture's fake local monitors.
    LocalKeyMonitoring *editorRecorderWindowKeys = nullptr;
    std::shared_ptr<FakeHotkeySuspension> overlaySuspension = std::make_shared<FakeHotkeySuspension>();
    QWidget window;
    ConfigListView *view = nullptr;
};

} // namespace pellix::test

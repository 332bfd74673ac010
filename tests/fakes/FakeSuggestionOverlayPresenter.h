#pragma once

#include "engine/SuggestionOverlayPresenting.h"

#include <QList>
#include <QString>

namespace pellix::test {

/// Records every presenter call in order. `calls` holds "present", "presentInteractive" or
/// "hide"; `states` holds the state of each present call (a default state for hide).
class FakeSuggestionOverlayPresenter final : public SuggestionOverlayPresenting
{
public:
    void present(const SuggestionOverlayState &state) override
    {
        calls.append(QStringLiteral("present"));
        states.append(state);
        visibleState = state;
        isVisible = true;
    }

    void presentInteractive(const SuggestionOverlayState &state) override
    {
        calls.append(QStringLiteral("presentInteractive"));
        states.append(state);
        visibleState = state;
        isVisible = true;
    }

    void hide() override
    {
        calls.append(QStringLiteral("hide"));
        states.append(SuggestionOverlayState {});
        isVisible = false;
    }

    void clear()
    {
        calls.clear();
        states.clear();
    }

    QList<QString> calls;
    QList<SuggestionOverlayState> states;
    SuggestionOverlayState visibleState;
    bool isVisible = false;
};

} // namespace pellix::test

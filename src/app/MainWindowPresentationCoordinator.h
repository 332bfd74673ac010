#pragma once

#include <QString>

#include <functional>

namespace pellix {

/// Lets code that holds no reference to the application shell ask for the main window. Until a
/// presenter is installed, requests are remembered as one pending presentation (however many
/// arrive) and "OpenMainWindow" is posted. Main thread only.
class MainWindowPresentationCoordinator
{
public:
    using Presenter = std::function<void()>;

    void requestPresentation(const QString &source);

    /// Installs the presenter (replacing any earlier one) and serves a pending request with it.
    void installPresenter(Presenter presenter);

    /// Drops the presenter and any pending request (the shell that installed it is going away).
    void reset();

    bool hasPresenter() const { return static_cast<bool>(m_presenter); }
    bool hasPendingPresentation() const { return m_hasPendingPresentation; }

    static MainWindowPresentationCoordinator &shared();

private:
    Presenter m_presenter;
    bool m_hasPendingPresentation = false;
};

} // namespace pellix

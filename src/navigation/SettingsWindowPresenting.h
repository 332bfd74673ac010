#pragma once

namespace pellix {

/// Shows the settings window (creating it once), brings it to the front and gives it the keyboard.
/// Reports no failure: a manager that lost one of its services shows nothing.
class SettingsWindowPresenting
{
public:
    virtual ~SettingsWindowPresenting() = default;
    virtual void showSettingsWindow() = 0;
};

} // namespace pellix

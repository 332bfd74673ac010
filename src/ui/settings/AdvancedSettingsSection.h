#pragma once

#include <QWidget>

#include <functional>

class QPushButton;

namespace pellix {

class AppActionRegistry;
class UserDefaults;

/// The "Advanced" section of the General tab: "Reset App State" erases every user default and
/// quits, without asking. Files on disk and the login item are left alone.
class AdvancedSettingsSection final : public QWidget
{
    Q_OBJECT

public:
    /// `quit` ends the process once the store is cleared and written. The store must outlive the
    /// section. With a registry the button is a hint target.
    AdvancedSettingsSection(UserDefaults &userDefaults, std::function<void()> quit, AppActionRegistry *registry,
        QWidget *parent = nullptr);

    /// Clears the user defaults, writes the empty store, then quits.
    void resetAppState();

    QPushButton *resetButton() const { return m_reset; }

private:
    UserDefaults &m_userDefaults;
    std::function<void()> m_quit;
    QPushButton *m_reset = nullptr;
};

} // namespace pellix

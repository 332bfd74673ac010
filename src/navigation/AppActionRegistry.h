#pragma once

#include <QObject>

namespace pellix {

/// The registry of the application's own UI actions. For now it publishes only whether the debug
/// overlay is visible; the trigger engine reads that flag on every key token.
class AppActionRegistry : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isDebugUIVisible READ isDebugUIVisible WRITE setDebugUIVisible NOTIFY isDebugUIVisibleChanged)

public:
    explicit AppActionRegistry(QObject *parent = nullptr);

    /// The process-wide registry, created on first use on the main thread.
    static AppActionRegistry &shared();

    bool isDebugUIVisible() const { return m_isDebugUIVisible; }
    void setDebugUIVisible(bool visible);

Q_SIGNALS:
    void isDebugUIVisibleChanged(bool visible);

private:
    bool m_isDebugUIVisible = false;
};

} // namespace pellix

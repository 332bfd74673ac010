#include "navigation/AppActionRegistry.h"

namespace pellix {

AppActionRegistry::AppActionRegistry(QObject *parent)
    : QObject(parent)
{ }

AppActionRegistry &AppActionRegistry::shared()
{
    static AppActionRegistry *registry = new AppActionRegistry;
    return *registry;
}

void AppActionRegistry::setDebugUIVisible(bool visible)
{
    if (m_isDebugUIVisible == visible)
        return;
    m_isDebugUIVisible = visible;
    Q_EMIT isDebugUIVisibleChanged(visible);
}

} // namespace pellix

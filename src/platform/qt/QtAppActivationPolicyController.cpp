/*
 * Derives the policy from the visible top-level windows on each query, storing nothing; a set
 * request only reports whether it already matches.
 */
#include "platform/qt/QtAppActivationPolicyController.h"

#include <QGuiApplication>
#include <QWindow>

namespace pellix {

ApplicationActivationPolicy QtAppActivationPolicyController::activationPolicy() const
{
    for (const QWindow *window : QGuiApplication::topLevelWindows()) {
        if (!window->isVisible())
            continue;
        const Qt::WindowType type = window->type();
        // Other window types, such as pop-ups, tool windows and splash screens, leave the
        // application an accessory.
        if (type == Qt::Window || type == Qt::Dialog)
            return ApplicationActivationPolicy::Regular;
    }
    return ApplicationActivationPolicy::Accessory;
}

bool QtAppActivationPolicyController::setActivationPolicy(ApplicationActivationPolicy policy)
{
    return policy == activationPolicy();
}

} // namespace pellix

#include "navigation/widgets/WidgetKeyboardFocusResigner.h"

#include <QApplication>
#include <QWidget>

namespace pellix {

void WidgetKeyboardFocusResigner::resignKeyWindowFocus()
{
    QWidget *window = QApplication::activeWindow();
    if (!window)
        return;
    QWidget *focus = window->focusWidget();
    if (!focus)
        return;
    // Keys typed next still act (the card's bindings): the widget they act on shows it.
    for (QWidget *home = focus->parentWidget(); home && home != window; home = home->parentWidget()) {
        if (!home->property(kKeyboardHomeProperty).toBool())
            continue;
        home->setFocus(Qt::OtherFocusReason);
        if (home->hasFocus())
            return;
        break;
    }
    focus->clearFocus();
}

} // namespace pellix

#include "navigation/widgets/WidgetKeyboardFocusResigner.h"

#include <QApplication>
#include <QWidget>

namespace pellix {

void WidgetKeyboardFocusResigner::resignKeyWindowFocus()
{
    QWidget *window = QApplication::activeWindow();
    if (!window)
        return;
    if (QWidget *focus = window->focusWidget())
        focus->clearFocus();
}

} // namespace pellix

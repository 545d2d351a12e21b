#include "ui/looks/NotchMenu.h"

#include "model/Monitor.h"

#include <QMenu>
#include <QPointer>

namespace kovra {

void popUpNotchMenu(QMenu* menu, Monitor& monitor, const QPoint& globalPosition)
{
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QPointer<Monitor> model(&monitor);
    if (!monitor.pinned()) {
        monitor.setPinned(true);
        // Closing lets go again, before a chosen item runs; a click outside the notch unpins it anyway.
        QObject::connect(menu, &QMenu::aboutToHide, &monitor, [model] {
            if (model)
                model->setPinned(false);
        });
    }
    menu->popup(globalPosition);
}

}  // namespace kovra

/*
 * Shapes a text into a single line that the caller owns.
 */
#include "ui/looks/OneLineLayout.h"

#include <QPointF>
#include <QTextLine>

namespace kovra {

std::unique_ptr<QTextLayout> oneLineLayout(const QString& text, const QFont& font, const QPaintDevice* device)
{
    auto layout = std::make_unique<QTextLayout>(text, font, device);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    // Text that wrapped here would be lost, as no second line is created.
    line.setLineWidth(0x01000000);
    line.setPosition(QPointF(0, 0));
    layout->endLayout();
    return layout;
}

}  // namespace kovra

/*
 * Wraps a layout or a finished row in a frameless scroll area, which owns the content and
 * stretches it to fill the space.
 */
#include "widgets/ScrollingLayout.h"

#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace ScrollingLayout {

QScrollArea *column(QLayout *content, int minimumWidth)
{
    auto *widget = new QWidget;
    widget->setLayout(content);
    auto *area = new QScrollArea;
    area->setWidget(widget);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Measured once, so the layout must already hold its fields. A minimum of 300, a hint of 340
    // and a 15 pixel bar give 355.
    const int width = std::max(minimumWidth, widget->minimumSizeHint().width());
    area->setFixedWidth(width + area->verticalScrollBar()->sizeHint().width());
    return area;
}

QScrollArea *whole(QWidget *row)
{
    auto *area = new QScrollArea;
    area->setWidget(row);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    return area;
}

} // namespace ScrollingLayout

#pragma once

#include <QScrollArea>

class QLayout;

// The tabs' layout on a screen too small for them: nothing is ever out of reach.
namespace ScrollingLayout {

// A column that scrolls when the window is too small for it, as wide as its content with room
// for the scroll bar, so that no field is ever out of reach or under the bar.
QScrollArea *column(QLayout *content, int minimumWidth);
// The whole row of a tab, scrolling sideways on a screen too narrow even for its columns.
QScrollArea *whole(QWidget *row);

} // namespace ScrollingLayout

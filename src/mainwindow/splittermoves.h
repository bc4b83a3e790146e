// What moving a splitter by d does to the controls beside it, as plain
// rectangle arithmetic on the form's rectangles by control name. The
// control before a splitter keeps its near edge, those after it that are
// resized keep their far edge, the rest only shift.
#pragma once

#include <QRect>
#include <QString>
#include <map>

namespace mainwindow::splitterMoves {

using rects = std::map<QString, QRect>;

// Between the message list and the reading pane; d > 0 moves it down.
void hDivTop(rects& r, int d);
// Between the reading pane and the compose area.
void hDivBottom(rects& r, int d);
// Between the compose column and the recipients column; d > 0 moves it right.
void vDiv(rects& r, int d);

}  // namespace mainwindow::splitterMoves

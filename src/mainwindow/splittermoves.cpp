/*
 * Works out a splitter move on a map of named rectangles, where a control that gives up room is
 * shifted by d and cut by d: with d = 10, a pane at top 138 and height 113 gets top 148 and height
 * 103 and still ends at 251.
 */
#include "mainwindow/splittermoves.h"

#include <algorithm>

namespace mainwindow::splitterMoves {

namespace {
// Moves the rectangle's top (or left) and changes its height (or width); sizes never go below 0.
void change(rects& r, const char* name, int dx, int dy, int dw, int dh) {
    // A name missing from the map would be inserted here as an empty rectangle, so callers fill in
    // the names first.
    QRect& q = r[QString::fromLatin1(name)];
    q.translate(dx, dy);
    q.setWidth(std::max(0, q.width() + dw));
    q.setHeight(std::max(0, q.height() + dh));
}
}  // namespace

void hDivTop(rects& r, int d) {
    change(r, "h_div_top", 0, d, 0, 0);
    change(r, "message_lb", 0, 0, 0, d);
    change(r, "inBox", 0, d, 0, -d);
}

void hDivBottom(rects& r, int d) {
    change(r, "h_div_bottom", 0, d, 0, 0);
    change(r, "inBox", 0, 0, 0, d);
    change(r, "v_div", 0, d, 0, -d);
    for (const char* n : {"groups_bvb", "to_bvb", "destGuessField", "icons"}) change(r, n, 0, d, 0, 0);
    for (const char* n : {"dests_lb", "outBox"}) change(r, n, 0, d, 0, -d);
}

void vDiv(rects& r, int d) {
    change(r, "v_div", d, 0, 0, 0);
    change(r, "groups_bvb", d, 0, -d, 0);
    change(r, "to_bvb", d, 0, 0, 0);
    change(r, "destGuessField", d, 0, -d, 0);
    change(r, "dests_lb", d, 0, -d, 0);
    change(r, "outBox", 0, 0, d, 0);
    change(r, "icons", 0, 0, d, 0);
}

}  // namespace mainwindow::splitterMoves

// The splitters' moves as rectangle arithmetic: for each splitter and both
// directions, exactly the listed rectangles change, and by the rule.
#include <gtest/gtest.h>

#include <functional>

#include "mainwindow/splittermoves.h"

using namespace mainwindow::splitterMoves;

namespace {
// The form's rectangles at 700 x 435.
rects formRects() {
    // Each entry is left, top, width, height. The splitters sit in the gaps between panes:
    // message_lb ends at 38 + 88 = 126 and inBox starts at 138, with the 7 high h_div_top at 129
    // between them.
    return {
        {"message_lb", {20, 38, 660, 88}},       {"inBox", {20, 138, 660, 113}},     {"h_div_top", {20, 129, 660, 7}},
        {"h_div_bottom", {20, 254, 660, 7}},     {"v_div", {515, 263, 7, 125}},      {"outBox", {20, 287, 491, 101}},
        {"icons", {20, 263, 491, 24}},           {"dests_lb", {525, 290, 155, 98}},  {"to_bvb", {525, 263, 35, 24}},
        {"destGuessField", {527, 251, 153, 11}}, {"groups_bvb", {563, 263, 117, 24}}};
}
// left, top, width, height changes per unit of d.
struct change {
    // A shift of 1 paired with a size change of -1 keeps the far edge in place: inBox with {0, 1,
    // 0, -1} and d = 30 goes from top 138, height 113 to top 168, height 83, and still ends at
    // 251.
    int dl, dt, dw, dh;
};
}  // namespace

TEST(splitterMoves, EachSplitterMovesExactlyItsNeighbours) {
    struct Case {
        const char* splitter;
        std::function<void(rects&, int)> move;
        std::map<QString, change> changed;
    } cases[] = {
        {"h_div_top", hDivTop, {{"h_div_top", {0, 1, 0, 0}}, {"message_lb", {0, 0, 0, 1}}, {"inBox", {0, 1, 0, -1}}}},
        {"h_div_bottom",
         hDivBottom,
         {{"h_div_bottom", {0, 1, 0, 0}},
          {"inBox", {0, 0, 0, 1}},
          {"v_div", {0, 1, 0, -1}},
          {"groups_bvb", {0, 1, 0, 0}},
          {"to_bvb", {0, 1, 0, 0}},
          {"destGuessField", {0, 1, 0, 0}},
          {"icons", {0, 1, 0, 0}},
          {"dests_lb", {0, 1, 0, -1}},
          {"outBox", {0, 1, 0, -1}}}},
        {"v_div",
         vDiv,
         {{"v_div", {1, 0, 0, 0}},
          {"groups_bvb", {1, 0, -1, 0}},
          {"to_bvb", {1, 0, 0, 0}},
          {"destGuessField", {1, 0, -1, 0}},
          {"dests_lb", {1, 0, -1, 0}},
          {"outBox", {0, 0, 1, 0}},
          {"icons", {0, 0, 1, 0}}}},
    };
    // The zero move must leave every rectangle as it was, including the listed ones.
    for (const Case& c : cases)
        for (int d : {30, -20, 0}) {
            SCOPED_TRACE(std::string(c.splitter) + " " + std::to_string(d));
            const rects before = formRects();
            rects after = before;
            c.move(after, d);
            // The loop below walks the old names only, so an entry added by the move would go
            // unnoticed without this check.
            ASSERT_EQ(after.size(), before.size());
            for (const auto& [name, r] : before) {
                // A rectangle the case does not list gets zero factors, so it is checked for not
                // moving at all.
                const change k = c.changed.count(name) ? c.changed.at(name) : change{0, 0, 0, 0};
                EXPECT_EQ(after[name],
                          QRect(r.left() + k.dl * d, r.top() + k.dt * d, r.width() + k.dw * d, r.height() + k.dh * d))
                    << name.toStdString();
            }
        }
    // The far edges that stay: the reading pane's bottom, the recipients column's right.
    rects r = formRects();
    // Both moves act on the same r, one after the other, so vDiv starts from what hDivTop left.
    hDivTop(r, 17);
    EXPECT_EQ(r["inBox"].bottom(), formRects()["inBox"].bottom());
    // dests_lb goes to left 512 and width 168, and 512 + 168 is the same 680 as 525 + 155.
    vDiv(r, -13);
    EXPECT_EQ(r["dests_lb"].right(), formRects()["dests_lb"].right());
    EXPECT_EQ(r["groups_bvb"].right(), formRects()["groups_bvb"].right());
    EXPECT_EQ(r["outBox"].left(), formRects()["outBox"].left());
}

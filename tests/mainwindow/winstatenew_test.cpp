// The main window's saved layout: its stored bytes, reading it back, refusing
// short or malformed records, and applying it to a window.
#include <gtest/gtest.h>

#include <QLabel>
#include <map>

#include "foundation/myfactory.h"
#include "foundation/serializable.h"
#include "foundation/value.h"
#include "mainwindow/fakeservices.h"
#include "mainwindow/kavimowinstatenew.h"
#include "mainwindow/messagelist.h"

using mainwindow::kavimoWinStateNew;

namespace {

// The stored form of sample(): "o" and the type name up to the dot, then one field per line behind
// a type letter, i for a number, s for text, b for a flag. The fields stand in the order sample()
// sets them. Inside the record each line break is an escaped backslash and n; the real CR LF at
// the end closes the value.
const QByteArray golden = "okvWinStateNew.i254\\ni129\\ni515\\ni5\\ni-1\\nsIn\\ni50\\ni100\\ni435\\ni700\\nbt\\n\r\n";

kavimoWinStateNew sample() {
    kavimoWinStateNew s;
    s.setBottomDivH(254);
    s.setTopDivH(129);
    s.setDivV(515);
    s.setSortColumn(5);
    s.setSortDirection(-1);
    s.setCurFolder("In");
    s.setTop(50);
    s.setLeft(100);
    s.setHeight(435);
    s.setWidth(700);
    s.setVisible(true);
    return s;
}

// A main window reduced to what the record reads and moves.
class fakeMainWindow : public stateWindow, public mainwindow::mainStateWindow {
public:
    stateWindow& stateWin() override { return *this; }
    fakeMainWindow() {
        list.initialize(&services, &label);
        // Rectangles are x, y, width, height. outBox ends at 280 + 155 = 435 and dests_lb at 525 +
        // 175 = 700, the window's own height and width; the margin cases below are worked out from
        // these edges.
        rects = {{"outBox", {0, 280, 520, 155}},     {"inBox", {0, 140, 700, 130}},
                 {"dests_lb", {525, 300, 175, 135}}, {"h_div_bottom", {0, 270, 700, 6}},
                 {"h_div_top", {0, 132, 700, 6}},    {"v_div", {520, 280, 5, 155}}};
    }
    int32_t winTop() const override { return geometry.top(); }
    int32_t winLeft() const override { return geometry.left(); }
    int32_t winHeight() const override { return geometry.height(); }
    int32_t winWidth() const override { return geometry.width(); }
    bool winVisible() const override { return visible; }
    int32_t winMinHeight() const override { return 435; }
    int32_t winMinWidth() const override { return 700; }
    // moveTop and moveLeft shift the rectangle and keep its size; QRect's setTop and setLeft would
    // change the height or width instead.
    void setWinTop(int32_t v) override { geometry.moveTop(v); }
    void setWinLeft(int32_t v) override { geometry.moveLeft(v); }
    void setWinHeight(int32_t v) override { geometry.setHeight(v); }
    void setWinWidth(int32_t v) override { geometry.setWidth(v); }
    void setWinVisible(bool v) override { visible = v; }
    QRect controlRect(const QString& name) const override { return rects.at(name); }
    void forceMoveDivider(const QString& name, int delta) override {
        moves << QStringLiteral("%1 %2").arg(name).arg(delta);
        if (name == "v_div") rects[name].translate(delta, 0);
        else rects[name].translate(0, delta);
        // Calls back into the record in the middle of setWindowState. record is null by default,
        // so this happens only where a test sets it.
        if (record) record->setStateFromWindow(*this);  // a splitter's move records the layout
    }
    void settleLayout() override {}
    mainwindow::messageList& messageListControl() override { return list; }
    QString folderCaption() const override { return caption; }
    void loadFolderNamed(const QString& name) override { loaded << name; }

    QRect geometry{100, 50, 700, 435};
    bool visible = false;
    std::map<QString, QRect> rects;
    QStringList moves, loaded;
    QString caption = "In";
    kavimoWinStateNew* record = nullptr;
    // services and label stand before list, which was given pointers to them: members are
    // destroyed in reverse order, so list goes first.
    mainwindowtest::fakeServices services;
    QLabel label;
    mainwindow::messageList list;
};

}  // namespace

TEST(kavimoWinStateNew, GoldenBytesAndRoundTrip) {
    kavimoWinStateNew s = sample();
    auto shared = std::make_shared<kavimoWinStateNew>(s);
    EXPECT_EQ(SerializableStuff::serializeToString(Value(shared)), golden);

    SerializableStuff::ScopedRegistry serializers;
    auto factory = myFactory::create();
    mainwindow::registerMainWindowRecords(*factory);
    Value back;
    ASSERT_TRUE(SerializableStuff::typedStringToVariant(golden.chopped(2), back));
    auto r = back.as<kavimoWinStateNew>();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->type(), "kvWinStateNew");
    EXPECT_EQ(r->serialize(), s.serialize());
    EXPECT_EQ(r->curFolder(), "In");
    EXPECT_EQ(r->sortDirection(), -1);
    EXPECT_EQ(r->width(), 700);
    EXPECT_TRUE(r->visible());
    EXPECT_FALSE(r->initializingState());
}

TEST(kavimoWinStateNew, ShortOrMalformedRecordsAreRefused) {
    const QByteArray full = sample().serialize();
    const QList<QByteArray> lines = full.split('\n');
    // A full record has 11 lines, so keep runs from an empty text up to 10 lines, where only the
    // visible flag is absent.
    for (int keep = 0; keep < 11; ++keep) {
        QByteArray shortText;
        for (int i = 0; i < keep; ++i) shortText += lines[i] + '\n';
        kavimoWinStateNew r;
        EXPECT_FALSE(r.unserialize(shortText)) << keep << " lines";
    }
    QByteArray wrongKind = full;
    // Turns the folder's text line into a number line: the count of lines is still right, but the
    // sixth is of the wrong kind.
    wrongKind.replace("sIn", "i7");
    kavimoWinStateNew r;
    EXPECT_FALSE(r.unserialize(wrongKind));
    EXPECT_FALSE(r.unserialize("garbage"));
    EXPECT_TRUE(r.unserialize(full));
}

TEST(kavimoWinStateNew, SplittersMoveOnlyWhenAllFourMarginsHold) {
    // The margin is 25, ends excluded. bottomDivH must be less than 435 - 25 = 410, so 409 moves
    // and 410 does not; topDivH must exceed inBox's top, 140 + 25 = 165; divV must lie between 0 +
    // 25 and 700 - 25 = 675. One failed margin holds back all three dividers.
    struct Case {
        int bottomDivH, topDivH, divV;
        bool moved;
    } cases[] = {
        {300, 170, 400, true},
        {280 + 155 - 25, 170, 400, false},  // exactly 25 above outBox's bottom
        {280 + 155 - 26, 166, 400, true},
        {300, 140 + 25, 400, false},
        {300, 170, 0 + 25, false},
        {300, 170, 525 + 175 - 25, false},
    };
    for (const Case& c : cases) {
        fakeMainWindow w;
        kavimoWinStateNew s = sample();
        s.setBottomDivH(c.bottomDivH);
        s.setTopDivH(c.topDivH);
        s.setDivV(c.divV);
        w.record = &s;
        // Differs from the record's folder, In, so a record overwritten during a move would show
        // it in curFolder.
        w.caption = "Elsewhere";
        s.setWindowState(w, true, false);
        if (c.moved) {
            // Moves are deltas from where each divider stands, in the order bottom, top, vertical:
            // the first row gives 300 - 270 = 30, 170 - 132 = 38 and 400 - 520 = -120.
            EXPECT_EQ(w.moves, (QStringList{QStringLiteral("h_div_bottom %1").arg(c.bottomDivH - 270),
                                            QStringLiteral("h_div_top %1").arg(c.topDivH - 132),
                                            QStringLiteral("v_div %1").arg(c.divV - 520)}));
        } else {
            EXPECT_TRUE(w.moves.isEmpty()) << c.bottomDivH << " " << c.topDivH << " " << c.divV;
        }
        // The rest applies either way, and the moves did not overwrite the record.
        EXPECT_TRUE(w.visible);
        EXPECT_EQ(w.list.sortedColumn(), 5);
        EXPECT_EQ(w.list.columnSortDirection(5), -1);
        EXPECT_EQ(w.loaded, QStringList{"In"});
        EXPECT_EQ(s.bottomDivH(), c.bottomDivH);
        EXPECT_EQ(s.curFolder(), "In");
        EXPECT_FALSE(s.initializingState());
    }
}

TEST(kavimoWinStateNew, OnlyAllIsReopenedAndTheSizeIsRaisedToTheMinimum) {
    for (const char* folder : {"Sent", "Work", "All"}) {
        fakeMainWindow w;
        // The folder column, third in the widths text, takes its width from this preference only
        // when All is opened; for the other folders it stays at 0.
        w.services.prefs["colwFolder"] = "140";
        kavimoWinStateNew s = sample();
        s.setCurFolder(folder);
        s.setWidth(500);
        s.setWindowState(w, true, false);
        const bool all = QString(folder) == "All";
        EXPECT_EQ(w.loaded, QStringList{all ? "All" : "In"});
        EXPECT_EQ(w.list.columnWidthsText().section(',', 2, 2), all ? "140" : "0");
        EXPECT_EQ(w.winWidth(), 700);
    }
}

TEST(kavimoWinStateNew, RecordsTheWindow) {
    fakeMainWindow w;
    w.caption = "Work";
    // The direction is kept per column, so it is set on column 3, the one that becomes the sorted
    // column and is recorded.
    w.list.setColumnSortDirection(3, -1);
    w.list.setSortedColumn(3);
    kavimoWinStateNew s(w);
    EXPECT_EQ(s.bottomDivH(), 270);
    EXPECT_EQ(s.topDivH(), 132);
    EXPECT_EQ(s.divV(), 520);
    EXPECT_EQ(s.sortColumn(), 3);
    EXPECT_EQ(s.sortDirection(), -1);
    EXPECT_EQ(s.curFolder(), "Work");
    EXPECT_EQ(s.width(), 700);
    // Outside setWindowState each look records the window anew (while it
    // applies, the window's moves leave the record alone: the splitters' test).
    w.caption = "In";
    s.setStateFromWindow(w);
    EXPECT_EQ(s.curFolder(), "In");
}

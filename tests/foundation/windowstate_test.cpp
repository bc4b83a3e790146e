/*
 * Checks how a window's geometry is stored as a record and put back on a window, and how myFactory
 * makes such records from typed text. A fake window holds plain numbers, and fake screens fix the
 * layout, so the corrected positions can be written as constants. Applying a record works in both
 * directions: the window gets the geometry, and the record keeps the corrections made on the way.
 * The last test goes through the serializer registry, where a tag in the text decides which record
 * is made.
 */
#include <gtest/gtest.h>

#include "foundation/myfactory.h"
#include "foundation/windowstate.h"
#include "platform/screens.h"
#include "storetestutil.h"

namespace {

// A window that only keeps its geometry.
class FakeWindow : public stateWindow {
public:
    int32_t winTop() const override { return top; }
    int32_t winLeft() const override { return left; }
    int32_t winHeight() const override { return height; }
    int32_t winWidth() const override { return width; }
    bool winVisible() const override { return visible; }
    int32_t winMinHeight() const override { return minHeight; }
    int32_t winMinWidth() const override { return minWidth; }
    void setWinTop(int32_t v) override { top = v; }
    void setWinLeft(int32_t v) override { left = v; }
    void setWinHeight(int32_t v) override { height = v; }
    void setWinWidth(int32_t v) override { width = v; }
    // Counts calls, not changes, so even setting the value that the window already has would show.
    void setWinVisible(bool v) override {
        visible = v;
        ++visibilityChanges;
    }
    // These starting values are what the table below expects wherever a record must leave the
    // window alone: 200 high, 300 wide and visible, with a minimum of 100 by 150.
    int32_t top = 100, left = 100, height = 200, width = 300, minHeight = 100, minWidth = 150;
    bool visible = true;
    int visibilityChanges = 0;
};

// A main screen with a menu bar of 25 pixels, and a second screen to its right.
std::vector<platform::ScreenInfo> twoScreens() {
    return {{QRect(0, 0, 1920, 1080), QRect(0, 25, 1920, 1055)},
            {QRect(1920, 0, 1280, 1024), QRect(1920, 0, 1280, 1024)}};
}

}  // namespace

TEST(WindowState, StoredFormIsFiveTypedLines) {
    windowState s;
    s.setTop(10);
    s.setLeft(20);
    s.setHeight(300);
    s.setWidth(400);
    s.setVisible(true);
    // Top, left, height, width and visibility in that order: "i" marks an integer, "b" a boolean
    // with "t" for true, and each line ends in CR LF.
    EXPECT_EQ(s.serialize(), QByteArray("i10\r\ni20\r\ni300\r\ni400\r\nbt\r\n"));
    EXPECT_EQ(s.type(), "windowState");

    windowState back;
    EXPECT_TRUE(back.unserialize(s.serialize()));
    EXPECT_EQ(back.serialize(), s.serialize());

    // A short text fills what it has.
    windowState part;
    // Unlike GeoRecord, a text that ends early is accepted here; the fields without a line stay at
    // zero and false.
    EXPECT_TRUE(part.unserialize("i-5\r\ni7\r\n"));
    EXPECT_EQ(part.top(), -5);
    EXPECT_EQ(part.left(), 7);
    EXPECT_EQ(part.height(), 0);
    EXPECT_FALSE(part.visible());

    alertWinState a;
    EXPECT_EQ(a.type(), "alertWinState");
}

// Each row applies one record to a fresh window and then checks both of them. A position on either
// screen is kept, one outside them all moves to the main screen, and sizes below the window's
// minimum are raised.
TEST(WindowState, ApplyingARecord) {
    platform::ScopedFakeScreens screens(twoScreens());
    struct Case {
        const char* name;
        int32_t top, left, height, width;
        bool visible, keepSize, keepVisibility, alert;
        // Expected window (and record) geometry.
        int32_t wantTop, wantLeft, wantHeight, wantWidth;
        bool wantVisible;
        int32_t recordHeight;
    };
    // The edge row leaves a corner in reach: 1080 - 1053 = 27 pixels at the bottom and 1920 - 1856
    // = 64 at the right, whatever the window's size. Positions off every screen become 52, which
    // is 27 below the 25-pixel menu bar, and 5. In the "keep size" row the window stays 200 by
    // 300, yet the record's height of 50 is still raised to 100.
    const std::vector<Case> cases = {
        {"on the main screen", 40, 60, 250, 350, true, false, false, false, 40, 60, 250, 350, true, 250},
        {"on the second screen", 500, 2500, 250, 350, true, false, false, false, 500, 2500, 250, 350, true, 250},
        {"on the right and bottom edges: pulled in", 1080, 1920, 250, 350, true, false, false, false, 1053, 1856, 250,
         350, true, 250},
        {"below every screen", 5000, 60, 250, 350, true, false, false, false, 52, 5, 250, 350, true, 250},
        {"left of every screen", 40, -300, 250, 350, true, false, false, false, 52, 5, 250, 350, true, 250},
        {"below the minimum size", 40, 60, 50, 80, true, false, false, false, 40, 60, 100, 150, true, 100},
        {"keep size", 40, 60, 50, 350, true, true, false, false, 40, 60, 200, 300, true, 100},
        {"hidden by the record", 40, 60, 250, 350, false, false, false, false, 40, 60, 250, 350, false, 250},
        {"keep visibility", 40, 60, 250, 350, false, false, true, false, 40, 60, 250, 350, true, 250},
        {"alert: position only", 5000, 60, 50, 350, false, false, false, true, 52, 5, 200, 300, true, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both kinds are used through a windowState pointer, so an alert must leave size and
        // visibility alone by its own type, with both keep flags false.
        std::shared_ptr<windowState> s = c.alert ? std::make_shared<alertWinState>() : std::make_shared<windowState>();
        s->setTop(c.top);
        s->setLeft(c.left);
        s->setHeight(c.height);
        s->setWidth(c.width);
        s->setVisible(c.visible);
        FakeWindow w;
        s->setWindowState(w, c.keepSize, c.keepVisibility);
        EXPECT_EQ(w.top, c.wantTop);
        EXPECT_EQ(w.left, c.wantLeft);
        EXPECT_EQ(w.height, c.wantHeight);
        EXPECT_EQ(w.width, c.wantWidth);
        EXPECT_EQ(w.visible, c.wantVisible);
        EXPECT_EQ(s->top(), c.wantTop);  // the corrections stay in the record
        EXPECT_EQ(s->left(), c.wantLeft);
        EXPECT_EQ(s->height(), c.recordHeight);
    }
}

TEST(WindowState, RecordFromWindowAndUnchangedVisibility) {
    platform::ScopedFakeScreens screens(twoScreens());
    FakeWindow w;
    w.top = 30;
    w.left = 40;
    windowState s(w);
    EXPECT_EQ(s.serialize(), QByteArray("i30\r\ni40\r\ni200\r\ni300\r\nbt\r\n"));
    // The record came from this very window, so its visibility already agrees and the setter must
    // not be called at all.
    s.setWindowState(w, false, false);
    EXPECT_EQ(w.visibilityChanges, 0);
}

TEST(MyFactory, MakesWindowStatesAndLeavesTheRestToLaterParts) {
    // Set up before the factory, whose create is all it takes here for the window tags to be known
    // to the serializer.
    SerializableStuff::ScopedRegistry serializers;
    auto factory = myFactory::create();
    Value v;
    // An object is written as "o", its tag, a dot and its text, with the line ends escaped as a
    // backslash and "n". The four integers therefore land in top, left, height and width as 1, 2,
    // 3 and 4.
    EXPECT_TRUE(SerializableStuff::typedStringToVariant("owindowState.i1\\ni2\\ni3\\ni4\\nbf\\n", v));
    auto ws = v.as<windowState>();
    ASSERT_TRUE(ws);
    EXPECT_EQ(ws->top(), 1);
    EXPECT_EQ(ws->width(), 4);
    EXPECT_TRUE(SerializableStuff::typedStringToVariant("oalertWinState.i1\\ni2\\ni3\\ni4\\nbt\\n", v));
    EXPECT_TRUE(v.as<alertWinState>());

    // The retired tag reads as no value, with the result false.
    EXPECT_FALSE(SerializableStuff::typedStringToVariant("okvWinState.i1\\n", v));
    // The value still held the alert record from before, so a failed read must clear it.
    EXPECT_TRUE(v.isNil());
    EXPECT_FALSE(factory->serializableFactoryNew("kvWinState"));
    EXPECT_FALSE(factory->serializableFactoryNew("no such tag"));
    // Registered, but made only once its part of the program gives the maker.
    EXPECT_FALSE(factory->serializableFactoryNew("TextAttributes"));
    // Once a maker is set, the same tag creates a record, and the text after the dot reaches its
    // unserialize.
    factory->setMaker("TextAttributes", [] { return std::make_shared<storetest::TagRecord>("TextAttributes"); });
    EXPECT_TRUE(SerializableStuff::typedStringToVariant("oTextAttributes.sGeneva\\n", v));
    auto rec = v.as<storetest::TagRecord>();
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->body, "Geneva");
    // A retired tag stays retired: giving it a maker changes nothing.
    factory->setMaker("kvWinState", [] { return std::make_shared<windowState>(); });
    EXPECT_FALSE(factory->serializableFactoryNew("kvWinState"));
}

/*
 * Runs pop-up menus and their entries against a recording backend, which logs each native call as
 * text such as "popUpMenuSelect 1 70 40 3". A test builds a menu on the backend, scripts the
 * user's choice through the backend's fields, calls Open or Setup, then compares the log, the
 * returned menu and its SelectedItem. The script must be in place before Open, because the choice
 * is made inside that call. Positions in the log count shown entries from 1, whereas SelectedItem
 * indexes Items from 0. The last two tests paint an entry onto an image and look at its pixels
 * instead.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "menus/hcmenu.h"

using menus::RecordingMenuBackend;

namespace {

// The sub-menu is made on the same backend as its parent, so that calls for the whole tree land in
// one log. It comes as a shared_ptr because the entry that opens it keeps a share in HierMenu,
// while the test keeps its own to compare with.
std::shared_ptr<HCMenu> subMenu(RecordingMenuBackend& b, std::initializer_list<const char*> texts) {
    auto m = std::make_shared<HCMenu>(b);
    for (const char* t : texts) m->append(QString::fromLatin1(t));
    return m;
}

// Both fields are needed: an entry with Hierarchical set but no HierMenu is set up as a plain one,
// as a case in SetupMapping shows. The reference returned is to the entry inside the parent, so a
// caller can set further flags on it.
ConItem& addSub(HCMenu& parent, const QString& text, std::shared_ptr<HCMenu> sub) {
    ConItem& item = parent.append(text);
    item.Hierarchical = true;
    item.HierMenu = std::move(sub);
    return item;
}

// The state that Open must leave behind, for the root and for its sub-menus alike. LastMenu
// returns to 1000, the id the root is created with, and HArray, which lists the tree while it is
// open, is emptied.
void expectClosed(const HCMenu& m) {
    EXPECT_EQ(m.MenuNum, 0);
    EXPECT_EQ(m.LastMenu, 1000);
    EXPECT_TRUE(m.HArray.empty());
}

}  // namespace

TEST(HCMenu, EmptyMenuOpensEmptyAndAnswersNil) {
    RecordingMenuBackend b;
    HCMenu m(b);
    // With chooseMenuId and chooseItem untouched the backend reports no choice, and Open answers
    // null. The native menu is still created under id 1000, so it must also be disposed of.
    EXPECT_EQ(m.Open(10, 20), nullptr);
    EXPECT_EQ(b.callsStartingWith("newMenu"), QStringList{"newMenu 1000 M"});
    EXPECT_TRUE(b.callsStartingWith("appendMenuItemText").isEmpty());
    EXPECT_EQ(b.liveMenus(), 0);
}

TEST(HCMenu, HiddenEntryDoesNotCountInPositions) {
    RecordingMenuBackend b;
    HCMenu m(b);
    m.append("One");
    m.append("Two").Visible = false;
    m.append("Three");
    b.chooseMenuId = 1000;
    b.chooseItem = 2;  // the second shown item is "Three"
    HCMenu* r = m.Open(0, 0);
    ASSERT_EQ(r, &m);
    // Position 2 has to be turned back into an index in Items: "Two" at index 1 is skipped, so the
    // second shown item is index 2, not 1.
    EXPECT_EQ(r->SelectedItem, 2);
    EXPECT_EQ(r->Items[2]->Text, "Three");
    EXPECT_EQ(b.callsStartingWith("appendMenuItemText"),
              (QStringList{"appendMenuItemText 1 One", "appendMenuItemText 1 Three"}));
}

TEST(HCMenu, SelectedItemIsBroughtUnderThePoint) {
    RecordingMenuBackend b;
    HCMenu m(b);
    for (auto t : {"a", "b", "c", "d"}) m.append(t);
    m.SelectedItem = 2;
    m.Open(40, 70);
    // The native call takes top before left, so Open(40, 70) logs 70 40. The final 3 is
    // SelectedItem 2 counted from 1.
    EXPECT_EQ(b.callsStartingWith("popUpMenuSelect"), QStringList{"popUpMenuSelect 1 70 40 3"});
    EXPECT_EQ(m.SelectedItem, 2);  // nothing chosen leaves it
}

TEST(HCMenu, SubMenuChoiceReturnsTheSubMenu) {
    RecordingMenuBackend b;
    HCMenu root(b);
    root.append("Top");
    auto sub = subMenu(b, {"X", "Y"});
    addSub(root, "More", sub);
    // The root takes id 1000 and its only sub-menu the next one, 1001. Item 2 there is index 1,
    // "Y".
    b.chooseMenuId = 1001;
    b.chooseItem = 2;
    HCMenu* r = root.Open(0, 0);
    ASSERT_EQ(r, sub.get());
    EXPECT_EQ(r->SelectedItem, 1);
    EXPECT_EQ(r->Items[1]->Text, "Y");
    // The pointer that Open returned is still usable here: only the native menus are gone, while
    // the HCMenu objects and their Items live on.
    expectClosed(root);
    expectClosed(*sub);
    EXPECT_EQ(b.liveMenus(), 0);
    EXPECT_EQ(b.callsStartingWith("deleteMenu"), (QStringList{"deleteMenu 1000", "deleteMenu 1001"}));
}

TEST(HCMenu, DisabledChoiceAnswersNil) {
    RecordingMenuBackend b;
    HCMenu m(b);
    m.append("On");
    m.append("Off").Enabled = false;
    b.chooseMenuId = 1000;
    // The backend reports the disabled item as chosen all the same, so Open itself has to look at
    // Enabled and turn the choice down.
    b.chooseItem = 2;
    EXPECT_EQ(m.Open(0, 0), nullptr);
    // The space at the end of the prefix keeps disableMenuItemIcon calls out of the match.
    EXPECT_EQ(b.callsStartingWith("disableMenuItem "), QStringList{"disableMenuItem 1 2"});
    expectClosed(m);
}

TEST(HCMenu, TwoSubMenusGetDistinctIdsAboveTheRoot) {
    RecordingMenuBackend b;
    HCMenu root(b);
    auto s1 = subMenu(b, {"a"});
    auto s2 = subMenu(b, {"b"});
    auto inner = subMenu(b, {"deep"});
    addSub(*s1, "Inner", inner);
    addSub(root, "S1", s1);
    addSub(root, "S2", s2);
    std::vector<int> seen;
    // The ids have to be read while the menu is up, since Open puts LastMenu back to 1000 and
    // empties HArray before it returns. The root comes first in HArray; the order of the other
    // three is left open.
    b.whileOpen = [&] {
        for (HCMenu* m : root.HArray) seen.push_back(m->LastMenu);
    };
    root.Open(0, 0);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], 1000);
    // Four values that still make a set of four mean that no two menus share an id, whether they
    // hang from the root or from another sub-menu.
    std::set<int> ids(seen.begin(), seen.end());
    EXPECT_EQ(ids.size(), 4u);
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i], 1000);
    for (auto* m : {&root, s1.get(), s2.get(), inner.get()}) expectClosed(*m);
}

// Placement 0 puts the menu's top left corner at the point, 1 moves it left by its width (500 -
// 120 = 380), 2 moves it up by its height (300 - 200 = 100), and 3 does both. Placement 3 then
// comes down by the selected entry's offset: 200 / 4 entries * 1 = 50, hence 150. With no entries
// there is nothing to divide the height by, and the top stays at 100. A value such as 7 acts like
// 0.
TEST(HCMenu, Placement) {
    struct Case {
        int placement, x, y, width, height, entries, selected;
        QString expected;  // "top left"
    } cases[] = {
        {0, 500, 300, 120, 200, 4, 0, "300 500"}, {1, 500, 300, 120, 200, 4, 0, "300 380"},
        {2, 500, 300, 120, 200, 4, 0, "100 500"}, {3, 500, 300, 120, 200, 4, 1, "150 380"},
        {3, 500, 300, 120, 200, 0, 1, "100 380"},  // no entries: no offset
        {7, 500, 300, 120, 200, 4, 0, "300 500"},
    };
    for (const Case& c : cases) {
        // A backend for each case keeps exactly one popUpMenuSelect in the log. Its width and
        // height must be set before Open, which works out the corner from them.
        RecordingMenuBackend b;
        b.width = c.width;
        b.height = c.height;
        HCMenu m(b);
        for (int i = 0; i < c.entries; ++i) m.append(QString::number(i));
        m.MousePlacement = c.placement;
        m.SelectedItem = c.selected;
        m.Open(c.x, c.y);
        const QStringList sel = b.callsStartingWith("popUpMenuSelect");
        ASSERT_EQ(sel.size(), 1);
        // The line splits at spaces into name, menu ref, top, left and item, so fields 2 to 3 are
        // "top left".
        EXPECT_EQ(sel[0].section(' ', 2, 3), c.expected) << "placement " << c.placement << " entries " << c.entries;
    }
}

TEST(HCMenu, HelpItemAnswersTheRootWithMinusOne) {
    RecordingMenuBackend b;
    HCMenu m(b);
    m.UseHelp = true;
    m.HelpString = "About this";
    m.append("Cut");
    // With UseHelp set, Open goes through contextualMenuSelect, whose answer has a type beside the
    // menu and item. Type 3 is taken as the help item and reported as the root with SelectedItem
    // -1.
    b.contextualType = 3;
    HCMenu* r = m.Open(5, 6);
    ASSERT_EQ(r, &m);
    EXPECT_EQ(r->SelectedItem, -1);
    EXPECT_EQ(b.callsStartingWith("contextualMenuSelect"), QStringList{"contextualMenuSelect 1 6 5 About this"});
    // The second Open starts with SelectedItem at -1 and must replace it. Type 1 is an ordinary
    // choice, and item 1 is index 0.
    b.contextualType = 1;
    b.chooseMenuId = 1000;
    b.chooseItem = 1;
    r = m.Open(5, 6);
    ASSERT_EQ(r, &m);
    EXPECT_EQ(r->SelectedItem, 0);
}

TEST(HCMenu, CursorIsTheArrowOnlyWhileOpen) {
    RecordingMenuBackend b;
    HCMenu m(b);
    m.append("x");
    m.Open(0, 0);
    // An index in calls serves as the time of that call. The cursor has to be set before the menu
    // comes up and cleared after the choice, but before the native menu is deleted.
    const int arrow = int(b.calls.indexOf("setArrowCursor"));
    const int clear = int(b.calls.indexOf("clearCursor"));
    const int select = int(b.calls.indexOf(b.callsStartingWith("popUpMenuSelect").value(0)));
    EXPECT_LT(arrow, select);
    EXPECT_GT(clear, select);
    EXPECT_LT(clear, int(b.calls.indexOf("deleteMenu 1000")));
}

TEST(HCMenu, ListOperationsOnEmptyAndFilledMenus) {
    RecordingMenuBackend b;
    HCMenu m(b);
    // The three list operations must accept a menu with no entries and leave it that way.
    m.RemoveAll();
    m.UncheckAll();
    m.SetAllEnabled(false);
    EXPECT_TRUE(m.Items.empty());

    m.append("a").Checked = true;
    auto sub = subMenu(b, {"s"});
    // Checked beforehand, so that an UncheckAll that went down into sub-menus would show up.
    sub->Items[0]->Checked = true;
    addSub(m, "b", sub).Checked = true;
    m.UncheckAll();
    EXPECT_FALSE(m.Items[0]->Checked);
    EXPECT_FALSE(m.Items[1]->Checked);
    EXPECT_TRUE(sub->Items[0]->Checked);  // sub-menus are left alone
    m.SetAllEnabled(false);
    EXPECT_FALSE(m.Items[0]->Enabled);
    m.RemoveAll();
    EXPECT_TRUE(m.Items.empty());
}

TEST(HCMenu, StyleAndFontMenus) {
    RecordingMenuBackend b;
    HCMenu m(b);
    // The argument decides whether an entry carries the style it names. "Plain" has an empty Style
    // even when it is true.
    m.MakeStyleMenu(true);
    ASSERT_EQ(m.Items.size(), 6u);
    EXPECT_EQ(m.Items[0]->Text, "Plain");
    EXPECT_EQ(m.Items[0]->Style, "");
    EXPECT_EQ(m.Items[5]->Style, "Shadow");
    m.MakeStyleMenu(false);
    EXPECT_EQ(m.Items[1]->Style, "");

    b.fonts = {"Alpha", "Beta"};
    // The style entries are still in the menu at this point, so a size of 2 shows that the list is
    // replaced, not added to.
    m.MakeFontMenu(true);
    ASSERT_EQ(m.Items.size(), 2u);
    EXPECT_EQ(m.Items[1]->Text, "Beta");
    EXPECT_EQ(m.Items[1]->Font, "Beta");
    m.MakeFontMenu(false);
    EXPECT_EQ(m.Items[0]->Font, "");
}

TEST(HCMenu, AssertMenuItemPropertiesSetsTextsInPlace) {
    RecordingMenuBackend b;
    HCMenu m(b);
    m.append("a");
    m.append("hidden").Visible = false;
    m.append("c");
    // The menu is not open, so MenuNum is 0 and that is the ref in the logged calls. Items get
    // their text in place, without any being appended. "hidden" takes up no position, which makes
    // "c" item 2 rather than 3.
    m.AssertMenuItemProperties(&m);
    EXPECT_TRUE(b.callsStartingWith("appendMenuItemText").isEmpty());
    EXPECT_EQ(b.callsStartingWith("setMenuItemText"), (QStringList{"setMenuItemText 0 1 a", "setMenuItemText 0 2 c"}));
    EXPECT_FALSE(m.Items[0]->InhibitNewItem);
    EXPECT_TRUE(b.callsStartingWith("newMenu").isEmpty());
}

TEST(HCMenu, MarkColumnAndFontSize) {
    RecordingMenuBackend b;
    // Set before the menu is made, because the constructor takes its FontSize from the backend.
    b.fontSize = 13;
    HCMenu m(b);
    EXPECT_EQ(m.FontSize, 13);
    // The native flag is the inverse of this one: false here is logged as an exclude value of 1.
    m.SpaceForMark = false;
    m.FontSize = 10;
    m.Open(0, 0);
    EXPECT_EQ(b.callsStartingWith("setMenuExcludesMarkColumn"), QStringList{"setMenuExcludesMarkColumn 1 1"});
    EXPECT_EQ(b.callsStartingWith("setMenuFont"), QStringList{"setMenuFont 1 0 10"});
}

// The native calls one entry's set-up makes, at position 1 of menu 1.
struct SetupCase {
    const char* name;
    std::function<void(ConItem&)> configure;
    QStringList expected;   // calls that must be among them
    QStringList forbidden;  // call prefixes that must not be
    // The id given to both newMenu and Setup. Colour calls name the menu by this id, whereas the
    // other calls in the table use its ref, 1.
    int menuId = 1000;
    bool useHelp = false;
};

TEST(ConItem, SetupMapping) {
    // Each 8-bit colour channel is multiplied by 257, so 255 becomes 65535 and 128 becomes 32896.
    // With help in use a colour in the root moves from item 1 to 3, but in sub-menu 1001 it stays
    // at 1. An icon resource is passed less 256, so 300 becomes 44. Styles are found as substrings
    // regardless of case and added up: bold 1 + italic 2 = 3, underline 4 + shadow 16 = 20. Black
    // counts as the system colour and makes no call.
    const SetupCase cases[] = {
        {"empty text is one space", [](ConItem& i) { i.Text = ""; }, {"appendMenuItemText 1  "}, {}},
        {"icon resource", [](ConItem& i) { i.IconID = 300; }, {"setItemIcon 1 1 44", "enableMenuItemIcon 1 1"}, {}},
        {"icon reference",
         [](ConItem& i) {
             // Type 1 hands the id over unchanged, with no 256 taken off, so 77 stays 77.
             i.IconID = 77;
             i.IconType = 1;
         },
         {"setMenuItemIconHandle 1 1 6 77"},
         {"setItemIcon"}},
        {"other icon type",
         [](ConItem& i) {
             // With type 2 neither icon call is made, yet the enabling call still is.
             i.IconID = 300;
             i.IconType = 2;
         },
         {"enableMenuItemIcon 1 1"},
         {"setItemIcon", "setMenuItemIconHandle"}},
        {"dimmed icon",
         [](ConItem& i) {
             // Dimming counts only together with an icon: the next case has no IconID, and there
             // the enabling call is made instead.
             i.IconID = 300;
             i.IconEnabled = false;
         },
         {"disableMenuItemIcon 1 1"},
         {"enableMenuItemIcon"}},
        {"dimmed without icon",
         [](ConItem& i) { i.IconEnabled = false; },
         {"enableMenuItemIcon 1 1"},
         {"disableMenuItemIcon"}},
        {"colour", [](ConItem& i) { i.FontColor = QColor(255, 0, 128); }, {"setMCEntries 1000 1 65535 0 32896"}, {}},
        {"colour in root with help",
         [](ConItem& i) { i.FontColor = QColor(255, 0, 128); },
         {"setMCEntries 1000 3 65535 0 32896"},
         {},
         1000,
         true},
        {"colour in sub-menu with help",
         [](ConItem& i) { i.FontColor = QColor(1, 2, 3); },
         {"setMCEntries 1001 1 257 514 771"},
         {},
         1001,
         true},
        {"system colour", [](ConItem& i) { i.FontColor = QColor(0, 0, 0); }, {}, {"setMCEntries"}},
        {"bold italic", [](ConItem& i) { i.Style = "Bold ITALIC"; }, {"setItemStyle 1 1 3"}, {}},
        {"shadow inside a word", [](ConItem& i) { i.Style = "shadowy underlined"; }, {"setItemStyle 1 1 20"}, {}},
        {"no style", [](ConItem& i) { i.Style = "plain"; }, {}, {"setItemStyle"}},
        {"checked, empty mark",
         [](ConItem& i) {
             // An empty Mark is sent as 0, while the default mark in the next case is sent as 18.
             i.Checked = true;
             i.Mark = "";
         },
         {"checkMenuItem 1 1 1", "setItemMark 1 1 0"},
         {}},
        {"checked, default mark", [](ConItem& i) { i.Checked = true; }, {"setItemMark 1 1 18"}, {}},
        {"system font", [](ConItem& i) { i.Font = "SYSTEM"; }, {}, {"setMenuItemFontID"}},
        {"named font", [](ConItem& i) { i.Font = "Serif"; }, {"setMenuItemFontID 1 1 2"}, {}},
        {"two-letter key", [](ConItem& i) { i.commandKey = "XY"; }, {"setItemCmd 1 1 88"}, {"setMenuItemModifiers"}},
        {"modifiers",
         [](ConItem& i) {
             // Modifiers are sent only when set. The two-letter case above leaves them alone and
             // must not log the call; it also shows that just the first letter counts, X being 88.
             i.commandKey = "Z";
             i.commandKeyModifiers = 1;
         },
         {"setMenuItemModifiers 1 1 1"},
         {}},
        {"indent", [](ConItem& i) { i.IndentLevel = 2; }, {"setMenuItemIndent 1 1 2"}, {}},
        {"disabled", [](ConItem& i) { i.Enabled = false; }, {"disableMenuItem 1 1"}, {}},
        {"hierarchical without a sub-menu",
         [](ConItem& i) { i.Hierarchical = true; },
         {"appendMenuItemText 1 x"},
         {"setMenuItemHierarchicalID"}},
        {"hidden", [](ConItem& i) { i.Visible = false; }, {}, {"appendMenuItemText", "setMenuItemIndent"}},
    };
    for (const SetupCase& c : cases) {
        // A fresh backend makes the menu's ref 1 in each case, as the expected lines assume, and
        // keeps one case's calls out of the next.
        RecordingMenuBackend b;
        const int menu = b.newMenu(c.menuId, "M");
        ConItem item("x");
        c.configure(item);
        int counter = 1000;
        std::vector<HCMenu*> tree;
        item.Setup(b, menu, 1, counter, tree, c.useHelp, c.menuId);
        for (const QString& e : c.expected)
            EXPECT_TRUE(b.calls.contains(e))
                << c.name << ": " << e.toStdString() << " in " << b.calls.join(" | ").toStdString();
        for (const QString& f : c.forbidden)
            EXPECT_TRUE(b.callsStartingWith(f).isEmpty()) << c.name << ": " << f.toStdString();
        // The counter moves on when a sub-menu is given an id. No case supplies a sub-menu, not
        // even the hierarchical one, so it must stay at 1000.
        EXPECT_EQ(counter, 1000) << c.name;
    }
}

TEST(ConItem, SelectableParentAndSubMenuLink) {
    RecordingMenuBackend b;
    HCMenu root(b);
    auto sub = subMenu(b, {"a"});
    addSub(root, "Parent", sub).HierSelectable = true;
    root.Open(0, 0);
    // The link names the sub-menu by its id, 1001, and not by a ref, which is why ids must differ
    // within a tree.
    EXPECT_EQ(b.callsStartingWith("setMenuItemHierarchicalID"), QStringList{"setMenuItemHierarchicalID 1 1 1001"});
    EXPECT_EQ(b.callsStartingWith("changeMenuItemAttributes"), QStringList{"changeMenuItemAttributes 1 1 4 0"});
}

TEST(ConItem, InhibitNewItemActsOnce) {
    RecordingMenuBackend b;
    const int menu = b.newMenu(1000, "M");
    ConItem item("New");
    item.InhibitNewItem = true;
    int counter = 1000;
    std::vector<HCMenu*> tree;
    // The flag makes Setup write the text into the existing item at position 4, after which Setup
    // clears it. The second call, with the same arguments, therefore appends.
    item.Setup(b, menu, 4, counter, tree, false, 1000);
    EXPECT_FALSE(item.InhibitNewItem);
    EXPECT_EQ(b.callsStartingWith("setMenuItemText"), QStringList{"setMenuItemText 1 4 New"});
    EXPECT_TRUE(b.callsStartingWith("appendMenuItemText").isEmpty());
    item.Setup(b, menu, 4, counter, tree, false, 1000);
    EXPECT_EQ(b.callsStartingWith("appendMenuItemText"), QStringList{"appendMenuItemText 1 New"});
}

TEST(ConItem, DrawIntoDrawsIconsOnlyAboveResourceRange) {
    // An opaque 8 by 8 icon leaves 64 pure red pixels when it is drawn unscaled and in full.
    QImage red(8, 8, QImage::Format_ARGB32);
    red.fill(Qt::red);
    int asked = 0;
    // Counts the requests over both rounds. A final count of 1 means that id 200 was not even
    // looked up.
    auto icons = [&](int) {
        ++asked;
        return red;
    };
    auto redPixels = [](const QImage& img) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) n += img.pixel(x, y) == qRgb(255, 0, 0);
        return n;
    };
    for (auto [id, type, expectIcon] : {std::tuple{200, 1, false}, std::tuple{300, 0, true}}) {
        QImage canvas(120, 20, QImage::Format_ARGB32);
        canvas.fill(Qt::white);
        ConItem item("Entry");
        item.IconID = id;
        item.IconType = type;
        QPainter p(&canvas);
        item.DrawInto(p, 2, 0, 12, false, true, icons);
        // Painting has to be finished before the image is read.
        p.end();
        EXPECT_EQ(redPixels(canvas) == 64, expectIcon) << id;
    }
    EXPECT_EQ(asked, 1);
}

TEST(ConItem, DrawIntoLightensDisabledText) {
    QImage canvas(120, 20, QImage::Format_ARGB32);
    canvas.fill(Qt::white);
    ConItem item("WWWW");
    item.FontColor = QColor(200, 0, 0);
    QPainter p(&canvas);
    item.DrawInto(p, 0, 0, 16, false, false);
    p.end();
    bool sawLight = false;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x) {
            const QColor c = canvas.pixelColor(x, y);
            // Full strength is (200, 0, 0), with green under 100 and red over 150. Mixed half and
            // half with white it is about (227, 127, 127) and passes, as does the white
            // background.
            EXPECT_FALSE(c.green() < 100 && c.red() > 150) << "full-strength text at " << x << "," << y;
            if (c != Qt::white) sawLight = true;
        }
    // Without this check a DrawInto that painted nothing would pass.
    EXPECT_TRUE(sawLight);
}

/*
 * Builds in-memory menus into native ones, lets the user choose and maps the answer back to an
 * entry. Open runs the cycle: MakeMe creates this menu and has its visible entries set themselves
 * up, an entry with a sub-menu builds that through BuildHierOrder, ShowMenu waits for the choice,
 * and Cleanup disposes of the native side. HArray ties the steps together: filled while building,
 * searched by id after the choice, emptied at the end. Native positions count visible entries from
 * 1, while SelectedItem indexes Items from 0.
 */
#include "menus/hcmenu.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPaintDevice>
#include <cmath>

#include "foundation/errors.h"

using namespace menus;

ConItem::ConItem() = default;

ConItem::ConItem(const QString& text) : Text(text) {}

// Looks for the words anywhere in Style, in either case, so "Bold Italic" sets two bits; an
// unknown word such as "Plain" adds none.
int ConItem::styleBits() const {
    int bits = 0;
    if (Style.contains(QLatin1String("bold"), Qt::CaseInsensitive)) bits += styleBold;
    if (Style.contains(QLatin1String("italic"), Qt::CaseInsensitive)) bits += styleItalic;
    if (Style.contains(QLatin1String("underline"), Qt::CaseInsensitive)) bits += styleUnderline;
    if (Style.contains(QLatin1String("outline"), Qt::CaseInsensitive)) bits += styleOutline;
    if (Style.contains(QLatin1String("shadow"), Qt::CaseInsensitive)) bits += styleShadow;
    return bits;
}

void ConItem::Setup(MenuBackend& b, MenuRef menu, int position, int& counter, std::vector<HCMenu*>& treeMenus,
                    bool useHelp, int menuId) {
    if (!Visible) return;
    const QString text = Text.isEmpty() ? QStringLiteral(" ") : Text;
    // A one-time order to overwrite the row already at this position; it is cleared here so that
    // the next build appends again.
    if (InhibitNewItem) {
        InhibitNewItem = false;
        b.setMenuItemText(menu, position, text);
    } else {
        b.appendMenuItemText(menu, text);
    }
    b.setMenuItemIndent(menu, position, IndentLevel);
    if (Checked) {
        b.checkMenuItem(menu, position, true);
        b.setItemMark(menu, position, Mark.isEmpty() ? 0 : Mark.at(0).unicode());
    }
    if (IconID != 0) {
        if (IconType == 0) b.setItemIcon(menu, position, IconID - 256);
        else if (IconType == 1) b.setMenuItemIconHandle(menu, position, iconTypeReference, IconID);
    }
    const int style = styleBits();
    if (style > 0) b.setItemStyle(menu, position, style);
    const QColor sys = b.systemTextColour();
    if (FontColor.red() != sys.red() || FontColor.green() != sys.green() || FontColor.blue() != sys.blue()) {
        MenuColourEntry e;
        e.menuId = menuId;
        e.item = (menuId == HCMenu::rootId && useHelp) ? position + 2 : position;
        // Spreads 8 bits over 16: 255 * 257 = 65535 and 128 * 257 = 32896.
        e.red = FontColor.red() * 257;
        e.green = FontColor.green() * 257;
        e.blue = FontColor.blue() * 257;
        b.setMCEntries({e});
    }
    if (!Enabled) b.disableMenuItem(menu, position);
    if (!IconEnabled && IconID != 0) b.disableMenuItemIcon(menu, position);
    else b.enableMenuItemIcon(menu, position);
    if (!Font.isEmpty() && Font.compare(QLatin1String("system"), Qt::CaseInsensitive) != 0)
        b.setMenuItemFontID(menu, position, b.getFNum(Font));
    if (!commandKey.isEmpty()) b.setItemCmd(menu, position, commandKey.at(0).unicode());
    if (commandKeyModifiers != 0) b.setMenuItemModifiers(menu, position, commandKeyModifiers);
    if (Hierarchical && HierMenu) {
        // BuildHierOrder gives the sub-menu its LastMenu, so it has to come before the id is
        // linked below. The sub-menu's list moves into its parent's, which leaves the root with
        // the whole tree for the search in ShowMenu and for Cleanup.
        HierMenu->BuildHierOrder(counter);
        for (HCMenu* m : HierMenu->HArray) treeMenus.push_back(m);
        HierMenu->HArray.clear();
        b.setMenuItemHierarchicalID(menu, position, HierMenu->LastMenu);
        if (HierSelectable) b.changeMenuItemAttributes(menu, position, attrSubmenuParentChoosable, 0);
    }
}

void ConItem::DrawInto(QPainter& g, int x, int y, int size, bool markColumn, bool enabled, const IconLookup& icons) {
    QFont system = g.font();
    system.setFamily(QString());
    system.setPixelSize(std::max(1, size));
    g.setFont(system);
    g.setPen(systemTextColour());
    const int markWidth = int(QFontMetricsF(system).horizontalAdvance(Mark) + 5);
    QColor textColour = FontColor;
    if (!enabled)
        textColour = QColor(std::min(255, FontColor.red() + 120), std::min(255, FontColor.green() + 120),
                            std::min(255, FontColor.blue() + 120));
    // This is the height of the whole paint device, not of a row, so the vertical placing suits a
    // device one entry high: 20 pixels put the baseline at y + 14.
    const int height = g.device() ? g.device()->height() : 0;
    const int baseline = int(y + height / 1.4);

    auto drawText = [&](int tx) {
        QFont f = system;
        if (!Font.isEmpty() && Font.compare(QLatin1String("system"), Qt::CaseInsensitive) != 0) f.setFamily(Font);
        const int bits = styleBits();
        f.setBold(bits & styleBold);
        f.setItalic(bits & styleItalic);
        f.setUnderline(bits & styleUnderline);
        g.setFont(f);
        g.setPen(textColour);
        g.drawText(tx, baseline, Text);
    };

    QImage icon;
    if (IconID > 256 && icons) icon = icons(IconID);
    if (!icon.isNull()) {
        const int iconTop = int(y + height / 2.0 - icon.height() / 2.0);
        if (markColumn) {
            // The mark is drawn before the text because drawText leaves the painter with the
            // entry's own font and colour.
            if (Checked) g.drawText(x, baseline, Mark);
            g.drawImage(x + markWidth, iconTop, icon);
            drawText(x + markWidth + icon.width() + 5);
        } else {
            g.drawImage(x, iconTop, icon);
            drawText(x + icon.width() + 5);
        }
    } else {
        if (markColumn) {
            if (Checked) g.drawText(x, baseline, Mark);
            drawText(x + markWidth);
        } else {
            drawText(x);
        }
    }
}

HCMenu::HCMenu(MenuBackend& backend, const QString& title) : Title(title), backend_(&backend) {
    FontSize = backend.systemFontSize();
}

ConItem& HCMenu::append(const QString& text) {
    Items.push_back(std::make_shared<ConItem>(text));
    return *Items.back();
}

HCMenu* HCMenu::Open(int x, int y, QWidget* window) {
    MakeMe();
    backend_->setArrowCursor();
    HCMenu* result = ShowMenu(x, y, window);
    backend_->clearCursor();
    // Cleaning up before the answer is examined leaves no native menu behind on the returns and
    // the exception below. result stays usable, as it points to an HCMenu and not to a native
    // menu.
    Cleanup(int(HArray.size()) - 1);
    if (!result) return nullptr;
    if (result->SelectedItem == -1) return result;
    if (result->SelectedItem < 0 || size_t(result->SelectedItem) >= result->Items.size())
        throw OutOfBoundsException("chosen menu entry out of range");
    // A disabled entry counts as no choice, though SelectedItem has already moved to it.
    return result->Items[size_t(result->SelectedItem)]->Enabled ? result : nullptr;
}

void HCMenu::MakeMe() {
    HArray.clear();
    HArray.push_back(this);
    MenuNum = backend_->newMenu(LastMenu, QStringLiteral("M"));
    backend_->insertMenu(MenuNum, -1);
    if (!SpaceForMark) backend_->setMenuExcludesMarkColumn(MenuNum, true);
    backend_->setMenuFont(MenuNum, 0, FontSize);
    int counter = LastMenu;
    int hidden = 0;
    for (size_t i = 0; i < Items.size(); ++i) {
        ConItem& item = *Items[i];
        // With the second of three entries hidden, the third has i = 2 and hidden = 1 and gets
        // native position 2.
        if (item.Visible) item.Setup(*backend_, MenuNum, int(i) + 1 - hidden, counter, HArray, UseHelp, LastMenu);
        else ++hidden;
    }
}

// Ids grow depth first: under root 1000 the first sub-menu gets 1001, one nested in it 1002, and
// the root's next sub-menu 1004. The last menu in HArray has the branch's highest id, so counting
// on from it leaves gaps but no duplicates.
void HCMenu::BuildHierOrder(int& counter) {
    counter += 1;
    LastMenu = counter;
    MakeMe();
    if (!HArray.empty()) counter = HArray.back()->LastMenu + 1;
}

HCMenu* HCMenu::ShowMenu(int x, int y, QWidget*) {
    backend_->calcMenuSize(MenuNum);
    const int w = backend_->menuWidth(MenuNum);
    const int h = backend_->menuHeight(MenuNum);
    int16_t left = int16_t(x);
    int16_t top = int16_t(y);
    switch (MousePlacement) {
        case 1: left = int16_t(left - w); break;
        case 2: top = int16_t(top - h); break;
        // Shifts both ways, then down to the current entry's row: y = 300, height 100, five
        // entries and SelectedItem 2 give 200 + 2 * 20 = 240.
        case 3: {
            left = int16_t(left - w);
            top = int16_t(top - h);
            // A menu without entries has no row to bring under the point.
            if (!Items.empty()) top = int16_t(std::trunc(top + SelectedItem * (double(h) / double(Items.size()))));
            break;
        }
        default: break;
    }
    int type = 0, menuId = 0, item = 0;
    if (UseHelp) {
        const ContextualSelection s = backend_->contextualMenuSelect(MenuNum, QPoint(left, top), HelpString);
        type = s.type;
        menuId = s.menuId;
        item = s.item;
    } else {
        const uint32_t r = backend_->popUpMenuSelect(MenuNum, top, left, SelectedItem + 1);
        // The upper 16 bits hold the menu id and the lower ones the 1-based item: 0x03E90003 is
        // item 3 of menu 1001. Id 0 means nothing was chosen.
        menuId = int(r >> 16);
        item = int(r & 0xFFFF);
        type = menuId != 0 ? 1 : 0;
    }
    if (type == 1) {
        for (HCMenu* m : HArray) {
            if (m->LastMenu == menuId) {
                m->SelectedItem = item - 1;
                OffsetToVisible(m);
                return m;
            }
        }
        return nullptr;
    }
    if (type == 3) {
        SelectedItem = -1;
        return this;
    }
    return nullptr;
}

// Turns an index among the visible entries into one in Items. With A, a hidden B and C, choosing C
// arrives as 1; passing B makes it 2, and the walk stops at C so that hidden entries further down
// do not count.
void HCMenu::OffsetToVisible(HCMenu* menu) {
    for (size_t i = 0; i < menu->Items.size(); ++i) {
        if (!menu->Items[i]->Visible) menu->SelectedItem += 1;
        if (menu->SelectedItem == int(i)) break;
    }
}

void HCMenu::Cleanup(int last) {
    for (int i = 0; i <= last && size_t(i) < HArray.size(); ++i) {
        HCMenu* m = HArray[size_t(i)];
        backend_->deleteMenu(m->LastMenu);
        backend_->disposeMenu(m->MenuNum);
        // Back to the root id, so that the next Open numbers the tree from 1000 again.
        m->LastMenu = rootId;
        m->MenuNum = 0;
    }
    HArray.clear();
}

void HCMenu::MakeFontMenu(bool inFont) {
    Items.clear();
    for (const QString& name : backend_->fontNames()) {
        auto item = std::make_shared<ConItem>(name);
        if (inFont) item->Font = name;
        Items.push_back(std::move(item));
    }
}

void HCMenu::MakeStyleMenu(bool inStyle) {
    Items.clear();
    for (const char* name : {"Plain", "Bold", "Italic", "Underline", "Outline", "Shadow"}) {
        auto item = std::make_shared<ConItem>(QString::fromLatin1(name));
        if (inStyle && item->Text != QLatin1String("Plain")) item->Style = item->Text;
        Items.push_back(std::move(item));
    }
}

// Reaches this menu's own entries; those of sub-menus keep their marks.
void HCMenu::UncheckAll() {
    for (auto& item : Items) item->Checked = false;
}

void HCMenu::SetAllEnabled(bool enabled) {
    for (auto& item : Items) item->Enabled = enabled;
}

void HCMenu::RemoveAll() {
    while (!Items.empty()) Items.erase(Items.begin());
}

// Works on the native menu that MenuNum already names, so that menu has to exist. When menu is
// this same object, the flag makes Setup replace the text of a visible row instead of appending
// another.
void HCMenu::AssertMenuItemProperties(HCMenu* menu) {
    HArray.clear();
    HArray.push_back(this);
    int counter = LastMenu;
    int hidden = 0;
    for (size_t i = 0; i < Items.size(); ++i) {
        if (Items[i]->Visible) {
            if (i < menu->Items.size()) menu->Items[i]->InhibitNewItem = true;
            Items[i]->Setup(*backend_, MenuNum, int(i) + 1 - hidden, counter, HArray, UseHelp, LastMenu);
        } else {
            ++hidden;
        }
    }
}

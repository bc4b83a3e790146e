// The pop-up and contextual menu: an in-memory tree of entries that a caller
// fills, opens at a screen point and reads back. Native menus exist only
// while the tree is open: Open builds one per menu of the tree through the
// menu back end, lets the user choose, and disposes of them all again.
// Only one tree can be open at a time (every tree starts at id 1000).
#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "menus/menubackend.h"

class QPainter;
class QWidget;
class HCMenu;

// One entry of an HCMenu.
class ConItem {
public:
    ConItem();
    explicit ConItem(const QString& text);
    virtual ~ConItem() = default;

    // The desktop's text colour, the default colour of an entry.
    static QColor systemTextColour() { return QColor(0, 0, 0); }
    // The desktop's check mark character.
    static QString defaultMark() { return QString(QChar(18)); }

    QString Text;
    bool Checked = false;
    QString Mark = defaultMark();
    bool Enabled = true;
    bool Hierarchical = false;
    std::shared_ptr<HCMenu> HierMenu;
    int32_t IconID = 0;
    QString Font;
    bool Visible = true;
    QString Style;
    QColor FontColor = systemTextColour();
    QVariant UserData;
    bool IconEnabled = true;
    int32_t IndentLevel = 0;
    int32_t IconType = 0;
    bool HierSelectable = false;
    bool InhibitNewItem = false;
    QString commandKey;
    int32_t commandKeyModifiers = 0;

    // Adds this entry to the native menu at its 1-based position among the
    // visible entries; a sub-menu is built here and its tree appended to
    // treeMenus. counter is the highest menu id given so far in the tree.
    virtual void Setup(menus::MenuBackend& backend, menus::MenuRef menu, int position, int& counter,
                       std::vector<HCMenu*>& treeMenus, bool useHelp, int menuId);

    // The application's colour icons by resource id (a null image: none).
    using IconLookup = std::function<QImage(int)>;
    // Draws the entry, owner-drawn, on g at (x, y) in text size `size`.
    virtual void DrawInto(QPainter& g, int x, int y, int size, bool markColumn, bool enabled,
                          const IconLookup& icons = {});

    // The style bits that Style names.
    int styleBits() const;
};

class HCMenu {
public:
    explicit HCMenu(menus::MenuBackend& backend, const QString& title = QStringLiteral("M"));
    virtual ~HCMenu() = default;
    HCMenu(const HCMenu&) = delete;
    HCMenu& operator=(const HCMenu&) = delete;

    static constexpr int rootId = 1000;

    std::vector<std::shared_ptr<ConItem>> Items;
    int32_t LastMenu = rootId;
    menus::MenuRef MenuNum = 0;
    int32_t SelectedItem = 0;
    std::vector<HCMenu*> HArray;
    bool UseHelp = false;
    QString HelpString = QStringLiteral("Help");
    int32_t FontSize = 12;
    QVariant UserData;
    bool SpaceForMark = true;
    int32_t DefaultItem = -1;
    QString Title;
    int32_t MousePlacement = 0;

    // Shows the menu at the global point (x, y) and waits for the user. The
    // menu of the tree in which an enabled entry was chosen, its SelectedItem
    // the entry's index in its Items; the root with SelectedItem -1 for the
    // help item; nullptr when nothing or a disabled entry was chosen. The
    // window is accepted and not consulted.
    virtual HCMenu* Open(int x, int y, QWidget* window = nullptr);

    // Appends a new entry and answers it.
    ConItem& append(const QString& text);

    virtual void BuildHierOrder(int& counter);
    virtual void MakeMe();
    virtual void Cleanup(int last);
    virtual void OffsetToVisible(HCMenu* menu);
    virtual HCMenu* ShowMenu(int x, int y, QWidget* window);
    virtual void MakeFontMenu(bool inFont);
    virtual void MakeStyleMenu(bool inStyle);
    virtual void UncheckAll();
    virtual void AssertMenuItemProperties(HCMenu* menu);
    virtual void RemoveAll();
    virtual void SetAllEnabled(bool enabled);

    menus::MenuBackend& backend() const { return *backend_; }

private:
    menus::MenuBackend* backend_;
};

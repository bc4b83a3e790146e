// The attachments button's pop-up menu: the attacher's items appended to a
// menu the compose area has just built.
#pragma once

class QMenu;
class RLattacher;

namespace attachmentsMenu {
// Appends a separator, then one item per directly attached item (its path
// when showPaths, else its name), disabled when the item is gone. Nothing
// for an empty attacher or without a menu; existing items stay.
void buildMenu(const RLattacher& attacher, QMenu* menu, bool showPaths);
}  // namespace attachmentsMenu

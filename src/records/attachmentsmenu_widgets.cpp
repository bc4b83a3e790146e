/*
 * Appends the attacher's menu items to the caller's menu in the order given; a text of "-" becomes
 * a separator, any other text an action enabled by its flag.
 */
#include "records/attachmentsmenu_widgets.h"

#include <QAction>
#include <QMenu>

#include "foundation/betastuff.h"
#include "records/rlattacher.h"

namespace attachmentsMenu {

void buildMenu(const RLattacher& attacher, QMenu* menu, bool showPaths) {
    if (!menu) return;
    for (const auto& [text, enabled] : attacher.menuItems(showPaths)) {
        if (text == QLatin1String("-")) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(text);
        action->setEnabled(enabled);
    }
}

}  // namespace attachmentsMenu

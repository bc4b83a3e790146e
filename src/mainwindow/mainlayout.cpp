/*
 * Supplies the names of the main window's form controls as one fixed list, built on the first call
 * and shared by the later ones.
 */
#include "mainwindow/mainlayout.h"

namespace mainwindow::mainLayout {

const QStringList& controlNames() {
    // Static storage keeps the returned reference valid after the call, and const means a caller
    // that needs a different list must copy it. The names "outBox", "inBox", "dests_lb",
    // "h_div_bottom", "h_div_top" and "v_div" are also the ones kavimoWinStateNew passes to
    // controlRect and forceMoveDivider, so a new spelling here has to be matched there. Case
    // counts in a plain QStringList search: "inbox" would not find "inBox".
    static const QStringList names{"message_lb",
                                   "inBox",
                                   "icons",
                                   "outBox",
                                   "dests_lb",
                                   "send_but",
                                   "alert_but",
                                   "to_bvb",
                                   "clear_but",
                                   "groups_bvb",
                                   "folders_bvb",
                                   "transfer_bvb",
                                   "status_bvb",
                                   "reply_but",
                                   "forward_but",
                                   "print_but",
                                   "delete_but",
                                   "find_but",
                                   "arrows",
                                   "attach_well_mac",
                                   "attach_well_pic",
                                   "scanning",
                                   "transferProgressBar",
                                   "flasherPic",
                                   "delCaption_timer",
                                   "winMenuSeparator",
                                   "messageCount_txt",
                                   "delay_bvb",
                                   "attachments_bvb",
                                   "v_div",
                                   "destGuessField",
                                   "h_div_bottom",
                                   "transferProgressCaption",
                                   "h_div_top",
                                   "priority_bvb"};
    return names;
}

}  // namespace mainwindow::mainLayout

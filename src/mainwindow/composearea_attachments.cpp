// The attachments of the message being composed: one attacher, shown as a
// count on the paper-clip button whose menu adds, lists and clears them.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFrame>
#include <QMimeData>
#include <QUrl>

#include "editing/speller.h"
#include "foundation/betastuff.h"
#include "mainwindow/mainservices.h"
#include "mainwindow/composearea.h"
#include "controls/reminderbevel.h"
#include "menus/hcmenu.h"
#include "menus/bevelpopup.h"
#include "platform/alerts.h"
#include "platform/task.h"
#include "records/rlattacher.h"

namespace mainwindow {

// Builds the outgoing message's set of attachments and keeps the paper-clip button in step with
// it. The first add creates the attacher and a clear drops it, so a null attacher means that
// nothing is attached. Adding and clearing both end by setting the button's count and calling
// enableOutBoxButtons. The button's menu is made anew on each press from the attacher's current
// items, and the choice comes back through Change as a position in that menu.
void composeArea::attachmentsSetup() {
    attachments_bvb_Open();
    QObject::connect(
        fields_.attachments_bvb, &bevelPopUp::MouseDown, &host_.form,
        betaStuff::guarded("WindowMain.fields_.attachments_bvb", [this](int, int) { attachments_bvb_MouseDown(); }));
    QObject::connect(
        fields_.attachments_bvb, &bevelPopUp::Change, &host_.form,
        betaStuff::guarded("WindowMain.fields_.attachments_bvb", [this](HCMenu* m) { attachments_bvb_Change(m); }));
}

void composeArea::attachmentsAdd(const QString& item) {
    if (!attachments_) {
        attachments_ = std::make_shared<RLattacher>(nullptr);
        attachments_->transferProgress = transferProgress();
    }
    attachments_->add(item);
    fields_.attachments_bvb->setSmallNum(attachments_->getCount());
    enableOutBoxButtons();
}

// Goes through the single add for each item, so the count on the button climbs as the list is
// worked through; the yield after each one lets other work run during a long list.
void composeArea::attachmentsAdd(const QStringList& items) {
    for (const QString& item : items) {
        attachmentsAdd(item);
        platform::syncYield();
    }
}

void composeArea::attachmentsClear() {
    attachments_.reset();
    fields_.attachments_bvb->setSmallNum(0);
    enableOutBoxButtons();
}

void composeArea::cmdGetAddAttachment() {
    host_.app.resetInactivity();
    // Without an open-file hook the path stays empty, which is treated like a cancelled dialog:
    // nothing is added.
    const QString file = host_.hooks.openFile ? host_.hooks.openFile(&host_.form) : QString();
    if (!file.isEmpty()) attachmentsAdd(file);
}

void composeArea::attachments_bvb_Open() {
    if (!host_.hooks.clip.isNull()) fields_.attachments_bvb->setIcon(host_.hooks.clip);
}

void composeArea::attachments_bvb_MouseDown() {
    auto menu = std::make_shared<HCMenu>(host_.menuBackend);
    ConItem& add = menu->append(QStringLiteral("Add Attachment\u2026"));
    add.commandKey = QStringLiteral("N");
    // The two commands must stay at positions 0 and 1, because attachments_bvb_Change tells them
    // apart by position alone.
    ConItem& clear = menu->append(QStringLiteral("Clear Attachments"));
    clear.Enabled = attachments_ && attachments_->getCount() >= 1;
    if (attachments_) {
        const bool fullPaths = host_.desktop.keyboardModifiers() & Qt::AltModifier;
        const auto items = attachments_->menuItems(fullPaths);
        for (size_t i = 0; i < items.size(); ++i) {
            // After the leading separator a name "-" shows as a hyphen, not as another separator.
            const QString& text = items[i].first;
            ConItem& item = menu->append(i > 0 && text == QLatin1String("-") ? QStringLiteral("\u2010") : text);
            item.Enabled = items[i].second;
        }
    }
    fields_.attachments_bvb->Menu = menu;
}

void composeArea::attachments_bvb_Change(HCMenu* menu) {
    // Positions from 2 on are the listed attachments; choosing one falls through both tests and
    // changes nothing.
    if (!menu || menu->SelectedItem < 0) return;
    if (menu->SelectedItem == 0) cmdGetAddAttachment();
    else if (menu->SelectedItem == 1) attachmentsClear();
}

}  // namespace mainwindow

// The attachments of the message being composed (one attacher, shown as a
// count on the paper-clip button whose menu adds, lists and clears them),
// drops on the window and on the compose field, and the handlers of the
// toolbar's attachment well.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFrame>
#include <QMimeData>
#include <QUrl>

#include "editing/speller.h"
#include "foundation/betastuff.h"
#include "mainwindow/mainservices.h"
#include "mainwindow/windowmain.h"
#include "menus/bevelpopup.h"
#include "platform/alerts.h"
#include "platform/task.h"
#include "records/rlattacher.h"

namespace mainwindow {

// Creates the attacher when the first item is added and lets go of it on clearing. Each change
// also sets the number on the button and refreshes the send buttons, so these stay in step with
// compose_->attachments_. A press on the button builds a new menu from the attacher as it stands,
// and the change handler acts on the chosen entry by position. Drops on the window go through
// takesDrop on entering and again on dropping before doDropObjectEvent gets the data.
void WindowMain::attachmentsSetup() {
    attachments_bvb_Open();
    connect(attachments_bvb_, &bevelPopUp::MouseDown, this,
            betaStuff::guarded("WindowMain.attachments_bvb_", [this](int, int) { attachments_bvb_MouseDown(); }));
    connect(attachments_bvb_, &bevelPopUp::Change, this,
            betaStuff::guarded("WindowMain.attachments_bvb_", [this](HCMenu* m) { attachments_bvb_Change(m); }));
}

void WindowMain::attachmentsAdd(const QString& item) {
    // A null attacher means nothing was attached yet, so other readers test the pointer before
    // asking for the count.
    if (!compose_->attachments_) {
        compose_->attachments_ = std::make_shared<RLattacher>(nullptr);
        compose_->attachments_->transferProgress = compose_->transferProgress();
    }
    compose_->attachments_->add(item);
    attachments_bvb_->setSmallNum(compose_->attachments_->getCount());
    enableOutBoxButtons();
}

void WindowMain::attachmentsAdd(const QStringList& items) {
    for (const QString& item : items) {
        // Going through the single add updates the count and the send buttons after each item, not
        // once at the end.
        attachmentsAdd(item);
        platform::syncYield();
    }
}

void WindowMain::attachmentsClear() {
    // Only the window's share is released. An attacher handed on in a send request lives as long
    // as that holder keeps it.
    compose_->attachments_.reset();
    attachments_bvb_->setSmallNum(0);
    enableOutBoxButtons();
}

void WindowMain::cmdGetAddAttachment() {
    services_.app.resetInactivity();
    const QString file = services_.hooks.openFile ? services_.hooks.openFile(this) : QString();
    // With no openFile hook the name is empty too, and nothing is added.
    if (!file.isEmpty()) attachmentsAdd(file);
}

void WindowMain::attachments_bvb_Open() {
    if (!services_.hooks.clip.isNull()) attachments_bvb_->setIcon(services_.hooks.clip);
}

void WindowMain::attachments_bvb_MouseDown() {
    auto menu = std::make_shared<HCMenu>(services_.menuBackend);
    ConItem& add = menu->append(QStringLiteral("Add Attachment\u2026"));
    add.commandKey = QStringLiteral("N");
    ConItem& clear = menu->append(QStringLiteral("Clear Attachments"));
    clear.Enabled = compose_->attachments_ && compose_->attachments_->getCount() >= 1;
    if (compose_->attachments_) {
        // Holding Alt while pressing the button asks the attacher for full paths in its entries.
        const bool fullPaths = services_.desktop.keyboardModifiers() & Qt::AltModifier;
        const auto items = compose_->attachments_->menuItems(fullPaths);
        for (size_t i = 0; i < items.size(); ++i) {
            // After the leading separator a name "-" shows as a hyphen, not as another separator.
            const QString& text = items[i].first;
            ConItem& item = menu->append(i > 0 && text == QLatin1String("-") ? QStringLiteral("\u2010") : text);
            item.Enabled = items[i].second;
        }
    }
    attachments_bvb_->Menu = menu;
}

void WindowMain::attachments_bvb_Change(HCMenu* menu) {
    if (!menu || menu->SelectedItem < 0) return;
    // Position 0 is Add and 1 is Clear, in the order attachments_bvb_MouseDown appends them;
    // choosing a listed attachment does nothing. An entry put ahead of these two would shift both
    // numbers.
    if (menu->SelectedItem == 0) cmdGetAddAttachment();
    else if (menu->SelectedItem == 1) attachmentsClear();
}

bool WindowMain::takesDrop(const QMimeData* data) const {
    // Drags marked with the compose area's own format, or under way from the attachment well, are
    // refused, so the window does not take back its own items.
    return data && !data->hasFormat(QLatin1String(composeArea::ownDragFormat)) &&
           (data->hasUrls() || data->hasText()) && !(attach_well_ && attach_well_->doingDrag());
}

void WindowMain::dragEnterEvent(QDragEnterEvent* e) {
    if (takesDrop(e->mimeData())) e->acceptProposedAction();
    else e->ignore();
}

void WindowMain::dropEvent(QDropEvent* e) {
    if (!takesDrop(e->mimeData())) {
        e->ignore();
        return;
    }
    // The point is in window coordinates; the compose field's drops are mapped to the same before
    // they reach this method.
    doDropObjectEvent(*e->mimeData(), e->position().toPoint());
    e->acceptProposedAction();
}

bool WindowMain::attach_well_mac_MouseDown() {
    if (!attach_well_) return false;
    attach_well_->doAttachmentDrag();
    return true;
}

void WindowMain::attach_well_pic_GotFocus() { services_.app.resetInactivity(); }

}  // namespace mainwindow

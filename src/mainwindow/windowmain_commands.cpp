// Commands on the selected messages: delete (to the Trash or for good), set
// a status, save as text, print.
#include <QApplication>
#include <algorithm>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTextEdit>

#include "foundation/fileutilities.h"
#include "foundation/printingutilities.h"
#include "mainwindow/mainservices.h"
#include "editing/editfieldundoabletextedit.h"
#include "editing/speller.h"
#include "mainwindow/windowmain.h"
#include "menus/bevelpopup.h"
#include "menus/menu.h"
#include "platform/alerts.h"
#include "platform/task.h"
#include "settings/widgets/textattributesappliers.h"

namespace mainwindow {

void WindowMain::cmdDelete() {
    services_.app.resetInactivity();
    const bool trashShown = folders_bvb_->getCaption().compare(QStringLiteral("Trash"), Qt::CaseInsensitive) == 0;
    const bool option = services_.desktop.keyboardModifiers() & Qt::AltModifier;
    const bool permanent = trashShown || option || prefInt(QStringLiteral("trashOptions"), 720) == 0;
    // The messages chosen now are the ones deleted, whatever the list does
    // while the question is up.
    messageList* list = message_lb();
    const QStringList ids = list->selectedIDs();
    if (ids.isEmpty()) return;
    const uint64_t rowsAsked = list->rowsVersion();
    if (permanent && prefBool(QStringLiteral("confirmDelete"), true)) {
        const QString question = ids.size() >= 2
                                     ? QStringLiteral("Are you sure you want to delete the selected messages?")
                                     : QStringLiteral("Are you sure you want to delete this message?");
        if (!services_.app.confirm(QStringLiteral("confirmDelete"), question)) return;
    }
    // Exactly those messages, top to bottom as their rows stand now (a
    // reload in between changed rows), without selecting them again. Rows
    // that stayed as they were are the selection's own, read top to bottom.
    QStringList chosen;
    int first = -1;
    if (list->rowsVersion() == rowsAsked) {
        chosen = ids;
        chosen.removeDuplicates();
        first = list->getMessageIDrow(chosen.front());
    } else {
        std::vector<int> rows;
        rows.reserve(size_t(ids.size()));
        for (const QString& id : ids)
            if (const int row = list->getMessageIDrow(id); row >= 0) rows.push_back(row);
        if (rows.empty()) return;
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        chosen.reserve(qsizetype(rows.size()));
        for (const int row : rows) chosen.append(list->rowMessageID(row));
        first = rows.front();
    }
    if (!inBox_->document()->isEmpty()) cmdOpenClose(false);
    // The row that takes the first one's place is selected once the rows
    // are gone, unless another was chosen meanwhile.
    auto gone = [list, first] {
        if (list->selCount() > 0) return;
        if (first >= 0 && first < list->rowCount()) list->selectOnlyThisRow(first);
        else list->clearSelection();
    };
    if (permanent) list->deleteRows(chosen, std::move(gone));
    else list->transferRows(chosen, 3, true, std::move(gone));
}

void WindowMain::cmdSetMessagesStatus(deliveryStatus status) {
    services_.app.resetInactivity();
    // The rows show it at once; the store follows in slices, top to bottom.
    message_lb()->setStatusOf(message_lb()->selectedIDs(), status);
}

QString WindowMain::getSelectedInBoxItemsAsString() {
    if (isMessageOpen()) return inBox_->toPlainText().replace(QLatin1Char('\n'), QLatin1Char('\r'));
    QString result;
    const QString separator = QStringLiteral("\r\r") + QString(75, QLatin1Char('-')) + QStringLiteral("\r\r");
    int n = message_lb()->selCount();
    for (int row = message_lb()->listIndex(); row >= 0 && n > 0 && row < message_lb()->rowCount(); ++row) {
        if (!message_lb()->isRowSelected(row)) continue;
        QString text;
        if (messageText(message_lb()->getRowMessageID(row), text)) {
            result += text;
            if (n > 1) result += separator;
        }
        --n;
        platform::syncYield();
    }
    return result;
}

void WindowMain::cmdSaveAs() {
    services_.app.resetInactivity();
    // A failed write keeps the old file and shows the caution alert naming it.
    // The file is for people on this system: its lines end with line feeds.
    QString text = getSelectedInBoxItemsAsString();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    (void)fileUtilities::fileUtilsSaveTextAs(QString(), text.toUtf8(), QStringLiteral("mailastext"));
}

void WindowMain::cmdPrint() {
    services_.app.resetInactivity();
    // The scratch field: the text in the print body style, without the
    // pane's header colour and link styles.
    QTextEdit scrap;
    scrap.setPlainText(getSelectedInBoxItemsAsString().replace(QLatin1Char('\r'), QLatin1Char('\n')));
    textAttributesAppliers::setEditFieldStyle(services_.app.prefStyle(QStringLiteral("stylePrintBody")), &scrap);
    const TextAttributes h = services_.app.prefStyle(QStringLiteral("stylePrintHeader"));
    printingUtilities::headerStyle style;
    style.size = h.size;
    style.font = h.font;
    style.theColor = h.theColor;
    style.italic = h.italic;
    style.bold = h.bold;
    style.underlined = h.underlined;
    (void)printingUtilities::printUtilsPrintEditField(*scrap.document(),
                                                      services_.app.prefText(QStringLiteral("pageSetup")),
                                                      pane_->printHeaderTemplate(), &style, 1);
}

// ---- menu commands and enabling

void WindowMain::AddMenuHandlers() {
    menuHandlers_.clear();
    const std::pair<const char*, bool (WindowMain::*)()> table[] = {
        {"FilePrint", &WindowMain::FilePrint_Action},
        {"FileSaveAs", &WindowMain::FileSaveAs_Action},
        {"MailReply", &WindowMain::MailReply_Action},
        {"MailDelete", &WindowMain::MailDelete_Action},
        {"ToolsFind", &WindowMain::ToolsFind_Action},
        {"ToolsFindAgain", &WindowMain::ToolsFindAgain_Action},
        {"ToolsFindInNextFolder", &WindowMain::ToolsFindInNextFolder_Action},
        {"ToolsScanNetwork", &WindowMain::ToolsScanNetwork_Action},
        {"ToolsCheckSpelling", &WindowMain::ToolsCheckSpelling_Action},
        {"MailForward", &WindowMain::MailForward_Action},
        {"MailPrint", &WindowMain::MailPrint_Action},
        {"ToolsAdminister", &WindowMain::ToolsAdminister_Action},
    };
    for (const auto& [name, handler] : table)
        menuHandlers_[QString::fromLatin1(name).toLower()] = [this, h = handler] { return (this->*h)(); };
}

namespace {
// Whether the focused control serves Select All itself (a text field, a
// list): the window's own Select All is then not run.
bool focusSelectsAll(QWidget* window) {
    for (QWidget* w = QApplication::focusWidget(); w && w != window; w = w->parentWidget())
        if (dynamic_cast<menus::CommandTarget*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w) ||
            qobject_cast<QPlainTextEdit*>(w))
            return true;
    return false;
}
}  // namespace

bool WindowMain::handle(const QString& name) {
    // Select All with the focus on no field or list of its own (a button, a
    // heading, nothing) selects every message, as the menu says.
    if (name == QLatin1String("EditSelectAll")) {
        if (focusSelectsAll(this) || message_lb()->rowCount() == 0) return false;
        message_lb()->editSelectAll();
        return true;
    }
    auto it = menuHandlers_.find(name.toLower());
    if (it == menuHandlers_.end()) return false;
    it->second();
    return true;  // served here; nothing else runs for these entries
}

// Each handler is checked again here: a shortcut can be matched before
// the enabling has run.
bool WindowMain::FilePrint_Action() {
    if (message_lb()->selCount() >= 1) cmdPrint();
    return false;
}
bool WindowMain::FileSaveAs_Action() {
    if (message_lb()->selCount() >= 1) cmdSaveAs();
    return false;
}
bool WindowMain::MailReply_Action() {
    if (message_lb()->selCount() == 1) cmdReply();
    return false;
}
bool WindowMain::MailDelete_Action() {
    if (message_lb()->selCount() >= 1) cmdDelete();
    return false;
}
bool WindowMain::ToolsFind_Action() {
    cmdFind();
    return false;
}
bool WindowMain::ToolsFindAgain_Action() {
    if (find) cmdFindAgain();
    return false;
}
bool WindowMain::ToolsFindInNextFolder_Action() {
    if (!find) return false;
    const int d = getFindDirection();
    find->nextFolder(d);
    doFind(QString(), d);
    return false;
}
bool WindowMain::ToolsScanNetwork_Action() {
    if (services_.app.hasMessenger() && !services_.app.scanInProgress()) cmdScanNetwork();
    return false;
}
bool WindowMain::ToolsCheckSpelling_Action() {
    if (spellerInitialized_) outBox_->forceFullSpellCorrection();
    return false;
}
bool WindowMain::MailForward_Action() {
    if (message_lb()->selCount() == 1) cmdForward();
    return false;
}
bool WindowMain::MailPrint_Action() { return FilePrint_Action(); }
bool WindowMain::ToolsAdminister_Action() {
    if (!adminUser_) {
        // The dialog checks the code; the window never sees it.
        if (!services_.app.askAdminCode()) return false;
        adminUser_ = true;
    }
    setWindowAdminState(true);
    return false;
}

void WindowMain::cmdScanNetwork() {
    services_.app.resetInactivity();
    services_.app.scanNetwork();
}

void WindowMain::setWindowAdminState(bool open) {
    if (open) {
        if (myWindowAdmin_) services_.app.showWindow(myWindowAdmin_);
        else myWindowAdmin_ = services_.app.openAdminWindow();
    } else if (myWindowAdmin_) {
        QPointer<QWidget> w = myWindowAdmin_;
        myWindowAdmin_ = nullptr;
        if (w->isVisible()) w->close();
    }
    compose_->enableOutBoxButtons();
}

void WindowMain::refreshMenuEnabling() {
    if (!services_.bar || refreshPosted_) return;
    refreshPosted_ = true;
    QPointer<WindowMain> self(this);
    platform::postToLoop([self] {
        if (!self) return;
        self->refreshPosted_ = false;
        if (self->services_.bar) self->services_.bar->refresh(self->services_.desktop.keyboardModifiers());
    });
}

void WindowMain::Event_EnableMenuItems(Menu& bar) {
    if (!opened_) return;  // the menus the rules read are made at opening
    const Qt::KeyboardModifiers held = services_.desktop.keyboardModifiers();
    bar.setCommandKey(QStringLiteral("MailReply"), (held & Qt::AltModifier) && (held & Qt::ControlModifier)
                                                       ? QStringLiteral("optionR")
                                                       : QStringLiteral("R"));
    const int n = message_lb()->selCount();
    const bool some = n >= 1, one = n == 1;
    if (!focusSelectsAll(this) && message_lb()->rowCount() > 0) bar.enable(QStringLiteral("EditSelectAll"));
    bar.enable(QStringLiteral("MailMoveTo"), some);
    if (QMenu* moveTo = bar.menuNamed(QStringLiteral("MailMoveTo"))) {
        const QList<QAction*> entries = moveTo->actions();
        for (int j = 0; j < entries.size(); ++j) {
            const bool shown = folders_->moveMenu() && j < int(folders_->moveMenu()->Items.size()) &&
                               folders_->moveMenu()->Items[j]->Enabled;
            entries[j]->setEnabled(some && shown);
        }
    }
    bar.enable(QStringLiteral("mailStatus"), some);
    bar.enable(QStringLiteral("MailDelete"), some);
    bar.enable(QStringLiteral("MailReply"), one);
    bar.enable(QStringLiteral("MailForward"), one);
    bar.enable(QStringLiteral("mailPrint"), some);
    // Rename... and Delete of the folder menus: only while a user folder is shown.
    const int k = folders_->FolderOffsetToUserItems(), folders = services_.app.userFolderCount();
    int renameAt = k + 2, deleteAt = k + 3;
    bool folderCommands = false;
    if (folders >= 1 && folders_->folderMenu()) {
        int i = int(folders_->folderMenu()->Items.size());
        for (int p = 0; p < int(folders_->folderMenu()->Items.size()); ++p)
            if (folders_->folderMenu()->Items[p]->Checked) {
                i = p;
                break;
            }
        renameAt = k + folders + 3;
        deleteAt = k + folders + 4;
        folderCommands = i > k;
    }
    QMenu* barFolders = bar.menuNamed(QStringLiteral("theFolderMenu"));
    for (int at : {renameAt, deleteAt}) {
        if (folders_->folderMenu() && at < int(folders_->folderMenu()->Items.size()))
            folders_->folderMenu()->Items[at]->Enabled = folderCommands;
        if (barFolders && at < barFolders->actions().size()) barFolders->actions()[at]->setEnabled(folderCommands);
    }
    bar.enable(QStringLiteral("FilePrint"), some);
    bar.enable(QStringLiteral("FileSaveAs"), some);
    bar.enable(QStringLiteral("ToolsFind"), true);
    bar.enable(QStringLiteral("ToolsFindAgain"), find != nullptr);
    bar.enable(QStringLiteral("ToolsFindInNextFolder"), find != nullptr);
    bar.enable(QStringLiteral("ToolsAdminister"), true);
    bar.enable(QStringLiteral("ToolsScanNetwork"), services_.app.hasMessenger() && !services_.app.scanInProgress());
    bar.enable(QStringLiteral("ToolsCheckSpelling"), spellerInitialized_);
}

void WindowMain::cmdReply() {
    services_.app.resetInactivity();
    const int row = message_lb_->listIndex();
    if (row >= 0) compose_->doReply(row);
}

void WindowMain::cmdForward() {
    services_.app.resetInactivity();
    const int row = message_lb_->listIndex();
    if (row >= 0) compose_->doForward(row);
}

}  // namespace mainwindow

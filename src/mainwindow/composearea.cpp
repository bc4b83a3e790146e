// The compose area: the recipients area over the window's own
// recipients controls, the keys of the compose field, enabling Send and
// Flick, sending through the application, and the reset shared by Clear,
// sending, reply, forward and templates.
#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTextDocument>
#include <QToolButton>

#include "controls/doubleclickutilities.h"
#include "editing/speller.h"
#include "foundation/betastuff.h"
#include "lock/inactivepasswordtimer.h"
#include "widgets/kvdestslistboxhandler.h"
#include "mainwindow/locklayout.h"
#include "mainwindow/mainservices.h"
#include "widgets/recipientsarea.h"
#include "mainwindow/composearea.h"
#include "mainwindow/formprogress.h"
#include "mainwindow/messagelist.h"
#include "mainwindow/windowrecipients.h"
#include "transport/rltransferprogress.h"
#include "controls/reminderbevel.h"
#include "settings/settingsinterfaces.h"
#include "menus/bevelpopup.h"
#include "platform/alerts.h"
#include "records/rlattacher.h"
#include "settings/kvgroups.h"

namespace mainwindow {

namespace {

// The digit a key stands for, Shift or not ("" when it is no digit key). Qt
// reports Shift+2 as "@" on many layouts; the digit row's shifted symbols of
// the common layout read as their digits.
QString digitOf(const QKeyEvent* e) {
    if (e->key() >= Qt::Key_0 && e->key() <= Qt::Key_9) return QString(QChar('0' + (e->key() - Qt::Key_0)));
    // The position of each symbol is its digit: ")" is at 0, "!" at 1 and "@" at 2, so Shift with
    // "@" reads as "2".
    static const QString shifted = QStringLiteral(")!@#$%^&*(");
    // The upper bound keeps out Qt's special keys, which would be cut to 16 bits below.
    // Key_Control is 0x01000021 and would otherwise turn into "!", the digit 1.
    if ((e->modifiers() & Qt::ShiftModifier) && e->key() > 0 && e->key() < 0x80) {
        const int i = int(shifted.indexOf(QChar(char16_t(e->key()))));
        if (i >= 0) return QString(QChar('0' + i));
    }
    return {};
}

// The key as the compose area's command keys read it: a digit, a small
// letter, or "".
QString commandKeyText(const QKeyEvent* e) {
    // Digits are tried first, and letters come back small whatever Shift says, so callers test
    // Shift through the modifiers.
    const QString digit = digitOf(e);
    if (!digit.isEmpty()) return digit;
    if (e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z) return QString(QChar('a' + (e->key() - Qt::Key_A)));
    return {};
}

}  // namespace

// The compose field's keys, drops and focus, ahead of the field itself.
class composeArea::composeKeys : public QObject {
public:
    explicit composeKeys(composeArea& w) : w_(w) {}

    // The command keys the compose area claims from the menu shortcuts.
    static bool claimed(const QKeyEvent* e) {
        // An accepted ShortcutOverride makes Qt deliver the key as a KeyPress to the focused
        // widget instead of firing a menu shortcut. Keys refused here stay available to the menus.
        // Without Command, only the keypad's Enter is claimed.
        const auto m = e->modifiers();
        if (!(m & Qt::ControlModifier)) return e->key() == Qt::Key_Enter;
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) return true;
        const QString k = commandKeyText(e);
        // "n" is claimed with or without Shift, as handleSpecialCommandKeys takes it both ways;
        // the letters and digits below need Shift.
        if (k == QLatin1String("n")) return true;
        if (!(m & Qt::ShiftModifier)) return false;
        return k == QLatin1String("g") || k == QLatin1String("t") || k == QLatin1String("c") ||
               k == QLatin1String("b") || (k.size() == 1 && k.at(0).isDigit());
    }

    // Command-Shift with a digit: a group or a template, whichever control has the focus.
    static bool digitKey(const QKeyEvent* e) {
        const auto m = e->modifiers();
        const QString k = commandKeyText(e);
        return (m & Qt::ControlModifier) && (m & Qt::ShiftModifier) && k.size() == 1 && k.at(0).isDigit();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The cast serves only to compare pointers. These controls give up just their
        // Command-Shift digits; other events go on to them untouched.
        if (w_.host_.digitKeyControls.contains(static_cast<QWidget*>(watched))) {
            if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress) return false;
            auto* k = static_cast<QKeyEvent*>(event);
            if (!digitKey(k)) return false;
            if (event->type() == QEvent::ShortcutOverride) {
                event->accept();
                return true;
            }
            // A digit that matches no group or template returns false and reaches the control as
            // an ordinary key.
            return w_.handleSpecialCommandKeys(commandKeyText(k), k->modifiers());
        }
        if (watched == w_.fields_.outBox) {
            switch (event->type()) {
                case QEvent::ShortcutOverride:
                    if (claimed(static_cast<QKeyEvent*>(event))) {
                        event->accept();
                        return true;
                    }
                    return false;
                // True stops the key before the editor sees it, so a consumed command types
                // nothing.
                case QEvent::KeyPress: return w_.outBox_KeyDown(static_cast<QKeyEvent*>(event));
                // Focus is only observed: returning false lets the editor do its own focus work.
                case QEvent::FocusIn: w_.outBox_GotFocus(static_cast<QFocusEvent*>(event)->reason()); return false;
                default: return false;
            }
        }
        // A scroll area's drag events arrive at its viewport, not at the field itself. Drags
        // without URLs, such as plain text, are left to the editor's own handling.
        if (watched == w_.fields_.outBox->viewport()) {
            switch (event->type()) {
                case QEvent::DragEnter:
                case QEvent::DragMove: {
                    auto* d = static_cast<QDropEvent*>(event);
                    if (!d->mimeData()->hasUrls()) return false;
                    d->acceptProposedAction();
                    return true;
                }
                case QEvent::Drop: {
                    auto* d = static_cast<QDropEvent*>(event);
                    if (!d->mimeData()->hasUrls()) return false;
                    // Files become attachments; no path is typed into the text.
                    const QPoint at = w_.fields_.outBox->viewport()->mapTo(&w_.host_.form, d->position().toPoint());
                    if (w_.host_.drop(*d->mimeData(), at)) d->acceptProposedAction();
                    else d->ignore();
                    return true;
                }
                default: return false;
            }
        }
        return false;
    }

private:
    composeArea& w_;
};

KVdestsListBoxHandler* composeArea::destsHandler() const { return host_.recipients.destsHandler(); }

composeArea::composeArea(window host, fields controls, std::unique_ptr<templateStrip> strip)
    : host_(std::move(host)), fields_(controls), strip_(std::move(strip)) {}

// Defined here because the header only forward-declares the classes that the unique_ptr members
// delete.
composeArea::~composeArea() = default;

RLtransferProgressInterface* composeArea::transferProgress() const { return progressOwner_.get(); }

// Wires the controls handed to the constructor, which itself only stores them. The recipients area
// comes first, then the field's filter and signals, the buttons and menus, and last the
// attachments and templates.
void composeArea::setup() {
    doubleClicks_ = std::make_shared<doubleClickUtilities>(host_.clock);
    // Without a destinations list no recipients area is made here, which is why other methods test
    // area() before using it.
    if (std::shared_ptr<RLdestinationList> list = host_.app.destinations()) {
        // The groups store outlives the window: the area only borrows it.
        const KVgroupsPtr groups(KVgroupsPtr(), &host_.app.groups());
        // The values are matched by position, so their order must follow the struct's fields. The
        // callbacks capture this and must not run once this object is gone.
        recipientsServices rs{host_.desktop,
                              *doubleClicks_,
                              host_.menuBackend,
                              list,
                              groups,
                              [this] { host_.app.resetInactivity(); },
                              [this] { host_.app.doEditGroups(); },
                              [this] { return fields_.send_but->isEnabled(); },
                              [this](const QString& kind) { cmdSendMail(kind); },
                              [this](QKeyEvent* e) { return keyboardSendMail(e->key(), e->modifiers()); },
                              [this] { enableOutBoxButtons(); }};
        windowRecipients& r = host_.recipients;
        r.setArea(std::make_shared<recipientsArea>(
            std::move(rs),
            recipientsArea::controlsOfWindow{r.to_bvb(), r.groups_bvb(), r.dests_lb(), r.destGuessField()},
            &host_.form));
    }

    // The compose field: its keys, drops and focus come here first.
    composeKeys_ = std::make_shared<composeKeys>(*this);
    fields_.outBox->installEventFilter(composeKeys_.get());
    // The recipients list joins the digit controls before the loop, so it gets the filter too.
    host_.digitKeyControls << host_.recipients.dests_lb();
    for (QWidget* control : host_.digitKeyControls) control->installEventFilter(composeKeys_.get());
    fields_.outBox->viewport()->installEventFilter(composeKeys_.get());
    fields_.outBox->setAcceptDrops(true);
    // The starting text is stored before the signal is connected, so outBox_TextChange has
    // something to compare the first change with.
    outBoxText_ = fields_.outBox->toPlainText();
    QObject::connect(fields_.outBox->document(), &QTextDocument::contentsChange, &host_.form,
                     betaStuff::guarded("WindowMain.contentsChange",
                                        [this](int, int removed, int added) { outBox_TextChange(removed, added); }));
    QObject::connect(fields_.send_but, &QPushButton::clicked, &host_.form,
                     betaStuff::guarded("WindowMain.send_but_", [this] { cmdSendMail(QStringLiteral("mail")); }));
    QObject::connect(fields_.alert_but, &QPushButton::clicked, &host_.form,
                     betaStuff::guarded("WindowMain.alert_but_", [this] { cmdSendMail(QStringLiteral("alert")); }));
    QObject::connect(fields_.clear_but, &QPushButton::clicked, &host_.form,
                     betaStuff::guarded("WindowMain.clear_but_", [this] { cmdClearOutbox(); }));

    // Priority: "P" is none.
    fields_.priority_bvb->menu()->clear();
    for (const char* p : {"1", "2", "3"}) {
        QAction* a = fields_.priority_bvb->menu()->addAction(QString::fromLatin1(p));
        QObject::connect(a, &QAction::triggered, &host_.form,
                         betaStuff::guarded("WindowMain.priority_bvb", [this, a] { priority_bvb_Action(a->text()); }));
    }
    fields_.priority_bvb->setText(QStringLiteral("P"));

    // The delivery time opens its menu to the left and above.
    fields_.delay_bvb->open();
    // The menu is looked up only after open(), and a missing one is tolerated.
    if (fields_.delay_bvb->Menu) fields_.delay_bvb->Menu->MousePlacement = 3;
    QObject::connect(fields_.delay_bvb, &controls::reminderBevel::changed, &host_.form,
                     betaStuff::guarded("WindowMain.delay_bvb_", [this] { enableOutBoxButtons(); }));

    attachmentsSetup();
    templatesSetup();
}

void composeArea::open(QProgressBar* bar, QLabel* caption) {
    // The display is made before the reporter that keeps a plain pointer to it. The members are
    // declared in the same order, so the reporter is also destroyed first.
    progress_ = std::make_unique<formProgress>(host_.clock, bar, caption);
    progressOwner_ = std::make_unique<RLtransferProgress>(progress_.get(), progress_.get());
    progress_->setVisible(false);
    refreshGroups();
    iconsSetup();
}

void composeArea::priority_bvb_Action(const QString& caption) { fields_.priority_bvb->setText(caption); }

void composeArea::refreshGroups() {
    if (recipientsArea* area = host_.recipients.area()) area->refreshGroups();
}

// ---- enabling and the reset

void composeArea::enableOutBoxButtons() {
    // Attachments alone count as content, and so does text of blanks only.
    const bool content = !fields_.outBox->toPlainText().isEmpty() || (attachments_ && attachments_->getCount() > 0);
    // A view without a model has no selection model; that counts as nobody chosen.
    const bool chosen = destsHandler() && host_.recipients.dests_lb()->selectionModel() &&
                        host_.recipients.dests_lb()->selectionModel()->hasSelection();
    fields_.send_but->setEnabled(content && chosen);
    fields_.alert_but->setEnabled(content && chosen);
}

void composeArea::outBox_TextChange(int removed, int added) {
    if (removed == 0 && added == 0) return;
    // A change of marks only (spelling, style) replaces characters by themselves.
    const QString now = fields_.outBox->toPlainText();
    // QTextDocument reports a restyled range as equally many characters removed and added. Typing
    // "b" over a selected "a" also gives 1 and 1, but the text then differs and the change is
    // counted.
    if (removed == added && now == outBoxText_) return;
    outBoxText_ = now;
    enableOutBoxButtons();
    // Counts changes, not characters: pasting a long text adds one. In cmdSendMail, zero is one of
    // the conditions for replacing the text by a list of attachments.
    ++outBoxKeyStrokes_;
}

// Resets what surrounds the message but leaves its text, the chosen recipients and the priority to
// the callers.
void composeArea::clearOutBox_() {
    attachmentsClear();
    outBoxKeyStrokes_ = 0;
    host_.recipients.groups_bvb()->setCaption(QStringLiteral("Groups"));
    // The recipients stored for the reply may stay, since send() looks at them only while this ID
    // is set.
    replyingToID_.clear();
    fields_.outBox->setFocus(Qt::OtherFocusReason);
    if (fields_.delay_bvb->reminderDelay > 0) {
        fields_.delay_bvb->reminderDelay = 0;
        fields_.delay_bvb->UncheckAll();
        fields_.delay_bvb->setIcon(fields_.delay_bvb->pictures().clock);
        fields_.delay_bvb->update();
    }
    if (recipientsArea* area = host_.recipients.area()) area->resetTypeAhead();
    else host_.recipients.destGuessField()->clear();
}

void composeArea::cmdClearOutbox() {
    host_.app.resetInactivity();
    // The old recipients go before the template is applied, so that clearing them cannot undo a
    // choice made with the template.
    if (KVdestsListBoxHandler* h = destsHandler()) h->clearAllSelections();
    clearOutBoxToCurrentTemplate();
    fields_.priority_bvb->setText(QStringLiteral("P"));
}

// ---- sending

void composeArea::cmdSendMail(const QString& kind) {
    host_.app.resetInactivity();
    const int count = attachments_ ? attachments_->getCount() : 0;
    if (count > 0) {
        // One missing file stops the whole send. The alert names the missing ones, then all
        // attachments are dropped while the text and recipients stay, so the user can attach again
        // and resend.
        const QString missing = attachments_->getMissingAttachmentPaths();
        if (!missing.isEmpty()) {
            // Empty parts are skipped, so a closing "\r" does not count as a second path: "a\r"
            // gives the singular wording, "a\rb" the plural.
            const bool one = missing.split(QLatin1Char('\r'), Qt::SkipEmptyParts).size() < 2;
            host_.desktop.systemAlert(
                2,
                one ? QStringLiteral("The following attachment is missing: ")
                    : QStringLiteral("The following attachments are missing: "),
                missing +
                    QStringLiteral("\r\rAll attachments have been cleared.  Please re-attach the desired files."));
            attachmentsClear();
            return;
        }
    }
    // A message of attachments only describes them, unless the user wrote
    // something or the text is a reply's or a forward's.
    QString body;
    // All three conditions must hold. Two attachments over an untouched template give a body
    // starting "Attachments: "; after one counted change the field's own text is sent instead.
    if (outBoxKeyStrokes_ == 0 && count >= 1 && outBoxIsTemplateFill_)
        body = (count == 1 ? QStringLiteral("Attachment: ") : QStringLiteral("Attachments: ")) +
               attachments_->getText(QStringLiteral(", "));
    else body = fields_.outBox->text();
    const QImage icon = strip_ ? strip_->getSelectedIcon() : QImage();
    // The icon is passed as a pointer to a local image, valid only until send() returns. The
    // message is cleared only when send() handed it over; a refusal leaves it in place.
    if (send(kind, body, attachments_, icon.isNull() ? nullptr : &icon, fields_.delay_bvb->reminderDelay))
        cmdClearOutbox();
}

// Gathers the recipients, reply link and priority into one request for the application. True means
// the request was handed over, not that it was delivered; false means there was no recipients
// handler or the recipient list was empty.
bool composeArea::send(const QString& kind, const QString& body, std::shared_ptr<RLattacher> attacher,
                       const QImage* icon, double delay) {
    KVdestsListBoxHandler* h = destsHandler();
    if (!h) return false;
    QStringList to;
    QString cc, bcc;
    h->getLists(to, cc, bcc);
    if (to.isEmpty()) return false;
    QString inReplyTo;
    // The message counts as an answer only while the selection equals the one stored for the
    // reply, apart from case. If the user adds or removes a recipient, it goes out with no reply
    // ID.
    if (!replyingToID_.isEmpty() && replyingDests_.compare(h->getCurrentSelections(), Qt::CaseInsensitive) == 0)
        inReplyTo = replyingToID_;
    // The caption doubles as the value: "P" becomes an empty priority, while "1" to "3" are sent
    // as they stand.
    const QString priority =
        fields_.priority_bvb->text() == QLatin1String("P") ? QString() : fields_.priority_bvb->text();
    sendRequest request;
    request.kind = kind;
    request.text = body;
    request.recipients = to;
    request.attacher = std::move(attacher);
    request.inReplyTo = inReplyTo;
    // Null until open() has run.
    request.progress = transferProgress();
    request.icon = icon;
    request.sendAt = delay;
    request.ccNames = cc;
    request.bccNames = bcc;
    request.priority = priority;
    host_.app.send(std::move(request));
    return true;
}

bool composeArea::keyboardSendMail(int key, Qt::KeyboardModifiers modifiers) {
    // The keypad's Enter sends by itself, while Return needs Command, so a plain Return still
    // starts a new line in the field.
    const bool sendKey = key == Qt::Key_Enter || (key == Qt::Key_Return && (modifiers & Qt::ControlModifier));
    // False leaves the key to the caller, which may then treat it as ordinary input.
    if (!sendKey || !fields_.send_but->isEnabled() || fields_.send_but->isHidden()) return false;
    // Alt is read from the keyboard's present state, not from the modifiers passed in.
    // Command-Return sends "mail"; with Alt held down it sends "alert".
    cmdSendMail(host_.desktop.keyboardModifiers() & Qt::AltModifier ? QStringLiteral("alert") : QStringLiteral("mail"));
    return true;
}

// ---- keys of the compose field

bool composeArea::outBox_KeyDown(QKeyEvent* e) {
    // Sending is tried before the command keys. When Send is disabled, Command-Return has an empty
    // key text, matches no command and goes on to the editor.
    if (keyboardSendMail(e->key(), e->modifiers())) return true;
    if (e->modifiers() & Qt::ControlModifier) return handleSpecialCommandKeys(commandKeyText(e), e->modifiers());
    // Only a Tab without Shift or Alt moves on, and it is kept from the editor only if
    // selectNextField() reports success.
    if (e->key() == Qt::Key_Tab && !(e->modifiers() & (Qt::ShiftModifier | Qt::AltModifier))) return selectNextField();
    return false;
}

// The order of the tests decides what a key means. Digits go to the groups first and reach the
// templates only beyond the last group: with 3 groups and 5 templates, 2 chooses the second group
// and 4 the fourth template.
bool composeArea::handleSpecialCommandKeys(const QString& key, Qt::KeyboardModifiers modifiers) {
    const bool shift = modifiers & Qt::ShiftModifier;
    KVdestsListBoxHandler* h = destsHandler();
    // The key is consumed even when the window gave no findBackwards, so it never falls through to
    // the tests below.
    if (key.compare(findAgainKey_, Qt::CaseInsensitive) == 0 && shift) {
        if (host_.findBackwards) host_.findBackwards();
        return true;
    }
    if (key.compare(QLatin1String("n"), Qt::CaseInsensitive) == 0) {
        cmdGetAddAttachment();
        return true;
    }
    // Zero selects everyone; it needs its own test because groups and templates count from 1.
    if (key == QLatin1String("0") && shift) {
        if (h) h->selectAllDests(true);
        return true;
    }
    // All commands below need Shift; without it the key is handed back.
    if (!shift) return false;
    bool isNumber = false;
    const int n = key.toInt(&isNumber);
    // The n-th group of the groups pop-up, by position.
    recipientsArea* area = host_.recipients.area();
    if (isNumber && area && n >= 1 && n <= area->groupNames.size()) {
        h->selectDestsFromGroup(area->groupNames[n - 1]);
        return true;
    }
    static const QString states = QStringLiteral("tcb");
    if (key.size() == 1 && states.contains(key.at(0).toLower())) {
        // The position gives the state: "t" is 1, "c" is 2 and "b" is 3. The button's caption is
        // set even without a handler, which alone takes the state.
        const int state = int(states.indexOf(key.at(0).toLower())) + 1;
        host_.recipients.to_bvb()->setText(KVdestsListBoxHandler::stateCaption(state));
        if (h) h->setState(state);
        return true;
    }
    if (isNumber && strip_ && n >= 1 && n <= strip_->count()) {
        strip_->setSelected(n - 1, false);
        return true;
    }
    return false;
}

void composeArea::outBox_GotFocus(Qt::FocusReason reason) {
    // Focus set by the program itself, as clearOutBox_ does, is meant to be told apart from the
    // user's by its reason.
    if (focusedByUser(reason)) host_.app.resetInactivity();
    // Zero means no Tab has been noted. A Tab at tick 1000 followed by focus at 1020 selects the
    // first field; focus at 1030 is too late and leaves the cursor alone.
    if (host_.lastTabFromInbox() != 0 && host_.clock.ticks() - host_.lastTabFromInbox() < 30) selectFirstField();
}

}  // namespace mainwindow

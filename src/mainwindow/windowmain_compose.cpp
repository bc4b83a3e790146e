// The main window's compose area: the recipients area over the window's own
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
#include "mainwindow/windowmain.h"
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
    // Qt numbers the digit keys consecutively, so the distance from Key_0 is the digit.
    if (e->key() >= Qt::Key_0 && e->key() <= Qt::Key_9) return QString(QChar('0' + (e->key() - Qt::Key_0)));
    // The position in this string is the digit: "@" stands at index 2, so Shift+2 reads as "2",
    // and ")" at index 0 reads as "0".
    static const QString shifted = QStringLiteral(")!@#$%^&*(");
    // The upper bound keeps Qt's large codes for special keys from being cut down by the char16_t
    // cast into something that looks like a symbol.
    if ((e->modifiers() & Qt::ShiftModifier) && e->key() > 0 && e->key() < 0x80) {
        const int i = int(shifted.indexOf(QChar(char16_t(e->key()))));
        if (i >= 0) return QString(QChar('0' + i));
    }
    return {};
}

// The key as the compose area's command keys read it: a digit, a small
// letter, or "".
QString commandKeyText(const QKeyEvent* e) {
    const QString digit = digitOf(e);
    if (!digit.isEmpty()) return digit;
    // The letter is small whether or not Shift is held; callers look at the modifiers themselves.
    if (e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z) return QString(QChar('a' + (e->key() - Qt::Key_A)));
    return {};
}

}  // namespace

// The compose field's keys, drops and focus, ahead of the field itself.
class WindowMain::composeKeys : public QObject {
public:
    explicit composeKeys(WindowMain& w) : w_(w) {}

    // The command keys the compose area claims from the menu shortcuts.
    static bool claimed(const QKeyEvent* e) {
        const auto m = e->modifiers();
        // Without Control only the keypad's Enter is claimed, since it sends by itself; a plain
        // Return stays with the field.
        if (!(m & Qt::ControlModifier)) return e->key() == Qt::Key_Enter;
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) return true;
        const QString k = commandKeyText(e);
        if (k == QLatin1String("n")) return true;
        // From here on Shift is required, while "n" above is claimed with or without it. A command
        // added to handleSpecialCommandKeys needs a place in this method as well, or a menu
        // shortcut on the same keys can take it first.
        if (!(m & Qt::ShiftModifier)) return false;
        return k == QLatin1String("g") || k == QLatin1String("t") || k == QLatin1String("c") ||
               k == QLatin1String("b") || (k.size() == 1 && k.at(0).isDigit());
    }

    // Command-Shift with a digit: a group or a template, whichever control has the focus.
    static bool digitKey(const QKeyEvent* e) {
        const auto m = e->modifiers();
        const QString k = commandKeyText(e);
        // The size test comes before at(0), as the text is empty for keys that are neither digit
        // nor letter.
        return (m & Qt::ControlModifier) && (m & Qt::ShiftModifier) && k.size() == 1 && k.at(0).isDigit();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The message list, the reading pane and the recipients list give up only the digit
        // commands; every other key goes on to the control.
        if (watched == w_.message_lb_ || watched == w_.inBox_ || watched == w_.dests_lb_) {
            if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress) return false;
            auto* k = static_cast<QKeyEvent*>(event);
            if (!digitKey(k)) return false;
            if (event->type() == QEvent::ShortcutOverride) {
                // Accepting the override tells Qt not to run a shortcut but to deliver the key as
                // an ordinary KeyPress. The command itself runs on that second event, so it runs
                // once.
                event->accept();
                return true;
            }
            // A digit that matches no command returns false and reaches the control after all.
            return w_.handleSpecialCommandKeys(commandKeyText(k), k->modifiers());
        }
        if (watched == w_.outBox_) {
            switch (event->type()) {
                case QEvent::ShortcutOverride:
                    if (claimed(static_cast<QKeyEvent*>(event))) {
                        event->accept();
                        return true;
                    }
                    return false;
                case QEvent::KeyPress: return w_.outBox_KeyDown(static_cast<QKeyEvent*>(event));
                // Returning false lets the field do its own focus work afterwards.
                case QEvent::FocusIn: w_.outBox_GotFocus(static_cast<QFocusEvent*>(event)->reason()); return false;
                default: return false;
            }
        }
        if (watched == w_.outBox_->viewport()) {
            switch (event->type()) {
                case QEvent::DragEnter:
                case QEvent::DragMove: {
                    // Qt's drag enter and drag move events both derive from QDropEvent, so one
                    // cast serves the two cases.
                    auto* d = static_cast<QDropEvent*>(event);
                    // Plain text without URLs is left to the field's own drag handling.
                    if (!d->mimeData()->hasUrls()) return false;
                    d->acceptProposedAction();
                    return true;
                }
                case QEvent::Drop: {
                    auto* d = static_cast<QDropEvent*>(event);
                    if (!d->mimeData()->hasUrls()) return false;
                    // Files become attachments; no path is typed into the text.
                    if (w_.takesDrop(d->mimeData())) {
                        w_.doDropObjectEvent(*d->mimeData(),
                                             w_.outBox_->viewport()->mapTo(&w_, d->position().toPoint()));
                        d->acceptProposedAction();
                    } else {
                        d->ignore();
                    }
                    // The drop counts as handled even when refused; otherwise the field would go
                    // on to treat the URLs as text to insert.
                    return true;
                }
                default: return false;
            }
        }
        return false;
    }

private:
    WindowMain& w_;
};

// The handler belongs to the recipients area, which composeSetup makes only when there is a
// destination list, so a caller has to allow for null.
KVdestsListBoxHandler* WindowMain::destsHandler() const { return recipients_->destsHandler(); }

void WindowMain::composeSetup() {
    doubleClicks_ = std::make_shared<doubleClickUtilities>(services_.clock);
    if (std::shared_ptr<RLdestinationList> list = services_.app.destinations()) {
        // The callbacks capture this window, so they must not be called after it is gone. Through
        // them the area sends mail, asks whether Send is enabled and has the buttons refreshed
        // when recipients change.
        recipientsServices rs{services_.desktop,
                              *doubleClicks_,
                              services_.menuBackend,
                              list,
                              services_.app.groups(),
                              [this] { services_.app.resetInactivity(); },
                              [this] { services_.app.doEditGroups(); },
                              [this] { return send_but_->isEnabled(); },
                              [this](const QString& kind) { cmdSendMail(kind); },
                              [this](QKeyEvent* e) { return keyboardSendMail(e->key(), e->modifiers()); },
                              [this] { enableOutBoxButtons(); }};
        recipients_->area_ = std::make_shared<recipientsArea>(
            std::move(rs), recipientsArea::controlsOfWindow{to_bvb_, groups_bvb_, dests_lb_, destGuessField_}, this);
    }
    if (services_.hooks.well) {
        attach_well_ = services_.hooks.well->makeHandler(*this, attach_well_mac_, attach_well_pic_);
        if (attach_well_) {
            // The hosted well places itself: the window's layout leaves it alone.
            layout_->removeWidget(attach_well_mac_);
            layout_->removeWidget(attach_well_pic_);
            attach_well_->setVisible(false);
        }
    }

    // The compose field: its keys, drops and focus come here first.
    composeKeys_ = std::make_shared<composeKeys>(*this);
    // Installing a filter does not pass ownership; composeKeys_ must keep the object alive for as
    // long as these controls are to be filtered.
    outBox_->installEventFilter(composeKeys_.get());
    for (QWidget* control :
         {static_cast<QWidget*>(message_lb_), static_cast<QWidget*>(inBox_), static_cast<QWidget*>(dests_lb_)})
        control->installEventFilter(composeKeys_.get());
    // Drags and drops on a scrolling text field arrive at its viewport, which a filter on the
    // field itself does not see.
    outBox_->viewport()->installEventFilter(composeKeys_.get());
    outBox_->setAcceptDrops(true);
    setAcceptDrops(true);
    // Taken before the change signal is connected, so that the first change has a text to be
    // compared with.
    outBoxText_ = outBox_->toPlainText();
    connect(outBox_->document(), &QTextDocument::contentsChange, this,
            betaStuff::guarded("WindowMain.contentsChange",
                               [this](int, int removed, int added) { outBox_TextChange(removed, added); }));
    connect(send_but_, &QPushButton::clicked, this,
            betaStuff::guarded("WindowMain.send_but_", [this] { cmdSendMail(QStringLiteral("mail")); }));
    connect(alert_but_, &QPushButton::clicked, this,
            betaStuff::guarded("WindowMain.alert_but_", [this] { cmdSendMail(QStringLiteral("alert")); }));
    connect(clear_but_, &QPushButton::clicked, this,
            betaStuff::guarded("WindowMain.clear_but_", [this] { cmdClearOutbox(); }));

    // Priority: "P" is none.
    priority_bvb_->menu()->clear();
    for (const char* p : {"1", "2", "3"}) {
        QAction* a = priority_bvb_->menu()->addAction(QString::fromLatin1(p));
        connect(a, &QAction::triggered, this,
                betaStuff::guarded("WindowMain.priority_bvb", [this, a] { priority_bvb_Action(a->text()); }));
    }
    priority_bvb_->setText(QStringLiteral("P"));

    // The delivery time opens its menu to the left and above.
    delay_bvb_->open();
    if (delay_bvb_->Menu) delay_bvb_->Menu->MousePlacement = 3;
    connect(delay_bvb_, &controls::reminderBevel::changed, this,
            betaStuff::guarded("WindowMain.delay_bvb_", [this] { enableOutBoxButtons(); }));

    attachmentsSetup();
    foldersSetup();
    templatesSetup();
    // Runs last because the reset works on the recipients, attachments and template prepared
    // above.
    cmdClearOutbox();
}

// The caption is the only record of the priority: send reads it back from the button, taking "2"
// as it is and "P" as an empty priority.
void WindowMain::priority_bvb_Action(const QString& caption) { priority_bvb_->setText(caption); }

void WindowMain::refreshGroups() {
    if (recipientsArea* area = recipients_->area()) area->refreshGroups();
}

// ---- enabling and the reset

void WindowMain::enableOutBoxButtons() {
    const bool content =
        !outBox_->toPlainText().isEmpty() || (compose_->attachments_ && compose_->attachments_->getCount() > 0);
    // Sending needs both content and at least one selected recipient. Content is a text that is
    // not empty, even if it is only spaces, or at least one attachment.
    const bool chosen = destsHandler() && dests_lb_->selectionModel() && dests_lb_->selectionModel()->hasSelection();
    send_but_->setEnabled(content && chosen);
    alert_but_->setEnabled(content && chosen);
}

void WindowMain::outBox_TextChange(int removed, int added) {
    if (removed == 0 && added == 0) return;
    // A change of marks only (spelling, style) replaces characters by themselves.
    const QString now = outBox_->toPlainText();
    // Equal counts alone do not prove that the text stayed: typing "b" over a selected "a" reports
    // one removed and one added. Only an unchanged plain text is passed over.
    if (removed == added && now == outBoxText_) return;
    outBoxText_ = now;
    enableOutBoxButtons();
    // Counts changes of the text, not characters: pasting a whole paragraph adds one. Zero tells
    // cmdSendMail that nothing was written since the last reset.
    ++compose_->outBoxKeyStrokes_;
}

// Resets what surrounds the text: attachments, change count, group caption, reply link, delivery
// time and type-ahead. The text, the selected recipients and the priority are not set here;
// cmdClearOutbox sees to the last two itself.
void WindowMain::clearOutBox_() {
    attachmentsClear();
    compose_->outBoxKeyStrokes_ = 0;
    groups_bvb_->setCaption(QStringLiteral("Groups"));
    // Without this the next message could still go out as a reply to the old one. Code that starts
    // a reply has to set the ID after this reset, or it is lost.
    compose_->replyingToID_.clear();
    outBox_->setFocus(Qt::OtherFocusReason);
    if (delay_bvb_->reminderDelay > 0) {
        delay_bvb_->reminderDelay = 0;
        // Setting reminderDelay changes only the value, so the menu's check marks and the clock
        // picture are put back by hand.
        delay_bvb_->UncheckAll();
        delay_bvb_->setIcon(delay_bvb_->pictures().clock);
        delay_bvb_->update();
    }
    if (recipientsArea* area = recipients_->area()) area->resetTypeAhead();
    else destGuessField_->clear();
}

void WindowMain::cmdClearOutbox() {
    services_.app.resetInactivity();
    // The selections live in the handler, apart from the text, so they are cleared separately.
    if (KVdestsListBoxHandler* h = destsHandler()) h->clearAllSelections();
    clearOutBoxToCurrentTemplate();
    priority_bvb_->setText(QStringLiteral("P"));
}

// ---- sending

void WindowMain::cmdSendMail(const QString& kind) {
    services_.app.resetInactivity();
    const int count = compose_->attachments_ ? compose_->attachments_->getCount() : 0;
    if (count > 0) {
        // The files are checked at the moment of sending, as they may have been moved or deleted
        // since they were attached. One missing file stops the whole send and drops every
        // attachment, while text and recipients stay for another try.
        const QString missing = compose_->attachments_->getMissingAttachmentPaths();
        if (!missing.isEmpty()) {
            // The paths are separated by carriage returns. Skipping empty parts keeps a trailing
            // one from counting: "a\r" is one path and takes the singular wording, "a\rb" is two.
            const bool one = missing.split(QLatin1Char('\r'), Qt::SkipEmptyParts).size() < 2;
            services_.desktop.systemAlert(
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
    // All three conditions must hold. With two attachments the body is "Attachments: " and the
    // attacher's text joined by ", "; after a single counted change the field's own text is sent
    // instead.
    if (compose_->outBoxKeyStrokes_ == 0 && count >= 1 && outBoxIsTemplateFill_)
        body = (count == 1 ? QStringLiteral("Attachment: ") : QStringLiteral("Attachments: ")) +
               compose_->attachments_->getText(QStringLiteral(", "));
    else body = outBox_->text();
    // The request carries a pointer to this local image, which is valid only until this method
    // returns.
    const QImage icon = compose_->strip_ ? compose_->strip_->getSelectedIcon() : QImage();
    // The compose area is cleared only when a request was handed over. If send gives up for lack
    // of recipients, the message stays as it was.
    if (send(kind, body, compose_->attachments_, icon.isNull() ? nullptr : &icon, delay_bvb_->reminderDelay))
        cmdClearOutbox();
}

// Gathers the request from the arguments and from the window's own state: recipients, reply link
// and priority. True means that the request was passed to the application, not that the message
// arrived.
bool WindowMain::send(const QString& kind, const QString& body, std::shared_ptr<RLattacher> attacher,
                      const QImage* icon, double delay) {
    KVdestsListBoxHandler* h = destsHandler();
    if (!h) return false;
    QStringList to;
    QString cc, bcc;
    h->getLists(to, cc, bcc);
    // Names in cc or bcc alone are not enough; there has to be at least one entry in the main
    // list.
    if (to.isEmpty()) return false;
    QString inReplyTo;
    // The message counts as a reply only while the selected recipients are still those recorded
    // for it, letter case aside. After adding or removing one it goes out without the link.
    if (!compose_->replyingToID_.isEmpty() &&
        compose_->replyingDests_.compare(h->getCurrentSelections(), Qt::CaseInsensitive) == 0)
        inReplyTo = compose_->replyingToID_;
    const QString priority = priority_bvb_->text() == QLatin1String("P") ? QString() : priority_bvb_->text();
    sendRequest request;
    request.kind = kind;
    request.text = body;
    request.recipients = to;
    request.attacher = std::move(attacher);
    request.inReplyTo = inReplyTo;
    request.progress = compose_->transferProgress();
    request.icon = icon;
    request.sendAt = delay;
    request.ccNames = cc;
    request.bccNames = bcc;
    request.priority = priority;
    services_.app.send(std::move(request));
    return true;
}

bool WindowMain::keyboardSendMail(int key, Qt::KeyboardModifiers modifiers) {
    // The keypad's Enter sends by itself, while Return needs Control, so a plain Return still
    // starts a new line.
    const bool sendKey = key == Qt::Key_Enter || (key == Qt::Key_Return && (modifiers & Qt::ControlModifier));
    // Returning false when Send is disabled or hidden leaves the key to the caller's further
    // handling.
    if (!sendKey || !send_but_->isEnabled() || send_but_->isHidden()) return false;
    // Alt is read from the desktop service, not from the modifiers passed in, and turns the
    // message into an alert.
    cmdSendMail(services_.desktop.keyboardModifiers() & Qt::AltModifier ? QStringLiteral("alert")
                                                                        : QStringLiteral("mail"));
    return true;
}

// ---- keys of the compose field

bool WindowMain::outBox_KeyDown(QKeyEvent* e) {
    // Sending is tried first, because Control+Return would otherwise end in the Control branch
    // below, which returns without looking further.
    if (keyboardSendMail(e->key(), e->modifiers())) return true;
    if (e->modifiers() & Qt::ControlModifier) return handleSpecialCommandKeys(commandKeyText(e), e->modifiers());
    // Tab with Shift or Alt is not taken here and goes on to the field.
    if (e->key() == Qt::Key_Tab && !(e->modifiers() & (Qt::ShiftModifier | Qt::AltModifier))) return selectNextField();
    return false;
}

// The first matching test wins, so their order settles which command a key gets. Control is not
// tested here: both callers have already made sure of it. False means that the key was not used
// and may go on to the control.
bool WindowMain::handleSpecialCommandKeys(const QString& key, Qt::KeyboardModifiers modifiers) {
    const bool shift = modifiers & Qt::ShiftModifier;
    KVdestsListBoxHandler* h = destsHandler();
    if (key.compare(findAgainKey, Qt::CaseInsensitive) == 0 && shift) {
        doFind(QString(), -1);
        return true;
    }
    // The one command here that works without Shift.
    if (key.compare(QLatin1String("n"), Qt::CaseInsensitive) == 0) {
        cmdGetAddAttachment();
        return true;
    }
    // Zero selects all recipients; the numbered groups and strip entries below start at 1.
    if (key == QLatin1String("0") && shift) {
        if (h) h->selectAllDests(true);
        return true;
    }
    if (!shift) return false;
    bool isNumber = false;
    const int n = key.toInt(&isNumber);
    // The n-th group of the groups pop-up, by position.
    recipientsArea* area = recipients_->area();
    if (isNumber && area && n >= 1 && n <= area->groupNames.size()) {
        // Groups come before the strip, and both count from 1. With three groups and six strip
        // entries, 2 picks the second group and 5 picks the fifth strip entry, not the second one
        // after the groups.
        h->selectDestsFromGroup(area->groupNames[n - 1]);
        return true;
    }
    static const QString states = QStringLiteral("tcb");
    if (key.size() == 1 && states.contains(key.at(0).toLower())) {
        // The state is the letter's position in "tcb" plus one: t is 1, c is 2 and b is 3.
        // Reordering the string would change the numbers passed to stateCaption and setState.
        const int state = int(states.indexOf(key.at(0).toLower())) + 1;
        to_bvb_->setText(KVdestsListBoxHandler::stateCaption(state));
        if (h) h->setState(state);
        return true;
    }
    if (isNumber && compose_->strip_ && n >= 1 && n <= compose_->strip_->count()) {
        // The strip counts from zero, so key 4 selects index 3.
        compose_->strip_->setSelected(n - 1, false);
        return true;
    }
    return false;
}

void WindowMain::outBox_GotFocus(Qt::FocusReason reason) {
    // Focus that the program sets itself, as clearOutBox_ does, is not meant to count as the user
    // being active; focusedByUser decides by the reason.
    if (focusedByUser(reason)) services_.app.resetInactivity();
    // Focus that arrives fewer than 30 ticks after a recorded Tab from the inbox is passed on to
    // the first field. With the Tab at tick 1000, focus at 1020 moves on and focus at 1030 stays.
    // Zero means that no Tab is recorded.
    if (lastTabFromInbox_ != 0 && services_.clock.ticks() - lastTabFromInbox_ < 30) selectFirstField();
}

}  // namespace mainwindow

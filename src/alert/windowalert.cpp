/*
 * Shows one received message in a window of its own and turns its buttons, keys and link clicks
 * into calls on the services handed in. The controls are built first; Constructor then fills in
 * the message and registers the window under the message id. Quick replies, the typed reply and
 * the reminder all go through doSend, which sends and then either marks the message read or
 * deletes it. Closing takes the window out of the registry, which cascadeAlert searches to place a
 * new alert below the lowest one.
 */
#include "alert/windowalert.h"

#include <memory>

#include <QAbstractTextDocumentLayout>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QToolButton>
#include <algorithm>

#include "alert/windowkvreminderdelaywindow.h"
#include "desk/alertregistry.h"
#include "desk/systemalerts.h"
#include "editing/editfieldundoablelineedit.h"
#include "editing/editfieldundoabletextedit.h"
#include "engine/rlmessenger.h"
#include "foundation/betastuff.h"
#include "foundation/fileiconutilities.h"
#include "foundation/stringutilities.h"
#include "platform/alerts.h"
#include "platform/clock.h"
#include "platform/screens.h"
#include "platform/widgets/controlnames.h"
#include "records/rlenvelope.h"
#include "records/rlmessage.h"
#include "settings/preferencesordered.h"
#include "settings/textattributes.h"
#include "settings/textstrings.h"
#include "settings/widgets/textattributesappliers.h"
#include "records/messagekeys.h"

namespace {
// doDelete_ compares with this, so that a message already in the trash is not moved there again.
constexpr int32_t trashFolder = 3;

QString textOf(RLmessage& m, const char* key) { return m.get(QString::fromLatin1(key)).toString(); }

// The number a text begins with (0 when it begins with none).
double leadingNumber(const QString& text) {
    qsizetype n = 0;
    while (n < text.size() && (text[n].isDigit() || (text[n] == '.' && text.left(n).count('.') == 0) ||
                               (n == 0 && (text[n] == '-' || text[n] == '+'))))
        ++n;
    return text.left(n).toDouble();
}
}  // namespace

// ---------------------------------------------------------------- the store

std::shared_ptr<RLenvelope> messengerAlertMessages::envelope(const QString& id) { return messenger_.getEnvelope(id); }

void messengerAlertMessages::storeEnvelope(const QString& id, std::shared_ptr<RLenvelope> envelope) {
    // A failed write is logged; the store keeps what is on disk.
    (void)messenger_.storeEnvelope(id, envelope);
}

void messengerAlertMessages::setMessageStatus(const QString& id, deliveryStatus status) {
    messenger_.setMessageStatus(id, status);
}

void messengerAlertMessages::deleteMessage(const QString& id) { messenger_.deleteMessage(id, false, QString()); }

// ------------------------------------------------------------- construction

WindowAlert* WindowAlert::create(alertServices& services, std::shared_ptr<RLmessage> message) {
    // A failure while filling it in leaves no half-made window behind.
    std::unique_ptr<WindowAlert> w(new WindowAlert(services));
    // Once released below, the window belongs to nobody: an accepted close deletes it. Qt defers
    // that deletion to the event loop, so a handler may still finish after calling close().
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->Constructor(std::move(message));
    return w.release();
}

WindowAlert::WindowAlert(alertServices& services, QWidget* parent) : winStateWindow(parent), s_(services) {
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    // The size has to be set before CreateControls, since layoutControls places the right-hand
    // controls from width(). Event_Open comes last because it sets captions on controls that must
    // exist by then.
    setFixedSize(startWidth, startHeight);
    CreateControls();
    Event_Open();
}

WindowAlert::~WindowAlert() = default;

void WindowAlert::CreateControls() {
    auto& desktop = s_.desktop;
    auto& clock = s_.clock;

    reply_txt = new editFieldUndoableLineEdit(desktop, clock, this);
    reply_txt->setObjectName("reply_txt");
    connect(reply_txt, &QLineEdit::textChanged, this,
            betaStuff::guarded("WindowAlert.buttonEnabled", [this] { buttonEnabled(); }));
    // Lets eventFilter see Command with a digit before the line edit handles the key itself.
    reply_txt->installEventFilter(this);

    auto button = [this](const char* name, const QString& caption) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        return b;
    };
    ignore_but = button("ignore_but", "Ignore");
    connect(ignore_but, &QPushButton::clicked, this, betaStuff::guarded("WindowAlert.ignore_but", [this] { close(); }));
    open_but = button("open_but", "Open");
    // The label is a function because messageID is filled in only later, by Constructor; a string
    // built here would lack the id.
    connect(open_but, &QPushButton::clicked, this,
            betaStuff::guarded([this] { return messageID + "  WindowAlert:doOpen"; }, [this] { doOpen(); }));
    reply_but = button("reply_but", "Reply");
    connect(reply_but, &QPushButton::clicked, this,
            betaStuff::guarded([this] { return messageID + "  WindowAlert:doReply"; }, [this] { doReply(); }));
    delete_but = button("delete_but", "Delete");
    delete_but->installEventFilter(this);
    connect(
        delete_but, &QPushButton::clicked, this,
        betaStuff::guarded([this] { return messageID + "  WindowAlert:doDelete"; }, [this] { delete_but_Action(); }));
    send_but = button("send_but", "Flick");
    connect(send_but, &QPushButton::clicked, this,
            betaStuff::guarded([this] { return messageID + "  WindowAlert:doSend"; }, [this] { send_but_Action(); }));

    Message = new editFieldUndoableTextEdit(desktop, clock, this);
    Message->setObjectName("Message");
    Message->setReadOnly(true);
    Message->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Message->setPlainText(" ");
    // Without tracking, Qt reports moves only while a button is held, and the cursor could not
    // change over a link.
    Message->viewport()->setMouseTracking(true);
    Message->viewport()->installEventFilter(this);
    // Both filters are needed: a text edit gets its mouse events on the viewport but its key
    // events on the widget itself.
    Message->installEventFilter(this);
    Message->viewport()->setCursor(Qt::IBeamCursor);

    save_chk = new QCheckBox(this);
    save_chk->setObjectName("save_chk");
    save_chk->setChecked(s_.prefs->get("delAfterSend").toBool());  // save_chk_Open

    attachment = new QLabel(this);
    attachment->setObjectName("attachment");
    if (!s_.clip.isNull()) attachment->setPixmap(QPixmap::fromImage(s_.clip));  // attachment_Open
    attachment->setScaledContents(true);
    attachment->hide();

    auto* fb = new QPushButton("FB", this);
    fb->setObjectName("Flickback_but");
    // The row's small text: 11 against the window's 13 on the desktop the
    // sizes were drawn for, so each caption fits its button (text + 8).
    QFont small = font();
    // pointSizeF is -1 for a font sized in pixels, and such a font stays as it is. A 13 point font
    // becomes 11.
    if (small.pointSizeF() > 0) small.setPointSizeF(small.pointSizeF() * 11.0 / 13.0);
    fb->setFont(small);
    fb->setStyleSheet(QStringLiteral("padding: 0px 2px;"));
    fb->setFocusPolicy(Qt::NoFocus);
    fb->setAutoDefault(false);
    // Member 0 is the pattern for the quick replies: setupFBbuttons copies its font and style
    // sheet and then hides it. Its place in the list also makes member n the n-th quick reply,
    // which Event_KeyDown relies on.
    Flickback_but.push_back(fb);

    delCaption_timer = clock.createTimer();
    // A timer's handler is an entry point of the loop by construction: a
    // failure goes to the reporter under "timer".
    delCaption_timer->setHandler([this] { delCaption_timer_Action(); });

    controls::reminderDelayDialog custom = s_.customDelay;
    if (!custom) {
        platform::Clock& c = s_.clock;
        preferencesPtr prefs = s_.prefs;
        platform::Desktop& d = s_.desktop;
        // The clock and the desktop are captured by reference, so both must outlive the bevel that
        // keeps this function.
        custom = [prefs, &c, &d](double& when, QWidget* parent) {
            return WindowKVreminderDelayWindow::run(prefs, d, c, when, parent);
        };
    }
    delay_bvb = new controls::reminderBevel(clock, s_.menuBackend, s_.reminderPictures, custom, this);
    delay_bvb->setObjectName("delay_bvb");
    // The moment passed by the signal is not used here; doSend reads it from the bevel's
    // reminderDelay.
    connect(delay_bvb, &controls::reminderBevel::completed, this,
            betaStuff::guarded([this] { return messageID + "  WindowAlert:delay_bvb"; },
                               [this](double) { delay_bvb_Action(); }));

    icon_cvs = new QLabel(this);
    icon_cvs->setObjectName("icon_cvs");

    showSend_pop = new QToolButton(this);
    showSend_pop->setObjectName("showSend_pop");
    showSend_pop->setArrowType(Qt::RightArrow);
    showSend_pop->setAutoRaise(true);
    showSend_pop->setFocusPolicy(Qt::NoFocus);
    platform::nameControls({{reply_txt, "reply_txt", QStringLiteral("Reply")},
                            {Message, "Message", QStringLiteral("Message")},
                            {delay_bvb, "delay_bvb", QStringLiteral("Reminder")},
                            {showSend_pop, "showSend_pop", QStringLiteral("Show the reply field")}});
    connect(showSend_pop, &QToolButton::clicked, this,
            betaStuff::guarded([this] { return messageID + "  WindowAlert:setFlickVisible"; },
                               [this] { showSend_pop_MouseUp(); }));

    // Has to follow the creation of every control above, since it sets the geometry of each
    // without testing for null.
    layoutControls();
    delay_bvb->open();
}

void WindowAlert::Event_Open() {
    inOpen = true;
    if (s_.prefs->get("trashOptions").toInt() != 0) {
        delete_but->setText("Trash");
        save_chk->setText("Trash after sending");
        // The first tick sets the caption and stops the timer again, unless the pointer has come
        // over the button by then.
        delCaption_timer->start(100, platform::Timer::Mode::Multiple);
    } else {
        delete_but->setText("Delete");
        save_chk->setText("Delete after sending");
    }
    buttonEnabled();
    // The arrow doubles as the state of the reply row: flickVisible reads it back, and
    // setupFBbuttons folds the window by it.
    showSend_pop->setArrowType(s_.prefs->get("showFBsend").toBool() ? Qt::DownArrow : Qt::RightArrow);
    inOpen = false;
}

void WindowAlert::Constructor(std::shared_ptr<RLmessage> message) {
    myMessage = message;
    // The message must not be null. It is kept in myMessage as well, because a quick reply may
    // quote it later.
    RLmessage& m = *message;
    messageID = textOf(m, "id");
    from = textOf(m, "orig");
    if (m.defined(messageKeys::Micon)) {
        icon = fileIconUtilities::decodeIcon(textOf(m, "Micon"));
        if (!icon.isNull()) icon_cvs->setPixmap(QPixmap::fromImage(icon));
    }
    messageType = textOf(m, "KVtype");
    if (messageType.compare("mail", Qt::CaseInsensitive) == 0) send_but->setText("Send");
    // A bundle under "encs", or the resource-fork bundle "encsMac" alone.
    if (m.hasAttachments() || !m.get(messageKeys::encs).isNil() || !m.get(messageKeys::encsMac).isNil())
        attachment->show();
    // From here on the window can be found by the message id. closeEvent removes it under the same
    // id, so messageID must not change while the window is open.
    s_.alerts.enter(messageID, this);

    ignoreSize = true;
    initWinState(s_.winStates, stateKey);

    setupFBbuttons();
    setTitle(textOf(m, "date"));

    QString text = textOf(m, "text");
    RLenvelopeStuff::envelopeRemoveSubjectPrefix(text);
    // The pairs must go first: "a\r\nb" becomes "a\nb", whereas replacing single returns first
    // would give "a\n\nb". The text has to be final before the links are styled, because their
    // positions count characters in it.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QChar('\r'), QChar('\n'));
    Message->setPlainText(text);

    auto style = s_.prefs->get("styleWebLink").as<TextAttributes>();
    list positions;
    if (style) textAttributesAppliers::setEditFieldURLstyle(*style, Message, 0, positions);
    else textAttributesAppliers::setEditFieldURLstyle(TextAttributes(), Message, 0, positions);
    // A flat list of pairs: the caret place before the link, then the 1-based place just past its
    // last character. A five-letter link after four characters gives 4 and 10, and characterAt
    // answers 5 to 9 on it. Changing the field's text would make the pairs stale.
    URLpos.clear();
    for (int i = 0; i < positions.len(); ++i) URLpos.push_back(positions.get(i).toInt());
    Message->moveCursor(QTextCursor::Start);
}

QString WindowAlert::titleFor(const QString& type, const QString& from, double date) {
    // The types are matched exactly, case included. For any other type kind stays empty and the
    // title starts with " From: ".
    QString kind;
    if (type == "mail") kind = "Mail";
    else if (type == "alert") kind = "Flick";
    else if (type == "ret") kind = "Return Mail";
    else if (type == "rr") kind = "Return Reciept";
    else if (type == "ctrl") kind = "Control message";
    const QDateTime t = platform::dateTimeOfTotalSeconds(date);
    QLocale loc;
    return kind + " From: " + from + " at " + loc.toString(t.time(), QLocale::LongFormat) + " " +
           loc.toString(t.date(), QLocale::ShortFormat);
}

void WindowAlert::setTitle(const QString& dateText) {
    // The stored date is text that begins with a moment in total seconds; a date without a leading
    // number is shown as moment 0.
    setWindowTitle(titleFor(messageType, from, leadingNumber(dateText)));
}

void WindowAlert::makeNewWindowState() { myState = std::make_shared<alertWinState>(*this); }

void WindowAlert::closeEvent(QCloseEvent* e) {
    s_.alerts.remove(messageID);
    delCaption_timer->stop();
    // doOpen and doReply set the flag and report the closing themselves, with closeAll. Without
    // this test the handler would hear of the same window a second time when it closes.
    if (!closeAlertsBringForwardApp) s_.app.WindowAlertClosing(this, false, false);
    e->accept();
}

// ------------------------------------------------------------------- layout

void WindowAlert::layoutControls() {
    // The buttons hang on the right edge, 77 apart (65 wide and a gap of 12), so ignore_but ends
    // at w - 85 + 65 = w - 20. A wider window moves them and stretches the message and the reply
    // field.
    const int w = width();
    icon_cvs->setGeometry(19, 16, 16, 16);
    delay_bvb->setGeometry(w - 364, 14, 36, 20);
    delete_but->setGeometry(w - 316, 14, 65, 20);
    reply_but->setGeometry(w - 239, 14, 65, 20);
    open_but->setGeometry(w - 162, 14, 65, 20);
    ignore_but->setGeometry(w - 85, 14, 65, 20);
    // The quick replies occupy 186 to 204. The message ends at 44 + 130 = 174 above them, or at 44
    // + 160 = 204 when there are none and it takes over their row.
    Message->setGeometry(19, 44, w - 40, messageTall_ ? 160 : 130);
    attachment->setGeometry(8, 44, 8, 16);
    showSend_pop->setGeometry(6, 192, 10, 10);
    reply_txt->setGeometry(20, 212, w - 121, 22);
    send_but->setGeometry(w - 89, 213, 69, 20);
    save_chk->setGeometry(19, 237, 147, 20);
}

void WindowAlert::Resized() { layoutControls(); }

void WindowAlert::setupFBbuttons() {
    QFont small = Flickback_but[0]->font();
    listPtr order = s_.flickbacks ? s_.flickbacks->getOrder() : nullptr;
    // Widths are measured in the window's own font, although the buttons are drawn in the smaller
    // one.
    const QFontMetrics metrics(font());
    if (order && order->len() > 0) {
        for (int i = 0; i < order->len(); ++i) {
            const QString name = order->get(i).toString();
            QString caption = name;
            // Qt reads a single & in a caption as a shortcut mark, so it is doubled for display.
            // The unchanged name goes into fbName, which is the key for looking up the reply's
            // text.
            caption.replace('&', "&&");
            auto* b = new QPushButton(caption, this);
            b->setObjectName("Flickback_but");
            b->setProperty("fbName", name);
            b->setFont(small);
            b->setStyleSheet(Flickback_but[0]->styleSheet());
            b->setFocusPolicy(Qt::NoFocus);
            b->setAutoDefault(false);
            // Every button starts at 20; only the first stays there, and the loop below moves the
            // rest once all widths are known.
            b->setGeometry(20, 186, metrics.horizontalAdvance(name) + 8, 18);
            connect(b, &QPushButton::clicked, this,
                    betaStuff::guarded([this] { return messageID + "  WindowAlert:Flickback_but"; },
                                       [this, b] { Flickback_but_Action(b); }));
            Flickback_but.push_back(b);
        }
        Flickback_but[0]->hide();
        Flickback_but[1]->show();
        // Each button begins 5 after the end of the one before, so the order of the loop matters:
        // widths of 50 and 40 put the first three at 20, 75 and 120.
        for (size_t k = 2; k < Flickback_but.size(); ++k) {
            QPushButton* prev = Flickback_but[k - 1];
            Flickback_but[k]->move(prev->x() + prev->width() + 5, 186);
            Flickback_but[k]->show();
        }
        QPushButton* last = Flickback_but.back();
        // Leaves a margin of 20 after the last button, but never goes below the starting width.
        setFixedSize(std::max(startWidth, last->x() + last->width() + 20), height());
    } else {
        Flickback_but[0]->hide();
        setFixedSize(startWidth, height());
        messageTall_ = true;
        // Called directly because the size may be unchanged above, and then no resize would apply
        // the taller message field.
        layoutControls();
    }
    // Until now the window has its full height, so a folded reply row must be taken off once. When
    // the row is visible nothing is called, as setFlickVisible would add foldHeight again.
    if (!flickVisible()) setFlickVisible(false);
}

// ------------------------------------------------------- open, reply, links

int WindowAlert::selectMessageInWindow() {
    hide();
    s_.app.bringAppToFront();
    if (s_.app.folderShown().compare("In", Qt::CaseInsensitive) != 0) s_.app.cmdLoadFolder("In");
    // The row is looked up only after the In folder is loaded, since it refers to the list then
    // shown. A negative row means the message is not listed; doReply skips the reply in that case.
    const int row = s_.app.getMessageIDrow(messageID);
    if (row >= 0) s_.app.selectOnlyThisRow(row);
    return row;
}

void WindowAlert::doOpen() {
    selectMessageInWindow();
    // Set before the call, because the handler may close this window while the call is still
    // running and closeEvent reads the flag.
    closeAlertsBringForwardApp = true;
    s_.app.WindowAlertClosing(this, true, true);
}

void WindowAlert::doReply() {
    const int row = selectMessageInWindow();
    if (row >= 0) s_.app.doReply(row, optionDown());
    closeAlertsBringForwardApp = true;
    s_.app.WindowAlertClosing(this, true, true);
}

int WindowAlert::characterAt(QPoint p) const {
    QTextDocument* doc = Message->document();
    // The point is relative to the viewport; adding the scroll offsets turns it into a place in
    // the whole document, which is what the layout tests against.
    const QPointF at(p.x() + Message->horizontalScrollBar()->value(), p.y() + Message->verticalScrollBar()->value());
    const int hit = doc->documentLayout()->hitTest(at, Qt::ExactHit);
    if (hit < 0) return 0;
    // The layout answers the nearest caret place; the character under the
    // point is the one whose cell holds it.
    const QTextBlock block = doc->findBlock(hit);
    const QTextLayout* layout = block.layout();
    if (!layout) return 0;
    // Lines are measured from the top left of their block, so the block's own place is taken off
    // first.
    const QPointF local = at - doc->documentLayout()->blockBoundingRect(block).topLeft();
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        if (local.y() < line.y() || local.y() >= line.y() + line.height()) continue;
        const int in = line.xToCursor(local.x(), QTextLine::CursorOnCharacter);
        // A point beyond the last character of its line is on no character. Otherwise the result
        // counts from 1: the third character (in = 2) of a block starting at 10 gives 13. That
        // leaves 0 free to mean none.
        if (in >= line.textStart() + line.textLength()) return 0;
        return block.position() + in + 1;
    }
    return 0;
}

int WindowAlert::linkAt(int position) const {
    // The pairs are in text order and never overlap: find the last link that
    // starts before the position, then test its end.
    const int pairs = int(URLpos.size() / 2);
    // With pairs 4, 10 and 20, 26, position 22 passes both starts, lies before 26 and gives index
    // 2. Position 10 passes only the first start, is not below 10 and gives -1. Position 0 lies
    // after no start, so a miss in characterAt is never a link.
    int lo = 0, hi = pairs - 1, found = -1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        if (URLpos[size_t(2 * mid)] < position) {
            found = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    if (found < 0 || position >= URLpos[size_t(2 * found + 1)]) return -1;
    return 2 * found;
}

void WindowAlert::Message_MouseMove(int x, int y) {
    const bool onLink = linkAt(characterAt(QPoint(x, y))) >= 0;
    Message->viewport()->setCursor(onLink ? Qt::PointingHandCursor : Qt::IBeamCursor);
}

bool WindowAlert::Message_MouseDown(int x, int y) {
    const int i = linkAt(characterAt(QPoint(x, y)));
    if (i < 0) return false;
    // Kept for Message_MouseUp, which compares the release with this point and selects the link
    // found here, not the one under the release.
    Xpos = x;
    Ypos = y;
    URLindex = i;
    return true;
}

void WindowAlert::Message_MouseUp(int x, int y) {
    // Runs only after Message_MouseDown has answered true; otherwise URLindex names no link.
    const int start = URLpos[size_t(URLindex)];
    // The stored end is one past the last character counted from 1, hence the - 1: the pair 4, 10
    // gives length 5 and selects from 4 to 9.
    const int length = URLpos[size_t(URLindex + 1)] - start - 1;
    QTextCursor c(Message->document());
    c.setPosition(start);
    c.setPosition(start + length, QTextCursor::KeepAnchor);
    Message->setTextCursor(c);
    if (x - Xpos < 3 && y - Ypos < 3) {
        // The link stays selected whether or not it opens; an empty answer means there is nothing
        // to open.
        const QString url = stringUtilities::urlToOpen(c.selectedText());
        if (!url.isEmpty()) s_.desktop.openURL(url);
    }
}

bool WindowAlert::eventFilter(QObject* watched, QEvent* e) {
    // The filter is already on reply_txt while Message is still being created, so an event may
    // come before the field exists.
    if (Message && watched == Message->viewport()) {
        switch (e->type()) {
            case QEvent::MouseMove: {
                auto* me = static_cast<QMouseEvent*>(e);
                const QPoint p = me->position().toPoint();
                betaStuff::guard(QStringLiteral("WindowAlert.Message_MouseMove"),
                                 [&] { Message_MouseMove(p.x(), p.y()); });
                // While a press on a link is held, moves are kept from the field, which would
                // otherwise drag out a selection of its own.
                return pressTaken_;
            }
            case QEvent::MouseButtonPress:
            // A double click replaces the second press in Qt. Handled as a press, it keeps the
            // field from selecting a word when it falls on a link.
            case QEvent::MouseButtonDblClick: {
                auto* me = static_cast<QMouseEvent*>(e);
                const QPoint p = me->position().toPoint();
                pressTaken_ =
                    me->button() == Qt::LeftButton && betaStuff::guard(QStringLiteral("WindowAlert.Message_MouseDown"),
                                                                       [&] { return Message_MouseDown(p.x(), p.y()); });
                return pressTaken_;
            }
            case QEvent::MouseButtonRelease: {
                // A release is taken only when its press was, so the field always sees both or
                // neither.
                if (!pressTaken_) return false;
                pressTaken_ = false;
                auto* me = static_cast<QMouseEvent*>(e);
                const QPoint p = me->position().toPoint();
                betaStuff::guard(QStringLiteral("WindowAlert.Message_MouseUp"), [&] { Message_MouseUp(p.x(), p.y()); });
                return true;
            }
            default: return false;
        }
    }
    // An accepted ShortcutOverride makes Qt deliver the key as an ordinary press instead of firing
    // a shortcut, and that press is swallowed here too.
    if (watched == Message && (e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride)) {
        // The message field takes every key and nothing happens with it.
        e->accept();
        return true;
    }
    if (watched == reply_txt && e->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(e);
        if (commandDown() && ke->key() >= Qt::Key_0 && ke->key() <= Qt::Key_9) {
            QPointer<WindowAlert> self(this);
            betaStuff::guard(QStringLiteral("WindowAlert.Event_KeyDown"), [&] { Event_KeyDown(ke->key()); });
            // Taken even when no quick reply has that number, so that the digit never reaches the
            // reply field.
            return true;
        }
    }
    // Hovering is only observed: the event still goes on to the base class and the button.
    if (watched == delete_but) {
        if (e->type() == QEvent::Enter) delete_but_MouseEnter();
        else if (e->type() == QEvent::Leave) delete_but_MouseExit();
    }
    return winStateWindow::eventFilter(watched, e);
}

void WindowAlert::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // With an empty reply field the default is ignore_but, so Return closes the window; with
        // text in it, Return sends.
        if (default_ && default_->isEnabled()) default_->click();
        return;
    }
    if (e->key() == Qt::Key_Escape) {
        ignore_but->click();
        return;
    }
    betaStuff::guard(QStringLiteral("WindowAlert.Event_KeyDown"), [&] { Event_KeyDown(e->key()); });
    winStateWindow::keyPressEvent(e);
}

bool WindowAlert::Event_KeyDown(int key) {
    if (!commandDown() || key < Qt::Key_0 || key > Qt::Key_9) return false;
    const int n = key - Qt::Key_0;
    // Only the buttons built in this window count: member n is the n-th quick reply.
    if (n < 1 || n >= int(Flickback_but.size())) return false;
    const QString name = Flickback_but[size_t(n)]->property("fbName").toString();
    const QString text = s_.flickbacks->get(name).toString();
    doSend(text, from);
    close();
    return false;
}

bool WindowAlert::optionDown() const { return s_.desktop.keyboardModifiers() & Qt::AltModifier; }
// On macOS Qt reports the Command key as ControlModifier; elsewhere this is Ctrl.
bool WindowAlert::commandDown() const { return s_.desktop.keyboardModifiers() & Qt::ControlModifier; }

// ---------------------------------------------------------- delete, trash

void WindowAlert::delete_but_MouseEnter() {
    // With trashing off the caption is always "Delete", and a tick of the timer would overwrite it
    // with "Trash".
    if (s_.prefs->get("trashOptions").toInt() == 0) return;
    inDelButton = true;
    delCaption_timer->start(100, platform::Timer::Mode::Multiple);
}

// The timer is left running on purpose: its next tick puts "Trash" back and then stops it.
void WindowAlert::delete_but_MouseExit() { inDelButton = false; }

void WindowAlert::delCaption_timer_Action() {
    // The key is polled every 100 ms while the pointer is over the button, so the caption follows
    // a press or release without any mouse movement. The caption is set before the test that stops
    // the timer, so the last tick restores it.
    const QString want = optionDown() && inDelButton ? QStringLiteral("Delete") : QStringLiteral("Trash");
    if (delete_but->text() != want) delete_but->setText(want);
    if (!inDelButton) delCaption_timer->stop();
}

void WindowAlert::delete_but_Action() {
    // With trashing on, the Option key decides at the moment of the click, matching the caption
    // shown while hovering.
    const bool permanently = s_.prefs->get("trashOptions").toInt() == 0 ? true : optionDown();
    doDelete(permanently);
    close();
}

void WindowAlert::doDelete(bool permanently) { doDelete_(messageID, permanently); }

void WindowAlert::doDelete_(const QString& id, bool permanently) {
    std::shared_ptr<RLenvelope> env = s_.messages.envelope(id);
    if (!env) return;
    if (!permanently) {
        s_.messages.setMessageStatus(id, deliveryStatus::read);
        if (env->folderID != trashFolder) {
            // The old folder must be read before it is overwritten: the application needs it to
            // drop the row from the list that shows that folder.
            const int32_t old = env->folderID;
            env->folderID = trashFolder;
            s_.messages.storeEnvelope(id, env);
            s_.app.messageDeletedFromFolder(id, old);
        }
        return;
    }
    // Only deleting for good asks first; moving to the trash never does. A refusal returns before
    // anything is changed.
    if (env->enclosures >= 1 &&
        !SystemAlerts::SystemAlert(s_.desktop, 1, "This Flick has attachments, are you sure you want to delete it?",
                                   QString(), false))
        return;
    s_.messages.setMessageStatus(id, deliveryStatus::read);
    s_.messages.deleteMessage(id);
    // Told last, when the store has already been asked to delete the message.
    s_.app.messageIDwasDeleted(id);
}

// ----------------------------------------------------------------- sending

void WindowAlert::doSend(const QString& text, const QString& recipient) {
    auto recipients = std::make_shared<list>();
    recipients->append(Value(recipient));
    // Read once and used three times: as the remembered setting, as the wish for no sent copy, and
    // to choose between deleting and marking read below.
    const bool box = save_chk->isChecked();
    if (s_.prefs->get("delAfterSend").toBool() != box) {
        s_.prefs->set("delAfterSend", Value(box));
        (void)s_.prefs->save();  // a failed write is logged by the store; memory keeps the values for the next save
    }
    alertSendRequest r;
    r.kind = messageType;
    r.text = text;
    r.recipients = recipients;
    r.inReplyTo = messageID;
    r.noSentCopy = box;
    // 0 sends at once; a reminder's chosen moment is passed on as it stands.
    r.delay = delay_bvb->reminderDelay;
    r.autoReply = false;
    s_.app.send(r);
    // Comes after the send, which still names this message in inReplyTo. The Option key plays no
    // part here: only the preference chooses between trash and deletion for good.
    if (box) doDelete(s_.prefs->get("trashOptions").toInt() == 0);
    else s_.messages.setMessageStatus(messageID, deliveryStatus::read);
}

void WindowAlert::setDefault(QPushButton* b) {
    // The old mark is cleared first, so at most one button is the default. A null b leaves the
    // window without one.
    if (default_ && default_ != b) default_->setDefault(false);
    default_ = b;
    if (b) b->setDefault(true);
}

void WindowAlert::buttonEnabled() {
    if (reply_txt->text().isEmpty()) {
        send_but->setEnabled(false);
        setDefault(ignore_but);
    } else {
        send_but->setEnabled(true);
        setDefault(send_but);
    }
}

void WindowAlert::send_but_Action() {
    doSend(reply_txt->text(), from);
    close();
}

bool WindowAlert::flickVisible() const { return showSend_pop->arrowType() == Qt::DownArrow; }

void WindowAlert::setFlickVisible(bool visible) {
    s_.prefs->set("showFBsend", Value(visible));
    (void)s_.prefs->save();  // a failed write is logged by the store; memory keeps the values for the next save
    save_chk->setVisible(visible);
    send_but->setVisible(visible);
    reply_txt->setVisible(visible);
    showSend_pop->setArrowType(visible ? Qt::DownArrow : Qt::RightArrow);
    // The height changes by a step, not to a fixed value, so a second call with the same argument
    // would fold or unfold the window twice. Callers pass a real change, apart from the one fold
    // at construction.
    setFixedSize(width(), height() + (visible ? foldHeight : -foldHeight));
}

void WindowAlert::showSend_pop_MouseUp() {
    if (inOpen) return;
    setFlickVisible(!flickVisible());
    showSend_pop->repaint();
}

// ------------------------------------------------------------ quick replies

void WindowAlert::Flickback_but_Action(QPushButton* member) {
    QString text = s_.flickbacks->get(member->property("fbName").toString()).toString();
    if (s_.prefs->get("copyOnReply").toBool()) {
        RLmessage& m = *myMessage;
        QString quote = TextStrings::GTsub(TextStrings::quoteHeaderTemplate, leadingNumber(textOf(m, "date")), true);
        // indexOf answers -1 for a header without $F, which then stays as it is; otherwise the
        // first mark becomes the sender.
        const qsizetype f = quote.indexOf("$F");
        if (f >= 0) quote.replace(f, 2, textOf(m, "orig"));
        text += quote + textOf(m, "text");
    }
    doSend(text, from);
    close();
}

// A reminder is the message's own text sent to this user; doSend adds the moment picked in the
// bevel as the delay.
void WindowAlert::delay_bvb_Action() { doSend(Message->text(), s_.app.myName()); }

// --------------------------------------------------------------- placement

void cascadeAlert(WindowAlert& alert, alertRegistry& alerts) {
    WindowAlert* lowest = nullptr;
    for (int i = 0; i < alerts.alerts.len(); ++i) {
        auto* w = qobject_cast<WindowAlert*>(alerts.window(alerts.alerts.nthKey(i)));
        // The new alert is skipped because Constructor has already registered it; it would
        // otherwise be placed relative to itself. Windows of other types give null in the cast.
        if (!w || w == &alert) continue;
        if (!lowest || w->winTop() > lowest->winTop()) lowest = w;
    }
    // Without another alert below the top edge, the new one keeps its place. With the lowest at
    // left 100 and top 140, it goes to 120 and 160, if that can be reached on the screens.
    if (lowest && lowest->winTop() > 0) {
        // A cascade that would take the title bar out of sight starts again where the user can reach it.
        const QPoint place =
            platform::reachablePlace(QPoint(lowest->winLeft() + 20, lowest->winTop() + 20), platform::screenList());
        alert.setWinTop(place.y());
        alert.setWinLeft(place.x());
    }
    alert.topLeftSet = true;
}

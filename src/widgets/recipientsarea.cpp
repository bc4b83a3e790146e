/*
 * Runs the recipients controls of a window: the list of names, the To/cc/bcc pop-up, the Groups
 * pop-up and a field that completes typed names. It filters the list's mouse, key and focus events
 * and turns them into calls on the KVdestsListBoxHandler it owns, which keeps the choice. Both
 * constructors end in setUp, which makes that controller before it connects signals and fills the
 * menus. destClue holds the letters typed so far and destGuess the name they led to; a left click
 * in the list, an arrow key or the loss of focus clears both.
 */
#include "widgets/recipientsarea.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "controls/doubleclickutilities.h"
#include "foundation/betastuff.h"
#include "lock/inactivepasswordtimer.h"
#include "platform/alerts.h"

namespace {
const QString kEditGroups = QStringLiteral("Edit Groups\u2026");

// A service may be left unset, and calling an empty std::function throws std::bad_function_call.
void call(const std::function<void()>& f) {
    if (f) f();
}
}  // namespace

// The four controls are children of this widget, so Qt deletes them only after the destructor's
// body, which still uses the list, has run.
recipientsArea::recipientsArea(recipientsServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
    to_bvb = new bevelPopUp(this);
    to_bvb->setObjectName(QStringLiteral("to_bvb"));
    groups_bvb = new bevelPopUp(this);
    groups_bvb->setObjectName(QStringLiteral("groups_bvb"));
    dests_lb = new controls::destsListBox(this);
    dests_lb->setObjectName(QStringLiteral("dests_lb"));
    destGuessField = new controls::typeAhead(this);
    destGuessField->setObjectName(QStringLiteral("destGuessField"));

    to_bvb->setMinimumSize(64, 22);
    groups_bvb->setMinimumSize(90, 22);
    destGuessField->setMinimumHeight(16);
    dests_lb->setMinimumSize(160, 80);
    dests_lb->horizontalHeader()->hide();
    dests_lb->verticalHeader()->hide();
    dests_lb->setShowGrid(false);
    dests_lb->setWordWrap(false);
    dests_lb->setTabKeyNavigation(false);
    // Rows follow the font: a height of 14 gives rows of 18. The controller's rowHeight reads this
    // default while the list is empty.
    dests_lb->verticalHeader()->setDefaultSectionSize(dests_lb->fontMetrics().height() + 4);
    dests_lb->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    dests_lb->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(4);
    buttons->addWidget(to_bvb);
    buttons->addWidget(groups_bvb, 1);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    column->addLayout(buttons);
    column->addWidget(destGuessField);
    column->addWidget(dests_lb, 1);

    setUp();
}

// Works on controls the caller already made, so this widget has nothing to show and hides itself.
// The pointers must be valid, and the list must still exist when this object is destroyed, because
// the destructor takes its filters off it.
recipientsArea::recipientsArea(recipientsServices services, controlsOfWindow controls, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
    to_bvb = controls.to_bvb;
    groups_bvb = controls.groups_bvb;
    dests_lb = controls.dests_lb;
    destGuessField = controls.destGuessField;
    hide();
    dests_lb->horizontalHeader()->hide();
    dests_lb->verticalHeader()->hide();
    dests_lb->setShowGrid(false);
    dests_lb->setWordWrap(false);
    dests_lb->setTabKeyNavigation(false);
    dests_lb->verticalHeader()->setDefaultSectionSize(dests_lb->fontMetrics().height() + 4);
    dests_lb->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    dests_lb->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setUp();
}

void recipientsArea::setUp() {
    // Comes first because the slots and the calls below use the controller.
    destsHandler = KVdestsListBoxHandler::make(*dests_lb, services_.destinations, to_bvb, services_.desktop,
                                               services_.groups, false, false, false);
    // Above the list everything is the controller's: presses, keys and focus come here first.
    dests_lb->viewport()->installEventFilter(this);
    // Qt item views receive mouse events on the viewport but keys and focus on the view itself, so
    // both need the filter.
    dests_lb->installEventFilter(this);
    // setModel gives a Qt view a new selection model, so this connection has to follow such a call
    // and would be lost by a later one.
    connect(dests_lb->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            betaStuff::guarded("recipientsArea.selectionChanged", [this] { dests_lb_Change(); }));
    connect(dests_lb, &controls::destsListBox::doSelectAll, this,
            betaStuff::guarded("recipientsArea.dests_lb", [this] { dests_lb_doSelectAll(); }));
    connect(to_bvb, &bevelPopUp::Change, this,
            betaStuff::guarded("recipientsArea.to_bvb", [this](HCMenu* m) { to_bvb_Change(m); }));
    connect(groups_bvb, &bevelPopUp::Change, this,
            betaStuff::guarded("recipientsArea.groups_bvb", [this](HCMenu* m) { groups_bvb_Change(m); }));

    to_bvb_Open();
    groups_bvb_Open();
    refreshGroups();
    // Brings the controller and the To button to the same start: nobody chosen, state 1 and the
    // number 0.
    destsHandler->clearAllSelections();
    groups_bvb->setCaption(QStringLiteral("Groups"));
}

// The filters come off before the controller goes, so that no late key, mouse or focus event
// reaches a handler that would use it.
recipientsArea::~recipientsArea() {
    dests_lb->viewport()->removeEventFilter(this);
    dests_lb->removeEventFilter(this);
    destsHandler.reset();
}

bool recipientsArea::held(Qt::KeyboardModifier m) const { return services_.desktop.keyboardModifiers().testFlag(m); }

// ---------------------------------------------------------------- list events

bool recipientsArea::eventFilter(QObject* watched, QEvent* event) {
    if (watched == dests_lb->viewport()) {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            // Qt reports the second press of a double click as MouseButtonDblClick. It has to
            // claim the mouse as well, or the release after it would be ignored and the double
            // click would go unseen.
            case QEvent::MouseButtonDblClick: {
                auto* m = static_cast<QMouseEvent*>(event);
                if (m->button() != Qt::LeftButton) return true;
                const QPoint p = m->position().toPoint();
                pressClaimed_ = dests_lb_MouseDown(p.x(), p.y());
                return pressClaimed_;
            }
            case QEvent::MouseButtonRelease: {
                auto* m = static_cast<QMouseEvent*>(event);
                // A release counts only after a claimed left press. If another button is let go
                // while the left one is held, the event is swallowed and the claim stays.
                if (m->button() != Qt::LeftButton || !pressClaimed_) return pressClaimed_;
                pressClaimed_ = false;
                const QPoint p = m->position().toPoint();
                dests_lb_MouseUp(p.x(), p.y());
                return true;
            }
            case QEvent::MouseMove: return true;  // no drag selection: the rows are the controller's
            default: return false;
        }
    }
    if (watched == dests_lb) {
        switch (event->type()) {
            case QEvent::KeyPress: return dests_lb_KeyDown(static_cast<QKeyEvent*>(event));
            // Focus changes are only observed here; returning false lets the view handle them too.
            case QEvent::FocusIn: dests_lb_GotFocus(static_cast<QFocusEvent*>(event)->reason()); return false;
            case QEvent::FocusOut: dests_lb_LostFocus(); return false;
            default: return false;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool recipientsArea::dests_lb_MouseDown(int x, int) {
    // The viewport's presses are the rows'; the scroll bar is a widget of its own.
    return x >= 0 && x < dests_lb->viewport()->width();
}

void recipientsArea::dests_lb_MouseUp(int x, int y) {
    dests_lb->setFocus(Qt::MouseFocusReason);
    const QModelIndex at = dests_lb->indexAt(QPoint(x, y));
    // Below the last row indexAt returns an invalid index. The model's size then stands for empty
    // space: with 12 rows the controller gets 12 and treats it as a click past the end.
    const int row = at.isValid() ? at.row() : destsHandler->model().size();
    // The first release has already gone to doMouseUp and chosen the row. The second one only
    // sends, since a second doMouseUp could take the row off again. Without sendEnabled or
    // cmdSendMail a double click does nothing here.
    if (services_.doubleClicks.isDoubleClick(x, y)) {
        if (services_.sendEnabled && services_.sendEnabled() && services_.cmdSendMail)
            services_.cmdSendMail(held(Qt::AltModifier) ? QStringLiteral("alert") : QStringLiteral("mail"));
    } else {
        destsHandler->doMouseUp(row, held(Qt::ControlModifier), held(Qt::ShiftModifier));
    }
    resetTypeAhead();
}

// Forgets what was typed but not the choice: a row chosen by a guess stays chosen.
void recipientsArea::resetTypeAhead() {
    destClue.clear();
    destGuess.clear();
    destGuessField->clear();
}

// Returning true swallows the key, false leaves it to the list. The order matters: the send
// shortcut is asked first, the arrows work even with Control held, and the Control test precedes
// the text keys so that a shortcut's letter is not typed into the clue.
bool recipientsArea::dests_lb_KeyDown(QKeyEvent* e) {
    if (services_.keyboardSendMail && services_.keyboardSendMail(e)) return true;
    const int key = e->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
        resetTypeAhead();
        destsHandler->doArrowKey(key == Qt::Key_Up);
        return true;
    }
    if (held(Qt::ControlModifier)) return false;  // menu shortcuts
    // Not swallowed, and the list's own Tab navigation is off, so the focus can move to the next
    // control.
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        resetTypeAhead();
        return false;
    }
    const QString text = e->text();
    // Settles the guess, or takes it off when Shift is held. The clue then starts empty while the
    // choice stays, so several names can be typed one after another, each ended by Return or a
    // semicolon.
    if (key == Qt::Key_Return || key == Qt::Key_Enter || text == QLatin1String(";")) {
        const int row = destsHandler->getDestGuess(destClue);
        if (row >= 0) {
            const QString name = destsHandler->model().row(row).name;
            destsHandler->selectDestListStable(name, !held(Qt::ShiftModifier));
        }
        resetTypeAhead();
        return true;
    }
    if (key == Qt::Key_Backspace) {
        // chop does nothing on an empty clue. Once no letter is left, the guessed row is unchosen,
        // which needs destGuess before it is cleared. A longer clue is looked up again, for
        // example "an" shortened to "a".
        destClue.chop(1);
        if (destClue.isEmpty()) {
            destGuessField->clear();
            destsHandler->selectDestListStable(destGuess, false);
            destGuess.clear();
            return true;
        }
        return guessStep();
    }
    // Keys that type nothing (a modifier alone, function and paging keys)
    // are no part of the clue: they stay the list's.
    if (text.isEmpty() || !text.at(0).isPrint()) return false;
    destClue += text;
    return guessStep();
}

// Looks up the changed clue and moves the guessed choice to the row found. It returns true in both
// cases, as the key has been used up.
bool recipientsArea::guessStep() {
    const int row = destsHandler->getDestGuess(destClue);
    if (row < 0) {
        // The last letter led to nobody and is dropped: if "anx" matches no name, the clue goes
        // back to "an" and the next letter continues from there.
        destClue.chop(1);
        destGuess.clear();
        return true;
    }
    const QString name = destsHandler->model().row(row).name;
    if (name != destGuess) {
        // The earlier guess was chosen while typing, so it is taken off when the clue leads to
        // another name; otherwise each step would leave one more recipient behind.
        if (!destGuess.isEmpty()) destsHandler->selectDestListStable(destGuess, false);
        destGuess = name;
    }
    // Split by the clue's length, with the letters taken from the name itself: the clue "an" and
    // the name "Anna" show "An" as known and "na" as guessed.
    destGuessField->knownText = name.left(destClue.size());
    destGuessField->guessText = name.mid(destClue.size());
    destGuessField->update();
    destsHandler->selectDestListStable(destGuess, true);
    return true;
}

// The inactivity timer restarts only for focus reasons that focusedByUser accepts.
void recipientsArea::dests_lb_GotFocus(Qt::FocusReason reason) {
    if (focusedByUser(reason)) call(services_.resetInactivity);
    destClue.clear();
    destGuess.clear();
}

void recipientsArea::dests_lb_LostFocus() { resetTypeAhead(); }

void recipientsArea::dests_lb_Change() { call(services_.enableOutBoxButtons); }

// Passes false for excludeSelf, unlike the All item of the Groups pop-up, which passes true.
void recipientsArea::dests_lb_doSelectAll() { destsHandler->selectAllDests(false); }

// ---------------------------------------------------------------- pop-ups

void recipientsArea::to_bvb_Open() {
    QImage blank(16, 16, QImage::Format_ARGB32);
    blank.fill(Qt::white);
    to_bvb->setIcon(blank);
    to_bvb->Menu = std::make_shared<HCMenu>(services_.menuBackend);
    // The order is fixed by the states: to_bvb_Change turns item i into state i + 1.
    const char* texts[] = {"To", "cc", "bcc"};
    const char* keys[] = {"t", "c", "b"};
    for (int i = 0; i < 3; ++i) {
        ConItem& item = to_bvb->Menu->append(QString::fromLatin1(texts[i]));
        item.commandKey = QString::fromLatin1(keys[i]);
        item.commandKeyModifiers = 1;
    }
}

void recipientsArea::to_bvb_Change(HCMenu* menu) {
    call(services_.resetInactivity);
    if (!menu || menu->SelectedItem < 0 || menu->SelectedItem > 2) return;
    const int i = menu->SelectedItem;
    // Item 1 gives state 2 and the caption " cc". Recipients already chosen keep their state; only
    // later choices take the new one.
    to_bvb->setText(KVdestsListBoxHandler::stateCaption(i + 1));
    destsHandler->setState(i + 1);
    menu->SelectedItem = 0;
}

QImage recipientsArea::groupsPicture() {
    QImage img(16, 16, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter g(&img);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::NoPen);
    const QColor colours[] = {QColor(0x4a, 0x7d, 0xc4), QColor(0x6c, 0xa6, 0x4a), QColor(0xd0, 0x8a, 0x2e)};
    // Each body hangs from its head's centre, and the third figure is drawn last, in front. Its
    // head at (8, 8) puts the body between 11 and 15.5, just inside the 16 pixels.
    const QPointF heads[] = {{4.5, 5}, {11.5, 5}, {8, 8}};
    for (int i = 0; i < 3; ++i) {
        g.setBrush(colours[i]);
        g.drawEllipse(heads[i], 2.4, 2.4);
        g.drawRoundedRect(QRectF(heads[i].x() - 3.2, heads[i].y() + 3, 6.4, 4.5), 2, 2);
    }
    return img;
}

void recipientsArea::groups_bvb_Open() { groups_bvb->setIcon(groupsPicture()); }

void recipientsArea::groups_bvb_Change(HCMenu* menu) {
    call(services_.resetInactivity);
    if (!menu || menu->SelectedItem < 0) return;
    const int i = menu->SelectedItem;
    // By position: a group may bear any name, "-" and "Edit Groups…" included.
    const int groups = int(groupNames.size());
    // The layout is All at 0, a separator at 1, the groups from 2, another separator and Edit
    // Groups last. With 3 groups these take 2 to 4 and Edit Groups is 6; with none it is 2, which
    // the test groups > 0 keeps from being read as a group.
    if (i == 0) destsHandler->selectAllDests(true);
    else if (groups > 0 && i >= 2 && i < groups + 2) destsHandler->selectDestsFromGroup(groupNames[i - 2]);
    else if (i == int(menu->Items.size()) - 1) call(services_.doEditGroups);
    menu->SelectedItem = 0;
}

void recipientsArea::refreshGroups() {
    // An existing menu is emptied and filled again, so the button keeps the same HCMenu object.
    if (groups_bvb->Menu) groups_bvb->Menu->RemoveAll();
    else groups_bvb->Menu = std::make_shared<HCMenu>(services_.menuBackend);
    HCMenu& m = *groups_bvb->Menu;
    QStringList names;
    if (services_.groups) {
        list keys;
        services_.groups->keysAsStringList(keys);
        for (const Value& v : keys.a) names << v.toString();
    }
    // Names that differ only in case compare as equal, and the stable sort keeps them in the order
    // the group store gave.
    std::stable_sort(names.begin(), names.end(),
                     [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    // Must have the same order as the menu items below, because groups_bvb_Change finds a group by
    // its position. It keeps the real name where the menu shows a substitute for "-".
    groupNames = names;
    ConItem& all = m.append(QStringLiteral("All"));
    all.commandKey = QStringLiteral("0");
    all.commandKeyModifiers = 1;
    if (!names.isEmpty()) {
        m.append(QStringLiteral("-"));
        for (int n = 0; n < names.size(); ++n) {
            // A lone "-" would draw as a separator: the group shows with a hyphen that is not one.
            ConItem& item = m.append(names[n] == QLatin1String("-") ? QStringLiteral("\u2010") : names[n]);
            // Only the first nine groups get a digit, 1 to 9; 0 already belongs to All.
            if (n < 9) {
                item.commandKey = QString::number(n + 1);
                item.commandKeyModifiers = 1;
            }
        }
    }
    m.append(QStringLiteral("-"));
    // Has to stay the last item, since groups_bvb_Change recognises it by that.
    ConItem& edit = m.append(kEditGroups);
    edit.commandKey = QStringLiteral("J");
    edit.commandKeyModifiers = 0;
}

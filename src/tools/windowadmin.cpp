/*
 * Lets an administrator push one kind of this copy's settings to selected users, and checks the
 * administrator code that leads there. adminAccess answers whether the window may open, running
 * windowAdminPrivileges while the code hasn't yet been entered. In WindowAdmin the pop-up and the
 * user list both feed enableButtons; Transmit hands the choice to the messenger, then puts the
 * pop-up back on its title. The pop-up's handler and setPopUp call each other, so the signal
 * blocking and the order of their steps matter. setAdminCode takes a new code from an input
 * stream, without a window.
 */
#include "tools/windowadmin.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIODevice>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

#include "foundation/betastuff.h"
#include "platform/alerts.h"
#include "platform/clock.h"
#include "platform/task.h"
#include "platform/widgets/controlnames.h"
#include "settings/useridentity.h"
#include "tools/toolsmessenger.h"
#include <sodium.h>

namespace tools {

namespace {
// Ignoring letter case lets the list entry "User list" match the "User List" that
// settingsChoice_pop_Change tests for.
bool same(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }
bool oneOf(const QString& text, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (same(text, QString::fromLatin1(n))) return true;
    return false;
}
// A padlock, the dialog's emblem.
QPixmap drawLogo() {
    QPixmap p(64, 64);
    // A new QPixmap holds undefined pixels, so it is cleared before anything is drawn.
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(QColor(90, 100, 120), 6));
    // Qt counts arc angles in sixteenths of a degree, so 180 * 16 is the upper half of the
    // ellipse. Its ends lie at half height, y = 6 + 16 = 22, at x = 18 and 46, where the two
    // straight lines take over and run down behind the body.
    g.drawArc(QRectF(18, 6, 28, 32), 0, 180 * 16);
    g.drawLine(QPointF(18, 22), QPointF(18, 30));
    g.drawLine(QPointF(46, 22), QPointF(46, 30));
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(200, 150, 40));
    g.drawRoundedRect(QRectF(10, 28, 44, 32), 5, 5);
    g.setBrush(QColor(70, 50, 20));
    g.drawEllipse(QPointF(32, 40), 4, 4);
    g.drawRect(QRectF(30.5, 42, 3, 9));
    return p;
}
}  // namespace

// ---- WindowAdmin ----

std::optional<QStringList> WindowAdmin::kindsFor(const QString& product) {
    const QString name = product.section('.', 0, 0);
    // The first entry is the title the pop-up shows while no kind is chosen. With it the list has
    // eight entries, a number settingsChoice_pop_Change relies on, so adding or removing a kind
    // here means changing the test there.
    if (same(name, QStringLiteral("Kavimo")) || same(name, QStringLiteral("Rivolen")))
        return QStringLiteral(
                   "Settings Choices,AutoReplies,Groups,Networking,Preferences,Flickbacks,Templates,User list")
            .split(',');
    if (same(name, QStringLiteral("Tally Board")))
        return QStringLiteral("Networking,Preferences,Status Choices,User List").split(',');
    // Without a list the pop-up stays empty, enableButtons finds no kind chosen, and Transmit
    // stays disabled.
    return std::nullopt;
}

// The services are copied, but messenger and desktop are references inside them, so both objects
// must outlive the window.
WindowAdmin::WindowAdmin(const services& s, QWidget* parent) : QWidget(parent, Qt::Window), s_(s) {
    setWindowTitle(QStringLiteral("Administrative Functions"));
    // CustomizeWindowHint turns off the default title bar buttons, which leaves the title and the
    // close button named here.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    setFixedSize(300, 495);
    QFont f = font();
    f.setPointSize(12);

    dests_lb = new QListWidget(this);
    dests_lb->setSelectionMode(QAbstractItemView::ExtendedSelection);
    settingsChoice_pop = new QComboBox(this);
    settingsChoice_pop->setFont(f);
    settingsChoice_pop->setMinimumWidth(143);
    add_rdb = new QRadioButton(QStringLiteral("Add to"), this);
    replace_rdb = new QRadioButton(QStringLiteral("Replace"), this);
    add_rdb->setFont(f);
    replace_rdb->setFont(f);
    add_rdb->setChecked(true);
    // The radio buttons come alive only for a kind that can be merged; see
    // settingsChoice_pop_Change.
    add_rdb->setEnabled(false);
    replace_rdb->setEnabled(false);
    clear_but = new QPushButton(QStringLiteral("Clear"), this);
    transmit_but = new QPushButton(QStringLiteral("Transmit"), this);
    platform::nameControls({{dests_lb, "dests_lb", QStringLiteral("Users")},
                            {settingsChoice_pop, "settingsChoice_pop", QStringLiteral("Settings to send")},
                            {add_rdb, "add_rdb"},
                            {replace_rdb, "replace_rdb"},
                            {clear_but, "clear_but"},
                            {transmit_but, "transmit_but"}});
    transmit_but->setFont(f);
    clear_but->setEnabled(false);
    transmit_but->setEnabled(false);

    auto* middle = new QHBoxLayout;
    middle->addWidget(settingsChoice_pop, 0, Qt::AlignVCenter);
    middle->addStretch();
    auto* radios = new QVBoxLayout;
    radios->addWidget(add_rdb);
    radios->addWidget(replace_rdb);
    middle->addLayout(radios);
    trustNote_stxt = new QLabel(this);
    trustNote_stxt->setWordWrap(true);
    trustNote_stxt->setObjectName(QStringLiteral("trustNote_stxt"));
    trustNote_stxt->hide();
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(clear_but);
    bottom->addWidget(transmit_but);
    auto* all = new QVBoxLayout(this);
    all->setContentsMargins(20, 14, 20, 14);
    all->addWidget(dests_lb, 1);
    all->addLayout(middle);
    all->addSpacing(20);
    all->addWidget(trustNote_stxt);
    all->addLayout(bottom);
    // Each call places its second widget right after its first, so the chain has to be built from
    // front to back.
    setTabOrder(transmit_but, add_rdb);
    setTabOrder(add_rdb, replace_rdb);
    setTabOrder(replace_rdb, settingsChoice_pop);
    setTabOrder(settingsChoice_pop, dests_lb);
    setTabOrder(dests_lb, clear_but);

    // Both lists are filled before the signals are connected, so no handler runs on a half-built
    // window. The enableButtons call at the end then sets the buttons from the finished state.
    dests_lb_Open();
    Event_Open();
    connect(settingsChoice_pop, &QComboBox::currentIndexChanged, this,
            betaStuff::guarded("WindowAdmin.settingsChoice_pop", [this] { settingsChoice_pop_Change(); }));
    connect(dests_lb, &QListWidget::itemSelectionChanged, this,
            betaStuff::guarded("WindowAdmin.dests_lb", [this] { enableButtons(); }));
    connect(transmit_but, &QPushButton::clicked, this,
            betaStuff::guarded("WindowAdmin.transmit_but", [this] { transmit_but_Action(); }));
    connect(clear_but, &QPushButton::clicked, this,
            betaStuff::guarded("WindowAdmin.clear_but", [this] { clear_but_Action(); }));
    enableButtons();
}

// Appends to the list without clearing it, so a second call would show the names twice. Without
// preferences the "sortlast" choice counts as off.
void WindowAdmin::dests_lb_Open() {
    QStringList names;
    s_.destinations->getSortedDestinationList(names, s_.prefs && s_.prefs->get(QStringLiteral("sortlast")).toBool(),
                                              false);
    for (const QString& n : names) {
        dests_lb->addItem(n);
        platform::syncYield();
    }
}

void WindowAdmin::Event_Open() {
    initialValueList = kindsFor(s_.product);
    setPopUp(true);
}

// Rebuilds the pop-up from initialValueList, either with the title as its current entry or with
// the kinds alone and nothing current. In the second case the caller must choose an entry itself.
void WindowAdmin::setPopUp(bool withTitle) {
    {
        // Clearing and adding entries changes the current index, which would otherwise run
        // settingsChoice_pop_Change on a partly filled list.
        const QSignalBlocker block(settingsChoice_pop);
        settingsChoice_pop->clear();
        if (!initialValueList) return;
        if (withTitle) settingsChoice_pop->addItem(initialValueList->at(0));
        for (int i = 1; i < initialValueList->size(); ++i) {
            settingsChoice_pop->addItem(initialValueList->at(i));
            platform::syncYield();
        }
        // A combo box makes the first entry added to it current. Going back to -1 matters without
        // the title: the caller's setCurrentIndex(0) for the first kind would otherwise change
        // nothing and send no signal.
        settingsChoice_pop->setCurrentIndex(withTitle ? 0 : -1);
    }
    // The blocked signals ran no handler, so it is called by hand, after the blocker's scope has
    // ended.
    if (withTitle) settingsChoice_pop_Change();
}

// Sets the radio buttons for the chosen kind, and drops the title from the pop-up once a real kind
// is picked. The title itself matches neither group and leaves the radio buttons as they are.
void WindowAdmin::settingsChoice_pop_Change() {
    const QString text = settingsChoice_pop->currentText();
    if (oneOf(text, {"AutoReplies", "Groups", "Flickbacks", "Templates", "Status Choices"})) {
        add_rdb->setEnabled(true);
        replace_rdb->setEnabled(true);
    } else if (oneOf(text, {"Networking", "Preferences", "User List"})) {
        // Radio buttons with one parent exclude each other, so this also unchecks "Add to"; these
        // kinds can only be replaced.
        replace_rdb->setChecked(true);
        add_rdb->setEnabled(false);
        replace_rdb->setEnabled(false);
    }
    const int index = settingsChoice_pop->currentIndex();
    // Eight entries mean the title is still there, and index 0 is the title. Picking "Groups" at
    // index 2 rebuilds the list with seven entries and selects index 1, again "Groups". The second
    // run of the handler sees seven entries, so it goes on to enableButtons instead of rebuilding
    // again.
    if (settingsChoice_pop->count() == 8 && index > 0) {
        setPopUp(false);
        settingsChoice_pop->setCurrentIndex(index - 1);  // runs this handler again
        return;
    }
    enableButtons();
}

// Transmit needs both a kind and at least one user, while Clear needs only one of them, since
// either is something to reset.
void WindowAdmin::enableButtons() {
    const QString title = initialValueList ? initialValueList->at(0) : QString();
    const QString shown = settingsChoice_pop->currentIndex() >= 0 ? settingsChoice_pop->currentText() : QString();
    const bool kind = !same(shown, title);
    const bool users = !dests_lb->selectedItems().isEmpty();
    transmit_but->setEnabled(kind && users);
    clear_but->setEnabled(kind || users);
}

// Gives the names in list order, whatever order they were clicked in.
QStringList WindowAdmin::getCurrentDestsSelectionAsList() const {
    QStringList out;
    for (int i = 0; i < dests_lb->count(); ++i) {
        if (dests_lb->item(i)->isSelected()) out << dests_lb->item(i)->text();
        platform::syncYield();
    }
    return out;
}

void WindowAdmin::transmit_but_Action() {
    const QStringList users = getCurrentDestsSelectionAsList();
    if (users.isEmpty()) {
        s_.desktop.beep();
        return;
    }
    // The kind and the radio buttons' state must be read before the lines below, which disable the
    // buttons and put the pop-up back on its title.
    s_.messenger.sendSettings(settingsChoice_pop->currentText(), add_rdb->isEnabled(), add_rdb->isChecked(), users);
    const QString note = trustNote(s_.myName, s_.officeControlSenders);
    trustNote_stxt->setText(note);
    trustNote_stxt->setVisible(!note.isEmpty());
    add_rdb->setEnabled(false);
    replace_rdb->setEnabled(false);
    // The selected users stay selected, so choosing another kind is enough to send that one to the
    // same people.
    setPopUp(true);
    transmit_but->setEnabled(false);
}

QString WindowAdmin::trustNote(const QString& me, const QString& officeControlSenders) {
    QStringList office;
    // Blank entries are dropped: "admin; ;desk" gives two names, and " ; " gives none and so
    // counts as trusting nobody.
    for (const QString& n : officeControlSenders.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (!n.trimmed().isEmpty()) office << n.trimmed();
    if (office.isEmpty())
        return QStringLiteral(
                   "This office trusts nobody's control mail: the push changes only the copies whose own "
                   "networking settings name %1 under \"Trust control mail from\".")
            .arg(me);
    if (std::any_of(office.begin(), office.end(), [&](const QString& n) { return same(n, me); })) return QString();
    // The two-argument arg() fills both places in one pass, so a "%2" inside a user name is not
    // taken for a placeholder.
    return QStringLiteral(
               "The office trusts control mail from %1 only: the copies that follow it ignore this push, unless "
               "their own networking settings name %2.")
        .arg(office.join(QStringLiteral("; ")), me);
}

void WindowAdmin::clear_but_Action() {
    dests_lb->clearSelection();
    setPopUp(true);
}

void WindowAdmin::closeEvent(QCloseEvent* e) {
    // While the application is quitting the main window isn't told. An unset quitting function
    // counts as not quitting, and the close is accepted either way.
    if (!(s_.quitting && s_.quitting()) && s_.closed) s_.closed();
    e->accept();
}

// ---- windowAdminPrivileges ----

windowAdminPrivileges::windowAdminPrivileges(std::function<bool(const QString&)> matches, platform::Clock& clock,
                                             QWidget* parent)
    : QDialog(parent), expectedCode(std::move(matches)), clock_(clock) {
    setWindowTitle(QStringLiteral("Administrative Privileges"));
    setModal(true);
    setFixedSize(276, 172);
    Canvas1 = new QLabel(this);
    Canvas1->setFixedSize(64, 64);
    Canvas1->setAttribute(Qt::WA_TransparentForMouseEvents);
    Canvas1->setFocusPolicy(Qt::NoFocus);
    Canvas1->setPixmap(drawLogo());
    explanation_lbl =
        new QLabel(QStringLiteral("Please enter the administrator code to gain administrative privileges."), this);
    explanation_lbl->setWordWrap(true);
    code_txt = new QLineEdit(this);
    code_txt->setEchoMode(QLineEdit::Password);
    cancel_but = new QPushButton(QStringLiteral("Cancel"), this);
    ok_but = new QPushButton(QStringLiteral("OK"), this);
    platform::nameControls(
        {{code_txt, "code_txt", QStringLiteral("Administrator code")}, {cancel_but, "cancel_but"}, {ok_but, "ok_but"}});
    ok_but->setDefault(true);
    // Push buttons in a dialog are auto-default, so a focused Cancel would take over the Return
    // key from OK.
    cancel_but->setAutoDefault(false);
    ok_but->setEnabled(false);

    auto* top = new QHBoxLayout;
    top->addWidget(Canvas1, 0, Qt::AlignTop);
    top->addSpacing(18);
    top->addWidget(explanation_lbl, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel_but);
    buttons->addWidget(ok_but);
    auto* all = new QVBoxLayout(this);
    all->setContentsMargins(25, 14, 20, 14);
    all->addLayout(top);
    all->addWidget(code_txt);
    all->addStretch();
    all->addLayout(buttons);

    connect(code_txt, &QLineEdit::textChanged, this,
            betaStuff::guarded("windowAdminPrivileges.code_txt", [this] { code_txt_TextChange(); }));
    connect(ok_but, &QPushButton::clicked, this,
            betaStuff::guarded("windowAdminPrivileges.ok_but", [this] { ok_but_Action(); }));
    connect(cancel_but, &QPushButton::clicked, this,
            betaStuff::guarded("windowAdminPrivileges.cancel_but", [this] { reject(); }));
}

// Defined here because the header only declares platform::Timer, and destroying the unique_ptr
// needs the complete type.
windowAdminPrivileges::~windowAdminPrivileges() = default;

void windowAdminPrivileges::code_txt_TextChange() { ok_but->setEnabled(!code_txt->text().isEmpty() && !wait_); }

void windowAdminPrivileges::ok_but_Action() {
    if (code_txt->text().isEmpty() || wait_) return;
    // An unset check counts as a wrong code.
    if (expectedCode && expectedCode(code_txt->text())) {
        ok = true;
        accept();
        return;
    }
    // A wrong code: the text stays, selected, and OK rests a while, longer
    // after each miss.
    code_txt->selectAll();
    code_txt->setFocus(Qt::OtherFocusReason);
    wait_ = clock_.createTimer();
    wait_->setHandler([this] {
        // The timer has to go first, because code_txt_TextChange keeps OK disabled as long as
        // wait_ is set.
        wait_.reset();
        code_txt_TextChange();
    });
    wait_->start(delayMs_, platform::Timer::Mode::Single);
    // The delay is doubled after the timer has started with the old value, so successive misses
    // wait 500, 1000, 2000, 4000 and then 8000 ms each time.
    delayMs_ = std::min(delayMs_ * 2, lastDelayMs);
    code_txt_TextChange();
}

// The result comes from ok, which only a matching code sets; clearing it first keeps an earlier
// run's success from counting.
bool windowAdminPrivileges::init() {
    code_txt->setFocus(Qt::OtherFocusReason);
    ok = false;
    exec();
    return ok;
}

// ---- adminAccess ----

const QString adminAccess::noCodeMessage = QStringLiteral("No administrator code is set.");
const QString adminAccess::noCodeExplanation = QStringLiteral(
    "To set it, quit Kavimo, run this command in a terminal and type the administrator code on the "
    "line it waits for:\n\nkavimo --set-admin-code");

adminAccess::adminAccess(userIdentity& identity, platform::Desktop& desktop, platform::Clock& clock)
    : identity_(identity), desktop_(desktop) {
    // The lambda holds this and the clock by reference: the clock must outlive the object, and a
    // copy of the object would still ask through the original's identity.
    ask = [this, &clock](QWidget* parent) {
        windowAdminPrivileges dialog([this](const QString& code) { return identity_.adminCodeMatches(code); }, clock,
                                     parent);
        return dialog.init();
    };
}

// Cancelling the dialog leaves adminUser false, so the next call asks again.
bool adminAccess::administer(QWidget* parent) {
    if (adminUser) return true;
    if (!identity_.hasAdminCode()) {
        desktop_.systemAlert(1, noCodeMessage, noCodeExplanation);
        return false;
    }
    if (!ask(parent)) return false;
    adminUser = true;
    return true;
}

int setAdminCode(userIdentity& identity, QIODevice& input, QString& error) {
    // readLine keeps the line end, so "abc\r\n" is cut down to "abc" by the loop; spaces stay part
    // of the code.
    QByteArray line = input.readLine();
    while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
    const QString code = QString::fromUtf8(line);
    // The bytes can be zeroed only once they are decoded. sodium_memzero is not optimised away, as
    // a plain memset on a buffer no longer read may be.
    sodium_memzero(line.data(), size_t(line.size()));
    if (code.isEmpty()) {
        error = QStringLiteral("No administrator code was given.");
        return 1;
    }
    identity.storeAdminCode(code);
    if (!identity.save()) {
        error = QStringLiteral("The administrator code could not be stored.");
        return 1;
    }
    return 0;
}

}  // namespace tools

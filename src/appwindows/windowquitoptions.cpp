/*
 * Puts the quit question in a modal dialog and turns each way out of it into a number. The buttons
 * and the timer all end in answer(), which records the number in ok and ends the modal run; init()
 * then resumes after exec() and carries out what was chosen. The asker builds a fresh dialog for
 * each question, so no tick or running timer is carried over.
 */
#include "appwindows/windowquitoptions.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "desk/apppictures.h"
#include "foundation/betastuff.h"
#include "foundation/preferences.h"
#include "platform/widgets/processdeclares.h"
#include "platform/widgets/controlnames.h"

WindowQuitOptions::WindowQuitOptions(platform::Clock& clock, preferences* prefs, platform::ProcessDeclares* process,
                                     QWidget* parent)
    : QDialog(parent), prefs_(prefs), process_(process) {
    setWindowTitle(QStringLiteral("Confirm Quit"));
    setModal(true);

    Canvas1 = new QLabel(this);
    Canvas1->setPixmap(appPictures::logoBig());
    Canvas1->setFixedSize(66, 64);
    Canvas1->setAlignment(Qt::AlignCenter);
    justHide_but = new QPushButton(QStringLiteral("Just Hide Kavimo"), this);
    Quit_but = new QPushButton(QStringLiteral("Quit"), this);
    dontAsk_chk = new QCheckBox(QStringLiteral("Don't ask again, always quit"), this);
    cancel_but = new QPushButton(QStringLiteral("Cancel"), this);
    StaticText1 = new QLabel(
        QStringLiteral("Incoming messages will not arrive until you relaunch Kavimo.  Are you sure you want to quit?"),
        this);
    StaticText1->setWordWrap(true);
    platform::nameControls({{justHide_but, "justHide_but"},
                            {Quit_but, "Quit_but"},
                            {dontAsk_chk, "dontAsk_chk"},
                            {cancel_but, "cancel_but"}});
    StaticText1->setTextFormat(Qt::PlainText);
    StaticText1->setMinimumWidth(260);

    // Return presses Quit. The other buttons give up autoDefault so that they don't become the
    // default when they get the focus.
    Quit_but->setDefault(true);
    Quit_but->setAutoDefault(true);
    cancel_but->setAutoDefault(false);
    justHide_but->setAutoDefault(false);
    justHide_but->setMinimumWidth(135);
    Quit_but->setMinimumWidth(69);
    cancel_but->setMinimumWidth(69);

    auto* top = new QHBoxLayout;
    top->addWidget(Canvas1, 0, Qt::AlignTop);
    top->addWidget(StaticText1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(justHide_but);
    buttons->addStretch(1);
    buttons->addWidget(cancel_but);
    buttons->addWidget(Quit_but);
    auto* all = new QVBoxLayout(this);
    all->setContentsMargins(20, 7, 20, 20);
    all->addLayout(top);
    all->addWidget(dontAsk_chk);
    all->addLayout(buttons);

    setTabOrder(justHide_but, Quit_but);
    setTabOrder(Quit_but, dontAsk_chk);
    setTabOrder(dontAsk_chk, cancel_but);

    setMinimumSize(402, 141);
    resize(402, 141);

    connect(Quit_but, &QPushButton::clicked, this,
            betaStuff::guarded("WindowQuitOptions.Quit_but", [this] { doQuit(); }));
    connect(justHide_but, &QPushButton::clicked, this,
            betaStuff::guarded("WindowQuitOptions.justHide_but", [this] { answer(2); }));
    connect(cancel_but, &QPushButton::clicked, this,
            betaStuff::guarded("WindowQuitOptions.cancel_but", [this] { answer(0); }));
    // Hiding contradicts "always quit", so Just Hide is off while the box is ticked and returns
    // when it is cleared.
    connect(dontAsk_chk, &QCheckBox::toggled, this,
            betaStuff::guarded("WindowQuitOptions.dontAsk_chk", [this](bool on) { justHide_but->setEnabled(!on); }));

    // The countdown begins with construction, not with init(), so time spent between the two
    // shortens the wait the user sees.
    Timer1 = clock.createTimer();
    Timer1->setHandler([this] { doQuit(); });
    Timer1->start(kAutoQuitMs, platform::Timer::Mode::Single);
}

WindowQuitOptions::~WindowQuitOptions() = default;

// ok must be set before done(), since init() reads it as soon as exec() returns.
void WindowQuitOptions::answer(int32_t value) {
    ok = value;
    hide();
    // Hiding a modal dialog ends its modal run.
    done(value == 0 ? QDialog::Rejected : QDialog::Accepted);
}

void WindowQuitOptions::doQuit() { answer(1); }

int32_t WindowQuitOptions::init() {
    // Escape or the window's close ends the dialog without passing through answer(), so this 0 is
    // what makes them count as Cancel.
    ok = 0;
    exec();
    // Keeps the timer from calling doQuit() and changing ok after the user has answered.
    Timer1->stop();
    // The program quits on: a choice that could not be saved is told by the
    // store-write listener, and the dialog asks again at the next quit.
    if (ok == 1 && dontAsk_chk->isChecked() && prefs_)
        (void)prefs_->setSave(QStringLiteral("quitOptions"), Value(int32_t(2)));
    if (ok == 2 && process_) process_->ProcessShowHideApp(false);
    close();
    return ok;
}

int32_t windowQuitOptionsAsker::askQuitOptions() {
    // The settings are fetched anew for each question, and may be null, in which case a ticked box
    // is not saved.
    WindowQuitOptions w(clock_, prefs_ ? prefs_() : nullptr, process_);
    return w.init();
}

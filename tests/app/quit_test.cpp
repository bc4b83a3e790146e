// The quit sequence with a fake network side and a scripted dialog, in
// virtual time; the confirmation dialog itself offscreen.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/quitsequence.h"
#include "appwindows/windowquitoptions.h"
#include "foundation/preferences.h"
#include "platform/alerts.h"
#include "platform/clock.h"
#include "platform/widgets/processdeclares.h"
#include "platform/widgets/windowregistry.h"
#include "shots.h"

namespace {

// Logs the actions in call order so a test can compare the whole sequence with one list. The three
// queries, hasNode, sendQueueSize and amServer, stay out of the log, so polling during a wait does
// not disturb the comparison.
class fakeNetwork : public quitNetwork {
public:
    bool hasNode() const override { return node; }
    void abortScan() override { calls << "abortScan"; }
    void sendGoodBye(bool outsideSubnetOnly) override {
        // The bool is formatted as a number, so the entry reads "bye:1" for outside the subnet
        // only and "bye:0" for everyone.
        calls << QStringLiteral("bye:%1").arg(outsideSubnetOnly);
        // With byeQueues at its default of 0 the queue stays empty and the quit finishes at once.
        // A positive value leaves a queue that shrinks only when a test sets it or clearSendQueue
        // runs, which is how the tests force a wait.
        queue += byeQueues;
    }
    int sendQueueSize() const override { return queue; }
    void clearSendQueue() override {
        calls << "clearSendQueue";
        queue = 0;
    }
    void abortReceives() override { calls << "abortReceives"; }
    void closeServer() override { calls << "closeServer"; }
    void closeNode() override { calls << "closeNode"; }
    bool amServer() const override { return server; }
    QStringList calls;
    bool node = true;
    bool server = false;
    int queue = 0;
    int byeQueues = 0;
};

// Stands in for the dialog and uses its answers: 0 for Cancel, 1 for Quit, 2 for Just Hide. The
// asked counter lets a test tell a skipped dialog from one that was answered with Quit.
class scriptedAsker : public quitOptionsAsker {
public:
    int32_t askQuitOptions() override {
        asked++;
        return answer;
    }
    int asked = 0;
    int32_t answer = 1;
};

struct quitFixture {
    quitFixture() {
        prefs = preferences::make(dir.path(), nullptr, "preferences", "prefs", QString());
        // 1 is the setting under which the dialog is shown, so a test that expects no question has
        // to bring its own reason for skipping it.
        prefs->set_("quitOptions", Value(int32_t(1)));
    }
    // The sequence works on this fixture's own fakes, and its lambdas capture this, so the fixture
    // must outlive the sequence and stay where it is. The tests declare the fixture first for that
    // reason. Settings and udp are read through the lambdas when the sequence asks, not copied
    // here.
    quitSequence make() {
        return quitSequence(quitSequence::parts{clock.fake,
                                                desktop.fake,
                                                network,
                                                [this] { return prefs.get(); },
                                                [this] { return udp; },
                                                &asker,
                                                {},
                                                {},
                                                {}});
    }
    // Declared before prefs, so it is destroyed after the fixture's hold on the preferences that
    // were made in this folder.
    QTemporaryDir dir;
    platform::ScopedFakeClock clock;
    platform::ScopedFakeDesktop desktop;
    fakeNetwork network;
    scriptedAsker asker;
    std::shared_ptr<preferences> prefs;
    bool udp = true;
};

// The order matters as much as the entries, because the tests compare lists: the queue is emptied
// and receives are aborted before the server closes, and the node goes last.
const QStringList kCleanup = {"clearSendQueue", "abortReceives", "closeServer", "closeNode"};

}  // namespace

TEST(QuitRequest, TheDialogIsSkippedWhenAltIsHeldInTheBackgroundUnderQuitOptions2OrWithNoDialog) {
    struct row {
        const char* name;
        bool alt, background;
        int quitOptions;
        bool noDialog;
        bool asks;
    };
    // The first row is the baseline that asks. The others each change one condition from it, so a
    // failure names the condition that stopped suppressing the dialog.
    const row rows[] = {
        {"asks", false, false, 1, false, true},       {"Alt held", true, false, 1, false, false},
        {"background", false, true, 1, false, false}, {"quitOptions 2", false, false, 2, false, false},
        {"noDialog", false, false, 1, true, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        quitFixture f;
        f.desktop.fake.modifiers = r.alt ? Qt::AltModifier : Qt::NoModifier;
        f.prefs->set_("quitOptions", Value(int32_t(r.quitOptions)));
        quitSequence q = f.make();
        q.setInBackground(r.background);
        // False means that nothing is left to wait for and the caller may end now. All rows get
        // there, since the asker answers 1 and the good-bye queues nothing.
        EXPECT_FALSE(q.quitRequest(r.noDialog));
        EXPECT_EQ(f.asker.asked, r.asks ? 1 : 0);
        EXPECT_TRUE(q.quitting());
        EXPECT_EQ(f.network.calls, QStringList({"abortScan", "bye:1"}) + kCleanup);
    }
}

TEST(QuitRequest, CancelAndJustHideKeepTheProgramRunningAndTheNextQuitStartsOver) {
    for (int answer : {0, 2}) {
        quitFixture f;
        f.asker.answer = answer;
        quitSequence q = f.make();
        // True holds the program open, both here and while a good-bye is still being sent. What
        // tells the cases apart is quitting(), which is false after a refusal and true during the
        // wait.
        EXPECT_TRUE(q.quitRequest(false));
        EXPECT_FALSE(q.quitting());
        // Even the scan goes on: the question comes before the first network step, so a refused
        // quit has nothing to undo.
        EXPECT_TRUE(f.network.calls.isEmpty());
        f.asker.answer = 1;
        EXPECT_FALSE(q.quitRequest(false));
        // Two requests, two questions: the refusal is not remembered.
        EXPECT_EQ(f.asker.asked, 2);
        EXPECT_TRUE(q.quitting());
    }
}

TEST(QuitRequest, WithoutSettingsOrNodeNothingIsAskedAndOnlyTheCleanupRuns) {
    quitFixture f;
    f.network.node = false;
    // The settings callback is present but returns null, and the udp callback is empty. The asker
    // is supplied, so the count of 0 below comes from the absent settings and not from an absent
    // dialog.
    quitSequence q(quitSequence::parts{
        f.clock.fake, f.desktop.fake, f.network, [] { return (preferences*)nullptr; }, {}, &f.asker, {}, {}, {}});
    EXPECT_FALSE(q.quitRequest(false));
    EXPECT_EQ(f.asker.asked, 0);
    EXPECT_EQ(f.network.calls, QStringList({"abortScan"}) + kCleanup);
}

TEST(QuitRequest, AnEmptyQueueQuitsAtOnceAndUdpOffSaysGoodByeToEveryone) {
    quitFixture f;
    f.udp = false;
    quitSequence q = f.make();
    EXPECT_FALSE(q.quitRequest(true));
    EXPECT_FALSE(q.timer());
    // With udp off the flag is 0 and the good-bye is not limited to peers outside the subnet. The
    // other tests run with udp on and expect "bye:1".
    EXPECT_EQ(f.network.calls, QStringList({"abortScan", "bye:0"}) + kCleanup);
    EXPECT_EQ(f.desktop.fake.quits, 0);  // the caller quits
}

TEST(QuitTimer, WaitsForTheQueueAtMost150TicksOrAsARelay600StrictlyAndThenExits0) {
    for (bool server : {false, true}) {
        SCOPED_TRACE(server ? "relay" : "client");
        quitFixture f;
        // Nothing drains these three entries, so the wait can end only by its deadline.
        f.network.byeQueues = 3;
        f.network.server = server;
        // cursor goes up by one for on and down by one for off, so 0 at the end shows the calls
        // were balanced. quitsWhenClosed starts at -1 so that a window callback that never ran
        // cannot pass for one that ran before the quit.
        int cursor = 0, quitsWhenClosed = -1;
        quitSequence q(quitSequence::parts{f.clock.fake,
                                           f.desktop.fake,
                                           f.network,
                                           [&] { return f.prefs.get(); },
                                           [] { return true; },
                                           &f.asker,
                                           {},
                                           [&](bool on) { cursor += on ? 1 : -1; },
                                           [&] {
                                               f.network.calls << "closeWindows";
                                               quitsWhenClosed = f.desktop.fake.quits;
                                           }});
        const int64_t start = f.clock.fake.ticks();
        EXPECT_TRUE(q.quitRequest(true));
        ASSERT_TRUE(q.timer());
        EXPECT_EQ(cursor, 1);
        const int64_t limit = server ? 600 : 150;
        EXPECT_EQ(q.timer()->endTicks(), start + limit);
        // A second Quit while waiting does nothing.
        EXPECT_TRUE(q.quitRequest(true));
        EXPECT_EQ(f.network.calls.count("bye:1"), 1);
        // At exactly the deadline it still waits.
        while (f.clock.fake.ticks() < start + limit) f.clock.fake.advance(33);
        // The 33 ms steps may jump over the exact deadline tick, so this check applies only when
        // the loop lands on it. The wait ends once the clock is past the limit, not on it.
        if (f.clock.fake.ticks() == start + limit) {
            EXPECT_EQ(f.desktop.fake.quits, 0);
        }
        // One more step carries the clock beyond the limit. If the loop had already passed it, the
        // count of 1 below also shows that a later firing does not quit a second time.
        f.clock.fake.advance(34);
        EXPECT_EQ(f.desktop.fake.quits, 1);
        EXPECT_EQ(f.desktop.fake.lastStatus, 0);
        // mid(2) drops "abortScan" and "bye:1". The rest must match exactly, so the second request
        // may not have logged anything either.
        EXPECT_EQ(cursor, 0);
        // The windows close after the clean-up, before the program is told to end.
        EXPECT_EQ(f.network.calls.mid(2), kCleanup + QStringList{"closeWindows"});
        EXPECT_EQ(quitsWhenClosed, 0);
        EXPECT_GT(f.clock.fake.ticks(), start + limit);
        // An upper bound on lateness: the quit was already counted above, so it came at most 4
        // ticks after the limit, for example by tick 154 of a client's 150.
        EXPECT_LE(f.clock.fake.ticks(), start + limit + 4);
    }
}

TEST(QuitTimer, ADrainedQueueEndsTheWaitAtTheNextFiring) {
    quitFixture f;
    f.network.byeQueues = 2;
    quitSequence q = f.make();
    EXPECT_TRUE(q.quitRequest(true));
    f.clock.fake.advance(33);
    EXPECT_EQ(f.desktop.fake.quits, 0);
    // Emptying the queue triggers nothing by itself. The timer notices at its next firing, which
    // is why the clock must advance once more, still far from the deadline.
    f.network.queue = 0;
    f.clock.fake.advance(33);
    EXPECT_EQ(f.desktop.fake.quits, 1);
}

TEST(QuitCleanup, ClosesOnlyTheSheetsLeftOpenBackToFront) {
    quitFixture f;
    QWidget main;
    main.show();
    // The sheets are children of main but live on the stack. Being declared after it, they are
    // destroyed first and detach themselves, so main never tries to delete them.
    QWidget sheet1(&main, Qt::Sheet), sheet2(&main, Qt::Sheet), plain(nullptr, Qt::Window);
    sheet1.setWindowModality(Qt::WindowModal);
    sheet2.setWindowModality(Qt::WindowModal);
    sheet1.show();
    sheet2.show();
    plain.show();
    QStringList closed;
    for (QWidget* w : {&sheet1, &sheet2}) w->setProperty("name", w == &sheet1 ? "sheet1" : "sheet2");
    struct closeWatch : QObject {
        QStringList* out;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::Close) *out << o->property("name").toString();
            // Returning false lets the event through, so the sheet really closes and the filter
            // merely records the order.
            return false;
        }
    } watch;
    watch.out = &closed;
    sheet1.installEventFilter(&watch);
    sheet2.installEventFilter(&watch);
    quitSequence q(quitSequence::parts{f.clock.fake,
                                       f.desktop.fake,
                                       f.network,
                                       {},
                                       {},
                                       nullptr,
                                       [&] {
                                           // The front window comes first in this list. Walking it
                                           // from the end skips main, closes sheet1, skips plain
                                           // and closes sheet2, which gives the expected order.
                                           return std::vector<QWidget*>{&sheet2, &plain, &sheet1, &main};
                                       },
                                       {},
                                       {}});
    q.quitFinalCleanup();
    EXPECT_EQ(closed, QStringList({"sheet1", "sheet2"}));
    EXPECT_FALSE(sheet1.isVisible());
    EXPECT_TRUE(plain.isVisible());
    EXPECT_TRUE(main.isVisible());
}

// ---------------------------------------------------------------- the dialog

namespace {
// Runs fn once the dialog's modal run has begun.
void whenModal(std::function<void(WindowQuitOptions&)> fn) {
    // Must be queued before the dialog's blocking call, since the zero timer fires when that
    // call's event loop starts to run. The lambda holds its own copy of fn because whenModal has
    // returned by then. This is a real Qt timer and does not depend on the fake clock.
    QTimer::singleShot(0, [fn] {
        auto* w = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(w);
        fn(*static_cast<WindowQuitOptions*>(w));
    });
}
}  // namespace

TEST(WindowQuitOptions, ControlsCaptionsAndKeys) {
    platform::ScopedFakeClock clock;
    WindowQuitOptions w(clock.fake, nullptr, nullptr);
    EXPECT_EQ(w.windowTitle(), "Confirm Quit");
    EXPECT_EQ(w.justHide_but->text(), "Just Hide Kavimo");
    EXPECT_EQ(w.Quit_but->text(), "Quit");
    EXPECT_EQ(w.cancel_but->text(), "Cancel");
    EXPECT_EQ(w.dontAsk_chk->text(), "Don't ask again, always quit");
    EXPECT_FALSE(w.dontAsk_chk->isChecked());
    EXPECT_EQ(w.StaticText1->text(),
              "Incoming messages will not arrive until you relaunch Kavimo.  Are you sure you want to quit?");
    EXPECT_TRUE(w.Quit_but->isDefault());
    w.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_GE(w.width(), 402);
    EXPECT_GE(w.height(), 141);
    saveShot(w, "WindowQuitOptions");
    w.dontAsk_chk->click();
    // Ticking the box disables Just Hide, as "always quit" contradicts hiding. Unticking must
    // bring the button back.
    EXPECT_FALSE(w.justHide_but->isEnabled());
    w.dontAsk_chk->click();
    EXPECT_TRUE(w.justHide_but->isEnabled());
}

TEST(WindowQuitOptions, AnswersAndWhatTheyDo) {
    struct row {
        const char* name;
        std::function<void(WindowQuitOptions&)> act;
        int32_t ok;
        int quitOptions;
        bool hidden;
    };
    // Declared before the rows because the last one captures it by reference, and shared with the
    // dialog so that its timeout runs in virtual time.
    platform::ScopedFakeClock clock;
    const row rows[] = {
        {"Quit", [](WindowQuitOptions& w) { w.Quit_but->click(); }, 1, 1, false},
        {"Return", [](WindowQuitOptions& w) { QTest::keyClick(&w, Qt::Key_Return); }, 1, 1, false},
        {"Quit ticked",
         [](WindowQuitOptions& w) {
             w.dontAsk_chk->click();
             w.Quit_but->click();
         },
         1, 2, false},
        {"Cancel",
         [](WindowQuitOptions& w) {
             // The box is ticked on purpose: the expected setting stays 1, so the tick is stored
             // with a Quit answer and dropped on Cancel.
             w.dontAsk_chk->click();
             w.cancel_but->click();
         },
         0, 1, false},
        {"Escape", [](WindowQuitOptions& w) { QTest::keyClick(&w, Qt::Key_Escape); }, 0, 1, false},
        {"Just Hide", [](WindowQuitOptions& w) { w.justHide_but->click(); }, 2, 1, true},
        {"15 s ticked",
         [&](WindowQuitOptions& w) {
             // The dialog answers by itself after 15000 ms. At 14999 it is still up, and one more
             // millisecond gives the same result as Quit, including the ticked box being saved as
             // 2.
             w.dontAsk_chk->click();
             clock.fake.advance(14999);
             EXPECT_TRUE(w.isVisible());
             clock.fake.advance(1);
         },
         1, 2, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        QTemporaryDir dir;
        auto prefs = preferences::make(dir.path(), nullptr, "preferences", "prefs", QString());
        // Reset for each row, so that a 2 afterwards can only have been written by this row's
        // dialog.
        prefs->set_("quitOptions", Value(int32_t(1)));
        platform::WindowRegistry windows(qApp);
        platform::ProcessDeclares process(windows);
        QWidget main;
        main.show();
        WindowQuitOptions w(clock.fake, prefs.get(), &process);
        // Has to come before init(), which does not return until the dialog is answered.
        whenModal(r.act);
        EXPECT_EQ(w.init(), r.ok);
        EXPECT_EQ(prefs->get("quitOptions").toInt(), r.quitOptions);
        // Just Hide is the one answer that hides the application, and main, an ordinary window,
        // must disappear with it. The other answers leave both visible.
        EXPECT_EQ(process.isCarbonAppVisible(), !r.hidden);
        EXPECT_EQ(main.isVisible(), !r.hidden);
        EXPECT_FALSE(w.isVisible());
    }
}

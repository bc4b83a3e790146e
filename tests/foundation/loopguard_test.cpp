// The loop's entry points are guarded once: a failure from a plainly
// connected slot (called from a Qt timer, a zero-delay single shot or a
// queued connection), a platform timer, a posted call or a resumed task
// reaches the exception reporter exactly once, under the entry point's tag,
// and the loop goes on. (A widget's own signal, such as a button's click,
// is emitted from Qt Widgets' frames, which this Qt unwinds without running
// their destructors: its slot keeps its betaStuff::guarded.)
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <typeinfo>

#include "common/testutil.h"
#include "foundation/betastuff.h"
#include "foundation/errors.h"
#include "platform/alerts.h"
#include "platform/clock.h"
#include "platform/task.h"

namespace {

struct signaller : QObject {
    Q_OBJECT
public:
    Q_SIGNAL void fired(int);
};

TEST(LoopGuard, TheTestApplicationIsGuardedAtItsNotify) {
    // Every test binary runs in the guarded application, as the program does.
    EXPECT_NE(dynamic_cast<betaStuff::guardedApplication<QApplication>*>(QCoreApplication::instance()), nullptr);
}

TEST(LoopGuard, EachEntryPointReportsAFailureOfAPlainSlotOnce) {
    platform::ScopedFakeDesktop desk;
    platform::ScopedFakeClock clock;
    platform::ServicesScope reporting(
        platform::servicesWith([](platform::Services& s) { betaStuff::reportLoopFailures(s); }));

    // A Qt timer's timeout, a zero-delay single shot and a queued
    // connection: inside the timer and the meta-call events.
    QObject context;
    QTimer qtTimer;
    int timeouts = 0;
    QObject::connect(&qtTimer, &QTimer::timeout, &context, [&] {
        if (++timeouts == 1) throw std::bad_cast();
    });
    qtTimer.start(0);
    QTimer::singleShot(0, &context, [] { throw OutOfBoundsException(); });
    signaller s;
    int got = 0;
    QObject::connect(
        &s, &signaller::fired, &context,
        [&](int v) {
            got = v;
            throw KeyNotFoundException();
        },
        Qt::QueuedConnection);
    emit s.fired(7);
    testutil::pumpEvents();
    qtTimer.stop();
    // The platform's timer, posted call and task resumption.
    auto t = platform::theClock().createTimer();
    t->setHandler([] { throw TypeMismatchException(); });
    t->start(10, platform::Timer::Mode::Single);
    clock.fake.advance(10);
    platform::postToLoop([] { throw RegExException(); });
    testutil::pumpEvents();
    auto failing = []() -> platform::Task {
        co_await platform::yield();
        throw NilObjectException();
    };
    platform::Task task = failing();
    task.setTag("worker");
    testutil::pumpEvents();

    QStringList reports = desk.fake.boxes.mid(0, 3);
    reports.sort();
    EXPECT_EQ(reports, (QStringList{"IllegalCastException in app.notify:  ", "KeyNotFoundException in app.notify:  ",
                                    "OutOfBoundsException in app.notify:  "}));
    EXPECT_EQ(desk.fake.boxes.mid(3),
              (QStringList{"TypeMismatchException in timer:  ", "RegExException in posted call:  ",
                           "NilObjectException in worker:  "}));
    EXPECT_EQ(got, 7);
    EXPECT_TRUE(task.done());
    // The loop went on: the Qt timer fired again after its failure.
    EXPECT_GE(timeouts, 2);
}

TEST(LoopGuard, TheControllerMayTakeAFailureFirst) {
    platform::ScopedFakeDesktop desk;
    QStringList taken;
    auto take = [&](std::exception_ptr e) {
        const QString name = betaStuff::exceptionName(e);
        taken << name;
        return name == "NilObjectException";
    };
    EXPECT_TRUE(betaStuff::deliverGuarded([]() -> bool { throw NilObjectException(); }, take));
    EXPECT_TRUE(betaStuff::deliverGuarded([]() -> bool { throw std::runtime_error("x"); }, take));
    EXPECT_FALSE(betaStuff::deliverGuarded([] { return false; }, take));
    EXPECT_EQ(taken, (QStringList{"NilObjectException", "unknownExceptionType"}));
    EXPECT_EQ(desk.fake.boxes, QStringList{"unknownExceptionType in app.notify:  "});
}

}  // namespace

#include "loopguard_test.moc"

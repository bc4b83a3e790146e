/*
 * Checks the logger together with the exception reporter, which depend on each other: a failure
 * while logging goes to the reporter, and the reporter writes its own line to the log. A line goes
 * to an attached field and to a file, each trimmed at its own limit. The reporter also shows a
 * box, which the fake desktop records instead of displaying. The later tests cover the wrappers
 * that send failures from ordinary calls, timers, posted calls and tasks to that reporter.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <typeinfo>

#include "common/testutil.h"
#include "foundation/betastuff.h"
#include "foundation/errors.h"
#include "foundation/logger.h"
#include "platform/alerts.h"
#include "platform/clock.h"
#include "platform/looperror.h"
#include "platform/task.h"

namespace {
// Keeps the field's content in a string, so that what the logger trims and appends can be compared
// directly.
struct Field : logField {
    QString text;
    qsizetype textLength() const override { return text.size(); }
    void removeLeading(qsizetype n) override { text.remove(0, n); }
    void appendText(const QString& s) override { text += s; }
};

struct Host : betaStuff::ReporterHost {
    // Not owned. Null stands for the time before a logger exists, and tests change this and quit
    // while the host is in use.
    logger* log = nullptr;
    bool quit = false;
    logger* theLog() override { return log; }
    bool quitting() override { return quit; }
};

struct LoggerTest : ::testing::Test {
    platform::ScopedFakeClock clock;
    platform::ScopedFakeDesktop desk;
    QTemporaryDir dir;
    logger log;
    Field field;
    Host host;
    // Optional so that it can start in SetUp, once host.log is set, and end in TearDown while host
    // and log still exist.
    std::optional<betaStuff::ScopedReporterHost> reporter;
    void SetUp() override {
        log.logLevel = 4;
        log.file = dir.filePath("log");
        host.log = &log;
        reporter.emplace(host);
    }
    void TearDown() override { reporter.reset(); }
    // The start of a line without a tag. It can be computed after the logging call because the
    // fake clock stands still; with a running clock the two times could differ.
    QString prefix() const { return logger::formatLine("", ""); }
};
}  // namespace

TEST_F(LoggerTest, LineFormatAndLevelGating) {
    // The level would let this line through, but with no field attached the file is not written
    // either.
    log.log(4, "", "nothing attached");
    EXPECT_FALSE(QFile::exists(log.file));

    log.myEditField = &field;
    log.log(4, "", "hello");
    log.log(4, "net", "tagged");
    log.log(5, "", "too detailed");
    // Field lines end in CR and file lines in LF. The line at level 5 is absent because logLevel
    // is 4.
    EXPECT_EQ(field.text, prefix() + "hello\r" + prefix() + "net\ttagged\r");
    // The file ends its lines as this system's text files do.
    EXPECT_EQ(QString::fromUtf8(testutil::readFile(log.file)), prefix() + "hello\n" + prefix() + "net\ttagged\n");
    EXPECT_TRUE(prefix().contains('\t'));
    EXPECT_EQ(prefix().count('\t'), 2);

    field.text.clear();
    log.log(8, "", "debug only");  // logLevel 4: only the system's debug log
    EXPECT_TRUE(field.text.isEmpty());
    log.logLevel = 8;
    log.log(8, "", "everywhere");
    EXPECT_TRUE(field.text.endsWith("everywhere\r"));
}

TEST_F(LoggerTest, FieldLimit) {
    log.myEditField = &field;
    log.file.clear();
    struct Case {
        qsizetype before, after;
    } cases[] = {{32000, 32000}, {32001, 31000}};
    // The limit is checked before the new line is added: 32000 characters stay, while 32001 are
    // cut to 31000. The 2 below is the letter "L" and its CR.
    for (const auto& c : cases) {
        field.text = QString(c.before, 'x');
        log.log(1, "", "L");
        EXPECT_EQ(field.text.size(), c.after + prefix().size() + 2) << c.before;
    }
}

TEST_F(LoggerTest, FileLimitAppendsUntilItPassesThenKeepsTheTail) {
    log.myEditField = &field;
    struct Case {
        // The size before the new line is added and how much of it should remain: 50000 bytes are
        // left alone, and 50001 are cut to the last 45000.
        qsizetype before;
        qsizetype kept;
    } cases[] = {{50000, 50000}, {50001, 45000}, {10, 10}};
    for (const auto& c : cases) {
        QByteArray old(c.before, 'a');
        // Marks the last old byte, so the check can tell that the end of the file was kept and not
        // its beginning.
        old[old.size() - 1] = 'z';
        testutil::writeFile(log.file, old);
        log.log(1, "", "new");
        const QByteArray now = testutil::readFile(log.file);
        const QByteArray line = (prefix() + "new\n").toUtf8();
        EXPECT_EQ(now.size(), c.kept + line.size()) << c.before;
        EXPECT_TRUE(now.endsWith("z" + line)) << c.before;
    }
    QFile::remove(log.file);
    log.log(1, "", "first");
    EXPECT_EQ(testutil::readFile(log.file), (prefix() + "first\n").toUtf8());
}

TEST_F(LoggerTest, UnwritableFileStillFillsTheField) {
    log.myEditField = &field;
    log.file = dir.filePath("missing/folder/log");
    log.log(1, "", "kept");
    EXPECT_TRUE(field.text.endsWith("kept\r"));
}

TEST_F(LoggerTest, ReporterTexts) {
    log.myEditField = &field;
    struct Case {
        // An exception_ptr can hold anything thrown, even the plain int in the last row. Standard
        // exceptions with a counterpart get its name, and the rest are reported as unknown.
        std::exception_ptr e;
        QString name;
    } cases[] = {
        {std::make_exception_ptr(NilObjectException()), "NilObjectException"},
        {std::make_exception_ptr(TypeMismatchException()), "TypeMismatchException"},
        {std::make_exception_ptr(RegExException()), "RegExException"},
        {std::make_exception_ptr(OutOfBoundsException()), "OutOfBoundsException"},
        {std::make_exception_ptr(KeyNotFoundException()), "KeyNotFoundException"},
        {std::make_exception_ptr(std::bad_cast()), "IllegalCastException"},
        {std::make_exception_ptr(std::out_of_range("x")), "OutOfBoundsException"},
        {std::make_exception_ptr(std::runtime_error("x")), "unknownExceptionType"},
        {std::make_exception_ptr(42), "unknownExceptionType"},
    };
    for (const auto& c : cases) {
        desk.fake.boxes.clear();
        field.text.clear();
        betaStuff::betaException(c.e, "logger.log");
        const QString report = c.name + " in logger.log:  ";
        ASSERT_EQ(desk.fake.boxes.size(), 1);
        EXPECT_EQ(desk.fake.boxes[0], report);
        // The log line carries the same text as the box, under the tag betaException.
        EXPECT_EQ(field.text, prefix() + "betaException\t" + report + "\r");
        EXPECT_EQ(desk.fake.lastStatus, betaStuff::fatalExitStatus);
        EXPECT_NE(desk.fake.lastStatus, 0);
    }
}

TEST_F(LoggerTest, ReporterWhileQuitting) {
    log.myEditField = &field;
    // While quitting, the failure is still logged and a quit is requested, but no box is shown.
    host.quit = true;
    betaStuff::betaException(NilObjectException(), "x.y");
    EXPECT_TRUE(desk.fake.boxes.isEmpty());
    EXPECT_EQ(desk.fake.quits, 1);
    EXPECT_TRUE(field.text.contains("NilObjectException in x.y:  "));

    host.quit = false;

    host.log = nullptr;  // before the logger exists: box, no log line
    field.text.clear();
    betaStuff::betaException(NilObjectException(), "early");
    EXPECT_EQ(desk.fake.boxes.size(), 1);
    EXPECT_TRUE(field.text.isEmpty());
}

TEST_F(LoggerTest, FailureInsideLogDoesNotRecurse) {
    struct Exploding : logField {
        int appends = 0;
        qsizetype textLength() const override { return 0; }
        void removeLeading(qsizetype) override {}
        void appendText(const QString&) override {
            ++appends;
            // The logger catches this and reports it, and the reporter would normally log a line,
            // which would arrive here again. The count of one shows that the circle is broken
            // after the first failure.
            throw NilObjectException();
        }
    } bad;
    log.myEditField = &bad;
    log.log(1, "", "boom");
    EXPECT_EQ(bad.appends, 1);  // the reporter's own log line was not attempted again
    ASSERT_EQ(desk.fake.boxes.size(), 1);
    EXPECT_EQ(desk.fake.boxes[0], "NilObjectException in logger.log:  ");
}

TEST(Guard, ReturnsDefaultAfterReporting) {
    platform::ScopedFakeDesktop desk;
    // The lambda never returns a value, so the 0 is the default value of its return type.
    const int r = betaStuff::guard("t.m", []() -> int { throw KeyNotFoundException(); });
    EXPECT_EQ(r, 0);
    EXPECT_EQ(desk.fake.boxes.value(0), "KeyNotFoundException in t.m:  ");
    EXPECT_EQ(betaStuff::guard("t.m", [] { return 5; }), 5);
}

TEST(Guarded, PassesTheArgumentsItTakesAndReportsUnderItsTag) {
    platform::ScopedFakeDesktop desk;
    int got = 0;
    betaStuff::guarded("t.args", [&](int a, const QString&) { got = a; })(7, QStringLiteral("x"));
    betaStuff::guarded("t.fewer", [&](int a) { got += 10 * a; })(7, QStringLiteral("x"));
    betaStuff::guarded("t.none", [&] { ++got; })(7, QStringLiteral("x"));
    // Each lambda receives only as many leading arguments as it takes: 7 is stored, then 10 * 7
    // makes 77, and the last call adds 1.
    EXPECT_EQ(got, 78);
    QString tag = QStringLiteral("early");
    // A tag given as a callable is read when the wrapped function runs, not when it is wrapped, so
    // the report shows the later text. It reads tag by reference, so tag must outlive late.
    auto late = betaStuff::guarded([&] { return tag; }, [] { throw NilObjectException(); });
    tag = QStringLiteral("m1  W.later");
    late();
    betaStuff::guarded(QStringLiteral("t.q"), [] { throw KeyNotFoundException(); })();
    EXPECT_EQ(desk.fake.boxes, QStringList({"NilObjectException in m1  W.later:  ", "KeyNotFoundException in t.q:  "}));
}

TEST(LogSafe, EscapesControlCharacters) {
    // The backslash is doubled so that a real one can be told from an escape. Control characters
    // without a short form become \x and two digits, while letters beyond ASCII stay as they are.
    EXPECT_EQ(logSafe("a\tb\r\nc\\d\x01"), "a\\tb\\r\\nc\\\\d\\x01");
    EXPECT_EQ(logSafe("plain ü"), "plain ü");
}

TEST(LoopEntryPoints, FailuresOfTimersTasksAndPostedCallsReachTheReporter) {
    platform::ScopedFakeDesktop desk;
    platform::ScopedFakeClock clock;
    platform::ServicesScope reporting(
        platform::servicesWith([](platform::Services& s) { betaStuff::reportLoopFailures(s); }));
    auto t = platform::theClock().createTimer();
    t->setHandler([] { throw OutOfBoundsException(); });
    t->start(10, platform::Timer::Mode::Single);
    // Fake time moves only here, so the timer has to be started first; 10 is just enough for it to
    // fire.
    clock.fake.advance(10);
    platform::postToLoop([] { throw KeyNotFoundException(); });
    testutil::pumpEvents();
    auto failing = []() -> platform::Task {
        // Puts the throw after a suspension, so it happens when the loop resumes the task. By then
        // setTag has named it, and the report can say "worker".
        co_await platform::yield();
        throw NilObjectException();
    };
    platform::Task task = failing();
    task.setTag("worker");
    testutil::pumpEvents();
    EXPECT_EQ(desk.fake.boxes,
              (QStringList{"OutOfBoundsException in timer:  ", "KeyNotFoundException in posted call:  ",
                           "NilObjectException in worker:  "}));
}

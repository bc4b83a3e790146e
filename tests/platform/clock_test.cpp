#include <gtest/gtest.h>
#include <cmath>
#include <limits>

#include "platform/clock.h"

using namespace platform;

TEST(FakeClock, TimersFireInTimeOrderAndRepeat) {
    ScopedFakeClock sc;
    std::vector<std::string> fired;
    auto a = theClock().createTimer();
    auto b = theClock().createTimer();
    auto c = theClock().createTimer();
    a->setHandler([&] { fired.push_back("a"); });
    b->setHandler([&] { fired.push_back("b"); });
    c->setHandler([&] { fired.push_back("c"); });
    a->start(10000, Timer::Mode::Multiple);
    b->start(15000, Timer::Mode::Single);
    c->start(10000, Timer::Mode::Single);  // same due time as a: start order wins
    sc.fake.advance(9999);
    EXPECT_TRUE(fired.empty());
    sc.fake.advance(1);
    EXPECT_EQ(fired, (std::vector<std::string>{"a", "c"}));
    sc.fake.advance(120000);
    // a fires at 20 s .. 130 s (12 more), b once at 15 s
    EXPECT_EQ(std::count(fired.begin(), fired.end(), "a"), 13);
    EXPECT_EQ(std::count(fired.begin(), fired.end(), "b"), 1);
    EXPECT_FALSE(b->isActive());
    EXPECT_TRUE(a->isActive());
    a->stop();
    EXPECT_EQ(sc.fake.activeTimers(), 0);
}

TEST(FakeClock, HandlerMayRestartOrDestroyItsTimer) {
    ScopedFakeClock sc;
    auto t = theClock().createTimer();
    int n = 0;
    t->setHandler([&] {
        if (++n < 3) t->start(1000, Timer::Mode::Single);
    });
    t->start(1000, Timer::Mode::Single);
    sc.fake.advance(10000);
    EXPECT_EQ(n, 3);

    auto d = theClock().createTimer();
    d->setHandler([&] { d.reset(); });
    d->start(5, Timer::Mode::Multiple);
    sc.fake.advance(100);
    EXPECT_EQ(d, nullptr);
}

TEST(FakeClock, TicksAndTotalSecondsFollowVirtualTime) {
    ScopedFakeClock sc;
    const int64_t t0 = theClock().ticks();
    const double s0 = theClock().totalSeconds();
    sc.fake.advance(3 * 24 * 3600 * 1000LL);
    EXPECT_EQ(theClock().ticks() - t0, 3LL * 24 * 3600 * 60);
    EXPECT_DOUBLE_EQ(theClock().totalSeconds() - s0, 259200.0);
}

TEST(TotalSeconds, CountsFrom1904LocalTime) {
    EXPECT_DOUBLE_EQ(totalSecondsOf(QDateTime(QDate(1904, 1, 1), QTime(0, 0, 0))), 0.0);
    EXPECT_DOUBLE_EQ(totalSecondsOf(QDateTime(QDate(1904, 1, 2), QTime(0, 0, 1))), 86401.0);
    const QDateTime t(QDate(2026, 12, 17), QTime(10, 30, 5));
    EXPECT_EQ(dateTimeOfTotalSeconds(totalSecondsOf(t)), t);
    // Counts from outside that fit no date stop at the farthest one, or are 0.
    const QDateTime epoch(QDate(1904, 1, 1), QTime(0, 0, 0));
    EXPECT_EQ(dateTimeOfTotalSeconds(3.737e20), dateTimeOfTotalSeconds(1e12));
    EXPECT_EQ(dateTimeOfTotalSeconds(-3.737e20), dateTimeOfTotalSeconds(-1e12));
    EXPECT_GT(dateTimeOfTotalSeconds(1e12).date().year(), 30000);
    EXPECT_EQ(dateTimeOfTotalSeconds(std::nan("")), epoch);
    EXPECT_EQ(dateTimeOfTotalSeconds(std::numeric_limits<double>::infinity()), epoch);
}

// Counting from seconds since 1970 in the system's zone gives what counting
// through a local QDateTime gives, on either side of the year's clock changes
// wherever the machine is, and in a zone given outright.
TEST(TotalSeconds, FromUnixSecondsMatchesTheLocalCount) {
    const QTimeZone system = QTimeZone::systemTimeZone();
    const int64_t moments[] = {0,
                               1,
                               86399,
                               951782400 /* 29 Feb 2000 */,
                               1143334800 /* late March 2006 */,
                               1162087200 /* late October 2006 */,
                               1500000000,
                               1600000000,
                               2147483647,
                               4102444800 /* 2100 */};
    for (const int64_t m : moments) {
        EXPECT_DOUBLE_EQ(totalSecondsOfUnix(m, system), totalSecondsOf(QDateTime::fromSecsSinceEpoch(m))) << m;
    }
    // A zone given outright: its wall clock, summer time included.
    const double noonJuly2020 = double(QDate(1904, 1, 1).daysTo(QDate(2020, 7, 1))) * 86400 + 43200;
    EXPECT_DOUBLE_EQ(totalSecondsOfUnix(1593604800, QTimeZone::utc()), noonJuly2020);
    const QTimeZone paris("Europe/Paris");
    if (paris.isValid()) {
        EXPECT_DOUBLE_EQ(totalSecondsOfUnix(1593604800, paris), noonJuly2020 + 7200);
        EXPECT_DOUBLE_EQ(totalSecondsOfUnix(1593604800 - 182 * 86400, paris), noonJuly2020 - 182 * 86400 + 3600);
    }
}

// The password prompt typed into, offscreen: 13 keys at once, then the wait
// for OK, over a stored digest of the program's own cost. Beside it, in the
// same run, one password check on its own (the baseline). Prints the longest
// key (what the event loop waited for while typing), the typing's total, and
// the time from the last key until OK, each over one check.
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>

#include "lockwindows/windowenterpassword.h"
#include "platform/alerts.h"
#include "platform/clock.h"
#include "settings/useridentity.h"

namespace {
double msOf(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }
}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString password = QStringLiteral("Secret plan 9");
    const QString digest = QString::fromLatin1(userIdentity::passwordDigest(password));

    QElapsedTimer t;
    t.start();
    const bool fits = lock::passwordFits(digest, password);
    const double check = msOf(t);

    QTemporaryDir dir;
    auto identity = preferences::make(dir.path(), std::make_shared<aHash>(), "identity", "prefs", "");
    platform::FakeDesktop desktop;
    platform::RealClock clock;
    WindowEnterPassword prompt({desktop, clock, *identity, [] { return false; }, [](const QString&) {}, QPixmap()});
    prompt.thePassword = digest;
    prompt.show();
    prompt.password_txt->setFocus();

    double longest = 0;
    QElapsedTimer typing;
    typing.start();
    for (const QChar c : password) {
        QElapsedTimer key;
        key.start();
        QTest::keyClick(prompt.password_txt, c.toLatin1());
        longest = std::max(longest, msOf(key));
    }
    const double typed = msOf(typing);
    QElapsedTimer answer;
    answer.start();
    const bool answered = QTest::qWaitFor([&] { return prompt.ok_but->isEnabled(); }, 60000);
    const double wait = msOf(answer);

    std::printf("one check: %.1f ms (%s)\n", check, fits ? "fits" : "refused");
    std::printf("typing 13 keys: longest key %.2f ms (%.3f of a check), all keys %.2f ms\n", longest, longest / check,
                typed);
    std::printf("last key to OK: %.1f ms (%.2f checks), OK %s\n", wait, wait / check, answered ? "on" : "off");
    return 0;
}

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include "common/testutil.h"
#include "platform/cipher.h"

using namespace platform::cipher;

TEST(Cipher, SealOpenRoundTripAndTamperDetection) {
    const QByteArray salt("0123456789abcdef");
    const Key k = deriveKey("pelmonk", salt);
    const Key same = deriveKey("pelmonk", salt);
    const Key other = deriveKey("pelmonl", salt);
    EXPECT_EQ(k, same);
    EXPECT_NE(k, other);

    const QByteArray plain("hello\r\nworld");
    const QByteArray a = seal(k, plain), b = seal(k, plain);
    EXPECT_NE(a, b);  // a fresh nonce every time
    EXPECT_EQ(a.size(), plain.size() + nonceBytes + tagBytes);
    EXPECT_EQ(open(k, a).value_or("x"), plain);
    EXPECT_FALSE(open(other, a));
    for (int i = 0; i < a.size(); ++i) {
        QByteArray t = a;
        t[i] = char(t[i] ^ 0x01);
        EXPECT_FALSE(open(k, t)) << i;
    }
    EXPECT_FALSE(open(k, a.left(nonceBytes + tagBytes - 1)));
    EXPECT_EQ(open(k, seal(k, QByteArray())).value_or("x"), QByteArray());
    EXPECT_FALSE(open(k, seal(k, plain, "ad1"), "ad2"));
}

// Derived keys stay with the object that derived them: a second owner has
// none of the first's, a cleared cache holds none, and a wiped key is zeros.
TEST(Cipher, DerivedKeysAreKeptPerOwnerAndWiped) {
    const QByteArray salt("0123456789abcdef");
    const Key expected = deriveKey("pelmonk", salt);
    KeyCache first;
    EXPECT_EQ(first.derive("pelmonk", salt), expected);
    EXPECT_EQ(first.derive("pelmonk", salt), expected);
    EXPECT_EQ(first.size(), 1);
    EXPECT_NE(first.derive("pelmonk", "fedcba9876543210"), expected);
    EXPECT_EQ(first.size(), 2);
    {
        KeyCache second;
        EXPECT_EQ(second.size(), 0) << "the first owner's keys are its own";
        EXPECT_EQ(second.derive("pelmonk", salt), expected);
        EXPECT_EQ(second.size(), 1);
    }
    EXPECT_EQ(first.size(), 2);
    first.clear();
    EXPECT_EQ(first.size(), 0);
    EXPECT_EQ(first.derive("pelmonk", salt), expected);

    Key k = expected;
    wipe(k);
    EXPECT_EQ(k, Key{});
}

namespace {
// A source held until the test lets it go: what the loop does meanwhile is seen.
struct heldSource {
    std::shared_ptr<std::promise<void>> go = std::make_shared<std::promise<void>>();
    KeyAhead::Source source(QByteArray phrase, QByteArray salt, bool fail = false) {
        return [held = go->get_future().share(), phrase, salt, fail](QByteArray& p, QByteArray& s) {
            held.wait();
            if (fail) throw std::runtime_error("the key file went away");
            p = phrase;
            s = salt;
            return true;
        };
    }
};

platform::Task awaitKey(KeyAhead& ahead, std::vector<std::string>& seen) {
    co_await ahead.derived();
    seen.push_back(ahead.ready() ? "derived" : "resumed early");
}
}  // namespace

TEST(Cipher, KeyDerivedAheadWhileTheLoopAnswers) {
    const QByteArray salt("0123456789abcdef");
    const Key expected = deriveKey("pelmonk", salt);
    heldSource held;
    KeyAhead ahead(held.source("pelmonk", salt));
    std::vector<std::string> seen;
    platform::Task task = awaitKey(ahead, seen);
    platform::postToLoop([&seen] { seen.push_back("posted call"); });
    testutil::pumpEvents();
    EXPECT_EQ(seen, std::vector<std::string>{"posted call"}) << "the loop runs while the key is derived";
    EXPECT_FALSE(task.done());
    held.go->set_value();
    ASSERT_TRUE(testutil::waitFor([&] { return task.done(); }));
    EXPECT_EQ(seen, (std::vector<std::string>{"posted call", "derived"}));
    // Once, and only for its own phrase and salt.
    EXPECT_EQ(ahead.take("pelmonk", salt), expected);
    EXPECT_EQ(ahead.take("pelmonk", salt), std::nullopt);

    KeyAhead other([](QByteArray& p, QByteArray& s) {
        p = "pelmonk";
        s = "fedcba9876543210";
        return true;
    });
    EXPECT_EQ(other.take("pelmonk", salt), std::nullopt) << "another salt's key is not this one";
    KeyAhead nothing([](QByteArray&, QByteArray&) { return false; });
    EXPECT_EQ(nothing.take("pelmonk", salt), std::nullopt);
}

TEST(Cipher, KeyDerivedAheadFailureReachesWhoTakesIt) {
    heldSource held;
    KeyAhead ahead(held.source("pelmonk", "0123456789abcdef", true));
    std::vector<std::string> seen;
    platform::Task task = awaitKey(ahead, seen);
    held.go->set_value();
    ASSERT_TRUE(testutil::waitFor([&] { return task.done(); })) << "the waiting task goes on";
    EXPECT_THROW(ahead.take("pelmonk", "0123456789abcdef"), std::runtime_error);
}

TEST(Cipher, CacheTakesTheKeyDerivedAhead) {
    const QByteArray salt("0123456789abcdef");
    auto ahead = std::make_shared<KeyAhead>([salt](QByteArray& p, QByteArray& s) {
        p = "pelmonk";
        s = salt;
        return true;
    });
    KeyCache cache;
    cache.expect(ahead);
    EXPECT_EQ(cache.derive("pelmonk", salt), deriveKey("pelmonk", salt));
    EXPECT_EQ(ahead->take("pelmonk", salt), std::nullopt) << "the cache took it";
    EXPECT_EQ(cache.size(), 1);

    // A key of another phrase is not used; the cache derives its own.
    auto wrong = std::make_shared<KeyAhead>([salt](QByteArray& p, QByteArray& s) {
        p = "another";
        s = salt;
        return true;
    });
    KeyCache second;
    second.expect(wrong);
    EXPECT_EQ(second.derive("pelmonk", salt), deriveKey("pelmonk", salt));
}

namespace {
// What a key derived in a child process came to, from inside a process of
// one thread (a death test's forked child): 0 when right, else which check failed.
int childDerivationOutcome() {
    const QByteArray salt("0123456789abcdef");
    const Key expected = deriveKey("pelmonk", salt);
    KeyAhead ahead(
        [salt](QByteArray& p, QByteArray& s) {
            p = "pelmonk";
            s = salt;
            return true;
        },
        KeyAhead::Beside::childProcess);
    if (!ahead.inChildProcess()) return 2;
    if (ahead.take("pelmonk", salt) != expected) return 3;
    if (ahead.take("pelmonk", salt) != std::nullopt) return 4;

    // Nothing to derive: no child, nothing taken.
    KeyAhead nothing([](QByteArray&, QByteArray&) { return false; }, KeyAhead::Beside::childProcess);
    if (nothing.inChildProcess() || nothing.take("pelmonk", salt) != std::nullopt) return 5;
    // The source's failure reaches who takes the key.
    KeyAhead failing([](QByteArray&, QByteArray&) -> bool { throw std::runtime_error("the key file went away"); },
                     KeyAhead::Beside::childProcess);
    try {
        (void)failing.take("pelmonk", salt);
        return 6;
    } catch (const std::runtime_error&) {
    }
    return 0;
}
}  // namespace

TEST(Cipher, KeyDerivedAheadInAChildProcess) {
    // A death test's child runs one thread: there the key comes from a
    // child process of its own.
    EXPECT_EXIT(std::exit(childDerivationOutcome()), testing::ExitedWithCode(0), "");
}

TEST(Cipher, KeyDerivedAheadBesideThreadsStaysOnAThread) {
    // With other threads running a fork is not safe: the key is derived on
    // the thread, the same key, awaited the same way.
    const QByteArray salt("0123456789abcdef");
    std::promise<void> stop;
    std::thread other([held = stop.get_future()] { held.wait(); });
    KeyAhead ahead(
        [salt](QByteArray& p, QByteArray& s) {
            p = "pelmonk";
            s = salt;
            return true;
        },
        KeyAhead::Beside::childProcess);
    EXPECT_FALSE(ahead.inChildProcess());
    std::vector<std::string> seen;
    platform::Task task = awaitKey(ahead, seen);
    ASSERT_TRUE(testutil::waitFor([&] { return task.done(); }));
    EXPECT_EQ(seen, std::vector<std::string>{"derived"});
    EXPECT_EQ(ahead.take("pelmonk", salt), deriveKey("pelmonk", salt));
    stop.set_value();
    other.join();
}

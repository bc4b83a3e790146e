/*
 * Runs the preferences store on files in temporary folders and checks what it holds, when it
 * writes to disk and whom it tells of a change. Stores come from preferences::make, which takes a
 * folder, a table of defaults and a file name. WriteCounter counts the writes to a path, and
 * Listener keeps each notice as text, so expectations are plain numbers and string lists. The last
 * two tests leave the store and check the PreferencesStuff helpers for the order key and the
 * storage folders.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "common/testutil.h"
#include "foundation/errors.h"
#include "foundation/preferences.h"
#include "storetestutil.h"

using storetest::WriteCounter;
using testutil::readFile;

namespace {

// Records every notice it gets as "key:new:old" (old "-" when absent).
class Listener : public prefsClient {
public:
    void prefChanged(const QString& key, const Value& newValue, const Value& oldValue) override {
        calls << key + ":" + newValue.toString() + ":" + (oldValue.isNil() ? QStringLiteral("-") : oldValue.toString());
        // Runs after the notice is recorded, so a hook that changes registrations cannot hide the
        // notice that set it off.
        if (onCall) onCall();
    }
    QStringList calls;
    std::function<void()> onCall;
};

hashPtr table(std::initializer_list<std::pair<const char*, Value>> pairs) {
    auto h = std::make_shared<aHash>();
    for (const auto& [k, v] : pairs) h->set(k, v);
    return h;
}

}  // namespace

TEST(Preferences, FolderSetupAndDefaultsFill) {
    QTemporaryDir dir;
    // Must exist before the store is made, because filling the defaults already writes the file
    // and that write is counted below.
    WriteCounter writes;
    Listener l;
    const QString file = dir.filePath("Preferences/general");

    // First start: the subfolder is made, every default filled without notices, one write.
    auto p = preferences::make(dir.path(), table({{"logLevel", Value(int32_t(4))}, {"name", Value("")}}), "general",
                               "prefs", "Preferences");
    EXPECT_TRUE(QFileInfo(dir.filePath("Preferences")).isDir());
    EXPECT_EQ(p->file, file);
    EXPECT_EQ(p->fileType, "prefs");
    EXPECT_EQ(writes.count(file), 1);
    EXPECT_EQ(p->get("logLevel").toInt(), 4);

    // A file lacking two defaults gets both, keeps its own values, and is written once.
    testutil::writeFile(file, "logLevel\r\ni6\r\n");
    auto q =
        preferences::make(dir.path(), table({{"logLevel", Value(int32_t(4))}, {"a", Value(true)}, {"b", Value("x")}}),
                          "general", "prefs", "Preferences");
    // The file holds a key on one line and its typed value on the next, so i6 is the integer 6,
    // and it wins over the default of 4.
    EXPECT_EQ(q->get("logLevel").toInt(), 6);
    EXPECT_TRUE(q->get("a").toBool());
    EXPECT_EQ(q->get("b").toString(), "x");
    // The count goes from 1 to 2 for the two filled defaults together; the file written directly
    // by the test is not counted.
    EXPECT_EQ(writes.count(file), 2);

    // Nothing to fill, or no defaults: nothing is written.
    preferences::make(dir.path(), table({{"a", Value(false)}}), "general", "prefs", "Preferences");
    preferences::make(dir.path(), nullptr, "general", "prefs", "Preferences");
    // The file already holds a as true, so the default of false has nothing to fill.
    EXPECT_EQ(writes.count(file), 2);

    // Without a subfolder name the file sits in the folder itself.
    auto r = preferences::make(dir.path(), table({{"k", Value(int32_t(1))}}), "flat", "prefs", "");
    EXPECT_EQ(r->file, dir.filePath("flat"));
    EXPECT_TRUE(QFile::exists(dir.filePath("flat")));

    EXPECT_THROW(preferences::make(QString(), nullptr, "x", "prefs", ""), NilObjectException);
}

namespace {
// A settings store kept enciphered, as the identity is.
class SecretPrefs : public preferences {
public:
    // make passes its last argument on to this constructor and loads afterwards. The key has to be
    // in place by then, and a virtual call made while the base class is being constructed would
    // not reach the load below.
    explicit SecretPrefs(QByteArray key) : key_(std::move(key)) {}
    bool load() override { return loadEncrypted(key_); }
    [[nodiscard]] bool save() override { return saveEncrypted(key_); }

private:
    QByteArray key_;
};
}  // namespace

// With the wrong key the load fails and the defaults are filled in memory only. If they were saved
// as well, one start with a wrong key would overwrite the stored name for good, so the test
// compares the raw bytes of the file before and after.
TEST(Preferences, AFileThatCannotBeReadIsNotReplacedByDefaults) {
    QTemporaryDir dir;
    storetest::LogCapture log;
    auto first = preferences::make<SecretPrefs>(dir.path(), table({{"name", Value("")}}), "identity", "prefs", "",
                                                QByteArray("right key"));
    first->set("name", Value("Ann"));
    ASSERT_TRUE(first->save());
    const QByteArray stored = readFile(dir.filePath("identity"));

    auto wrong = preferences::make<SecretPrefs>(dir.path(), table({{"name", Value("")}}), "identity", "prefs", "",
                                                QByteArray("wrong key"));
    EXPECT_EQ(wrong->get("name").toString(), "");
    EXPECT_EQ(readFile(dir.filePath("identity")), stored);
    EXPECT_TRUE(log.has("defaults not saved"));

    // Opening once more with the first key shows that the stored name can still be deciphered.
    auto right = preferences::make<SecretPrefs>(dir.path(), table({{"name", Value("")}}), "identity", "prefs", "",
                                                QByteArray("right key"));
    EXPECT_EQ(right->get("name").toString(), "Ann");
}

TEST(Preferences, ListenerTable) {
    // Each case starts from a fresh store in which A holds old and B is absent, with a registered
    // for A and b for B. act makes the changes, and the two lists say what each listener must have
    // heard. A notice carries the key as the writer spelled it, so setting a lower-case a gives
    // a:new:old.
    struct Case {
        const char* name;
        std::function<void(preferences&, Listener& a, Listener& b)> act;
        QStringList callsA;
        QStringList callsB;
    };
    const std::vector<Case> cases = {
        {"only the changed key's listeners",
         [](preferences& p, Listener&, Listener&) { p.set("A", Value("new")); },
         {"A:new:old"},
         {}},
        {"keys ignore letter case",
         [](preferences& p, Listener&, Listener&) { p.set("a", Value("new")); },
         {"a:new:old"},
         {}},
        {"an unchanged write still notifies",
         [](preferences& p, Listener&, Listener&) { p.set("A", Value("old")); },
         {"A:old:old"},
         {}},
        {"a key never stored has no old value",
         [](preferences& p, Listener&, Listener&) { p.set("B", Value("b")); },
         {},
         {"B:b:-"}},
        {"set_ tells nobody", [](preferences& p, Listener&, Listener&) { p.set_("A", Value("quiet")); }, {}, {}},
        {"notifyClients(key) gives the current value twice",
         [](preferences& p, Listener&, Listener&) { p.notifyClients("A"); },
         {"A:old:old"},
         {}},
        {"apply-all notifies each pair in order",
         [](preferences& p, Listener&, Listener&) {
             // B has never been stored, so its old value shows as a dash. C has no listener and
             // must not reach either one.
             auto changes = table({{"B", Value("1")}, {"A", Value("2")}, {"C", Value("3")}});
             EXPECT_TRUE(p.applyChanges(*changes));
         },
         {"A:2:old"},
         {"B:1:-"}},
        {"apply without callback notifies nobody",
         [](preferences& p, Listener&, Listener&) {
             auto changes = table({{"A", Value("2")}, {"B", Value("1")}});
             EXPECT_TRUE(p.applyChangesNoCallback(*changes));
         },
         {},
         {}},
        {"a double registration is called twice",
         [](preferences& p, Listener& a, Listener&) {
             // The loop below has already registered a for A, so this is a second registration and
             // a single set gives two equal notices.
             p.registerPrefClient(&a, "A");
             p.set("A", Value("x"));
         },
         {"A:x:old", "A:x:old"},
         {}},
        {"unregistering removes every registration",
         [](preferences& p, Listener& a, Listener&) {
             p.registerPrefClient(&a, "A");
             p.registerPrefClient(&a, "B");
             // Removes three registrations at once, two for A and one for B. The registration of b
             // for B is untouched, so only b hears the last set.
             p.unregisterPrefClientAll(&a);
             p.set("A", Value("x"));
             p.set("B", Value("y"));
         },
         {},
         {"B:y:-"}},
        {"a listener may unregister itself during the notice",
         [](preferences& p, Listener& a, Listener& b) {
             // b now follows a in the notices for A. When a removes itself in the middle of the
             // first notice, b must not be skipped: it hears both x and y, while a hears only x.
             p.registerPrefClient(&b, "A");
             a.onCall = [&] { p.unregisterPrefClientAll(&a); };
             p.set("A", Value("x"));
             p.set("A", Value("y"));
         },
         {"A:x:old"},
         {"A:x:old", "A:y:x"}},
        {"one unregistered by an earlier listener is not called",
         [](preferences& p, Listener& a, Listener& b) {
             p.registerPrefClient(&b, "A");
             // a is called first and removes b before its turn comes. Having been registered when
             // the set began is not enough: b must still be registered when its turn comes.
             a.onCall = [&] { p.unregisterPrefClientAll(&b); };
             p.set("A", Value("x"));
         },
         {"A:x:old"},
         {}},
        {"one registered during the notice waits for the next",
         [](preferences& p, Listener& a, Listener& b) {
             // b joins while x is being announced and so hears only y. The hook clears itself, or
             // the second set would register b again.
             a.onCall = [&] {
                 p.registerPrefClient(&b, "A");
                 a.onCall = nullptr;
             };
             p.set("A", Value("x"));
             p.set("A", Value("y"));
         },
         {"A:x:old", "A:y:x"},
         {"A:y:x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        // The s before old is the tag for text, so A starts out as the text old.
        testutil::writeFile(dir.filePath("s"), "A\r\nsold\r\n");
        auto p = preferences::make(dir.path(), nullptr, "s", "prefs", "");
        Listener a, b;
        p->registerPrefClient(&a, "A");
        p->registerPrefClient(&b, "B");
        c.act(*p, a, b);
        EXPECT_EQ(a.calls, c.callsA);
        EXPECT_EQ(b.calls, c.callsB);
    }
}

TEST(Preferences, BatchesSaveOnce) {
    QTemporaryDir dir;
    auto p = preferences::make(dir.path(), nullptr, "s", "prefs", "");
    WriteCounter writes;
    const QString file = dir.filePath("s");
    p->set("a", Value("1"));
    EXPECT_EQ(writes.count(file), 0);  // set touches memory only
    aHash none;
    // An empty batch still saves, and this is what takes the value set above to disk.
    EXPECT_TRUE(p->applyChanges(none));
    EXPECT_EQ(writes.count(file), 1);
    auto changes = table({{"x", Value("1")}, {"y", Value("2")}});
    EXPECT_TRUE(p->applyChangesNoCallback(*changes));
    EXPECT_EQ(writes.count(file), 2);
    EXPECT_TRUE(p->setSave("z", Value("3")));
    EXPECT_EQ(writes.count(file), 3);

    // Moving a value saves once; a missing old key changes nothing.
    Listener onNew, onOld;
    p->registerPrefClient(&onNew, "moved");
    p->registerPrefClient(&onOld, "z");
    // The value 3 goes to moved, which had none, so its listener sees a dash as the old value. The
    // listener on z is not told that its key has gone.
    EXPECT_TRUE(p->applyChangeToKey("z", "moved"));
    EXPECT_EQ(onNew.calls, QStringList{"moved:3:-"});
    EXPECT_TRUE(onOld.calls.isEmpty());
    EXPECT_FALSE(p->defined("z"));
    EXPECT_EQ(writes.count(file), 4);
    // A missing source key counts as nothing to do, not as a failure, so the result is still true.
    EXPECT_TRUE(p->applyChangeToKey("absent", "elsewhere"));
    EXPECT_EQ(writes.count(file), 4);
    EXPECT_FALSE(p->defined("elsewhere"));
}

TEST(Preferences, SetDuringASaveNotifiesAtOnceAndStoresAfterIt) {
    QTemporaryDir dir;
    auto p = preferences::make(dir.path(), nullptr, "s", "prefs", "");
    p->set("a", Value("1"));
    Listener l;
    p->registerPrefClient(&l, "a");
    Value seenDuring;
    {
        // The callback runs while save is under way. Testing for n == 0 limits it to the first
        // such point, so a is set once and the listener hears one notice.
        storetest::YieldInjector inject([&](int n) {
            if (n == 0) {
                p->set("a", Value("2"));
                seenDuring = p->get("a");
            }
        });
        EXPECT_TRUE(p->save());
    }
    EXPECT_EQ(l.calls, QStringList{"a:2:1"});
    // The new value waits until the save is over: get gave 1 inside it and 2 afterwards, although
    // the notice had already named 2.
    EXPECT_EQ(seenDuring.toString(), "1");
    EXPECT_EQ(p->get("a").toString(), "2");
}

TEST(PreferencesStuff, OrderKey) {
    // The key _ holds names separated by tabs. Without it the result is a null pointer, and with
    // empty text it is an empty list, so callers can tell the two apart. One tab at the end closes
    // the last name and adds nothing, while two tabs in a row give an empty name between them.
    struct Case {
        const char* stored;  // nullptr: no "_" key
        QStringList order;
    };
    const std::vector<Case> cases = {
        {nullptr, {}}, {"", {}}, {"b\ta\tc", {"b", "a", "c"}}, {"b\ta\t", {"b", "a"}}, {"b\t\ta", {"b", "", "a"}},
    };
    for (const auto& c : cases) {
        aHash h;
        h.set("b", Value("item"));
        if (c.stored) h.set("_", Value(c.stored));
        listPtr order = PreferencesStuff::prefrencesGetOrder(h);
        if (!c.stored) {
            EXPECT_FALSE(order);
            continue;
        }
        ASSERT_TRUE(order) << c.stored;
        EXPECT_EQ(listUtilities::toStrings(*order), c.order) << c.stored;
    }
}

TEST(PreferencesStuff, StorageFoldersFollowXdgDataHome) {
    QTemporaryDir dir;
    // The environment belongs to the whole process, so the old value is put back at the end. A
    // null result means the variable was not set, and it is then removed again rather than left
    // empty.
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path()));
    EXPECT_EQ(PreferencesStuff::preferencesGetOSDataFolder(), dir.path());
    EXPECT_EQ(PreferencesStuff::preferencesGetOSAppSupportFolder(), dir.path());
    EXPECT_EQ(PreferencesStuff::getFolderStorage(), dir.filePath("Kavimo 5"));
    EXPECT_EQ(PreferencesStuff::getFolderData(), dir.filePath("Kavimo 5/Data"));
    // The test creates neither folder, so asking for the paths must have made them.
    EXPECT_TRUE(QFileInfo(dir.filePath("Kavimo 5/Data")).isDir());
    if (saved.isNull()) qunsetenv("XDG_DATA_HOME");
    else qputenv("XDG_DATA_HOME", saved);
}

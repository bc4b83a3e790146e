/*
 * Checks the preferences store that KVprefs keeps in Preferences/preferences below a given folder:
 * the bytes a first start writes, what a later start adds or leaves alone, the file modes, the
 * return delay in seconds and the rules that judge a value. The expected content is written out by
 * hand in the store's own text form and compared with what KVprefs::make leaves on disk. Where a
 * test starts twice, it calls make again on the same folder, so the second store works from the
 * file the first one left.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "settings/kvprefs.h"
#include "settings/notifyparams.h"
#include "settings/startupitems.h"
#include "settingsfixture.h"

using settingstest::objectLine;
using settingstest::SettingsTest;
using settingstest::storeText;
using testutil::readFile;
using testutil::visible;

namespace {

// Each list holds one TextAttributes in serialized order, with a type letter before each value: s
// for text, i for a whole number, b followed by t or f. Entries three to five are the colour and
// the eighth is the underline, which kStyle4 shows: i200, i0, i200 and bt match the colour and
// underline checked for defaultStyle(4).
const QList<QByteArray> kStyle1 = {"sGeneva", "i11", "i0", "i0", "i0", "bf", "bf",
                                   "bf",      "i0",  "i0", "i0", "i0", "i1", "i1"};
const QList<QByteArray> kStyle2 = {"sGeneva", "i11", "i0", "i0", "i255", "bf", "bf",
                                   "bf",      "i1",  "i1", "i1", "i1",   "i0", "i1"};
const QList<QByteArray> kStyle3 = {"sGeneva", "i11", "i0", "i255", "i0", "bf", "bf",
                                   "bt",      "i1",  "i1", "i1",   "i1", "i0", "i0"};
// Equal to kStyle3 except for the three colour entries, because style 4 is a copy of style 3 with
// another colour.
const QList<QByteArray> kStyle4 = {"sGeneva", "i11", "i200", "i0", "i200", "bf", "bf",
                                   "bt",      "i1",  "i1",   "i1", "i1",   "i0", "i0"};
// Differs from kStyle1 only in the last two entries, 0 here and 1 there, so mixing up the two
// lists changes the stored bytes.
const QList<QByteArray> kStyle5 = {"sGeneva", "i11", "i0", "i0", "i0", "bf", "bf",
                                   "bf",      "i0",  "i0", "i0", "i0", "i0", "i0"};
const QList<QByteArray> kStyle6 = {"sGeneva", "i9", "i0", "i0", "i255", "bf", "bf",
                                   "bt",      "i0", "i0", "i0", "i0",   "i0", "i0"};

// Both the order of the rows and the exact spelling of the keys count, since the result is
// compared byte for byte with the file. That includes the small m in notifymail1 and the CR that
// ends the last alert key. Inside an object value a line end is written as a backslash and an n,
// which keeps the object on one line of the file.
QByteArray freshPreferences() {
    const QByteArray mail = "onotifyParams.bf\\nbt\\nbf\\nbt\\nsKavimo Strum\\ni75\\n";
    const QByteArray alert = "onotifyParams.bt\\nbt\\nbf\\nbt\\nsKavimo Bing!\\ni90\\n";
    return storeText({
        {"notifyMail", mail},
        {"notifymail1", mail},
        {"notifyMail2", mail},
        {"notifyMail3", mail},
        {"notifyAlert", alert},
        {"notifyAlert1", alert},
        {"notifyAlert2", alert},
        {"notifyAlert3\r", alert},
        {"sendSoundActive", "bt"},
        {"sendSound", "sKavimo Zoom"},
        {"sendSoundVolume", "i75"},
        {"replyToAll", "bt"},
        {"copyOnReply", "bf"},
        {"confirmDelete", "bt"},
        {"returnMailAfterVal", "i3"},
        {"returnMailAfterUnit", "i2"},
        {"lockMessageListHeader", "bf"},
        {"styleMessageText", objectLine("TextAttributes", kStyle1)},
        {"styleMessageList", objectLine("TextAttributes", kStyle1)},
        {"styleDestList", objectLine("TextAttributes", kStyle1)},
        {"startupState", "ostus.bf\\nbt\\n"},
        {"quitOptions", "i1"},
        {"showDestOnOff", "bf"},
        {"requireCmdKey", "bt"},
        {"sortlast", "bf"},
        {"headerAtBottom", "bt"},
        {"styleHeader", objectLine("TextAttributes", kStyle2)},
        {"styleWebLink", objectLine("TextAttributes", kStyle3)},
        {"styleSpellError", objectLine("TextAttributes", kStyle4)},
        {"stylePrintBody", objectLine("TextAttributes", kStyle5)},
        {"stylePrintHeader", objectLine("TextAttributes", kStyle6)},
        {"findMatchCase", "bf"},
        {"findSubjectsOnly", "bf"},
        {"pageSetup", "s"},
        {"autoSpell", "bt"},
        {"delAfterSend", "bt"},
        {"saveFlickbacks", "bf"},
        {"showFBsend", "bt"},
        {"firstAutoDelete", "bt"},
        {"sentMailOptions", "i720"},
        {"trashOptions", "i720"},
        {"logLevel", "i4"},
        {"reminderDefault", "sd1.2"},
        {"colWwho", "i120"},
        {"colwFolder", "i90"},
        {"colwDate", "i120"},
        {"reloadSounds", "bf"},
    });
}

}  // namespace

TEST_F(SettingsTest, FreshPreferencesGoldenBytes) {
    // Has to exist before make runs, so that the first save is counted; all the defaults must go
    // out in that single write.
    storetest::WriteCounter writes;
    auto prefs = KVprefs::make(dir.path());
    const QString file = dir.filePath("Preferences/preferences");
    EXPECT_EQ(prefs->file, file);
    EXPECT_EQ(prefs->len(), KVprefs::keyCount);
    const QByteArray bytes = readFile(file);
    EXPECT_EQ(visible(bytes), visible(freshPreferences()));
    EXPECT_TRUE(bytes.contains("\r\nnotifyAlert3\r\r\n"));
    EXPECT_EQ(writes.count(file), 1);
    EXPECT_EQ(settingstest::fileMode(file), 0600);
    EXPECT_EQ(settingstest::fileMode(dir.filePath("Preferences")), 0700);

    // A second start reads the same values and writes nothing.
    auto again = KVprefs::make(dir.path());
    EXPECT_EQ(writes.count(file), 1);
    EXPECT_EQ(again->len(), KVprefs::keyCount);
    auto alert3 = again->get(KVprefs::notifyAlert3Key).as<notifyParams>();
    ASSERT_TRUE(alert3);
    EXPECT_EQ(alert3->sound, "Kavimo Bing!");
    EXPECT_TRUE(again->defined("notifymail1"));
    EXPECT_FALSE(again->defined("notifyAlert3"));  // without its CR it is another key
    auto stus = again->get("startupState").as<startupItemsState>();
    ASSERT_TRUE(stus);
    // Launch at login is the user's choice: off until turned on.
    EXPECT_FALSE(stus->launch);
    EXPECT_TRUE(stus->inBackground);
    EXPECT_EQ(visible(readFile(file)), visible(freshPreferences()));
}

TEST_F(SettingsTest, DefaultsAreSeparateObjectsInTableOrder) {
    aHash d;
    KVprefs::getDefaults(d);
    ASSERT_EQ(d.len(), 47);
    EXPECT_EQ(d.nthKey(0), "notifyMail");
    EXPECT_EQ(d.nthKey(7), "notifyAlert3\r");
    EXPECT_EQ(d.nthKey(46), "reloadSounds");
    // Editing one notification value leaves the others alone.
    d.get("notifyMail").as<notifyParams>()->volume = 10;
    EXPECT_EQ(d.get("notifymail1").as<notifyParams>()->volume, 75);
    // Every default meets its own rule.
    for (int i = 0; i < d.len(); ++i) {
        const QString k = d.nthKey(i);
        // The rules accept a value for a key they do not know, so without this check a default
        // that has no rule would pass the next line unnoticed.
        ASSERT_TRUE(KVprefs::rules().find(k)) << k.toStdString();
        EXPECT_TRUE(KVprefs::rules().accepts(k, d.get(k))) << k.toStdString();
    }
}

TEST_F(SettingsTest, MissingKeysAddedOnceForeignAndRetypedKept) {
    storetest::WriteCounter writes;
    QDir(dir.path()).mkdir("Preferences");
    const QString file = dir.filePath("Preferences/preferences");
    // One key that is not in the defaults and two that are, one of them with text where a number
    // belongs. None may be replaced: being present is what counts, not having a fitting value. The
    // store therefore ends up with one key more than keyCount.
    testutil::writeFile(file, storeText({{"myOwnKey", "sstays"}, {"logLevel", "sfive"}, {"trashOptions", "i-1"}}));
    auto prefs = KVprefs::make(dir.path());
    EXPECT_EQ(writes.count(file), 1);
    EXPECT_EQ(prefs->len(), KVprefs::keyCount + 1);
    EXPECT_EQ(prefs->get("myOwnKey").toString(), "stays");
    EXPECT_EQ(prefs->get("logLevel").kind(), Value::Text);
    EXPECT_EQ(prefs->get("logLevel").toString(), "five");
    EXPECT_EQ(prefs->get("trashOptions").toInt(), -1);
    const QByteArray bytes = readFile(file);
    // Existing entries keep their place at the front and the missing defaults follow in table
    // order, so notifyMail is the first one added.
    EXPECT_TRUE(
        bytes.startsWith(storeText({{"myOwnKey", "sstays"},
                                    {"logLevel", "sfive"},
                                    {"trashOptions", "i-1"},
                                    {"notifyMail", "onotifyParams.bf\\nbt\\nbf\\nbt\\nsKavimo Strum\\ni75\\n"}})));
    // Nothing is missing any more.
    KVprefs::make(dir.path());
    // The text in logLevel does not make that key count as missing either, or this start would
    // have written again.
    EXPECT_EQ(writes.count(file), 1);
}

TEST_F(SettingsTest, ExistingPreferencesFileMadePrivate) {
    QDir(dir.path()).mkdir("Preferences");
    const QString file = dir.filePath("Preferences/preferences");
    // The file already holds each default, so make has nothing to add and no reason to save. The
    // mode must therefore be tightened on its own, not as a side effect of a write.
    testutil::writeFile(file, freshPreferences());
    platform::fileio::setPermissions(file, 0644);
    KVprefs::make(dir.path());
    EXPECT_EQ(settingstest::fileMode(file), 0600);
}

TEST_F(SettingsTest, ReturnAfterToSeconds) {
    auto prefs = KVprefs::make(dir.path());
    EXPECT_EQ(prefs->returnAfterToSeconds(), 259200.0);
    // Units 0 to 4 stand for 60, 3600, 86400, 604800 and 2635200 seconds, the last being 30.5
    // days. Two of unit 3 give 2 * 604800 = 1209600. A unit outside that range gives 0 whatever
    // the value is, and a value held as text is read as a decimal number: "1.5" of unit 1 is 1.5 *
    // 3600 = 5400.
    struct Case {
        Value val;
        int32_t unit;
        double seconds;
    } cases[] = {
        {Value(int32_t(1)), 0, 60},      {Value(int32_t(2)), 1, 7200},    {Value(int32_t(3)), 2, 259200},
        {Value(int32_t(2)), 3, 1209600}, {Value(int32_t(1)), 4, 2635200}, {Value(int32_t(9)), 5, 0},
        {Value(int32_t(9)), -1, 0},      {Value("1.5"), 1, 5400},         {Value(int32_t(0)), 2, 0},
    };
    for (const Case& c : cases) {
        // set stores a unit even when the rules would refuse it, as they do 5. That is how an
        // out-of-range unit can reach returnAfterToSeconds, which has to cope with it.
        prefs->set("returnMailAfterVal", c.val);
        prefs->set("returnMailAfterUnit", Value(c.unit));
        EXPECT_EQ(prefs->returnAfterToSeconds(), c.seconds) << c.val.toString().toStdString() << " " << c.unit;
    }
}

TEST_F(SettingsTest, PreferenceRules) {
    const settingRules& r = KVprefs::rules();
    EXPECT_EQ(r.size(), KVprefs::keyCount);
    // Cases sit on both sides of a limit where there is one: volume 100 passes and 101 fails,
    // trashOptions goes down to -2. The kind must match too, so the text "50" is no volume and the
    // number 1 is no yes or no. For an object the rule looks inside, which is why a notifyParams
    // with volume 101 is refused.
    struct Case {
        const char* key;
        Value value;
        bool accepted;
    } cases[] = {
        {"sendSoundVolume", Value(int32_t(100)), true},
        {"sendSoundVolume", Value(int32_t(101)), false},
        {"sendSoundVolume", Value(int32_t(-1)), false},
        {"sendSoundVolume", Value("50"), false},
        {"returnMailAfterUnit", Value(int32_t(4)), true},
        {"returnMailAfterUnit", Value(int32_t(5)), false},
        {"trashOptions", Value(int32_t(-2)), true},
        {"trashOptions", Value(int32_t(-3)), false},
        {"logLevel", Value(int32_t(6)), true},
        {"logLevel", Value(int32_t(99)), false},
        {"quitOptions", Value(int32_t(3)), false},
        {"replyToAll", Value(int32_t(1)), false},
        {"SENDSOUND", Value("Glass"), true},
        {"notifyMail", Value(std::make_shared<notifyParams>(true, true, true, true, "x", 100)), true},
        {"notifyMail", Value(std::make_shared<notifyParams>(true, true, true, true, "x", 101)), false},
        {"notifyMail", Value(std::make_shared<startupItemsState>()), false},
        {"styleHeader", Value(std::make_shared<TextAttributes>()), true},
        {"notifyAlert3\r", Value(std::make_shared<notifyParams>()), true},
        {"someoneElsesKey", Value(int32_t(123456)), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(r.accepts(c.key, c.value), c.accepted) << c.key << " " << c.value.toString().toStdString();
    // kindMatches looks only at the type: 99 passes here although accepts refuses it as a log
    // level.
    EXPECT_FALSE(r.kindMatches("logLevel", Value("4")));
    EXPECT_TRUE(r.kindMatches("logLevel", Value(int32_t(99))));
}

TEST(KVprefsStyles, DefaultStyleFourCopiesThreeWithItsOwnColour) {
    const TextAttributes three = KVprefs::defaultStyle(3), four = KVprefs::defaultStyle(4);
    EXPECT_EQ(four.theColor, (Colour{200, 0, 200}));
    EXPECT_TRUE(four.underlined);
    EXPECT_EQ(four.colorFlags, three.colorFlags);
    EXPECT_EQ(four.underlinedFlags, 0);
    EXPECT_EQ(four.boldFlags, 1);
}

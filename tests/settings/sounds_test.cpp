/*
 * Runs the sound list on a fake audio system and on files in a temporary folder, so that what was
 * opened and played can be compared as lists of strings. A fixture test writes its files first,
 * then calls make, because the list takes in its folders while it is created, and then plays by
 * name. The reload setting passed to settings decides whether the built-in sounds join and whether
 * file sounds stay open. The plain tests at the end cover static helpers that need no list.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "builtin/builtinresources.h"
#include "common/testutil.h"
#include "platform/audio.h"
#include "settings/sounds.h"
#include "settingstestutil.h"

using platform::FakeAudio;

namespace {
// The explicit length 16 is needed because the literal holds zero bytes, at which a plain
// conversion would stop. With the 28 zeros the sample is 44 bytes long.
const QByteArray wave = QByteArray("RIFF\x24\x00\x00\x00WAVEfmt ", 16) + QByteArray(28, '\0');

class SoundsTest : public ::testing::Test {
protected:
    void SetUp() override {
        QDir().mkpath(appFolder());
        QDir().mkpath(systemFolder());
        player = audio.createPlayer();
    }
    QString appFolder() const { return root.filePath("Data/Sounds"); }
    QString systemFolder() const { return root.filePath("system"); }
    void file(const QString& folder, const QString& name, const QByteArray& bytes = wave) {
        testutil::writeFile(QDir(folder).filePath(name), bytes);
    }
    std::shared_ptr<preferences> settings(bool reload) {
        auto defaults = std::make_shared<aHash>();
        defaults->set(soundsStuff::reloadSoundsKey, Value(reload));
        // A file left by an earlier call in the same test could override the new default, so it
        // goes first.
        QFile::remove(root.filePath("preferences"));
        return preferences::make(root.path(), defaults, "preferences", "prefs", "");
    }
    soundsPtr make(const std::shared_ptr<preferences>& general) {
        // The list gets the player as a bare pointer and the fixture keeps owning it. Lists are
        // locals of the test body, so they are gone before the fixture's members are.
        return sounds::create(audio, player.get(), appFolder(), general,
                              [this](sounds& list) { soundsStuff::fillDefaultSoundList(list, builtins, audio); },
                              {systemFolder()});
    }
    // Each name with the kind and file of its sound.
    static QString describe(sounds& list) {
        QStringList out;
        for (int i = 0; i < list.len(); ++i) {
            const Value v = list.nthValue(i);
            QString what = "?";
            if (auto f = v.as<soundPFFile>()) what = "file " + QFileInfo(f->soundFile).fileName();
            else if (auto m = v.as<soundMovie>()) what = "movie " + QFileInfo(m->soundFile).fileName();
            else if (v.as<soundPF>()) what = "built-in";
            out << list.nthKey(i) + ": " + what;
        }
        return out.join(", ");
    }

    QTemporaryDir root;
    FakeAudio audio;
    std::unique_ptr<platform::moviePlayer> player;
    builtin::builtinResources builtins;
};
}  // namespace

TEST_F(SoundsTest, SourcesAndNames) {
    // This takes over the place of the built-in sound of the same name, which shows that a file
    // can replace a built-in one.
    file(appFolder(), "Kavimo Strum.aiff");  // a WAV by its bytes, whatever its name says
    file(appFolder(), "Glass.aiff", "FORM....AIFF");
    file(appFolder(), "a.b.wav");
    file(appFolder(), "x");
    file(appFolder(), ".hidden.wav");
    file(appFolder(), "notes.txt", "just text");
    file(appFolder(), "Bell.aiff", "FORM....AIFF");
    file(appFolder(), "Bell.wav");
    QDir().mkpath(QDir(appFolder()).filePath("sub.wav"));
    file(systemFolder(), "Glass.wav");
    file(systemFolder(), "Kavimo Zoom.mp3", "ID3");
    // The list shows the link under its own name but with the file it leads to, hence "Linked:
    // file x" below.
    ASSERT_TRUE(QFile::link(QDir(appFolder()).filePath("x"), QDir(systemFolder()).filePath("Linked.wav")));

    auto list = make(settings(false));
    // A name already listed keeps its place and takes the later file: Glass stays behind Bell
    // although its Glass.wav comes from the system folder. A name ends at the first dot, so
    // a.b.wav becomes "a". The hidden file, the text file and the folder called sub.wav are left
    // out, which leaves eight entries.
    EXPECT_EQ(describe(*list),
              "Kavimo Bing!: built-in, Kavimo Strum: file Kavimo Strum.aiff, Kavimo Zoom: movie Kavimo Zoom.mp3, "
              "Bell: file Bell.wav, Glass: file Glass.wav, a: file a.b.wav, x: file x, Linked: file x");
    EXPECT_FALSE(list->quickTimeFails);
    EXPECT_TRUE(list->getWinSoundsFolder().isEmpty());
    EXPECT_FALSE(list->isValidSoundFile(""));
    EXPECT_FALSE(list->isValidSoundFile("/a/.b"));
    // A missing folder adds nothing.
    list->addFileSounds(root.filePath("nowhere"));
    EXPECT_EQ(list->len(), 8);
}

TEST_F(SoundsTest, PlayingAtAVolume) {
    file(appFolder(), "Glass.aiff", "FORM....AIFF");
    file(appFolder(), "Horn.mp3", "ID3");
    file(appFolder(), "Pop.wav");
    auto list = make(settings(false));

    // Zero, a negative volume and an unknown name each play nothing and raise no error.
    list->playNamedSound("Kavimo Bing!", 0);
    list->playNamedSound("Kavimo Bing!", -5);
    list->playNamedSound("Nothing", 50);
    EXPECT_TRUE(audio.played.isEmpty());

    list->playNamedSound("Kavimo Bing!", 50);
    list->playNamedSound("Pop", 100);
    list->playNamedSound("Glass", 50);
    list->playNamedSound("Horn", 100);
    // Volumes are percentages. A wave gets a fraction, so 50 becomes 0.5; a movie gets a share of
    // 256, so 50 becomes 128 and 100 becomes 256. Both movies share one player, hence the "stop"
    // before the second.
    EXPECT_EQ(audio.played,
              QStringList({"Kavimo Bing!.wav@0.5", "Pop.wav@1", "movie:Glass.aiff@128", "stop", "movie:Horn.mp3@256"}));
    // A file sound is opened at its first play and kept.
    list->playNamedSound("Pop", 20);
    EXPECT_EQ(audio.opened.count("Pop.wav"), 1);
    EXPECT_TRUE(list->get("Pop").as<soundPFFile>()->snd);
}

TEST_F(SoundsTest, ReloadSoundsAtStartAndLater) {
    file(appFolder(), "Pop.wav");
    {
        auto general = settings(true);
        auto list = make(general);
        // With reloading on at creation, the built-in sounds stay out and only the folder's file
        // is listed.
        EXPECT_EQ(describe(*list), "Pop: file Pop.wav");
        EXPECT_TRUE(list->mustReload);
        list->playNamedSound("Pop", 100);
        list->playNamedSound("Pop", 100);
        EXPECT_EQ(audio.opened.count("Pop.wav"), 2);  // released after each play
        EXPECT_FALSE(list->get("Pop").as<soundPFFile>()->snd);
        // The list follows the setting at once through the shared preferences object, but its
        // contents stay as they were chosen at creation.
        general->set(soundsStuff::reloadSoundsKey, Value(false));
        EXPECT_FALSE(list->mustReload);
        EXPECT_FALSE(list->defined("Kavimo Bing!"));  // not added later
    }
    audio.opened.clear();
    auto general = settings(false);
    auto list = make(general);
    general->set(soundsStuff::reloadSoundsKey, Value(true));
    EXPECT_TRUE(list->mustReload);
    EXPECT_TRUE(list->defined("Kavimo Bing!"));  // not removed later
    list->playNamedSound("Kavimo Bing!", 100);
    EXPECT_TRUE(list->get("Kavimo Bing!").as<soundPF>()->snd);  // built-in sounds are never released
    // The preferences object outlives the list here, so the change that follows must not reach a
    // destroyed listener.
    list.reset();
    general->set(soundsStuff::reloadSoundsKey, Value(false));  // a gone list is no longer told
}

TEST_F(SoundsTest, APlayBeforeTheSoundIsLoadedIsNotLost) {
    file(appFolder(), "Arrival.wav");
    // Reloading is on so that the list drops the sound right after asking for the play. The
    // pending play then has to keep the sound alive until loading ends.
    auto list = make(settings(true));
    audio.loadLater = true;
    list->playNamedSound("Arrival", 80);
    EXPECT_TRUE(audio.played.isEmpty());
    EXPECT_FALSE(list->get("Arrival").as<soundPFFile>()->snd);  // already let go by the list
    audio.finishLoading();
    EXPECT_EQ(audio.played, QStringList({"Arrival.wav@0.8"}));
}

TEST_F(SoundsTest, FillSoundMenuSorted) {
    file(appFolder(), "zebra.wav");
    file(appFolder(), "Apple.wav");
    file(appFolder(), "mango.wav");
    auto list = make(settings(false));
    settingstest::FakePopup menu;
    list->fillSoundMenu(menu, "");
    // Sorting ignores case: "mango" follows the Kavimo names, and "Apple" comes before them.
    EXPECT_EQ(menu.rows, QStringList({"Apple", "Kavimo Bing!", "Kavimo Strum", "Kavimo Zoom", "mango", "zebra"}));
    EXPECT_EQ(menu.selected, -1);
    settingstest::FakePopup named;
    list->fillSoundMenu(named, "Mango");
    // The name is matched without regard to case, and rows count from 0, so "mango" is row 4.
    EXPECT_EQ(named.selected, 4);
}

// The cases fit a rule on the hex digits without leading zeros: a faulty version begins with 700,
// 701 or 702. So 0x07028000 and the short 0x0702 both count, while 0x07038000 begins with 703 and
// 0x70 has too few digits.
TEST(Sounds, FaultyPlayerVersions) {
    struct {
        uint32_t version;
        bool faulty;
    } cases[] = {{0x07008000, true},  {0x07018000, true},  {0x07028000, true}, {0x07038000, false},
                 {0x06528000, false}, {0x0a008000, false}, {0x0702, true},     {0x70, false},
                 {0, false},          {0x7, false},        {0x69900000, false}};
    for (const auto& c : cases) EXPECT_EQ(sounds::isFaultyPlayerVersion(c.version), c.faulty) << std::hex << c.version;
}

TEST(Sounds, SystemFoldersAreTheFreedesktopOnes) {
    const QStringList folders = sounds::freedesktopSoundFolders();
    ASSERT_FALSE(folders.isEmpty());
    EXPECT_EQ(folders.first(), "/usr/share/sounds");
    EXPECT_TRUE(folders.contains(
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath("sounds")));
}

TEST(Sounds, SystemSoundsInSubFoldersJoinTheList) {
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath("freedesktop/stereo"));
    ASSERT_TRUE(QDir(root.path()).mkpath("alsa"));
    const QString missing = root.filePath("none");
    // Each folder is followed by its subfolders at every depth, in name order. A missing folder
    // stays in the result as it was given.
    EXPECT_EQ(sounds::foldersWithin({root.path(), missing}),
              QStringList({root.path(), root.filePath("alsa"), root.filePath("freedesktop"),
                           root.filePath("freedesktop/stereo"), missing}));
}

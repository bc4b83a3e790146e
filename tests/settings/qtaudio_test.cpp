#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "common/testutil.h"
#include "platform/audio.h"
#include "platform/clock.h"

namespace {
// Qt's sample cache loads each sound on a thread of its own, which builds a
// network access manager on its first load. A process that ends while such a
// load is still starting races with that thread inside Qt (a use after free
// in its plugin loader), so each test lets the loads it started finish.
void letSoundLoadsFinish() {
    testutil::waitFor([] { return false; }, 1000);
}
}  // namespace

TEST(QtAudio, OpensWaveFilesOnly) {
    QTemporaryDir dir;
    const QString wav = dir.filePath("tone.wav");
    ASSERT_TRUE(QFile::copy(":/kavimo/sounds/Kavimo Bing!.wav", wav));
    testutil::writeFile(dir.filePath("fake.wav"), "not a sound at all");
    auto audio = platform::createQtAudio(platform::theClock());
    EXPECT_TRUE(audio->opensAsSound(wav));
    EXPECT_FALSE(audio->opensAsSound(dir.filePath("fake.wav")));
    EXPECT_FALSE(audio->opensAsSound(dir.filePath("missing.wav")));
    EXPECT_TRUE(audio->openSound(QUrl::fromLocalFile(wav)));
    EXPECT_FALSE(audio->openSound(QUrl::fromLocalFile(dir.filePath("fake.wav"))));
    QUrl qrc;
    qrc.setScheme("qrc");
    qrc.setPath("/kavimo/sounds/Kavimo Zoom.wav");
    EXPECT_TRUE(audio->openSound(qrc));
    EXPECT_TRUE(audio->opensAsMovie(wav));  // a WAV is also an audio file for the player

    auto player = audio->createPlayer();
    EXPECT_FALSE(player->hasMovie());
    player->setMovie(QUrl::fromLocalFile(wav));
    EXPECT_TRUE(player->hasMovie());
    player->clearMovie();
    EXPECT_FALSE(player->hasMovie());
    letSoundLoadsFinish();
}

// Qt drops a play asked for before the sound is loaded; ours waits for the
// load, and the sound stays alive for it even when its owner lets go at once.
TEST(QtAudio, APlayAskedForWhileLoadingOutlivesItsOwner) {
    QTemporaryDir dir;
    const QString wav = dir.filePath("tone.wav");
    ASSERT_TRUE(QFile::copy(":/kavimo/sounds/Kavimo Bing!.wav", wav));
    auto audio = platform::createQtAudio(platform::theClock(), 1500);
    std::shared_ptr<platform::soundEffect> sound = audio->openSound(QUrl::fromLocalFile(wav));
    ASSERT_TRUE(sound);
    std::weak_ptr<platform::soundEffect> watch = sound;
    sound->play(0.3);
    sound.reset();
    EXPECT_FALSE(watch.expired());
    testutil::waitFor([] { return false; }, 500);  // loads and starts meanwhile
    EXPECT_FALSE(watch.expired());
    // Once played (or at the hold limit, without a sound device) it lets itself go.
    EXPECT_TRUE(testutil::waitFor([&] { return watch.expired(); }, 10000));

    // A sound nobody asked to play goes with its owner.
    std::shared_ptr<platform::soundEffect> idle = audio->openSound(QUrl::fromLocalFile(wav));
    std::weak_ptr<platform::soundEffect> idleWatch = idle;
    idle.reset();
    EXPECT_TRUE(idleWatch.expired());
    letSoundLoadsFinish();
}

// The program's sound system comes from the module it loads at the first
// sound: the same Qt form.
TEST(QtAudio, TheModuleMakesTheQtSoundSystem) {
    QTemporaryDir dir;
    const QString wav = dir.filePath("tone.wav");
    ASSERT_TRUE(QFile::copy(":/kavimo/sounds/Kavimo Bing!.wav", wav));
    testutil::writeFile(dir.filePath("fake.wav"), "not a sound at all");
    EXPECT_FALSE(platform::loadQtAudioModule({dir.path()}, platform::theClock())) << "no module there";
    auto audio =
        platform::loadQtAudioModule({dir.path(), QStringLiteral(KAVIMO_AUDIO_MODULE_DIR)}, platform::theClock(), 1500);
    ASSERT_TRUE(audio);
    EXPECT_TRUE(audio->openSound(QUrl::fromLocalFile(wav)));
    EXPECT_FALSE(audio->openSound(QUrl::fromLocalFile(dir.filePath("fake.wav"))));
    EXPECT_TRUE(audio->opensAsMovie(wav));
    std::shared_ptr<platform::soundEffect> sound = audio->openSound(QUrl::fromLocalFile(wav));
    std::weak_ptr<platform::soundEffect> watch = sound;
    sound->play(0.3);
    sound.reset();
    EXPECT_FALSE(watch.expired()) << "a play outlives its owner in the module's form too";
    EXPECT_TRUE(testutil::waitFor([&] { return watch.expired(); }, 10000));
    auto player = audio->createPlayer();
    player->setMovie(QUrl::fromLocalFile(wav));
    EXPECT_TRUE(player->hasMovie());
    letSoundLoadsFinish();
}

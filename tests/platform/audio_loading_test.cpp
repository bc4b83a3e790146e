/*
 * Tests an audio object that wraps a loader function and calls it only once a sound is first
 * played. A counting loader hands out a FakeAudio and keeps a plain pointer to it, so the tests
 * can read which opens, plays and stops reached it. One test's loader works, the other's returns
 * null, and both expect a single load.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "common/testutil.h"
#include "platform/audio.h"

using platform::FakeAudio;

namespace {
struct loadCount {
    int loads = 0;
    FakeAudio* made = nullptr;  // the loaded system, owned by the loading one
    // The returned function captures this, so the loadCount must outlive it: the tests declare
    // count before audio, which is then destroyed first.
    std::function<std::unique_ptr<platform::audio>()> loader(bool fails = false) {
        return [this, fails]() -> std::unique_ptr<platform::audio> {
            // Counted before the failure check, so a load that returns null counts too.
            ++loads;
            if (fails) return nullptr;
            auto a = std::make_unique<FakeAudio>();
            made = a.get();
            return a;
        };
    }
};
}  // namespace

TEST(LoadingAudio, LoadsAtTheFirstPlayOrMovieOnly) {
    QTemporaryDir dir;
    const QString wav = dir.filePath("tone.wav");
    // The length is given because the header holds zero bytes; without it the array would end
    // after 5 bytes, not 16.
    testutil::writeFile(wav, QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16));
    testutil::writeFile(dir.filePath("fake.wav"), "not a sound at all");
    loadCount count;
    auto audio = platform::createLoadingAudio(count.loader());

    // Opening sounds, asking about files and making the player load nothing.
    EXPECT_TRUE(audio->opensAsSound(wav));
    EXPECT_FALSE(audio->opensAsSound(dir.filePath("fake.wav")));
    EXPECT_FALSE(audio->openSound(QUrl::fromLocalFile(dir.filePath("fake.wav"))));
    auto tone = audio->openSound(QUrl::fromLocalFile(wav));
    auto other = audio->openSound(QUrl::fromLocalFile(wav));
    ASSERT_TRUE(tone);
    EXPECT_TRUE(audio->opensAsMovie(wav));  // a WAV is an audio file for the player too
    testutil::writeFile(dir.filePath("notes.txt"), "plain words");
    EXPECT_FALSE(audio->opensAsMovie(dir.filePath("notes.txt")));
    auto player = audio->createPlayer();
    player->setVolume(128);
    player->stop();
    player->clearMovie();
    EXPECT_FALSE(player->hasMovie());
    EXPECT_EQ(count.loads, 0);

    // The first play loads the system, which opens the sound and plays it.
    tone->play(0.5);
    EXPECT_EQ(count.loads, 1);
    ASSERT_TRUE(count.made);
    tone->play(0.25);
    other->play(1);
    EXPECT_EQ(count.made->played, (QStringList{"tone.wav@0.5", "tone.wav@0.25", "tone.wav@1"}));
    // Three plays but two opens: tone's second play reuses what its first one opened.
    EXPECT_EQ(count.made->opened, (QStringList{"tone.wav", "tone.wav"})) << "each sound opened once";

    // The player made at its first movie, with the volume set before.
    player->setMovie(QUrl::fromLocalFile(dir.filePath("song.mp3")));
    EXPECT_TRUE(player->hasMovie());
    player->play();
    player->setVolume(64);
    player->play();
    player->stop();
    EXPECT_EQ(count.loads, 1);
    // mid(3) skips the three sound plays; the stop made before the load left no entry.
    EXPECT_EQ(count.made->played.mid(3), (QStringList{"movie:song.mp3@128", "movie:song.mp3@64", "stop"}));
}

TEST(LoadingAudio, ASystemThatDoesNotLoadLeavesTheSoundsSilent) {
    QTemporaryDir dir;
    const QString wav = dir.filePath("tone.wav");
    testutil::writeFile(wav, QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16));
    loadCount count;
    auto audio = platform::createLoadingAudio(count.loader(true));
    auto tone = audio->openSound(QUrl::fromLocalFile(wav));
    ASSERT_TRUE(tone);
    tone->play(0.5);
    tone->play(0.5);
    auto player = audio->createPlayer();
    player->setMovie(QUrl::fromLocalFile(wav));
    // The movie counts as set even though no system loaded to play it.
    EXPECT_TRUE(player->hasMovie());
    player->play();
    player->clearMovie();
    EXPECT_FALSE(player->hasMovie());
    EXPECT_EQ(count.loads, 1) << "tried once";
}

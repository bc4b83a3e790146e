// What the program asks of the sound system: short sounds (WAV) played at
// once, several at a time, and one player for sound files of other formats.
// The application uses the Qt Multimedia form (platform_audio); tests use
// FakeAudio, which records what was played.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform {

// One short sound, loaded for quick playing.
class soundEffect {
public:
    virtual ~soundEffect() = default;
    // Plays at the volume (0 to 1). A sound still loading plays as soon as it is loaded.
    virtual void play(double volume) = 0;
};

// The one player of longer sound files: one file at a time.
class moviePlayer {
public:
    virtual ~moviePlayer() = default;
    virtual bool hasMovie() const = 0;
    virtual void setMovie(const QUrl& source) = 0;
    virtual void clearMovie() = 0;
    // The player's volume, 0 to 256 (256 is full).
    virtual void setVolume(int volume) = 0;
    virtual void play() = 0;
    virtual void stop() = 0;
};

// Whether the file's first bytes are those of a RIFF WAVE file.
bool isWaveFile(const QString& path);

class audio {
public:
    virtual ~audio() = default;
    // The sound of a WAV file; none when the file is not one.
    virtual std::shared_ptr<soundEffect> openSound(const QUrl& source) = 0;
    // Whether the file opens as a short sound (a WAV file).
    virtual bool opensAsSound(const QString& path) { return isWaveFile(path); }
    // Whether the file is a sound file of a format the player plays.
    virtual bool opensAsMovie(const QString& path) = 0;
    virtual std::unique_ptr<moviePlayer> createPlayer() = 0;
};

class Clock;

// The Qt Multimedia sound system (QSoundEffect, QMediaPlayer); in the target
// platform_audio. A sound asked to play stays alive for its play, at most
// holdLimitMs (timed on the clock) after the play was asked for.
std::unique_ptr<audio> createQtAudio(Clock& clock, int64_t holdLimitMs = 60000);

// A sound system made at its first use: the first play of a sound, the first
// movie set or played. Until then a sound is only known by its file (a WAV
// file, by its bytes) and a player only by what was set. `load` is called
// once; when it gives none, sounds stay silent.
std::unique_ptr<audio> createLoadingAudio(std::function<std::unique_ptr<audio>()> load);

// The file of the module with createQtAudio's sound system, beside the
// program (the build tree) or in its lib/kavimo/modules folder.
inline constexpr const char* audioModuleFile = "kavimo-audio.so";
// The module's sound system, from the first of the folders that holds it;
// none when it does not load (then said on standard error). The program
// loads it at its first sound: Qt Multimedia and the dozen sound libraries
// under it are not loaded at its start, before its first window.
std::unique_ptr<audio> loadQtAudioModule(const QStringList& folders, Clock& clock, int64_t holdLimitMs = 60000);

// A sound system that plays nothing and records what it was asked. A sound is
// a WAV file (by its bytes); a movie a file whose name ends in one of
// movieSuffixes. Sounds load at once unless loadLater is set: they then
// become ready at finishLoading(), and plays asked for before are made then.
class FakeAudio : public audio {
public:
    class FakeSound : public soundEffect {
    public:
        FakeSound(FakeAudio& owner, QUrl source) : owner_(owner), source_(std::move(source)) {}
        void play(double volume) override {
            if (!ready) {
                pending = true;
                pendingVolume = volume;
                return;
            }
            owner_.played << source_.fileName() + "@" + QString::number(volume);
        }
        void finishLoading() {
            ready = true;
            if (pending) {
                pending = false;
                play(pendingVolume);
            }
        }
        bool ready = true;
        bool pending = false;
        double pendingVolume = 0;

    private:
        FakeAudio& owner_;
        QUrl source_;
    };
    class FakePlayer : public moviePlayer {
    public:
        explicit FakePlayer(FakeAudio& owner) : owner_(owner) {}
        bool hasMovie() const override { return !movie.isEmpty(); }
        void setMovie(const QUrl& source) override { movie = source; }
        void clearMovie() override { movie = QUrl(); }
        void setVolume(int v) override { volume = v; }
        void play() override { owner_.played << "movie:" + movie.fileName() + "@" + QString::number(volume); }
        void stop() override { owner_.played << "stop"; }
        QUrl movie;
        int volume = 256;

    private:
        FakeAudio& owner_;
    };

    std::shared_ptr<soundEffect> openSound(const QUrl& source) override {
        opened << source.fileName();
        if (source.isLocalFile() && !isWaveFile(source.toLocalFile())) return nullptr;
        auto s = std::make_shared<FakeSound>(*this, source);
        s->ready = !loadLater;
        sounds.push_back(s);
        return s;
    }
    bool opensAsMovie(const QString& path) override {
        for (const QString& suffix : movieSuffixes)
            if (path.endsWith(suffix, Qt::CaseInsensitive)) return true;
        return false;
    }
    std::unique_ptr<moviePlayer> createPlayer() override { return std::make_unique<FakePlayer>(*this); }
    void finishLoading() {
        for (auto& s : sounds) s->finishLoading();
    }

    QStringList played;  // "file@volume", "movie:file@volume" and "stop", in order
    QStringList opened;  // file names given to openSound
    QStringList movieSuffixes{QStringLiteral(".aiff"), QStringLiteral(".mp3")};
    bool loadLater = false;
    // Kept alive, as the real sounds keep themselves while a play waits or runs.
    std::vector<std::shared_ptr<FakeSound>> sounds;
};

}  // namespace platform

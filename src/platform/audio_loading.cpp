/*
 * Puts off loading a sound system until it is needed. The outer system hands out sounds and
 * players that hold only a source or settings; playing one, or setting a movie, goes through
 * loaded(), which runs the loader once and shares its result among them. They keep a plain
 * reference to the system that made them, so it must outlive them. Apart from these, the last
 * function finds the Qt Multimedia module on disk and calls its factory.
 */
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QMimeDatabase>
#include <cstdio>
#include <optional>

#include "platform/audio.h"

namespace platform {

namespace {

class loadingAudio;

// A sound opened once it is first played.
class laterSound : public soundEffect {
public:
    laterSound(loadingAudio& owner, QUrl source) : owner_(owner), source_(std::move(source)) {}
    void play(double volume) override;

private:
    loadingAudio& owner_;
    QUrl source_;
    // Set before the sound is opened, so a failed opening is not tried again and later plays stay
    // silent.
    bool opened_ = false;
    std::shared_ptr<soundEffect> sound_;
};

// The player made once a movie is set or played; what was set before is
// handed on.
class laterPlayer : public moviePlayer {
public:
    explicit laterPlayer(loadingAudio& owner) : owner_(owner) {}
    bool hasMovie() const override { return player_ ? player_->hasMovie() : !movie_.isEmpty(); }
    void setMovie(const QUrl& source) override {
        movie_ = source;
        // With no sound system the movie is still remembered, and hasMovie() answers from movie_.
        if (moviePlayer* p = player()) p->setMovie(source);
    }
    void clearMovie() override {
        movie_ = QUrl();
        if (player_) player_->clearMovie();
    }
    void setVolume(int volume) override {
        volume_ = volume;
        if (player_) player_->setVolume(volume);
    }
    void play() override {
        if (moviePlayer* p = player()) p->play();
    }
    void stop() override {
        if (player_) player_->stop();
    }

private:
    moviePlayer* player();
    loadingAudio& owner_;
    bool tried_ = false;
    QUrl movie_;
    // Empty until setVolume is called, so that a new player otherwise keeps its own starting
    // volume.
    std::optional<int> volume_;
    std::unique_ptr<moviePlayer> player_;
};

class loadingAudio : public audio {
public:
    explicit loadingAudio(std::function<std::unique_ptr<audio>()> load) : load_(std::move(load)) {}
    std::shared_ptr<soundEffect> openSound(const QUrl& source) override {
        // A resource URL such as qrc:/a.wav becomes :/a.wav, the form QFile opens. A URL neither
        // local nor qrc gives an empty path, and so no sound.
        const QString path =
            source.scheme() == QLatin1String("qrc") ? QLatin1Char(':') + source.path() : source.toLocalFile();
        if (!isWaveFile(path)) return nullptr;
        return std::make_shared<laterSound>(*this, source);
    }
    bool opensAsMovie(const QString& path) override {
        return QMimeDatabase().mimeTypeForFile(path).name().startsWith(QLatin1String("audio/"));
    }
    std::unique_ptr<moviePlayer> createPlayer() override { return std::make_unique<laterPlayer>(*this); }

    // The sound system, loaded at the first call; none when it did not load.
    audio* loaded() {
        // The loader is dropped after its call, which marks it as done even when it gave nothing.
        if (load_) {
            system_ = load_();
            load_ = nullptr;
        }
        return system_.get();
    }

private:
    std::function<std::unique_ptr<audio>()> load_;
    std::unique_ptr<audio> system_;
};

void laterSound::play(double volume) {
    if (!opened_) {
        opened_ = true;
        if (audio* a = owner_.loaded()) sound_ = a->openSound(source_);
    }
    if (sound_) sound_->play(volume);
}

// Hands on the volume only: setMovie passes the source itself once it has the player.
moviePlayer* laterPlayer::player() {
    if (!tried_) {
        tried_ = true;
        if (audio* a = owner_.loaded()) player_ = a->createPlayer();
        if (player_ && volume_) player_->setVolume(*volume_);
    }
    return player_.get();
}

}  // namespace

std::unique_ptr<audio> createLoadingAudio(std::function<std::unique_ptr<audio>()> load) {
    return std::make_unique<loadingAudio>(std::move(load));
}

std::unique_ptr<audio> loadQtAudioModule(const QStringList& folders, Clock& clock, int64_t holdLimitMs) {
    using maker = audio* (*)(Clock*, long long);
    QString tried;
    for (const QString& folder : folders) {
        // A folder without the file is passed over silently; one whose module fails to resolve
        // leaves its error for the message below, and the search goes on.
        const QString file = QDir::cleanPath(QDir(folder).filePath(QString::fromLatin1(audioModuleFile)));
        if (!QFileInfo(file).isFile()) continue;
        // Never unloaded: its sounds may outlive whoever asked for them.
        QLibrary module(file);
        // The signature must match kavimoMakeQtAudio in the module, which gives up ownership of
        // the object it returns.
        if (auto make = reinterpret_cast<maker>(module.resolve("kavimoMakeQtAudio")))
            return std::unique_ptr<audio>(make(&clock, static_cast<long long>(holdLimitMs)));
        tried = module.errorString();
    }
    std::fprintf(stderr, "kavimo: no sounds: %s\n",
                 tried.isEmpty() ? (QString::fromLatin1(audioModuleFile) + " was not found").toLocal8Bit().constData()
                                 : tried.toLocal8Bit().constData());
    return nullptr;
}

}  // namespace platform

#include <QAudioOutput>
#include <QCoreApplication>
#include <QFile>
#include <QMediaPlayer>
#include <QMimeDatabase>
#include <QSoundEffect>
#include <algorithm>

#include "platform/audio.h"

namespace platform {

namespace {

// QSoundEffect drops a play asked for before the sound is loaded, so such a
// play waits for the sound to become ready. While a play waits or sounds, the
// sound keeps itself alive, so an owner that lets go of it right after
// asking for the play does not cut it off.
class qtSoundEffect : public soundEffect, public std::enable_shared_from_this<qtSoundEffect> {
public:
    explicit qtSoundEffect(const QUrl& source) {
        effect_.setSource(source);
        QObject::connect(&effect_, &QSoundEffect::statusChanged, &effect_, [this] {
            if (effect_.status() == QSoundEffect::Ready && pending_) {
                pending_ = false;
                effect_.play();
            } else if (effect_.status() == QSoundEffect::Error) {
                pending_ = false;
                letGo();
            }
        });
        QObject::connect(&effect_, &QSoundEffect::playingChanged, &effect_, [this] {
            if (!effect_.isPlaying() && !pending_) letGo();
        });
    }
    void play(double volume) override {
        effect_.setVolume(float(std::clamp(volume, 0.0, 1.0)));
        if (effect_.status() == QSoundEffect::Error) return;
        self_ = shared_from_this();
        if (effect_.status() == QSoundEffect::Ready) effect_.play();
        else pending_ = true;
    }
    bool isPending() const { return pending_; }

private:
    // Drops the self reference from the event loop, never inside the sound's own signal.
    void letGo() {
        if (!self_) return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [keep = std::move(self_)] {}, Qt::QueuedConnection);
    }
    QSoundEffect effect_;
    bool pending_ = false;
    std::shared_ptr<qtSoundEffect> self_;
};

class qtMoviePlayer : public moviePlayer {
public:
    qtMoviePlayer() { player_.setAudioOutput(&output_); }
    bool hasMovie() const override { return !player_.source().isEmpty(); }
    void setMovie(const QUrl& source) override { player_.setSource(source); }
    void clearMovie() override { player_.setSource(QUrl()); }
    void setVolume(int volume) override { output_.setVolume(float(std::clamp(volume, 0, 256)) / 256.0f); }
    void play() override { player_.play(); }
    void stop() override { player_.stop(); }

private:
    QAudioOutput output_;
    QMediaPlayer player_;
};

class qtAudio : public audio {
public:
    std::shared_ptr<soundEffect> openSound(const QUrl& source) override {
        const QString path = source.scheme() == QLatin1String("qrc") ? QLatin1Char(':') + source.path()
                                                                      : source.toLocalFile();
        if (!isWaveFile(path)) return nullptr;
        return std::make_shared<qtSoundEffect>(source);
    }
    bool opensAsMovie(const QString& path) override {
        const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
        return type.name().startsWith(QLatin1String("audio/"));
    }
    std::unique_ptr<moviePlayer> createPlayer() override { return std::make_unique<qtMoviePlayer>(); }
};

}  // namespace

std::unique_ptr<audio> createQtAudio() { return std::make_unique<qtAudio>(); }

}  // namespace platform

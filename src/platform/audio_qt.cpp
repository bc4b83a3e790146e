#include <QAudioOutput>
#include <QCoreApplication>
#include <QFile>
#include <QMediaPlayer>
#include <QMimeDatabase>
#include <QSoundEffect>
#include <algorithm>

#include "platform/audio.h"
#include "platform/clock.h"

namespace platform {

namespace {

// QSoundEffect drops a play asked for before the sound is loaded, so such a
// play waits for the sound to become ready. While a play waits or sounds, the
// sound keeps itself alive, so an owner that lets go of it right after
// asking for the play does not cut it off; at most for the hold limit, since
// without a sound device a play never reports its end.
class qtSoundEffect : public soundEffect, public std::enable_shared_from_this<qtSoundEffect> {
public:
    qtSoundEffect(const QUrl& source, Clock& clock, int64_t holdLimitMs)
        : holdTimer_(clock.createTimer()), holdLimitMs_(holdLimitMs) {
        holdTimer_->setHandler([this] { letGo(); });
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
    ~qtSoundEffect() override { QObject::disconnect(&effect_, nullptr, &effect_, nullptr); }
    void play(double volume) override {
        effect_.setVolume(float(std::clamp(volume, 0.0, 1.0)));
        if (effect_.status() == QSoundEffect::Error) return;
        self_ = shared_from_this();
        holdTimer_->start(holdLimitMs_, Timer::Mode::Single);
        if (effect_.status() == QSoundEffect::Ready) effect_.play();
        else pending_ = true;
    }
    bool isPending() const { return pending_; }

private:
    // Drops the self reference from the event loop, never inside the sound's own signal.
    void letGo() {
        holdTimer_->stop();
        if (!self_) return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [keep = std::move(self_)] {}, Qt::QueuedConnection);
    }
    std::unique_ptr<Timer> holdTimer_;
    int64_t holdLimitMs_;
    bool pending_ = false;
    std::shared_ptr<qtSoundEffect> self_;
    QSoundEffect effect_;  // first to go: its last signals find the rest whole
};

// The media player is made at the first movie, not with the sound list at
// start: most sounds never need it.
class qtMoviePlayer : public moviePlayer {
public:
    bool hasMovie() const override { return player_ && !player_->source().isEmpty(); }
    void setMovie(const QUrl& source) override { player().setSource(source); }
    void clearMovie() override {
        if (player_) player_->setSource(QUrl());
    }
    void setVolume(int volume) override {
        volume_ = float(std::clamp(volume, 0, 256)) / 256.0f;
        if (output_) output_->setVolume(volume_);
    }
    void play() override { player().play(); }
    void stop() override {
        if (player_) player_->stop();
    }

private:
    QMediaPlayer& player() {
        if (!player_) {
            output_ = std::make_unique<QAudioOutput>();
            output_->setVolume(volume_);
            player_ = std::make_unique<QMediaPlayer>();
            player_->setAudioOutput(output_.get());
        }
        return *player_;
    }
    float volume_ = 1.0f;
    std::unique_ptr<QAudioOutput> output_;
    std::unique_ptr<QMediaPlayer> player_;  // destroyed before its output
};

class qtAudio : public audio {
public:
    qtAudio(Clock& clock, int64_t holdLimitMs) : clock_(clock), holdLimitMs_(holdLimitMs) {}
    std::shared_ptr<soundEffect> openSound(const QUrl& source) override {
        const QString path =
            source.scheme() == QLatin1String("qrc") ? QLatin1Char(':') + source.path() : source.toLocalFile();
        if (!isWaveFile(path)) return nullptr;
        return std::make_shared<qtSoundEffect>(source, clock_, holdLimitMs_);
    }
    bool opensAsMovie(const QString& path) override {
        const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
        return type.name().startsWith(QLatin1String("audio/"));
    }
    std::unique_ptr<moviePlayer> createPlayer() override { return std::make_unique<qtMoviePlayer>(); }

private:
    Clock& clock_;
    int64_t holdLimitMs_;
};

}  // namespace

std::unique_ptr<audio> createQtAudio(Clock& clock, int64_t holdLimitMs) {
    return std::make_unique<qtAudio>(clock, holdLimitMs);
}

}  // namespace platform

// The pictures and sounds Kavimo ships with itself, each loaded on first use
// and then kept: every later call returns the same object without touching
// the disk. They come from the program's resources (the Qt resource system),
// or from a folder of the same layout ("pictures/", "sounds/").
//
// The application makes one and hands it to whoever draws or plays them.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

namespace builtin {

// A sound file of the program: where it is (for the sound player) and its bytes.
struct builtinSound {
    QString name;
    QUrl source;
    QByteArray bytes;
};

class builtinResources {
public:
    // The program's own resources.
    static inline const QString resourceRoot = QStringLiteral(":/kavimo");

    explicit builtinResources(QString root = resourceRoot);

    // Pictures: none when the file is missing or unreadable, in which case the
    // next call tries again. iconMail and iconPhone draw white as transparent.
    const QImage* iconMail();
    const QImage* iconPhone();
    const QImage* iconBugle();
    // The attachment paper clip (white transparent) and the plain file icon
    // shown for an attached item without an icon of its own (opaque).
    const QImage* clip();
    const QImage* nullFile();

    // Sounds, under their names in the sound list ("Kavimo Bing!",
    // "Kavimo Strum", "Kavimo Zoom"): read once, at the first call; one that
    // failed then stays absent for the run.
    const builtinSound* KavimoBing();
    const builtinSound* KavimoStrum();
    const builtinSound* KavimoZoom();

    // Whether bytes are a RIFF WAVE file.
    static bool isWave(const QByteArray& bytes);

private:
    struct pictureCache {
        std::optional<QImage> image;
    };
    struct soundCache {
        bool tried = false;
        std::optional<builtinSound> sound;
    };
    const QImage* picture(pictureCache& cache, const QString& file, bool transparent);
    const builtinSound* sound(soundCache& cache, const QString& file, const QString& name);
    QString path(const QString& folder, const QString& file) const;

    QString root_;
    pictureCache iconMail_, iconPhone_, iconBugle_, clip_, nullFile_;
    soundCache bing_, strum_, zoom_;
};

}  // namespace builtin

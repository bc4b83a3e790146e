// The pictures and sounds Kavimo ships with itself, each loaded on first use
// and then kept: every later call returns the same object without touching
// the disk. They come from the program's resources (the Qt resource system),
// or from a folder of the same layout ("pictures/", "sounds/", "cursors/").
//
// The application makes one and hands it to whoever draws or plays them.
#pragma once

#include <QByteArray>
#include <QCursor>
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
    // The list, window and logo pictures; destDash, nullFile and AboutBox
    // keep their white, the others draw it as transparent.
    const QImage* destOn();
    const QImage* destOff();
    const QImage* destDash();
    const QImage* statusUnread();
    const QImage* statusStared();
    const QImage* statusBang();
    const QImage* statusChecked();
    const QImage* statusQuestion();
    const QImage* statusReply();
    const QImage* statusPending();
    const QImage* statusRRcheck();
    const QImage* statusReminder();
    const QImage* clip();
    const QImage* clipdim();
    const QImage* groups();
    const QImage* folder();
    const QImage* divV();
    const QImage* divH();
    const QImage* clockon();
    const QImage* clock();
    const QImage* nullFile();
    const QImage* logoBig();
    const QImage* AboutBox();

    // Mouse cursors, each with its own hot spot; a missing one is tried again.
    const QCursor* grab();
    const QCursor* cursorHorizontalAdjust();
    const QCursor* cursorVerticalAdjust();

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
    struct cursorCache {
        std::optional<QCursor> cursor;
    };
    const QCursor* cursor(cursorCache& cache, const QString& file, int hotX, int hotY);
    const builtinSound* sound(soundCache& cache, const QString& file, const QString& name);
    QString path(const QString& folder, const QString& file) const;

    QString root_;
    pictureCache iconMail_, iconPhone_, iconBugle_;
    pictureCache destOn_, destOff_, destDash_, statusUnread_, statusStared_, statusBang_, statusChecked_,
        statusQuestion_, statusReply_, statusPending_, statusRRcheck_, statusReminder_, clip_, clipdim_, groups_,
        folder_, divV_, divH_, clockon_, clock_, nullFile_, logoBig_, AboutBox_;
    cursorCache grab_, cursorHorizontalAdjust_, cursorVerticalAdjust_;
    soundCache bing_, strum_, zoom_;
};

}  // namespace builtin

/*
 * Finds built-in pictures, cursors and sounds below one root and keeps what it loads in a cache
 * slot per item. Each named accessor pairs its slot with a file name and passes both to a shared
 * loader, which fills the slot on the first successful call and returns a pointer into it. The
 * pointers belong to this object and must not be deleted or used after it is gone. Failures are
 * logged and returned as null, so callers have to check. Pictures and cursors are retried after a
 * failure, while sounds are attempted once.
 */
#include "builtin/builtinresources.h"

#include <QDir>
#include <QFile>
#include <QPixmap>

#include "foundation/fileiconutilities.h"
#include "foundation/logger.h"

namespace builtin {

// Nothing is opened here, so a root that doesn't exist shows up later, as null results and log
// entries from the accessors.
builtinResources::builtinResources(QString root) : root_(std::move(root)) {}

// Joins with forward slashes, which Qt accepts for both resources and disk folders: ":/kavimo",
// "cursors" and "grab.png" give ":/kavimo/cursors/grab.png". The root should therefore have no
// trailing slash.
QString builtinResources::path(const QString& folder, const QString& file) const {
    return root_ + QLatin1Char('/') + folder + QLatin1Char('/') + file;
}

// The slot stays empty on failure, which is what makes the next call try again. A picture that
// stays missing therefore adds a log entry at each request.
const QImage* builtinResources::picture(pictureCache& cache, const QString& file, bool transparent) {
    if (!cache.image) {
        QImage image(path(QStringLiteral("pictures"), file));
        if (image.isNull()) {
            appLog(4, QStringLiteral("builtinResources"), "picture not readable: " + file);
            return nullptr;
        }
        // This has to happen before the image is stored, since later calls return the cached image
        // without coming through here.
        if (transparent) fileIconUtilities::makeWhiteTransparent(image);
        cache.image = std::move(image);
    }
    // Points into the optional held by the slot, so repeated calls give the same address.
    return &*cache.image;
}

// Works like picture(), with the hot spot fixed when the cursor is built. Later calls ignore hotX
// and hotY because the slot is already filled. QPixmap needs a running GUI application, so this
// can't be called before one exists.
const QCursor* builtinResources::cursor(cursorCache& cache, const QString& file, int hotX, int hotY) {
    if (!cache.cursor) {
        const QPixmap pixmap(path(QStringLiteral("cursors"), file));
        if (pixmap.isNull()) {
            appLog(4, QStringLiteral("builtinResources"), "cursor not readable: " + file);
            return nullptr;
        }
        cache.cursor = QCursor(pixmap, hotX, hotY);
    }
    return &*cache.cursor;
}

// Checks the 12-byte header and nothing after it: bytes 0-3 must be "RIFF", 4-7 hold a size that
// is ignored, and 8-11 must be "WAVE". Shorter input, including an empty array, is refused.
bool builtinResources::isWave(const QByteArray& bytes) {
    return bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WAVE";
}

const builtinSound* builtinResources::sound(soundCache& cache, const QString& file, const QString& name) {
    if (!cache.tried) {
        // Set before the read, so a failed attempt counts too and is neither repeated nor logged
        // again.
        cache.tried = true;
        const QString p = path(QStringLiteral("sounds"), file);
        QFile f(p);
        QByteArray bytes;
        // If the open fails, bytes stays empty and isWave() refuses it, so a missing file and one
        // of the wrong format share the same failure branch.
        if (f.open(QIODevice::ReadOnly)) bytes = f.readAll();
        if (isWave(bytes)) {
            QUrl source;
            // A resource path needs the qrc scheme to work as a URL. Dropping the colon turns
            // ":/kavimo/sounds/a.wav" into the path "/kavimo/sounds/a.wav", giving
            // "qrc:/kavimo/sounds/a.wav".
            if (p.startsWith(QLatin1Char(':'))) {
                source.setScheme(QStringLiteral("qrc"));
                source.setPath(p.mid(1));
            } else {
                source = QUrl::fromLocalFile(p);
            }
            cache.sound = builtinSound{name, source, std::move(bytes)};
        } else {
            appLog(4, QStringLiteral("builtinResources"), "sound not readable: " + file);
        }
    }
    // On later calls this line alone decides the result: the stored sound, or null if the single
    // attempt failed.
    return cache.sound ? &*cache.sound : nullptr;
}

const QImage* builtinResources::iconMail() { return picture(iconMail_, QStringLiteral("iconMail.png"), true); }
const QImage* builtinResources::iconPhone() { return picture(iconPhone_, QStringLiteral("iconPhone.png"), true); }
const QImage* builtinResources::iconBugle() { return picture(iconBugle_, QStringLiteral("iconBugle.png"), false); }

const QImage* builtinResources::destOn() { return picture(destOn_, QStringLiteral("destOn.png"), true); }
const QImage* builtinResources::destOff() { return picture(destOff_, QStringLiteral("destOff.png"), true); }
const QImage* builtinResources::destDash() { return picture(destDash_, QStringLiteral("destDash.png"), false); }
const QImage* builtinResources::statusUnread() {
    return picture(statusUnread_, QStringLiteral("statusUnread.png"), true);
}
const QImage* builtinResources::statusStared() {
    return picture(statusStared_, QStringLiteral("statusStared.png"), true);
}
const QImage* builtinResources::statusBang() { return picture(statusBang_, QStringLiteral("statusBang.png"), true); }
const QImage* builtinResources::statusChecked() {
    return picture(statusChecked_, QStringLiteral("statusChecked.png"), true);
}
const QImage* builtinResources::statusQuestion() {
    return picture(statusQuestion_, QStringLiteral("statusQuestion.png"), true);
}
const QImage* builtinResources::statusReply() { return picture(statusReply_, QStringLiteral("statusReply.png"), true); }
const QImage* builtinResources::statusPending() {
    return picture(statusPending_, QStringLiteral("statusPending.png"), true);
}
const QImage* builtinResources::statusRRcheck() {
    return picture(statusRRcheck_, QStringLiteral("statusRRcheck.png"), true);
}
const QImage* builtinResources::statusReminder() {
    return picture(statusReminder_, QStringLiteral("statusReminder.png"), true);
}
const QImage* builtinResources::clip() { return picture(clip_, QStringLiteral("clip.png"), true); }
const QImage* builtinResources::clipdim() { return picture(clipdim_, QStringLiteral("clip dim.png"), true); }
const QImage* builtinResources::groups() { return picture(groups_, QStringLiteral("groups.png"), true); }
const QImage* builtinResources::folder() { return picture(folder_, QStringLiteral("folder.png"), true); }
const QImage* builtinResources::divV() { return picture(divV_, QStringLiteral("divV.png"), true); }
const QImage* builtinResources::divH() { return picture(divH_, QStringLiteral("divH.png"), true); }
const QImage* builtinResources::clockon() { return picture(clockon_, QStringLiteral("clockon.png"), true); }
const QImage* builtinResources::clock() { return picture(clock_, QStringLiteral("clock.png"), true); }
const QImage* builtinResources::nullFile() { return picture(nullFile_, QStringLiteral("nullFile.png"), false); }
const QImage* builtinResources::logoBig() { return picture(logoBig_, QStringLiteral("logoBig.png"), true); }
const QImage* builtinResources::AboutBox() { return picture(AboutBox_, QStringLiteral("AboutBox.png"), false); }
// The hot spot is counted in pixels from the top left corner of the picture, here 8 across and 8
// down.
const QCursor* builtinResources::grab() { return cursor(grab_, QStringLiteral("grab.png"), 8, 8); }
const QCursor* builtinResources::cursorHorizontalAdjust() {
    return cursor(cursorHorizontalAdjust_, QStringLiteral("cursorHorizontalAdjust.png"), 8, 8);
}
const QCursor* builtinResources::cursorVerticalAdjust() {
    return cursor(cursorVerticalAdjust_, QStringLiteral("cursorVerticalAdjust.png"), 8, 8);
}

// The file name carries the ".wav" extension, while the name stored with the sound doesn't.
const builtinSound* builtinResources::KavimoBing() {
    return sound(bing_, QStringLiteral("Kavimo Bing!.wav"), QStringLiteral("Kavimo Bing!"));
}
const builtinSound* builtinResources::KavimoStrum() {
    return sound(strum_, QStringLiteral("Kavimo Strum.wav"), QStringLiteral("Kavimo Strum"));
}
const builtinSound* builtinResources::KavimoZoom() {
    return sound(zoom_, QStringLiteral("Kavimo Zoom.wav"), QStringLiteral("Kavimo Zoom"));
}

}  // namespace builtin

#include "builtin/builtinresources.h"

#include <QDir>
#include <QFile>

#include "foundation/fileiconutilities.h"
#include "foundation/logger.h"

namespace builtin {

builtinResources::builtinResources(QString root) : root_(std::move(root)) {}

QString builtinResources::path(const QString& folder, const QString& file) const {
    return root_ + QLatin1Char('/') + folder + QLatin1Char('/') + file;
}

const QImage* builtinResources::picture(pictureCache& cache, const QString& file, bool transparent) {
    if (!cache.image) {
        QImage image(path(QStringLiteral("pictures"), file));
        if (image.isNull()) {
            appLog(4, QStringLiteral("builtinResources"), "picture not readable: " + file);
            return nullptr;
        }
        if (transparent) fileIconUtilities::makeWhiteTransparent(image);
        cache.image = std::move(image);
    }
    return &*cache.image;
}

bool builtinResources::isWave(const QByteArray& bytes) {
    return bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WAVE";
}

const builtinSound* builtinResources::sound(soundCache& cache, const QString& file, const QString& name) {
    if (!cache.tried) {
        cache.tried = true;
        const QString p = path(QStringLiteral("sounds"), file);
        QFile f(p);
        QByteArray bytes;
        if (f.open(QIODevice::ReadOnly)) bytes = f.readAll();
        if (isWave(bytes)) {
            QUrl source;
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
    return cache.sound ? &*cache.sound : nullptr;
}

const QImage* builtinResources::iconMail() { return picture(iconMail_, QStringLiteral("iconMail.png"), true); }
const QImage* builtinResources::iconPhone() { return picture(iconPhone_, QStringLiteral("iconPhone.png"), true); }
const QImage* builtinResources::iconBugle() { return picture(iconBugle_, QStringLiteral("iconBugle.png"), false); }
const QImage* builtinResources::clip() { return picture(clip_, QStringLiteral("clip.png"), true); }
const QImage* builtinResources::nullFile() { return picture(nullFile_, QStringLiteral("nullFile.png"), false); }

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

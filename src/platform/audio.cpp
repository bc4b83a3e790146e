/*
 * Tells a WAV file by its first 12 bytes; a file unopenable or shorter is none.
 */
#include "platform/audio.h"

#include <QFile>

namespace platform {

bool isWaveFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = f.read(12);
    return head.size() == 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WAVE";
}

}  // namespace platform

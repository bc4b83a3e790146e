/*
 * Turns a template into text and back. Both directions take body, destinations and group in the
 * same order, with the icon digits last, so a change to one must be made in the other.
 */
#include "settings/kvtemplate.h"

#include <cctype>

#include "foundation/fileiconutilities.h"
#include "foundation/logger.h"

QByteArray KVtemplate::serialize() {
    QByteArray out = SerializableStuff::serializeToString(Value(body)) +
                     SerializableStuff::serializeToString(Value(destinations)) +
                     SerializableStuff::serializeToString(Value(group));
    if (!picture.isNull()) out += fileIconUtilities::encodeIcon(picture).toLatin1();
    return out;
}

namespace {
// An empty text passes, so the caller has to check the length itself. The cast is needed because
// isxdigit is undefined for negative char values.
bool allHex(const QByteArray& text) {
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}
}  // namespace

bool KVtemplate::unserialize(const QByteArray& text) {
    QByteArray rest = text;
    QString* fields[] = {&body, &destinations, &group};
    // Each successful read takes its line off the front of rest, so after three rounds only the
    // icon text is left.
    for (QString* field : fields) {
        Value v;
        if (SerializableStuff::unserializeFromString(rest, v, true) == 0) {
            // A text of fewer than three lines: the missing fields stay empty.
            picture = QImage();
            return true;
        }
        *field = v.toString();
    }
    picture = QImage();
    if (rest.endsWith("\r\n")) rest.chop(2);
    if (rest.isEmpty()) return true;
    if (rest.size() == fileIconUtilities::iconTextLength && allHex(rest)) {
        picture = fileIconUtilities::decodeIcon(QString::fromLatin1(rest));
    } else {
        // A bad icon costs only the picture: the three texts are already in place and the result
        // is still true.
        appLog(3, QStringLiteral("KVtemplate.unserialize"),
               QStringLiteral("icon of %1 characters is not a 16 x 16 icon text; template kept without it")
                   .arg(rest.size()));
    }
    return true;
}

/*
 * Converts one announcement setting to six text lines and back, and registers its maker. The lines
 * carry no names, only their order, so serialize and unserialize must list the fields alike.
 */
#include "settings/notifyparams.h"

#include "foundation/myfactory.h"

// The parameters follow the order of the text form, not that of the members. Four bools in a row
// can be swapped without a compiler error.
notifyParams::notifyParams(bool alert_, bool icon_, bool open_, bool soundActive_, QString sound_, int32_t volume_)
    : icon(icon_), soundActive(soundActive_), sound(std::move(sound_)), alert(alert_), open(open_), volume(volume_) {}

QByteArray notifyParams::serialize() {
    using SerializableStuff::serializeToString;
    return serializeToString(Value(alert)) + serializeToString(Value(icon)) + serializeToString(Value(open)) +
           serializeToString(Value(soundActive)) + serializeToString(Value(sound)) + serializeToString(Value(volume));
}

bool notifyParams::unserialize(const QByteArray& text) {
    QByteArray rest = text;
    // A nil value or a missing line skips apply. With only four lines, sound and volume keep what
    // they held.
    auto next = [&rest](auto apply) {
        Value v;
        if (SerializableStuff::unserializeFromString(rest, v, true) > 0 && !v.isNil()) apply(v);
    };
    next([this](const Value& v) { alert = v.toBool(); });
    next([this](const Value& v) { icon = v.toBool(); });
    next([this](const Value& v) { open = v.toBool(); });
    next([this](const Value& v) { soundActive = v.toBool(); });
    next([this](const Value& v) { sound = v.toString(); });
    next([this](const Value& v) { volume = v.toInt(); });
    return true;
}

void notifyParams::registerMaker(myFactory& factory) {
    factory.setMaker(QString::fromLatin1(typeTag), [] { return std::make_shared<notifyParams>(); });
}

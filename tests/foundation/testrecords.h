// A small record used by the foundation tests: five fields written as typed
// lines, like a window's stored geometry.
#pragma once

#include "foundation/serializable.h"

// The order of the lines is the format: serialize and unserialize must go through top, left,
// height, width and visible in the same order, as no line names its field.
struct GeoRecord : public Serializable {
    int32_t top = 0, left = 0, height = 0, width = 0;
    bool visible = false;
    bool refuse = false;  // makes unserialize fail

    QByteArray serialize() override {
        return SerializableStuff::serializeToString(Value(top)) + SerializableStuff::serializeToString(Value(left)) +
               SerializableStuff::serializeToString(Value(height)) +
               SerializableStuff::serializeToString(Value(width)) +
               SerializableStuff::serializeToString(Value(visible));
    }
    bool unserialize(const QByteArray& text) override {
        // Refusing comes before any reading, so the fields keep their values.
        if (refuse) return false;
        // Each read takes its line off the front of the text, hence the copy of the const
        // argument.
        QByteArray t = text;
        Value v;
        int32_t* fields[] = {&top, &left, &height, &width};
        for (int32_t* f : fields) {
            // A missing line fails the whole record, but fields read before it keep their new
            // values.
            if (!SerializableStuff::unserializeFromString(t, v, true)) return false;
            *f = v.toInt();
        }
        if (!SerializableStuff::unserializeFromString(t, v, true)) return false;
        visible = v.toBool();
        return true;
    }
    QString type() const override { return QStringLiteral("windowState"); }
};

struct GeoFactory : public serializableFactory {
    bool refuse = false;
    SerializablePtr serializableFactoryNew(const QString& tag) override {
        if (tag == "windowState") {
            auto r = std::make_shared<GeoRecord>();
            // The flag is copied when a record is made; changing it later affects only records
            // made after that.
            r->refuse = refuse;
            return r;
        }
        return nullptr;  // "kvWinState": registered, creates nothing
    }
};

// Returns the factory it registered under both tags, so a test can still set refuse on it.
inline std::shared_ptr<GeoFactory> registerGeoFactory() {
    auto f = std::make_shared<GeoFactory>();
    SerializableStuff::RegisterSerializableFactory("windowState", f);
    SerializableStuff::RegisterSerializableFactory("kvWinState", f);
    return f;
}

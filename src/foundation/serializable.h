// Typed-value lines, the Serializable interface and the process-wide registry
// of record factories.
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

#include "foundation/value.h"

// A record that can be written as an object line.
class Serializable : public virtual Object {
public:
    // The record as text: consecutive typed-value lines, each followed by CR LF.
    virtual QByteArray serialize() = 0;
    // Fills the record from such a text; true when it succeeded.
    virtual bool unserialize(const QByteArray& text) = 0;
    // The type tag under which the record's factory is registered (no ".").
    virtual QString type() const = 0;
};
using SerializablePtr = std::shared_ptr<Serializable>;

class serializableFactory {
public:
    virtual ~serializableFactory() = default;
    // A new record for the tag, ready for unserialize, or nullptr.
    virtual SerializablePtr serializableFactoryNew(const QString& tag) = 0;
};

namespace CRLFstuff {
// Backslash becomes two backslashes, CR LF becomes backslash n.
QByteArray CRLFencoder(const QByteArray& text);
QByteArray CRLFdecoder(const QByteArray& text);
}  // namespace CRLFstuff

namespace SerializableStuff {
// Writes the value's typed-value line (without line end); false when the
// value has none, leaving line as it was.
bool variantToTypedString(const Value& value, QByteArray& line);
// The typed-value line followed by CR LF (CR LF alone when the value has none).
QByteArray serializeToString(const Value& value);
// Reads one typed-value line (without line end). An object line's record is
// made by the factory when given (and it knows the tag), else by the registry.
bool typedStringToVariant(const QByteArray& line, Value& value, serializableFactory* factory = nullptr);
// Reads the first line of text into value; 0 when the text holds no CR LF,
// else the line's length plus 2. With consume, the line is removed from text.
int unserializeFromString(QByteArray& text, Value& value, bool consume, serializableFactory* factory = nullptr);
void RegisterSerializableFactory(const QString& tag, std::shared_ptr<serializableFactory> factory);
SerializablePtr NewSerializableObject(const QString& tag);
// A test's own registry, empty at first, in force for the scope: when it
// ends, the registry before it (and its registrations) is in force again.
class ScopedRegistry {
public:
    ScopedRegistry();
    ~ScopedRegistry();
    ScopedRegistry(const ScopedRegistry&) = delete;
    ScopedRegistry& operator=(const ScopedRegistry&) = delete;

private:
    std::shared_ptr<void> saved_;
};
}  // namespace SerializableStuff

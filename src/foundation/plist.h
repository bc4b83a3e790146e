// Reading property-list files (the XML form) into the program's own values:
// strings become texts, reals doubles, integers 32-bit integers, dictionaries
// DictionaryObject values, arrays `list` values and booleans booleans; dates,
// data and any other kind become nil.
#pragma once

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

#include "foundation/dictionaryobject.h"
#include "foundation/list.h"
#include "foundation/value.h"

namespace plistStuff {

// Converts the value element the reader stands on (its start) and leaves the
// reader on that element's end. Malformed input throws NilObjectException.
Value ConvertCFObjectToVariant(QXmlStreamReader& reader);
// Converts the <dict> element the reader stands on, storing its entries into
// the dictionary (later entries replace earlier ones under the same key). An
// absent dictionary is created first.
void ParseCFDictionaryMBS(QXmlStreamReader& reader, DictionaryObjectPtr& dictionary);

// The converted root object of a whole property-list text. Bytes that do not
// hold a well-formed XML property list throw NilObjectException.
Value parsePropertyList(const QByteArray& bytes);

}  // namespace plistStuff

// One property-list file, read once at construction; look-ups answer from its
// top-level dictionary.
class plistFile {
public:
    // A missing file leaves the dictionary empty; unreadable content throws
    // NilObjectException.
    explicit plistFile(const QString& file);
    virtual ~plistFile() = default;

    // Reads the file and stores the entries of its top-level dictionary over
    // the ones already held. A root that is not a dictionary adds nothing.
    void Load();
    // The value stored under the key; KeyNotFoundException when there is none.
    Value value(const QString& key) const;
    int count() const { return myD.size(); }
    // The key at a 0-based index; OutOfBoundsException outside the entries.
    QString key(int index) const;

    QString myFile;
    Dictionary myD;
};

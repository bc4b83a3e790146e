// The dynamically typed value that every store and message field holds.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>

#include "platform/textencoding.h"

// Base of every object that can be held in a Value.
class Object {
public:
    virtual ~Object() = default;
};
using ObjectPtr = std::shared_ptr<Object>;

// A reference to a file or folder on disk, held as a value (a message's
// bundle, for instance).
class FileRef : public virtual Object {
public:
    explicit FileRef(QString path) : path_(std::move(path)) {}
    const QString& path() const { return path_; }

private:
    QString path_;
};

struct Colour {
    uint8_t r = 0, g = 0, b = 0;
    static Colour fromRgb24(uint32_t v) { return {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
    uint32_t rgb24() const { return (uint32_t(r) << 16) | (uint32_t(g) << 8) | b; }
    bool operator==(const Colour&) const = default;
};

class Value {
public:
    enum Kind { Nil = 0, Integer = 2, Double = 5, Text = 8, ObjectKind = 9, Boolean = 11, ColourKind = 16 };

    Value() = default;
    Value(int32_t i) : kind_(Integer), i_(i) {}
    Value(double d) : kind_(Double), d_(d) {}
    Value(bool b) : kind_(Boolean), b_(b) {}
    Value(Colour c) : kind_(ColourKind), i_(int32_t(c.rgb24())) {}
    Value(const QString& s) : kind_(Text), bytes_(s.toUtf8()), enc_(platform::encodings::UTF8) {}
    Value(const char* s) : Value(QString::fromUtf8(s)) {}
    Value(ObjectPtr o) : kind_(o ? ObjectKind : Nil), obj_(std::move(o)) {}
    template <class T, class = std::enable_if_t<std::is_base_of_v<Object, T>>>
    Value(std::shared_ptr<T> o) : Value(ObjectPtr(std::move(o))) {}

    // Text from bytes with their encoding code.
    static Value fromBytes(QByteArray bytes, uint32_t encoding = platform::encodings::UTF8) {
        Value v;
        v.kind_ = Text;
        v.bytes_ = std::move(bytes);
        v.enc_ = encoding;
        return v;
    }

    Kind kind() const { return kind_; }
    bool isNil() const { return kind_ == Nil; }
    bool isText() const { return kind_ == Text; }
    bool isObject() const { return kind_ == ObjectKind; }

    int32_t toInt() const;  // integer, truncated double, boolean 0/1, parsed text
    double toDouble() const;
    bool toBool() const;
    Colour toColour() const { return kind_ == ColourKind ? Colour::fromRgb24(uint32_t(i_)) : Colour{}; }
    // The value's text form: texts converted to a QString, numbers in decimal, nil empty.
    QString toString() const;
    // A text's bytes as they are (the UTF-8 form of other kinds' text form).
    QByteArray textBytes() const;
    uint32_t textEncoding() const { return kind_ == Text ? enc_ : platform::encodings::None; }
    void setTextEncoding(uint32_t enc) { enc_ = enc; }
    ObjectPtr object() const { return obj_; }
    template <class T>
    std::shared_ptr<T> as() const {
        return std::dynamic_pointer_cast<T>(obj_);
    }

    // Same kind and same content; texts compare by bytes, objects by identity.
    bool same(const Value& o) const;

private:
    Kind kind_ = Nil;
    int32_t i_ = 0;
    double d_ = 0;
    bool b_ = false;
    QByteArray bytes_;
    uint32_t enc_ = platform::encodings::None;
    ObjectPtr obj_;
};

#include "platform/casedict.h"

// The platform dictionary: text keys (compared ignoring case) to values.
using Dictionary = platform::CaseDict<Value>;

// The growable sequence of values, and routines that treat one as a list of
// texts. Note the intended front/back rules: push and pop work at the front,
// shift takes the last element, setSize takes a last index.
#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "foundation/value.h"

class list : public virtual Object {
public:
    list() = default;
    list(std::initializer_list<Value> values) : a(values) {}
    ~list() override { clear(); }

    virtual int len() const { return int(a.size()); }
    virtual void append(const Value& v) { a.push_back(v); }
    virtual void insert(int index, const Value& v);
    virtual void remove(int index);
    virtual Value get(int index) const;
    virtual void set(int index, const Value& v);
    virtual void clear() { a.clear(); }
    // Resizes to exactly n + 1 elements; new elements are nil.
    virtual void setSize(int lastIndex);
    // Inserts at the front.
    virtual void push(const Value& v) { insert(0, v); }
    // Removes and returns the front element; nil when empty.
    virtual Value pop();
    virtual int ubound() const { return int(a.size()) - 1; }
    virtual void appendList(const list& other);
    // Removes and returns the LAST element; nil when empty.
    virtual Value shift();

    std::vector<Value> a;
};
using listPtr = std::shared_ptr<list>;

namespace listUtilities {
int findInStringList(const QString& text, const list& l);
bool inStringList(const QString& text, const list& l);
bool removeFromStringList(const QString& text, list& l);
listPtr splitList(const QString& text, const QString& separator);
QString joinList(const list* l, const QString& separator);
inline QString joinList(const list& l, const QString& separator) { return joinList(&l, separator); }
void stringListRemoveDuplicates(list& l);
bool listsSimilar(const list& a, const list& b);
// Convenience for callers that hold texts.
listPtr fromStrings(const QStringList& texts);
QStringList toStrings(const list& l);
}  // namespace listUtilities

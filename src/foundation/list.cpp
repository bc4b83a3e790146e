/*
 * Implements the list of values and the routines that treat its elements as texts. Positions are
 * 0-based, and a bad index throws before anything changes. The text routines convert elements with
 * toString; searching, and the removal and comparison built on it, go through findInStringList and
 * so ignore case.
 */
#include "foundation/list.h"

#include "foundation/errors.h"
#include "platform/casedict.h"
#include "platform/task.h"

namespace {
[[noreturn]] void outOfBounds(int index) { throw OutOfBoundsException("list index " + std::to_string(index)); }
bool textsMatch(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }
}  // namespace

void list::insert(int index, const Value& v) {
    // An index equal to the length is allowed and appends, which also lets push work on an empty
    // list.
    if (index < 0 || index > len()) outOfBounds(index);
    a.insert(a.begin() + index, v);
}

void list::remove(int index) {
    if (index < 0 || index > ubound()) outOfBounds(index);
    a.erase(a.begin() + index);
}

Value list::get(int index) const {
    if (index < 0 || index > ubound()) outOfBounds(index);
    return a[size_t(index)];
}

void list::set(int index, const Value& v) {
    if (index < 0 || index > ubound()) outOfBounds(index);
    a[size_t(index)] = v;
}

void list::setSize(int lastIndex) {
    // The argument is a last index: 2 gives three elements and -1 empties the list.
    if (lastIndex < -1) outOfBounds(lastIndex);
    a.resize(size_t(lastIndex + 1));
}

Value list::pop() {
    if (a.empty()) return Value();
    Value v = a.front();
    a.erase(a.begin());
    return v;
}

Value list::shift() {
    if (a.empty()) return Value();
    Value v = a.back();
    a.pop_back();
    return v;
}

void list::appendList(const list& other) {
    const int bound = other.ubound();  // fixed first: appending a list to itself doubles it
    for (int i = 0; i <= bound; ++i) {
        // get returns a copy, so the value stays valid when the list is appended to itself and its
        // storage moves.
        append(other.get(i));
        platform::syncYield();
    }
}

namespace listUtilities {

int findInStringList(const QString& text, const list& l) {
    const int bound = l.ubound();
    for (int i = 0; i <= bound; ++i) {
        if (textsMatch(l.get(i).toString(), text)) return i;
        platform::syncYield();
    }
    return -1;
}

bool inStringList(const QString& text, const list& l) { return findInStringList(text, l) >= 0; }

bool removeFromStringList(const QString& text, list& l) {
    const int i = findInStringList(text, l);
    if (i < 0) return false;
    // Removes the first match only: taking "a" from A, b, a leaves b, a.
    l.remove(i);
    return true;
}

listPtr splitList(const QString& text, const QString& separator) {
    auto out = std::make_shared<list>();
    // An empty separator would be found at every position without moving forward, so the loop
    // below would not end.
    if (separator.isEmpty()) {
        if (!text.isEmpty()) out->append(Value(text));
        return out;
    }
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(separator, from, Qt::CaseInsensitive);
        if (at < 0) break;
        out->append(Value(text.mid(from, at - from)));
        from = at + separator.size();
        platform::syncYield();
    }
    // An empty piece at the end is dropped, while others are kept: "a,,b," split at commas gives
    // "a", "" and "b".
    if (from < text.size()) out->append(Value(text.mid(from)));
    return out;
}

QString joinList(const list* l, const QString& separator) {
    // A null list gives a null text, as opposed to a failure.
    if (!l) return QString();
    QString out;
    for (int i = 0; i <= l->ubound(); ++i) {
        if (i > 0) out += separator;
        out += l->get(i).toString();
        platform::syncYield();
    }
    return out;
}

// Empties the list while numbering each new text, then refills it. For x, y, x the numbers are x =
// 0 and y = 1, so the list ends as x, y. The elements come back as texts, whatever they were
// before.
void stringListRemoveDuplicates(list& l) {
    platform::CaseDict<int> seen;
    int count = 0;
    while (l.len() > 0) {
        const QString t = l.get(0).toString();
        if (!seen.contains(t)) seen.set(t, count++);
        l.remove(0);
        platform::syncYield();
    }
    // The last index is count - 1, which for an empty list is the permitted -1.
    l.setSize(count - 1);
    for (const auto& e : seen) {
        // Places each text by its number, so the result does not depend on the order in which the
        // dictionary is walked.
        l.set(e.value, Value(e.key));
        platform::syncYield();
    }
}

// Order and case do not matter: A, b is similar to B, a.
bool listsSimilar(const list& a, const list& b) {
    if (a.len() != b.len()) return false;
    for (int i = 0; i <= a.ubound(); ++i)
        if (!inStringList(a.get(i).toString(), b)) return false;
    return true;
}

listPtr fromStrings(const QStringList& texts) {
    auto out = std::make_shared<list>();
    for (const auto& t : texts) out->append(Value(t));
    return out;
}

QStringList toStrings(const list& l) {
    QStringList out;
    for (const auto& v : l.a) out << v.toString();
    return out;
}

}  // namespace listUtilities

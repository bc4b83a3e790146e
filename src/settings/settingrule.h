// What a settings key accepts: the kind of its default (and the type tag of
// an object value) and, for whole numbers, the range of sensible values.
// Settings received from peers are checked against it before they are
// applied, and readers ignore a stored value of the wrong kind.
#pragma once

#include <QString>
#include <cstdint>
#include <initializer_list>

#include "foundation/value.h"
#include "platform/casedict.h"

struct settingRule {
    Value::Kind kind = Value::Nil;
    QString objectType;  // the type tag of an object value
    bool ranged = false;
    int32_t low = 0;
    int32_t high = 0;

    // The value is of the key's kind (an object of the key's type).
    bool kindMatches(const Value& value) const;
    // Of the key's kind and, for a number, inside the range; a notification
    // setting's volume must lie in 0..100.
    bool accepts(const Value& value) const;
};

class settingRules {
public:
    struct Entry {
        const char* key;
        Value::Kind kind;
        const char* objectType = "";
        bool ranged = false;
        int32_t low = 0;
        int32_t high = 0;
    };
    settingRules(std::initializer_list<Entry> entries);

    // The rule of a key (letter case ignored), or none.
    const settingRule* find(const QString& key) const;
    // True when the key has no rule or the value meets it.
    bool accepts(const QString& key, const Value& value) const;
    // True when the key has no rule or the value is of its kind.
    bool kindMatches(const QString& key, const Value& value) const;
    int size() const { return rules_.size(); }

private:
    platform::CaseDict<settingRule> rules_;
};

/*
 * Looks up a settings key in a table and tests a value against the rule found there, a key without
 * a rule passing. The table's two tests hand over to the rule's tests of the same names. The
 * fuller one begins with the kind, so its limits are applied only to a value of the right kind.
 */
#include "settings/settingrule.h"

#include "foundation/serializable.h"
#include "settings/notifyparams.h"

bool settingRule::kindMatches(const Value& value) const {
    if (value.kind() != kind) return false;
    if (kind != Value::ObjectKind) return true;
    const auto s = value.as<Serializable>();
    return s && s->type() == objectType;
}

bool settingRule::accepts(const Value& value) const {
    if (!kindMatches(value)) return false;
    if (ranged && kind == Value::Integer) return value.toInt() >= low && value.toInt() <= high;
    // Other unranged kinds give null here and pass. Both volume limits are inclusive: 100 passes,
    // 101 fails.
    if (const auto n = value.as<notifyParams>()) return n->volume >= 0 && n->volume <= 100;
    return true;
}

settingRules::settingRules(std::initializer_list<Entry> entries) {
    for (const Entry& e : entries)
        rules_.set(QString::fromLatin1(e.key),
                   settingRule{e.kind, QString::fromLatin1(e.objectType), e.ranged, e.low, e.high});
}

const settingRule* settingRules::find(const QString& key) const { return rules_.find(key); }

bool settingRules::accepts(const QString& key, const Value& value) const {
    const settingRule* r = find(key);
    return !r || r->accepts(value);
}

bool settingRules::kindMatches(const QString& key, const Value& value) const {
    const settingRule* r = find(key);
    return !r || r->kindMatches(value);
}

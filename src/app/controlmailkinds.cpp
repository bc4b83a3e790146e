/*
 * Checks settings received by control mail and passes them to the stores that keep them. For each
 * kind, accepts judges one key and value and puts a short reason in why when it refuses, while
 * apply hands a whole received hash to the store. apply repeats none of these checks, so accepts
 * has to pass each pair first.
 */
#include "app/controlmailkinds.h"

#include "node/rldestination.h"
#include "node/rlstuff.h"
#include "settings/kvtemplate.h"

namespace controlMailKinds {

bool isItemName(const QString& name) {
    return !name.isEmpty() && !name.contains(QLatin1Char('\r')) && !name.contains(QLatin1Char('\n')) &&
           !name.contains(QLatin1Char('\t'));
}

// The split drops empty parts, so "a;;b" is checked as a and b, and a lone ";" passes like the
// empty list. One bad name refuses the whole list.
bool areUserNames(const QString& names) {
    for (const QString& n : names.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (!RLdestination::isValidName(n) || !RLstuff::RLNnameCharactersValid(n)) return false;
    return true;
}

bool rulesKind::accepts(const QString& key, const Value& value, QString& why) {
    const settingRule* rule = rules_.find(key);
    if (!rule) {
        why = QStringLiteral("unknown key");
        return false;
    }
    if (!rule->accepts(value)) {
        why = rule->kindMatches(value) ? QStringLiteral("out of range") : QStringLiteral("wrong kind");
        return false;
    }
    return true;
}

// An empty hash succeeds without touching the store.
bool rulesKind::apply(hash& received, bool) { return received.len() == 0 || store_->applyChanges(received); }

bool groupsKind::accepts(const QString& key, const Value& value, QString& why) {
    if (!isItemName(key)) why = QStringLiteral("not a group name");
    else if (!value.isText()) why = QStringLiteral("wrong kind");
    else if (!areUserNames(value.toString())) why = QStringLiteral("a member is no user name");
    else return true;
    return false;
}

bool groupsKind::apply(hash& received, bool merge) { return groups_->setAllGroups(received, merge); }

void groupsKind::nameChange(const QString& oldName, const QString& newName) { groups_->nameChange(oldName, newName); }

bool orderedTextsKind::accepts(const QString& key, const Value& value, QString& why) {
    if (key == preferencesOrdered::orderKey) {
        if (value.isText()) return true;
        why = QStringLiteral("wrong kind");
        return false;
    }
    if (!isItemName(key)) why = QStringLiteral("not an item name");
    else if (!value.isText()) why = QStringLiteral("wrong kind");
    else return true;
    return false;
}

bool orderedTextsKind::apply(hash& received, bool merge) {
    // applyChanges is given only the received pairs, so without merge the old items have to be
    // cleared before it runs.
    if (!merge) store_->clear();
    return store_->applyChanges(received);
}

bool templatesKind::accepts(const QString& key, const Value& value, QString& why) {
    // The order entry is text and not a template, so it has to leave here or the checks below
    // would refuse it.
    if (key == preferencesOrdered::orderKey) return orderedTextsKind::accepts(key, value, why);
    auto t = value.as<KVtemplate>();
    if (!isItemName(key)) why = QStringLiteral("not an item name");
    else if (!t) why = QStringLiteral("wrong kind");
    else if (!areUserNames(t->destinations)) why = QStringLiteral("a recipient is no user name");
    else return true;
    return false;
}

void templatesKind::nameChange(const QString& oldName, const QString& newName) {
    templates_->nameChange(oldName, newName);
}

}  // namespace controlMailKinds

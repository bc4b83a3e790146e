// The settings stores as control mail carries them (RLsettingsKind): what a
// received pair must be before it is stored, and how each store takes a
// received whole over.
#pragma once

#include <memory>

#include "relay/rlsettingskind.h"
#include "settings/kvgroups.h"
#include "settings/kvtemplates.h"
#include "settings/preferencesordered.h"
#include "settings/settingrule.h"

namespace controlMailKinds {

// Whether a text can name an item or group (no CR, LF or TAB).
bool isItemName(const QString& name);
// Whether every name of a ";"-joined list is a user name (the empty list passes).
bool areUserNames(const QString& names);

// The general or networking settings: only keys with a rule, and values of
// the key's kind within its range; always merged.
class rulesKind : public RLsettingsKind {
public:
    rulesKind(std::shared_ptr<preferences> store, const settingRules& rules)
        : store_(std::move(store)), rules_(rules) {}
    hashPtr contents() override { return store_; }
    bool accepts(const QString& key, const Value& value, QString& why) override;
    bool apply(hash& received, bool merge) override;

private:
    std::shared_ptr<preferences> store_;
    const settingRules& rules_;
};

// The groups: group name to member names joined by ";".
class groupsKind : public RLsettingsKind {
public:
    explicit groupsKind(KVgroupsPtr groups) : groups_(std::move(groups)) {}
    hashPtr contents() override { return groups_; }
    bool accepts(const QString& key, const Value& value, QString& why) override;
    bool apply(hash& received, bool merge) override;
    void nameChange(const QString& oldName, const QString& newName) override;

private:
    KVgroupsPtr groups_;
};

// An ordered list of texts (the quick replies, the auto replies); without
// merge the store is emptied first.
class orderedTextsKind : public RLsettingsKind {
public:
    explicit orderedTextsKind(preferencesOrderedPtr store) : store_(std::move(store)) {}
    hashPtr contents() override { return store_; }
    bool accepts(const QString& key, const Value& value, QString& why) override;
    bool apply(hash& received, bool merge) override;

protected:
    preferencesOrderedPtr store_;
};

// The templates: template objects whose recipients are user names.
class templatesKind : public orderedTextsKind {
public:
    explicit templatesKind(KVtemplatesPtr templates) : orderedTextsKind(templates), templates_(std::move(templates)) {}
    bool accepts(const QString& key, const Value& value, QString& why) override;
    void nameChange(const QString& oldName, const QString& newName) override;

private:
    KVtemplatesPtr templates_;
};

}  // namespace controlMailKinds

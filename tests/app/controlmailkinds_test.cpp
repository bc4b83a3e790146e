// What each settings store takes from control mail: keys with a rule and
// values of their kind and range for the general and networking settings,
// clean item names and user names for the groups and templates.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/controlmailkinds.h"
#include "settings/kvgroups.h"
#include "settings/kvnetworking.h"
#include "settings/kvtemplate.h"

namespace {

using namespace controlMailKinds;

TEST(ControlMailKinds, eachStoreRefusesWhatItCannotHold) {
    QTemporaryDir dir;
    auto net = KVnetworking::make(dir.path());
    rulesKind netKind(net, KVnetworking::rules());
    groupsKind groups(nullptr);
    orderedTextsKind replies(nullptr);
    templatesKind templates(nullptr);
    auto tmpl = [](const QString& to) { return Value(std::make_shared<KVtemplate>("Hi", to, "", QImage())); };
    struct Case {
        RLsettingsKind* kind;
        QString key;
        Value value;
        bool accepted;
    };
    const QList<Case> cases = {
        {&netKind, "maxHops", Value(int32_t(4)), true},
        {&netKind, "maxHops", Value(int32_t(99)), false},  // out of range
        {&netKind, "maxHops", Value("4"), false},          // wrong kind
        {&netKind, "noSuchKey", Value(true), false},       // unknown
        {&groups, "Team", Value("bob;carl"), true},
        {&groups, "Te\tam", Value("bob"), false},
        {&groups, "Team", Value("bob;ca:rl"), false},  // a member is no user name
        {&groups, "Team", Value(int32_t(1)), false},
        {&replies, "Later", Value("Back at two."), true},
        {&replies, "La\rter", Value("x"), false},
        {&replies, "_", Value("Later\tSoon"), true},  // the order
        {&templates, "Hello", tmpl("bob;carl"), true},
        {&templates, "Hello", tmpl("bob;c\"arl"), false},
        {&templates, "Hello", Value("not a template"), false},
    };
    for (const Case& c : cases) {
        QString why;
        EXPECT_EQ(c.kind->accepts(c.key, c.value, why), c.accepted) << c.key.toStdString();
        EXPECT_EQ(why.isEmpty(), c.accepted) << c.key.toStdString();
    }
}

TEST(ControlMailKinds, groupsAreReplacedOrAddedAndFollowRenames) {
    QTemporaryDir dir;
    auto store = KVgroups::create(dir.path(), [] { return nullptr; });
    store->set("Old", Value("bob"));
    groupsKind groups(store);
    aHash received;
    received.set("Team", Value("bob;carl"));
    EXPECT_TRUE(groups.apply(received, true));
    EXPECT_EQ(store->len(), 2);
    EXPECT_TRUE(groups.apply(received, false));
    EXPECT_EQ(store->len(), 1);
    groups.nameChange("bob", "bobby");
    EXPECT_EQ(store->get("Team").toString(), "bobby;carl");
}

}  // namespace

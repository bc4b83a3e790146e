// The start-up's queue of held arrivals: what it holds, and in which order
// it hands messages and opened files on.
#include <gtest/gtest.h>

#include "app/heldarrivals.h"
#include "records/rlmessage.h"

namespace {
std::shared_ptr<RLmessage> message(const QString& id) {
    auto m = std::make_shared<RLmessage>();
    m->set("id", Value(id));
    return m;
}

// One step of a case: "m<id>" a message the handler has not taken in,
// "t<id>" one it has, "f<path>" a file opened, ">handingOn"/">open"/">making" a phase.
void apply(heldArrivals& q, const QString& step) {
    const QString rest = step.mid(1);
    if (step.startsWith('m')) q.addMessage(message(rest), nullptr, false);
    if (step.startsWith('t')) q.addMessage(message(rest), nullptr, true);
    if (step.startsWith('f')) q.addFiles({rest});
    if (step == ">handingOn") q.moveTo(heldArrivals::phase::handingOn);
    if (step == ">open") q.moveTo(heldArrivals::phase::open);
    if (step == ">making") q.moveTo(heldArrivals::phase::making);
}

// The queue as handed on: "m<id>" per message, the files of one entry joined by "+".
QStringList drain(heldArrivals& q) {
    QStringList out;
    while (auto e = q.next())
        out << (e->message ? "m" + e->message->get("id").toString() : e->attachmentsToAdd.join('+'));
    return out;
}
}  // namespace

TEST(HeldArrivals, HandsArrivalsOnInTheOrderTheyCame) {
    struct Case {
        const char* name;
        QStringList steps;
        QStringList handedOn;
    } cases[] = {
        {"nothing held", {}, {}},
        {"messages in arrival order", {"m1", "t2", "m3"}, {"m1", "m2", "m3"}},
        {"files in a row join one entry", {"f/a", "f/b"}, {"/a+/b"}},
        {"a message between files keeps them apart", {"f/a", "m1", "f/b", "f/c"}, {"/a", "m1", "/b+/c"}},
        {"arrivals while handing on join the end", {"m1", ">handingOn", "f/a", "m2"}, {"m1", "/a", "m2"}},
        {"a phase never goes back", {">open", ">making", "m1"}, {"m1"}},
    };
    for (const Case& c : cases) {
        heldArrivals q;
        for (const QString& s : c.steps) apply(q, s);
        EXPECT_EQ(drain(q), c.handedOn) << c.name;
        EXPECT_EQ(q.size(), 0u) << c.name;
    }
}

TEST(HeldArrivals, PhasesSayWhatIsHeldAndWhenTheLockListens) {
    struct Case {
        const char* name;
        QStringList steps;
        bool holding, lockListens;
    } cases[] = {
        {"making", {}, true, false},
        {"handing on", {">handingOn"}, true, true},
        {"open", {">handingOn", ">open"}, false, true},
        {"open straight from making", {">open"}, false, true},
        {"no way back", {">open", ">making"}, false, true},
    };
    for (const Case& c : cases) {
        heldArrivals q;
        for (const QString& s : c.steps) apply(q, s);
        EXPECT_EQ(q.holding(), c.holding) << c.name;
        EXPECT_EQ(!q.inAppOpen(), c.lockListens) << c.name;
    }
}

TEST(HeldArrivals, TheHandlerTakesInOnlyWhatItHasNotSeenAndOnlyOnce) {
    heldArrivals q;
    for (const char* s : {"m1", "f/a", "t2", "m3"}) apply(q, s);
    QStringList first;
    for (const auto& e : q.takeIn()) first << e.message->get("id").toString();
    EXPECT_EQ(first, (QStringList{"1", "3"}));
    EXPECT_TRUE(q.takeIn().empty());
    // Taken in, they still wait for their announcement in place.
    EXPECT_EQ(drain(q), (QStringList{"m1", "/a", "m2", "m3"}));
}

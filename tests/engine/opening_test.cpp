// The opening in slices: the loop runs between the slices of the start-up
// walk, the walk ends as the one-call walk does, and what a user's
// announcement would send waits for its end.
#include <QDir>
#include <algorithm>
#include <QFile>

#include "messengerfixture.h"
#include "platform/files.h"

using namespace enginetest;

namespace {

void copyFolder(const QString& from, const QString& to) {
    QDir().mkpath(to);
    for (const QFileInfo& f : QDir(from).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (f.isDir()) copyFolder(f.filePath(), to + '/' + f.fileName());
        else QFile::copy(f.filePath(), to + '/' + f.fileName());
    }
}

// Counts the loop's turns while the messenger opens, and what the expiry
// queue held at each.
platform::Task countTurns(const RLmessenger& m, std::vector<size_t>& queued) {
    while (!m.isOpen()) {
        queued.push_back(m.expirationQueue() ? m.expirationQueue()->queue().size() : 0);
        co_await platform::yield();
    }
}

}  // namespace

class OpeningTest : public MessengerTest {
protected:
    // Opens in slices of one item each and lets the loop run until the walk has ended.
    std::vector<size_t> openSliced(const QString& folder) {
        stop();
        m = RLmessenger::makeOpening(folder, node.get(), &client, false, folder);
        m->store().setOpeningSlice(1000000, 1);
        EXPECT_FALSE(m->isOpen());
        std::vector<size_t> queued;
        platform::Task counter = countTurns(*m, queued);
        EXPECT_TRUE(testutil::waitFor([&] { return m->isOpen(); }));
        EXPECT_TRUE(m->opening().done());
        EXPECT_TRUE(testutil::waitFor([&] { return counter.done(); }));
        return queued;
    }
    // What the walk leaves: the envelope and set-aside files, and the expiry
    // queue. (The files an open store keeps for its next writes are
    // temporaries, not items.)
    static QStringList storeItemsOf(const QString& folder) {
        QStringList items = itemsOf(folder);
        items.removeIf([](const QString& name) { return platform::isAtomicWriteTemporary(name); });
        return items;
    }
    QStringList outcome(const QString& folder) {
        QStringList out = storeItemsOf(folder + "/envelopes");
        out << "|" << itemsOf(folder + "/Rebuilt Items") << "|";
        QStringList queue;
        for (const auto& e : m->expirationQueue()->queue())
            queue << e.messageID() + ":" + QString::number(e.action()) + ":" +
                         QString::number(e.expirationDate(), 'f', 0);
        queue.sort();
        out << queue;
        for (const QString& id : storeItemsOf(folder + "/envelopes"))
            if (auto d = m->getDelivery(id)) out << id + "=" + d->getDeliveryStatusAsString();
        return out;
    }
};

TEST_F(OpeningTest, TheLoopRunsBetweenSlicesAndTheWalkEndsAsInOneCall) {
    open();
    user("bob", true);
    user("cat", false);
    QStringList ids;
    for (int i = 0; i < 12; ++i) ids << send(QString::number(100 + i), {i % 2 ? "bob" : "cat"});
    // As a crash leaves them: the transfers to bob in progress on disk.
    for (const QString& id : ids) {
        auto d = m->getDelivery(id);
        ASSERT_TRUE(d && m->envelopes()->trySet(id, Value(d)));
    }
    ASSERT_TRUE(node->finish(ids[1], "bob"));  // one delivered
    stop();
    testutil::writeFile(envelopeFile(ids[2]), "damaged");  // set aside
    testutil::writeFile(envelopeFile(ids[4]), "");         // cut off
    testutil::writeFile(envelopeFile("777"), "damaged");   // no message
    const QString copy = dir.filePath("Copy");
    copyFolder(data(), copy);
    node->takeStarted();

    const std::vector<size_t> queued = openSliced(data());
    // At least one turn per envelope, and the queue grew between them.
    EXPECT_GE(queued.size(), 12u);
    EXPECT_EQ(queued.front(), 0u);
    EXPECT_TRUE(std::any_of(queued.begin(), queued.end(), [](size_t n) { return n > 0 && n < 9; }));
    const QStringList sliced = outcome(data());
    EXPECT_EQ(state(ids[3], "bob"), 0);  // no longer in progress
    EXPECT_EQ(m->expirationQueue()->queue().size(), 9u);

    // The one-call walk on the same store as it was.
    stop();
    m = RLmessenger::make(copy, node.get(), &client, false, copy);
    const QStringList whole = outcome(copy);
    EXPECT_EQ(sliced, whole);
    EXPECT_FALSE(QFileInfo::exists(envelopeFile(ids[2])));
    EXPECT_TRUE(QFileInfo::exists(data() + "/Rebuilt Items/" + ids[2]));
    EXPECT_TRUE(QFileInfo::exists(data() + "/Rebuilt Items/" + ids[4]));
    EXPECT_TRUE(node->started.isEmpty());  // opening sends nothing
}

// A user announced before the walk reached the user's delivery: the send
// waits for the end of the walk, which clears the transfer left in progress.
TEST_F(OpeningTest, AnnouncementsDuringTheWalkSendAtItsEnd) {
    open();
    user("bob", true);
    const QString id = send("100", {"bob"});
    auto d = m->getDelivery(id);
    ASSERT_TRUE(d && m->envelopes()->trySet(id, Value(d)));
    stop();
    user("bob", false);
    node->takeStarted();

    m = RLmessenger::makeOpening(data(), node.get(), &client, false, data());
    m->store().setOpeningSlice(1000000, 1);
    user("bob", true);  // before the first slice
    EXPECT_TRUE(node->started.isEmpty());
    ASSERT_TRUE(testutil::waitFor([&] { return m->isOpen(); }));
    EXPECT_EQ(node->takeStarted(), QStringList({id + ">bob"}));
}

// A messenger dropped while it opens ends its task without touching it again.
TEST_F(OpeningTest, DroppedWhileOpening) {
    open();
    user("bob", false);
    for (int i = 0; i < 5; ++i) send(QString::number(100 + i), {"bob"});
    stop();
    m = RLmessenger::makeOpening(data(), node.get(), &client, false, data());
    m->store().setOpeningSlice(1000000, 1);
    const platform::Task opening = m->opening();
    testutil::pumpEvents(2);
    EXPECT_FALSE(m->isOpen());
    m.reset();
    EXPECT_TRUE(testutil::waitFor([&] { return opening.done(); }));
}

// The keys are listed beside the loop, after it has run once: a message sent
// before that is among them, and goes on the expiry queue once, by its send.
TEST_F(OpeningTest, AMessageSentBeforeTheListingIsQueuedOnce) {
    open();
    user("bob", false);
    const QString old = send("100", {"bob"});
    stop();
    m = RLmessenger::makeOpening(data(), node.get(), &client, false, data());
    m->store().setOpeningSlice(1000000, 1);
    const QString fresh = send("200", {"bob"});
    ASSERT_TRUE(testutil::waitFor([&] { return m->isOpen(); }));
    QStringList queued;
    for (const auto& e : m->expirationQueue()->queue()) queued << e.messageID();
    queued.sort();
    EXPECT_EQ(queued, QStringList({old, fresh}));
}

// The envelopes are read beside the loop while it goes on: an envelope
// rewritten or deleted through the store during the walk is walked and
// cached as the store holds it, not as a worker read it before.
TEST_F(OpeningTest, EnvelopesChangedDuringTheWalkAreTakenAsStored) {
    open();
    user("bob", false);
    QStringList ids;
    for (int i = 0; i < 40; ++i) ids << send(QString::number(100 + i), {"bob"});
    stop();
    const QString moved = ids.takeLast(), gone = ids.takeLast();
    // Right after the walk's first envelope (the workers have read ahead):
    // one envelope rewritten, one deleted.
    bool changed = false;
    const platform::ScopedYieldHook hook([&] {
        if (changed || !m || m->isOpen() || m->envelopes()->cacheCount() == 0) return;
        changed = true;
        auto envelope = m->getEnvelope(moved);
        ASSERT_TRUE(envelope);
        envelope->folderID = 7;
        ASSERT_TRUE(m->storeEnvelope(moved, envelope));
        m->envelopes()->delete_(gone);
    });
    m = RLmessenger::makeOpening(data(), node.get(), &client, false, data());
    m->store().setOpeningSlice(1000000, 1);
    ASSERT_TRUE(testutil::waitFor([&] { return m->isOpen(); }));
    ASSERT_TRUE(changed);

    EXPECT_FALSE(m->envelopes()->isCached(gone));
    EXPECT_FALSE(QFileInfo::exists(envelopeFile(gone)));
    ASSERT_TRUE(m->getEnvelope(moved));
    EXPECT_EQ(m->getEnvelope(moved)->folderID, 7);
    // Every other envelope is cached once, as read.
    EXPECT_EQ(m->envelopes()->cacheCount(), ids.size() + 1);
    for (const QString& id : ids) EXPECT_TRUE(m->envelopes()->isCached(id)) << id.toStdString();
    QStringList queued;
    for (const auto& e : m->expirationQueue()->queue()) queued << e.messageID();
    EXPECT_TRUE(queued.contains(moved));
}

// What writes cut off by a crash left in the two large folders is gone once
// the opening has listed them, in slices or in one call, and no message or
// envelope goes with it.
TEST_F(OpeningTest, LeftoversOfCrashedWritesGoOnceTheFoldersAreListed) {
    for (const bool sliced : {true, false}) {
        SCOPED_TRACE(sliced ? "in slices" : "in one call");
        open();
        user("bob", true);
        const QString id = send(QString::number(sliced ? 300 : 301), {"bob"});
        stop();
        const QString envelopeLeft = data() + "/envelopes/." + id + ".kvtmp-AbC123";
        const QString messageLeft = data() + "/messages/." + id + ".kvtmp-XyZ789";
        testutil::writeFile(envelopeLeft, "snew\r\n");
        testutil::writeFile(messageLeft, "snew\r\n");
        if (sliced) {
            openSliced(data());
        } else {
            m = RLmessenger::make(data(), node.get(), &client, false, data());
        }
        EXPECT_FALSE(QFileInfo::exists(envelopeLeft));
        EXPECT_FALSE(QFileInfo::exists(messageLeft));
        EXPECT_TRUE(m->getMessage(id));
        EXPECT_TRUE(m->getDelivery(id));
        stop();
    }
}

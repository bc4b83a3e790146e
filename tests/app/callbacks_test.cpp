/*
 * The messenger's callbacks are called directly on the handler, and the tests check what reaches
 * the main window, the messenger and the user. List changes pass through if they concern the
 * folder on display. A status change may send a read receipt, the end of a network scan may start
 * Bonjour, and a timer starts the deletion of old mail. The main window has to be attached with
 * setMainWindow before list calls can reach it, and the fakes record every call in order.
 */
#include <gtest/gtest.h>

#include "common/testutil.h"
#include "messagingfakes.h"

using namespace arrivaltest;

namespace {
// The folder decides whether the list reacts. In these tests 0 stands for All, 1 for In, 2 for
// Sent, 3 for Trash and 7 for Work.
std::shared_ptr<RLenvelope> envelopeIn(const QString& id, int32_t folder, const QString& subject = "hi") {
    return std::make_shared<RLenvelope>(id, "Bob", 0, subject, folder, false);
}
}  // namespace

// The rig's main window exists but isn't attached, so an empty log shows that each callback copes
// with having no window.
TEST(Callbacks, NothingHappensWithoutAMainWindow) {
    messagingRig r;
    r.handler.RLmessengerClientFolderChanged(0);
    r.handler.RLmessengerClientMessageChanged(envelopeIn("1", 1));
    r.handler.RLmessengerClientMessageAddedToFolder(envelopeIn("1", 1));
    r.handler.RLmessengerClientMessageDeletedFromFolder("1", 1);
    r.handler.RLmessengerClientNetworkScanStarting();
    r.handler.RLmessengerClientNetworkScanFinished();
    EXPECT_TRUE(r.mainWindow.calls.isEmpty());
}

TEST(Callbacks, ListFollowsTheFolderShown) {
    struct Case {
        const char* what;
        const char* shown;
        std::function<void(arrivalHandler&)> call;
        QStringList expected;
    };
    // Folder 0 in a change means any folder, so the list on display is reloaded whatever it is:
    // Sent gives "load 2". All takes in changes from the other folders except Trash, and it
    // reloads as folder 0, not as the folder that changed. Changes to a folder not on display make
    // no call.
    const Case cases[] = {
        {"folder changed, any", "Sent", [](arrivalHandler& h) { h.RLmessengerClientFolderChanged(0); }, {"load 2"}},
        {"folder changed, shown", "Work", [](arrivalHandler& h) { h.RLmessengerClientFolderChanged(7); }, {"load 7"}},
        {"folder changed, in All", "All", [](arrivalHandler& h) { h.RLmessengerClientFolderChanged(2); }, {"load 0"}},
        {"folder changed, other", "In", [](arrivalHandler& h) { h.RLmessengerClientFolderChanged(2); }, {}},
        {"trash under All", "All", [](arrivalHandler& h) { h.RLmessengerClientFolderChanged(3); }, {}},
        {"changed",
         "In",
         [](arrivalHandler& h) { h.RLmessengerClientMessageChanged(envelopeIn("5", 1)); },
         {"update 5"}},
        {"changed in Trash under All",
         "All",
         [](arrivalHandler& h) { h.RLmessengerClientMessageChanged(envelopeIn("5", 3)); },
         {}},
        {"added",
         "All",
         [](arrivalHandler& h) { h.RLmessengerClientMessageAddedToFolder(envelopeIn("6", 2)); },
         {"insert 6"}},
        {"added elsewhere",
         "In",
         [](arrivalHandler& h) { h.RLmessengerClientMessageAddedToFolder(envelopeIn("6", 2)); },
         {}},
        {"control message, no relay",
         "Sent",
         [](arrivalHandler& h) {
             // The subject marks this as a control message, which is kept out of the list while
             // the messenger isn't a server, even though Sent is on display.
             h.RLmessengerClientMessageAddedToFolder(envelopeIn("7", 2, RLenvelope::controlMessageSubject));
         },
         {}},
        {"deleted",
         "Sent",
         [](arrivalHandler& h) { h.RLmessengerClientMessageDeletedFromFolder("8", 2); },
         {"deleted 8"}},
        {"deleted elsewhere",
         "Sent",
         [](arrivalHandler& h) { h.RLmessengerClientMessageDeletedFromFolder("8", 3); },
         {}},
    };
    for (const Case& c : cases) {
        messagingRig r;
        r.mainWindow.shown = c.shown;
        r.handler.setMainWindow(&r.mainWindow);
        c.call(r.handler);
        EXPECT_EQ(r.mainWindow.calls, c.expected) << c.what;
    }
}

TEST(Callbacks, ControlMessagesListedOnlyOnARelayServer) {
    messagingRig r;
    r.mainWindow.shown = "Sent";
    r.handler.setMainWindow(&r.mainWindow);
    // The same message and folder as in the table above; this flag alone makes it appear.
    r.messenger.server = true;
    r.handler.RLmessengerClientMessageAddedToFolder(envelopeIn("7", 2, RLenvelope::controlMessageSubject));
    EXPECT_EQ(r.mainWindow.calls, QStringList{"insert 7"});
}

TEST(Callbacks, ScanningWheelAndBonjourAfterTheFirstScan) {
    messagingRig r;
    r.handler.setMainWindow(&r.mainWindow);
    // A request for one start: the end of the next scan starts Bonjour and clears it, so the
    // second scan leaves the count at 1.
    r.handler.setStartBonjourAfterScan();
    r.handler.RLmessengerClientNetworkScanStarting();
    // The start of a scan must not start Bonjour, as it has to wait for the end.
    EXPECT_EQ(r.messenger.bonjours, 0);
    r.handler.RLmessengerClientNetworkScanFinished();
    EXPECT_EQ(r.messenger.bonjours, 1);
    EXPECT_FALSE(r.handler.startBonjourAfterScan());
    r.handler.RLmessengerClientNetworkScanStarting();
    r.handler.RLmessengerClientNetworkScanFinished();
    EXPECT_EQ(r.messenger.bonjours, 1);
    EXPECT_EQ(r.mainWindow.calls,
              (QStringList{"scanning shown", "scanning hidden", "scanning shown", "scanning hidden"}));
}

// The application asks after each scan whether Bonjour starts: once for each
// time it was asked for.
TEST(Callbacks, BonjourStartsAfterAScanWhenTheApplicationSaysSo) {
    messagingRig r;
    QList<bool> answers{false, true, false};
    // The empty check comes first because takeFirst needs an element. The list is captured by
    // reference, so each scan uses up one answer and the fourth finds none left and gets false.
    r.handler.setBonjourAfterScan([&] { return !answers.isEmpty() && answers.takeFirst(); });
    QList<int> bonjours;
    for (int i = 0; i < 4; ++i) {
        r.handler.RLmessengerClientNetworkScanFinished();
        bonjours << r.messenger.bonjours;
    }
    // The running count goes up at the second scan, where the answer was true, and stays there.
    EXPECT_EQ(bonjours, (QList<int>{0, 1, 1, 1}));
}

TEST(Receipts, OnceOnFirstReadWithTheSendersID) {
    messagingRig r;
    auto m = messagingRig::message("900", "mail", "Bob");
    // The sender's own number for the message. The receipt has to name 42, because the local id
    // 900 would mean nothing to the sender.
    m->set("idorig", Value(QString("42")));
    auto e = r.arrive(m);
    // Read, Unread, Read: one receipt.
    for (deliveryStatus status : {deliveryStatus::read, deliveryStatus::starred, deliveryStatus::read}) {
        // The handler is told before the status changes, so the new value is stored after the
        // call. By the third step the old status is no longer read, so the status alone can't
        // prevent a second receipt; the "t" flag records that it was dealt with.
        r.handler.RLmessengerClientChangingMessageStatus(e, status);
        e->status = status;
    }
    ASSERT_EQ(r.messenger.sent.size(), 1u);
    const sentRecord& rr = r.messenger.sent[0];
    EXPECT_EQ(rr.text, "");
    EXPECT_EQ(rr.recipients, QStringList{"Bob"});
    EXPECT_EQ(rr.keys(), (QStringList{"KVtype", "KVrrID"}));
    EXPECT_EQ(rr.extra("KVtype"), "rr");
    EXPECT_EQ(rr.extra("KVrrID"), "42");
    // Receipts leave no copy in a folder, just as with mail that is deleted after sending.
    EXPECT_EQ(rr.folderAfterSend, 0);
    EXPECT_EQ(rr.id, QString::number(r.clock.ticks()));
    EXPECT_EQ(e->flags, "t");
}

TEST(Receipts, NoneForSentMailOtherStatusesOrAMissingMessage) {
    messagingRig r;
    auto e = r.arrive(messagingRig::message("5", "mail", "Bob"));
    // A change to a status other than read must leave the flag empty, or the real first read at
    // the end of this test would send no receipt.
    r.handler.RLmessengerClientChangingMessageStatus(e, deliveryStatus::none);
    EXPECT_TRUE(r.messenger.sent.empty());
    EXPECT_EQ(e->flags, "");
    // A delivery envelope stands for sent mail, and reading one's own sent mail owes nobody a
    // receipt.
    auto sentMail = std::make_shared<RLenvelopeDelivery>();
    sentMail->initialize();
    sentMail->id = "6";
    r.handler.RLmessengerClientChangingMessageStatus(sentMail, deliveryStatus::read);
    EXPECT_TRUE(r.messenger.sent.empty());
    // The stored message can't be read: no receipt, but the flag stays set.
    auto lost = envelopeIn("99", 1);
    r.handler.RLmessengerClientChangingMessageStatus(lost, deliveryStatus::read);
    EXPECT_TRUE(r.messenger.sent.empty());
    EXPECT_EQ(lost->flags, "t");
    // Its own id when it kept it.
    r.handler.RLmessengerClientChangingMessageStatus(e, deliveryStatus::read);
    ASSERT_EQ(r.messenger.sent.size(), 1u);
    EXPECT_EQ(r.messenger.sent[0].extra("KVrrID"), "5");
}

TEST(AutoDelete, FirstQuestionYesNoOrNothingFound) {
    struct Case {
        const char* what;
        bool sentOld, trashOld;
        std::deque<bool> answers;
        QStringList deleted;
        int questions;
        bool prefsOpened;
    };
    // One question covers both folders. Yes deletes from both, while no deletes nothing in that
    // run and opens the preferences. If nothing old is found there is no question, and the
    // first-time state remains.
    const Case cases[] = {
        {"yes", true, true, {true}, {"s1", "t1"}, 1, false},
        {"no spares sent and trash of that run", true, true, {false}, {}, 1, true},
        {"no with only trash old", false, true, {false}, {}, 1, true},
        {"nothing found asks nothing", false, false, {}, {}, 0, false},
    };
    for (const Case& c : cases) {
        messagingRig r;
        // Old mail is keyed by folder, 2 for sent mail and 3 for trash.
        if (c.sentOld) r.messenger.old[2] = {"s1"};
        if (c.trashOld) r.messenger.old[3] = {"t1"};
        r.desktop.answers = c.answers;
        r.handler.autoDeleteOldMail();
        EXPECT_EQ(r.messenger.deleted, c.deleted) << c.what;
        EXPECT_EQ(r.desktop.questions.size(), c.questions) << c.what;
        if (c.questions) {
            EXPECT_EQ(r.desktop.questions[0], "1:Ok to delete old sent mail and trash?:yesNo") << c.what;
        }
        EXPECT_EQ(r.windows.log.contains("prefs 1"), c.prefsOpened) << c.what;
        // The preference turns false once the question has been put, whatever the answer, and
        // stays true if there was nothing to ask about.
        EXPECT_EQ(r.s.prefs->get("firstAutoDelete").toBool(), c.questions == 0) << c.what;
        // The next run deletes by the options without asking.
        r.messenger.old[2] = {"s2"};
        r.messenger.old[3] = {"t2"};
        r.desktop.answers = {true};  // only asked when no run asked before
        r.handler.autoDeleteOldMail();
        // Even after a no, the second run deletes, because the question is put once and the
        // options decide from then on.
        EXPECT_TRUE(r.messenger.deleted.contains("s2") && r.messenger.deleted.contains("t2")) << c.what;
        // The case that asked nothing at first now finds mail and asks, so its total goes from 0
        // to 1; the others stay at 1.
        EXPECT_EQ(r.desktop.questions.size(), c.questions ? c.questions : 1) << c.what;
    }
}

TEST(AutoDelete, OptionsChooseTheFolders) {
    struct Case {
        int sent, trash;
        QStringList asked;
    };
    // The options are ages in hours and each folder is judged separately: 24 with 0 asks for sent
    // mail alone. Zero and negative values ask for nothing, and sent mail comes before trash.
    const Case cases[] = {{24, 0, {"24h/2"}}, {0, 0, {}}, {-1, -2, {}}, {720, 168, {"720h/2", "168h/3"}}};
    for (const Case& c : cases) {
        messagingRig r;
        r.s.prefs->set("sentMailOptions", Value(int32_t(c.sent)));
        r.s.prefs->set("trashOptions", Value(int32_t(c.trash)));
        r.handler.autoDeleteOldMail();
        EXPECT_EQ(r.messenger.asked, c.asked) << c.sent << "/" << c.trash;
    }
}

TEST(AutoDelete, FiveMinutesThenEveryTwelveHours) {
    messagingRig r;
    // Turns the trash search off, so each run asks once and the size of the list equals the number
    // of runs.
    r.s.prefs->set("trashOptions", Value(int32_t(0)));
    r.handler.startAutoMailDeleter(r.clock);
    // Stops 1 ms short of 300000 ms, which is five minutes, to show that nothing runs early or at
    // the start.
    r.clock.advance(300000 - 1);
    EXPECT_TRUE(r.messenger.asked.isEmpty());
    r.clock.advance(1);
    EXPECT_EQ(r.messenger.asked.size(), 1);
    // The long interval of 43200000 ms, or twelve hours, counts from the first run and not from
    // the start of the timer.
    r.clock.advance(43200000 - 1);
    EXPECT_EQ(r.messenger.asked.size(), 1);
    r.clock.advance(1);
    EXPECT_EQ(r.messenger.asked.size(), 2);
    // A third run shows that the timer repeats and doesn't end after the second.
    r.clock.advance(43200000);
    EXPECT_EQ(r.messenger.asked.size(), 3);
}

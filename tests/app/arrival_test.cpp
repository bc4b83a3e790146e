/*
 * Messages are fed in through the rig's arrive, and the tests watch what the arrival handler does
 * with them: sounds, alert windows, the attention mark, desktop notices, the flasher and automatic
 * replies. Taking a message in (extraction, status, automatic reply) is separate from announcing
 * it, and during start-up the announcement alone is put off. Whether the program is in the
 * background, set by doDeactivate and doActivate, decides if a mark and a desktop notice are
 * wanted. Settings and activation therefore have to be in place before a message arrives.
 */
#include <gtest/gtest.h>

#include "common/testutil.h"
#include "app/heldarrivals.h"
#include "messagingfakes.h"
#include "settings/notifyparams.h"

using namespace arrivaltest;

namespace {
// Gives each notification key its own volume, so a played sound tells which
// setting announced the message.
void markKeysByVolume(messagingRig& r) {
    // The order fixes the volumes: the four mail keys get 11 to 14 and the four alert keys 15 to
    // 18. The spelling must match the stored keys exactly, including the lower-case letter in one
    // and the trailing carriage return in another, or the lookup below fails.
    const QString keys[] = {"notifyMail",  "notifymail1",  "notifyMail2",  "notifyMail3",
                            "notifyAlert", "notifyAlert1", "notifyAlert2", "notifyAlert3\r"};
    int volume = 11;
    for (const QString& key : keys) {
        auto p = r.s.prefs->get(key).as<notifyParams>();
        // A failed ASSERT leaves this helper but not the calling test, which then goes on with the
        // remaining keys unmarked.
        ASSERT_TRUE(p) << key.toStdString();
        // A new object replaces the setting with just the volume changed, so alert, icon, open and
        // sound keep their defaults and the tests still exercise those.
        r.s.prefs->set(
            key, Value(std::make_shared<notifyParams>(p->alert, p->icon, p->open, p->soundActive, p->sound, volume++)));
    }
}
}  // namespace

// Kind picks the mail or the alert family of settings and priority picks the member within it. For
// example, a returned message with priority 2 plays at 0.13, the volume of notifyMail2, so "ret"
// is announced like mail. "MAIL" shows that case doesn't matter, and "memo" belongs to neither
// family.
TEST(Arrival, AnnouncementByKindAndPriority) {
    struct Case {
        const char* kind;
        const char* priority;
        QString played;  // sound file @ volume of the setting's key, empty: not announced
        bool alert;
    };
    const Case cases[] = {
        {"mail", "", "Kavimo Strum.wav@0.11", false},
        {"mail", "1", "Kavimo Strum.wav@0.12", false},
        {"mail", "2", "Kavimo Strum.wav@0.13", false},
        {"MAIL", "3", "Kavimo Strum.wav@0.14", false},
        {"ret", "2", "Kavimo Strum.wav@0.13", false},
        {"ret", "", "Kavimo Strum.wav@0.11", false},
        {"alert", "", "Kavimo Bing!.wav@0.15", true},
        {"alert", "1", "Kavimo Bing!.wav@0.16", true},
        {"alert", "2", "Kavimo Bing!.wav@0.17", true},
        {"alert", "3", "Kavimo Bing!.wav@0.18", true},
        {"memo", "2", "", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        messagingRig r;
        markKeysByVolume(r);
        // The mark is put up just in the background, so without this the last check would see 0
        // for every case.
        r.handler.doDeactivate();
        r.arrive(messagingRig::message(QString::number(++n), c.kind, "Bob", c.priority));
        const QString what = QString("%1/%2").arg(c.kind, c.priority);
        // Joining the log also catches a second sound, and an empty expectation means that nothing
        // was played.
        EXPECT_EQ(r.s.audio.played.join(","), c.played) << what.toStdString();
        EXPECT_EQ(r.windows.log.size(), c.alert ? 1 : 0) << what.toStdString();
        EXPECT_EQ(r.alerts.count(), c.alert ? 1 : 0) << what.toStdString();
        EXPECT_EQ(r.mark.up, c.played.isEmpty() ? 0 : 1) << what.toStdString();  // every default asks for the mark
    }
}

TEST(Arrival, UnknownKindIsNotAnnouncedButStillHandled) {
    messagingRig r;
    r.handler.doDeactivate();
    r.handler.setAutoReplyActive("Away");
    auto m = messagingRig::message("40", "memo", "ann");
    // This field is what makes the handler detach something; in the start-up test, too, the one
    // message carrying it is the one listed in detached.
    m->set("encsMac", Value(QString("x")));
    auto e = r.arrive(m);
    EXPECT_TRUE(r.s.audio.played.isEmpty());
    EXPECT_EQ(r.mark.ups, 0);
    EXPECT_EQ(r.detached, QStringList{"40"});
    EXPECT_EQ(e->flags, "t");
    // Ann's message in the start-up test also ends up read. The sender here is written "ann", so
    // the name is matched without regard to case.
    EXPECT_EQ(e->status, deliveryStatus::read);
    ASSERT_EQ(r.messenger.sent.size(), 1u);
    EXPECT_EQ(r.messenger.sent[0].recipients, QStringList{"ann"});
}

// The automatic reply answers each sender's mail or flick once while it
// stays on; receipts, control mail, returned messages and other automatic
// replies get none; another reply, or a new day, answers everyone again.
TEST(Arrival, TheAutoReplyAnswersEachPersonOnce) {
    // Declared before the rig so that it is still in place while the rig is destroyed. Advancing
    // it later brings on the new day.
    platform::ScopedFakeClock clock;
    messagingRig r;
    r.handler.setAutoReplyActive("Away");
    struct Case {
        const char* kind;
        const char* from;
        bool automatic;
        bool answered;
    };
    // One rig runs through the whole list, so order matters. "bob" counts as the Bob already
    // answered. Dee's receipt, control mail, returned message and automatic reply get no answer
    // and must not record her as answered either, which is why her memo still gets one. An empty
    // sender gets none.
    const std::vector<Case> cases = {
        {"mail", "Bob", false, true}, {"mail", "Bob", false, false}, {"alert", "bob", false, false},
        {"alert", "Cy", false, true}, {"rr", "Dee", false, false},   {"ctrl", "Dee", false, false},
        {"ret", "Dee", false, false}, {"mail", "Dee", true, false},  {"memo", "Dee", false, true},
        {"mail", "", false, false},
    };
    int n = 0;
    // Running total of expected replies; it ends at 3, for Bob, Cy and Dee.
    size_t sent = 0;
    auto arrive = [&](const char* kind, const char* from, bool automatic = false) {
        auto m = messagingRig::message(QString::number(++n), kind, from);
        // Set on the incoming message as a boolean, whereas the outgoing reply is checked below
        // for the text "True".
        if (automatic) m->set("KVisAutoReply", Value(true));
        r.arrive(m);
    };
    for (const Case& c : cases) {
        arrive(c.kind, c.from, c.automatic);
        sent += c.answered ? 1 : 0;
        EXPECT_EQ(r.messenger.sent.size(), sent) << c.kind << " from " << c.from;
    }
    ASSERT_EQ(r.messenger.sent.size(), 3u);
    EXPECT_EQ(r.messenger.sent[1].recipients, QStringList{"Cy"});
    EXPECT_EQ(r.messenger.sent[1].extra("KVisAutoReply"), QString("True"));

    // Changing the reply text clears the list of people answered, so two mails from Bob add one
    // reply: 3 becomes 4.
    r.handler.setAutoReplyActive("Lunch");
    arrive("mail", "Bob");
    arrive("mail", "Bob");
    EXPECT_EQ(r.messenger.sent.size(), 4u);
    // A full day in milliseconds, so the date changes whatever the starting hour. Bob and Cy are
    // then answered once more each, and Cy's second mail adds nothing: 4 becomes 6.
    clock.fake.advance(24 * 3600 * 1000LL);
    arrive("mail", "Bob");
    arrive("mail", "Cy");
    arrive("mail", "Cy");
    EXPECT_EQ(r.messenger.sent.size(), 6u);
}

TEST(Arrival, MarkOnlyInTheBackgroundOneAtATimeAndActivationRemovesIt) {
    messagingRig r;
    r.arrive(messagingRig::message("1", "mail", "Bob"));
    EXPECT_EQ(r.mark.ups, 0);  // the program is active
    r.handler.doDeactivate();
    // Three arrivals share one mark, because a notification that is already pending is kept
    // instead of a new one being made.
    for (const char* id : {"2", "3", "4"}) r.arrive(messagingRig::message(id, "mail", "Bob"));
    EXPECT_EQ(r.mark.ups, 1);
    EXPECT_EQ(r.mark.up, 1);
    r.handler.doActivate();
    EXPECT_EQ(r.mark.up, 0);
    // Activation drops the notification itself, so the next arrival in the background can put up a
    // fresh mark.
    EXPECT_FALSE(r.handler.notify());
    EXPECT_EQ(r.hiding.calls, QStringList{"activation"});
    EXPECT_FALSE(r.handler.inBackground());
}

TEST(Arrival, EachMessageInTheBackgroundIsToldToTheDesktopWithTheCountAndComingBackWithdrawsIt) {
    messagingRig r;
    r.arrive(messagingRig::message("1", "mail", "Bob"));
    EXPECT_TRUE(r.mark.announced.isEmpty());  // the program is active
    r.handler.doDeactivate();
    r.arrive(messagingRig::message("2", "mail", "Bob"));
    r.arrive(messagingRig::message("3", "mail", "Ann"));
    // The first message came while the program was active and isn't counted, so the number in
    // brackets starts at 1.
    EXPECT_EQ(r.mark.announced, QStringList({"mail Bob: hello (1)", "mail Ann: hello (2)"}));
    EXPECT_EQ(r.mark.ups, 1);
    r.handler.doActivate();
    EXPECT_EQ(r.mark.withdrawn, 1);
    EXPECT_EQ(r.handler.waitingCount(), 0);
    // The count starts again at the next time in the background; a refused
    // mark still tells the desktop, and coming back withdraws it.
    r.mark.refuse = true;
    r.handler.doDeactivate();
    r.arrive(messagingRig::message("4", "mail", "Bob"));
    EXPECT_EQ(r.mark.announced.last(), "mail Bob: hello (1)");
    r.handler.doActivate();
    EXPECT_EQ(r.mark.withdrawn, 2);
    r.handler.doActivate();
    EXPECT_EQ(r.mark.withdrawn, 2);  // nothing left to withdraw
}

TEST(Attention, TheNoticeNamesSenderAndFirstLineOrNothingPrivate) {
    using A = attentionSignal::announcement;
    struct Case {
        A message;
        QString summary, body;
    };
    // The body is the first line with something on it, trimmed: "\r\n  Come now  \r\nplease" gives
    // "Come now". With sender and text both empty, the summary turns general and the body stays
    // empty.
    const Case cases[] = {
        {A{false, "Bob", "Lunch?\nAt noon", 1, "m1"}, "Mail from Bob", "Lunch?"},
        {A{true, "Ann", "\r\n  Come now  \r\nplease", 2, "m2"}, "Flick from Ann", "Come now"},
        {A{false, "", "", 3, "m3"}, "New messages", ""},
    };
    for (const Case& c : cases) {
        const auto [summary, body] = trayAttention::noticeText(c.message);
        EXPECT_EQ(summary, c.summary);
        EXPECT_EQ(body, c.body);
    }
}

TEST(Arrival, IconWithOpenBringsForwardWithoutAMark) {
    messagingRig r;
    r.handler.doDeactivate();
    // The three flags are alert, icon and open, in that order. Open wins over icon: the program
    // comes to the front, so there is nothing left for a mark to say.
    r.setNotify("notifyMail", false, true, true);
    r.arrive(messagingRig::message("1", "mail", "Bob"));
    EXPECT_EQ(r.mark.ups, 0);
    EXPECT_EQ(r.hiding.calls, QStringList{"notify front=1 alert=0 window=none"});
    // An alert with open brings the alert and the program forward.
    r.setNotify("notifyAlert", true, true, true);
    r.arrive(messagingRig::message("2", "alert", "Bob"));
    EXPECT_EQ(r.hiding.calls.last(), "notify front=1 alert=1 window=Flick From: Bob at 9:30:00 AM 1/5/26");
}

TEST(Arrival, FlasherOnlyOutsideInAndAllAndNeverWithAnAlert) {
    struct Case {
        const char* shown;
        const char* kind;
        bool flashes;
    };
    // The flasher points to mail that the current list doesn't show. "In" and "All" would show it
    // already, an alert has its own window, and a memo isn't announced.
    const Case cases[] = {{"Sent", "mail", true}, {"Work", "mail", true},   {"In", "mail", false},
                          {"All", "mail", false}, {"Sent", "alert", false}, {"Sent", "memo", false}};
    for (const Case& c : cases) {
        messagingRig r;
        r.mainWindow.shown = c.shown;
        r.handler.setMainWindow(&r.mainWindow);
        r.arrive(messagingRig::message("1", c.kind, "Bob"));
        EXPECT_EQ(r.mainWindow.calls.contains("flasher"), c.flashes) << c.shown << "/" << c.kind;
    }
}

TEST(Arrival, StartUpArrivalsAreAnnouncedAfterwardsInOrder) {
    messagingRig r;
    markKeysByVolume(r);
    r.handler.setAutoReplyActive("Away");
    heldArrivals held;
    // The handler keeps this pointer and consults it at every arrival, so the queue has to live as
    // long as messages come in.
    r.handler.setHeld(&held);
    r.handler.doDeactivate();
    // While the start-up holds them, each arrival is taken in at once and
    // its announcement waits in the queue.
    auto first = messagingRig::message("1", "mail", "Bob", "2");
    first->set("encsMac", Value(QString("x")));
    r.arrive(first);
    r.arrive(messagingRig::message("2", "alert", "Cy"));
    // Arrivals during the handing-on phase must still join the queue; announced directly, message
    // 3 would overtake 1 and 2.
    held.moveTo(heldArrivals::phase::handingOn);
    r.arrive(messagingRig::message("3", "mail", "Ann"));
    // Extraction, the own-name marks and the automatic replies went at once.
    EXPECT_EQ(r.detached, QStringList{"1"});
    EXPECT_EQ(r.messenger.sent.size(), 3u);
    EXPECT_EQ(r.messenger.envelopes["3"]->status, deliveryStatus::read);
    // Nothing announced yet: the announcements wait in the queue, taken in.
    EXPECT_TRUE(r.s.audio.played.isEmpty());
    ASSERT_EQ(held.size(), 3u);
    // Nothing is left to take in, since the handler did that when each message arrived; what
    // remains is the announcing.
    EXPECT_TRUE(held.takeIn().empty());
    while (auto e = held.next()) r.handler.notifyMessageArrival(e->message);
    // Opened after the queue is empty, so that no later arrival can be announced ahead of a
    // waiting one.
    held.moveTo(heldArrivals::phase::open);
    // The volumes show the order: 0.13 is Bob's mail with priority 2, 0.15 is Cy's alert and 0.11
    // is Ann's plain mail.
    EXPECT_EQ(r.s.audio.played.join(","), "Kavimo Strum.wav@0.13,Kavimo Bing!.wav@0.15,Kavimo Strum.wav@0.11");
    EXPECT_EQ(r.windows.log.filter("alert"), QStringList{"alert 2"});
    // Later arrivals are announced at once.
    r.arrive(messagingRig::message("4", "mail", "Bob"));
    EXPECT_EQ(r.s.audio.played.size(), 4);
    EXPECT_EQ(held.size(), 0u);
}

TEST(Arrival, PlainAlertStandInScreenshot) {
    messagingRig r;
    // The markup in the sender's name must come out as literal characters in the window title.
    r.arrive(messagingRig::message("5", "alert", "Bob <b>$3</b>"));
    QWidget* w = r.alerts.window("5");
    ASSERT_TRUE(w);
    w->show();
    // Lets the window handle its show events before the picture is taken.
    testutil::pumpEvents();
    EXPECT_EQ(w->windowTitle(), "Flick From: Bob <b>$3</b> at 9:30:00 AM 1/5/26");
    EXPECT_TRUE(w->grab().save("app_arrival_alert_standin.png"));
    w->close();
    // Closing is followed by a turn of the event loop before the alert count is read.
    testutil::pumpEvents();
    EXPECT_EQ(r.alerts.count(), 0);
    EXPECT_EQ(r.hiding.calls.last(), "closing Flick From: Bob <b>$3</b> at 9:30:00 AM 1/5/26");
}

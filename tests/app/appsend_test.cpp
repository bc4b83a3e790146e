#include <gtest/gtest.h>

#include "common/testutil.h"
#include "messagingfakes.h"

using namespace arrivaltest;

// An argument left empty or zero must add no key at all, and the key list is compared in order, so
// changing the order in which extras are added breaks this test even if the same ones are sent.
TEST(AppSend, ExtrasPerArgumentMix) {
    QImage icon(16, 16, QImage::Format_RGB32);
    icon.fill(Qt::blue);
    struct Case {
        const char* what;
        QString kind, inReplyTo;
        bool deleteAfter;
        const QImage* icon;
        double sendAt;
        bool autoReply;
        QString cc, bcc, priority;
        int sentMailOptions;
        QStringList keys;
        // Expected folder after sending: 0 when the request says delete after sending or
        // sentMailOptions is 0, otherwise 2. A value of -1 still gives 2, so the code has to
        // compare with 0 and not treat negative options as "don't keep".
        int folder;
    };
    const Case cases[] = {
        {"plain mail", "mail", "", false, nullptr, 0, false, "", "", "", 720, {"KVtype"}, 2},
        {"flick with everything",
         "alert",
         "77",
         false,
         &icon,
         1.0e9,
         false,
         "Cy",
         "Dee",
         "2",
         720,
         {"KVtype", "KVinReplyTo", "Mdelay", "Micon", "ccDestNames", "bccDestNames", "priority"},
         2},
        {"negative send time adds no delay", "mail", "", false, nullptr, -5, false, "", "", "", 720, {"KVtype"}, 2},
        {"automatic reply",
         "mail",
         "77",
         false,
         nullptr,
         0,
         true,
         "",
         "",
         "",
         720,
         {"KVtype", "KVinReplyTo", "KVisAutoReply"},
         2},
        {"delete after sending", "mail", "", true, nullptr, 0, false, "", "", "", 720, {"KVtype"}, 0},
        {"sent mail not kept", "mail", "", false, nullptr, 0, false, "", "", "", 0, {"KVtype"}, 0},
        {"other sent mail option", "mail", "", false, nullptr, 0, false, "", "", "", -1, {"KVtype"}, 2},
        {"only bcc", "mail", "", false, nullptr, 0, false, "", "Dee", "", 720, {"KVtype", "bccDestNames"}, 2},
    };
    for (const Case& c : cases) {
        messagingRig r;
        // Set before the send because the folder depends on this preference: 720 gives folder 2
        // and 0 gives folder 0.
        r.s.prefs->set("sentMailOptions", Value(int32_t(c.sentMailOptions)));
        r.sender.send(sendRequest{.kind = c.kind,
                                  .text = "body",
                                  .recipients = {"Bob", "Cy"},
                                  .inReplyTo = c.inReplyTo,
                                  .deleteAfterSending = c.deleteAfter,
                                  .icon = c.icon,
                                  .sendAt = c.sendAt,
                                  .isAutoReply = c.autoReply,
                                  .ccNames = c.cc,
                                  .bccNames = c.bcc,
                                  .priority = c.priority});
        // ASSERT stops the whole test here, since the next line indexes sent[0].
        ASSERT_EQ(r.messenger.sent.size(), 1u) << c.what;
        const sentRecord& s = r.messenger.sent[0];
        EXPECT_EQ(s.keys(), c.keys) << c.what;
        EXPECT_EQ(s.folderAfterSend, c.folder) << c.what;
        EXPECT_EQ(s.extra("KVtype"), c.kind) << c.what;
        EXPECT_EQ(s.text, "body") << c.what;
        EXPECT_EQ(s.recipients, (QStringList{"Bob", "Cy"})) << c.what;
        // The id is the clock's tick count as text; the check works because the clock still reads
        // the same as it did during the send.
        EXPECT_EQ(s.id, QString::number(r.clock.ticks())) << c.what;
        // Catches an extra that is present but blank, which the key list alone would not show up
        // as a wrong value.
        for (const auto& e : s.extras) EXPECT_FALSE(e.key.isEmpty() || e.value.toString().isEmpty()) << c.what;
        // Both 0 and -5 skip this check; for them the key list already proves that no Mdelay was
        // added.
        if (c.sendAt > 0) {
            EXPECT_EQ(s.extras.find("Mdelay")->toDouble(), c.sendAt) << c.what;
        }
        if (c.icon) {
            // The icon travels as text of a fixed length, so the 16 by 16 picture must still fill
            // iconTextLength characters.
            EXPECT_EQ(s.extra("Micon").size(), fileIconUtilities::iconTextLength) << c.what;
        }
        if (c.cc.size()) {
            // Joins three extras into one check: "Cy", "Dee" and "2" give "CyDee2", so a swap
            // between cc and bcc is caught as well.
            EXPECT_EQ(s.extra("ccDestNames") + s.extra("bccDestNames") + s.extra("priority"), "CyDee2");
        }
    }
}

TEST(AppSend, RepliedMarkAndListUpdate) {
    messagingRig r;
    r.handler.setMainWindow(&r.mainWindow);
    r.sender.setMainWindow(&r.mainWindow);
    auto answered = std::make_shared<RLenvelope>("5", "Bob", 0, "hi", 1, false);
    // Starts as read, so that the replied status below can only come from the send.
    answered->status = deliveryStatus::read;
    r.messenger.envelopes["5"] = answered;
    // "5" marked Replied at once, even with no recipient at all.
    r.sender.send(sendRequest{.kind = "mail", .text = "re", .inReplyTo = "5"});
    EXPECT_EQ(r.messenger.envelopes["5"]->status, deliveryStatus::replied);
    // One store and one list update per reply; the counts are compared again after the second send
    // to show that an unknown id adds neither.
    EXPECT_EQ(r.messenger.stores, 1);
    EXPECT_EQ(r.mainWindow.calls, QStringList{"update 5"});
    ASSERT_EQ(r.messenger.sent.size(), 1u);  // handed on: the messenger does nothing with no recipient
    EXPECT_TRUE(r.messenger.sent[0].recipients.isEmpty());
    // A reply to a message no longer stored still names it, and touches nothing.
    r.sender.send(sendRequest{.kind = "mail", .text = "re", .recipients = {"Bob"}, .inReplyTo = "6"});
    EXPECT_EQ(r.messenger.sent[1].extra("KVinReplyTo"), "6");
    EXPECT_EQ(r.messenger.stores, 1);
    EXPECT_EQ(r.mainWindow.calls.size(), 1);
}

TEST(AppSend, SendSound) {
    struct Case {
        const char* what;
        bool active, autoReply;
        QStringList recipients;
        bool plays;
    };
    // Two conditions decide: the preference must be on and the message must not be an automatic
    // reply. The number of recipients plays no part.
    const Case cases[] = {
        {"sound on", true, false, {"Bob"}, true},
        {"empty recipients still sound", true, false, {}, true},
        {"automatic reply never", true, true, {"Bob"}, false},
        {"sound off", false, false, {"Bob"}, false},
    };
    for (const Case& c : cases) {
        messagingRig r;
        r.s.prefs->set("sendSoundActive", Value(c.active));
        r.sender.send(sendRequest{.kind = "mail", .text = "x", .recipients = c.recipients, .isAutoReply = c.autoReply});
        // The sound is played from the event loop. Without this the silent cases would pass
        // without proving anything.
        testutil::pumpEvents();
        // The suffix is the volume as a fraction, so the default of 75 reads 0.75.
        EXPECT_EQ(r.s.audio.played, c.plays ? QStringList{"Kavimo Zoom.wav@0.75"} : QStringList{}) << c.what;
    }
}

TEST(AppSend, CipherFactory) {
    messagingRig r;
    struct Case {
        const char* type;
        bool cipher;
    };
    // The type is matched without regard to case, yet the cipher reports its type in lower case.
    // An unknown or empty type gives a null pointer and an error text.
    for (const Case& c : {Case{"std", true}, Case{"STD", true}, Case{"xyz", false}, Case{"", false}}) {
        // A marker value: success must leave the caller's error string untouched.
        QString error = "before";
        auto cipher = r.sender.RLnodeClientMakeCrypter(c.type, error);
        EXPECT_EQ(bool(cipher), c.cipher) << c.type;
        EXPECT_EQ(error, c.cipher ? "before" : "unknown encryption type") << c.type;
        if (cipher) {
            EXPECT_EQ(cipher->type(), "std");
            EXPECT_EQ(std::dynamic_pointer_cast<RLencryptionStandard>(cipher)->password, "office pass");
        }
    }
}

// A peer whose test block fails is asked about again at each connection: the
// cipher (and the key it derived) is the same one while the phrase stays.
TEST(AppSend, CipherFactoryDerivesOncePerPhrase) {
    messagingRig r;
    QString error;
    // Held for the whole test, so the pointer comparisons are meaningful: while this cipher lives,
    // a new one can't be given its address.
    const auto first = r.sender.RLnodeClientMakeCrypter("std", error);
    const QByteArray sealed = first->encryptBlock("kavimo");
    EXPECT_EQ(r.sender.RLnodeClientMakeCrypter("std", error), first);
    // Changing the phrase must make the factory drop its kept cipher at the next request, with no
    // other call in between.
    r.net->set("netPass", Value(QString("another pass")));
    const auto other = r.sender.RLnodeClientMakeCrypter("std", error);
    ASSERT_NE(other, first);
    EXPECT_EQ(std::dynamic_pointer_cast<RLencryptionStandard>(other)->password, "another pass");
    // The result is optional, so both a failed decryption and different bytes satisfy this; only
    // getting the original block back would fail.
    EXPECT_NE(other->decryptBlock(sealed), std::optional<QByteArray>("kavimo"));
}

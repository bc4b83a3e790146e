/*
 * Drives real alert windows with clicks, keys and virtual time, then compares what they asked of
 * the fake store, application and desktop. One group of checks follows the shown message as it is
 * trashed, erased or marked; the other follows what is sent, from typed replies and quick replies
 * to delayed reminders. The fake desktop's modifiers are separate from those carried by a key
 * event, so some tests set both. Closed windows are deleted by posted events, which a test
 * delivers itself before it expects a pointer to be null.
 */
#include <QCheckBox>
#include <QFontMetrics>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "alertfixture.h"
#include "editing/editfieldundoablelineedit.h"
#include "editing/editfieldundoabletextedit.h"
#include "settings/textstrings.h"

using namespace alerttest;

TEST_F(AlertTest, DeleteTrashesOrErasesTheShownMessage) {
    // Each row opens an alert for "d" and clicks its delete button once. Status 6 is logged before
    // the move or the erase, and only moves and erases reach the list. Holding Option erases even
    // with trashOptions at 720, and a message already in folder 3 is marked but not stored again.
    const struct {
        const char* what;
        int trash;
        Qt::KeyboardModifiers held;
        int32_t folder;  // -1: no envelope
        int32_t enclosures;
        bool answer;
        QStringList store;
        QStringList list;
        const char* question;
    } cases[] = {
        {"trash from In",
         720,
         Qt::NoModifier,
         1,
         0,
         false,
         {"status d 6", "store d folder 3"},
         {"left folder d 1"},
         ""},
        {"already in the Trash", 720, Qt::NoModifier, 3, 0, false, {"status d 6"}, {}, ""},
        {"Option erases", 720, Qt::AltModifier, 1, 0, false, {"status d 6", "delete d"}, {"list drops d"}, ""},
        {"erase without attachments", 0, Qt::NoModifier, 1, 0, false, {"status d 6", "delete d"}, {"list drops d"}, ""},
        {"erase with attachments, Yes",
         0,
         Qt::NoModifier,
         1,
         2,
         true,
         {"status d 6", "delete d"},
         {"list drops d"},
         "1:This Flick has attachments, are you sure you want to delete it?:yesNo"},
        {"erase with attachments, No",
         0,
         Qt::NoModifier,
         1,
         1,
         false,
         {},
         {},
         "1:This Flick has attachments, are you sure you want to delete it?:yesNo"},
        {"vanished envelope", 0, Qt::NoModifier, -1, 0, false, {}, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One fixture serves all the rows, so the records of the row before are cleared first.
        messages.envelopes.clear();
        messages.log.clear();
        app.calls.clear();
        desktop.questions.clear();
        // An answer is queued for every row, also for those that must not ask; the comparison of
        // questions below shows whether it was needed.
        desktop.answers = {c.answer};
        prefs->set("trashOptions", Value(int32_t(c.trash)));
        if (c.folder >= 0) messages.add("d", c.folder, c.enclosures);
        QPointer<WindowAlert> w = open(flick("d"));
        w->show();
        desktop.modifiers = c.held;
        w->delete_but->click();
        desktop.modifiers = Qt::NoModifier;
        EXPECT_EQ(messages.log, c.store);
        EXPECT_EQ(app.calls, c.list);
        // An empty column means that no question was asked at all; QStringList{""} would instead
        // expect one question with an empty text.
        EXPECT_EQ(desktop.questions, QString(c.question).isEmpty() ? QStringList{} : QStringList{c.question});
        EXPECT_EQ(registry.count(), 0);  // the click always ends the alert
        // The click closes the window but its deletion is only posted. Delivering it here proves
        // that the window goes away and clears the way for the next row, which uses the id "d"
        // again.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(w.isNull());
    }
}

TEST_F(AlertTest, OptionOverTheTrashButtonReadsDeleteWithinATenthOfASecond) {
    WindowAlert* w = open(flick("o"));
    w->show();
    EXPECT_EQ(w->delete_but->text(), "Trash");
    // Entering starts the polling: the caption changes when a tick of the timer reads the
    // desktop's modifiers, not when the key goes down. That is why each change of the modifiers is
    // followed by an advance of the clock.
    w->delete_but_MouseEnter();
    desktop.modifiers = Qt::AltModifier;
    clock.advance(100);
    EXPECT_EQ(w->delete_but->text(), "Delete");
    desktop.modifiers = Qt::NoModifier;
    clock.advance(100);
    EXPECT_EQ(w->delete_but->text(), "Trash");
    desktop.modifiers = Qt::AltModifier;
    clock.advance(100);
    EXPECT_EQ(w->delete_but->text(), "Delete");
    // Option is still held here, so the return to "Trash" comes from leaving the button and not
    // from the key.
    w->delete_but_MouseExit();
    clock.advance(100);
    EXPECT_EQ(w->delete_but->text(), "Trash");
    EXPECT_FALSE(w->delCaption_timer->isActive());  // it stops at the first tick after leaving
    desktop.modifiers = Qt::NoModifier;

    // Without the Trash the caption stays "Delete" and nothing is polled.
    prefs->set("trashOptions", Value(int32_t(0)));
    WindowAlert* d = open(flick("o2"));
    d->delete_but_MouseEnter();
    desktop.modifiers = Qt::AltModifier;
    clock.advance(300);
    EXPECT_EQ(d->delete_but->text(), "Delete");
    EXPECT_FALSE(d->delCaption_timer->isActive());
    desktop.modifiers = Qt::NoModifier;
}

TEST_F(AlertTest, SendingRepliesInKindThenMarksReadOrDisposes) {
    struct Case {
        const char* what;
        const char* type;
        bool box;
        int trash;
        QStringList log;
        int32_t folder;
    } cases[] = {
        {"flick kept", "alert", false, 720, {"status r 5 (send)", "status r 6"}, 1},
        {"mail trashed", "mail", true, 720, {"status r 5 (send)", "status r 6", "store r folder 3"}, 3},
        {"flick erased", "alert", true, 0, {"status r 5 (send)", "status r 6", "delete r"}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        messages.envelopes.clear();
        messages.log.clear();
        app.sent.clear();
        prefs->set("trashOptions", Value(int32_t(c.trash)));
        // Stored as true for every row, so the row with an unticked box can show both halves of
        // the rule: the preference is still true after the click on the box and false once the
        // reply is sent.
        prefs->set("delAfterSend", Value(true));
        messages.add("r", 1);
        WindowAlert* w = open(flick("r", "Lunch?", c.type));
        w->show();
        // With an empty reply field nothing can be sent and Return belongs to Ignore; the first
        // typed text moves the default to Send.
        EXPECT_FALSE(w->send_but->isEnabled());
        EXPECT_EQ(w->defaultButton(), w->ignore_but);
        w->save_chk->setChecked(c.box);
        EXPECT_TRUE(prefs->get("delAfterSend").toBool());  // ticking alone records nothing
        w->reply_txt->setFocus();
        QTest::keyClicks(w->reply_txt, " ok");
        EXPECT_EQ(w->defaultButton(), w->send_but);
        QTest::keyClick(w->reply_txt, Qt::Key_Return);
        ASSERT_EQ(app.sent.size(), 1u);
        // Refers into the vector, so it is valid only until the next send or clear.
        const alertSendRequest& r = app.sent[0];
        EXPECT_EQ(r.kind, c.type);
        // The leading space is sent as typed.
        EXPECT_EQ(r.text, " ok");
        ASSERT_EQ(r.recipients->len(), 1);
        EXPECT_EQ(r.recipients->get(0).toString(), "Ann Lee");
        EXPECT_EQ(r.inReplyTo, "r");
        EXPECT_EQ(r.noSentCopy, c.box);
        EXPECT_EQ(r.delay, 0);
        EXPECT_FALSE(r.autoReply);
        EXPECT_EQ(messages.log, c.log);
        // A folder of -1 stands for an erased message, which must be gone from the store.
        if (c.folder < 0) EXPECT_FALSE(messages.envelope("r"));
        else EXPECT_EQ(messages.envelope("r")->folderID, c.folder);
        EXPECT_EQ(prefs->get("delAfterSend").toBool(), c.box);
        EXPECT_EQ(registry.count(), 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Unticking and dismissing stores nothing.
    prefs->set("delAfterSend", Value(true));
    WindowAlert* w = open(flick("z"));
    w->save_chk->setChecked(false);
    w->ignore_but->click();
    EXPECT_TRUE(prefs->get("delAfterSend").toBool());
    // The records were cleared at the start of each row, so the one entry left is the last row's
    // reply and Ignore has sent nothing.
    EXPECT_TRUE(app.sent.size() == 1u);
}

TEST_F(AlertTest, FoldingTheReplyAreaCarriesOverToTheNextAlert) {
    WindowAlert* a = open(flick("f1"));
    a->show();
    EXPECT_EQ(a->height(), 261);
    EXPECT_EQ(a->showSend_pop->arrowType(), Qt::DownArrow);
    // Folding hides the reply field and takes 45 pixels off the height, from 261 to 216. The state
    // is stored at once, and the next alert reads it when it is made.
    a->showSend_pop->click();
    EXPECT_EQ(a->height(), 216);
    EXPECT_FALSE(a->reply_txt->isVisible());
    EXPECT_FALSE(prefs->get("showFBsend").toBool());
    WindowAlert* b = open(flick("f2"));
    b->show();
    EXPECT_EQ(b->height(), 216);
    EXPECT_EQ(b->showSend_pop->arrowType(), Qt::RightArrow);
    saveShot(b, "windowalert_folded");
    a->showSend_pop->click();
    EXPECT_EQ(a->height(), 261);
    EXPECT_EQ(b->height(), 216);  // the older alert keeps its own state
}

TEST_F(AlertTest, QuickReplyButtonsRowAndTheirReplies) {
    WindowAlert* w = open(flick("q", "Lunch at noon?"));
    w->show();
    const QStringList names{"Yes", "No", "OK", "Thanks", "I'm Busy", "Take Message", "I'll Take It", "Hold"};
    // The first entry of the list is a hidden extra, so that index k is the k-th quick reply:
    // eight names need nine entries.
    ASSERT_EQ(w->Flickback_but.size(), size_t(names.size() + 1));
    EXPECT_FALSE(w->Flickback_but[0]->isVisible());
    const QFontMetrics metrics(w->font());
    // Follows the row from left to right. A name 20 pixels wide at 20 gets a button of 28, which
    // ends at 48, so the next one starts at 53. The widths are measured with the window's own
    // font, as they differ from one system to another.
    int left = 20;
    for (int k = 1; k <= names.size(); ++k) {
        QPushButton* b = w->Flickback_but[size_t(k)];
        EXPECT_EQ(b->text(), names[k - 1]);
        EXPECT_EQ(b->x(), left);
        EXPECT_EQ(b->width(), metrics.horizontalAdvance(names[k - 1]) + 8);
        EXPECT_TRUE(b->isVisible());
        left = b->x() + b->width() + 5;
    }
    const int rowEnd = w->Flickback_but.back()->x() + w->Flickback_but.back()->width();
    // The window grows with the row but never gets narrower than 410: a row ending at 450 makes it
    // 470, one ending at 300 leaves it at 410.
    EXPECT_EQ(w->width(), std::max(410, rowEnd + 20));

    // With "copyOnReply" the click appends the quote; without it, the text alone.
    prefs->set("copyOnReply", Value(true));
    w->Flickback_but[1]->click();
    ASSERT_EQ(app.sent.size(), 1u);
    // The expected quote comes from the same template as the real one, so this comparison alone
    // would accept a wrong template. The two checks after it therefore spell out its beginning and
    // end, with carriage returns as line breaks.
    QString quoted = TextStrings::GTsub(TextStrings::quoteHeaderTemplate, 3000000000.0, true);
    quoted.replace("$F", "Ann Lee");
    EXPECT_EQ(app.sent[0].text, "Yes." + quoted + "Lunch at noon?");
    EXPECT_TRUE(app.sent[0].text.startsWith("Yes.\r" + QString(46, '_') + "\rOriginal message sent on "));
    EXPECT_TRUE(app.sent[0].text.endsWith(" by Ann Lee:\r\rLunch at noon?"));
    EXPECT_EQ(registry.count(), 0);
    prefs->set("copyOnReply", Value(false));
    WindowAlert* v = open(flick("q2"));
    // Entry 8 is "Hold", whose reply is a sentence of its own and not the name on the button.
    v->Flickback_but[8]->click();
    EXPECT_EQ(app.sent.back().text, "Please tell them to hold.");
}

TEST_F(AlertTest, CommandDigitsSendTheFirstNineButtonsBuiltHere) {
    prefs->set("copyOnReply", Value(true));
    WindowAlert* w = open(flick("k"));
    w->show();
    w->activateWindow();
    w->setFocus();
    QTest::keyClick(w, Qt::Key_3);  // without Command: nothing
    EXPECT_TRUE(app.sent.empty());
    desktop.modifiers = Qt::ControlModifier;
    // A ninth quick reply stored while the alert is open gets no button here.
    flickbacks->set("Later", Value(QString("Later.")));
    flickbacks->set("_", Value(flickbacks->get("_").toString() + "\tLater"));
    // Neither key finds a button, as the row was built when the window opened; nothing is sent and
    // the alert stays.
    QTest::keyClick(w, Qt::Key_9, Qt::ControlModifier);
    QTest::keyClick(w, Qt::Key_0, Qt::ControlModifier);
    EXPECT_TRUE(app.sent.empty());
    EXPECT_EQ(registry.count(), 1);
    w->reply_txt->setFocus();
    // The shortcut also works while the reply field has the focus, and the field must not take the
    // digit as typed text. Entry 3 is "OK".
    QTest::keyClick(w->reply_txt, Qt::Key_3, Qt::ControlModifier);
    desktop.modifiers = Qt::NoModifier;
    ASSERT_EQ(app.sent.size(), 1u);
    // copyOnReply is on, so a click on the same button would have added the quote.
    EXPECT_EQ(app.sent[0].text, "OK.");  // never quoted
    EXPECT_EQ(w->reply_txt->text(), "");
    EXPECT_EQ(registry.count(), 0);

    // An alert opened after the ninth was added reaches it with Command-9.
    WindowAlert* n = open(flick("k2"));
    n->show();
    desktop.modifiers = Qt::ControlModifier;
    QTest::keyClick(n, Qt::Key_9, Qt::ControlModifier);
    desktop.modifiers = Qt::NoModifier;
    ASSERT_EQ(app.sent.size(), 2u);
    EXPECT_EQ(app.sent[1].text, "Later.");
}

TEST_F(AlertTest, AnEmptyQuickReplyStoreLeavesATallerMessageField) {
    flickbacks->clear();
    WindowAlert* w = open(flick("e"));
    w->show();
    // Only the hidden first entry is left. The message field takes the free height and the window
    // keeps its least width.
    EXPECT_EQ(w->Flickback_but.size(), 1u);
    EXPECT_FALSE(w->Flickback_but[0]->isVisible());
    EXPECT_EQ(w->Message->height(), 160);
    EXPECT_EQ(w->width(), 410);
    saveShot(w, "windowalert_no_quick_replies");
}

TEST_F(AlertTest, ADelayChoiceSendsTheShownTextToMeAndHoldsLaterSends) {
    messages.add("t", 1);
    prefs->set("delAfterSend", Value(false));
    WindowAlert* w = open(flick("t", "Call the bank"));
    w->show();
    // Calls the handler of the choice directly, as picking the entry would. The reminder goes out
    // at once, without a click on Send.
    w->delay_bvb->Event_Change(1);  // a fixed delay
    const double when = w->delay_bvb->reminderDelay;
    // The delay is a moment on the clock's scale and not a length of time, so it must be later
    // than now; the request carries it unchanged.
    ASSERT_GT(when, clock.totalSeconds());
    ASSERT_EQ(app.sent.size(), 1u);
    EXPECT_EQ(app.sent[0].text, "Call the bank");
    EXPECT_EQ(app.sent[0].recipients->get(0).toString(), "Me Myself");
    EXPECT_EQ(app.sent[0].kind, "alert");
    EXPECT_EQ(app.sent[0].inReplyTo, "t");
    EXPECT_EQ(app.sent[0].delay, when);
    EXPECT_EQ(messages.envelope("t")->status, deliveryStatus::read);
    EXPECT_EQ(registry.count(), 1);  // the window stays open
    // The choice stays in force for this window: a quick reply now goes to the sender and not to
    // me, but with the same moment.
    w->Flickback_but[2]->click();
    ASSERT_EQ(app.sent.size(), 2u);
    EXPECT_EQ(app.sent[1].recipients->get(0).toString(), "Ann Lee");
    EXPECT_EQ(app.sent[1].delay, when);

    // "Custom…" cancelled sends nothing; confirmed, it sends like a fixed delay.
    services->customDelay = [](double& t, QWidget*) {
        t = 4000000000.0;
        return false;
    };
    WindowAlert* c = open(flick("c"));
    c->delay_bvb->Event_Change(controls::reminderChoices::customIndex);
    EXPECT_EQ(app.sent.size(), 2u);
    services->customDelay = [](double& t, QWidget*) {
        t = 4000000000.0;
        return true;
    };
    WindowAlert* d = open(flick("d"));
    d->delay_bvb->Event_Change(controls::reminderChoices::customIndex);
    ASSERT_EQ(app.sent.size(), 3u);
    EXPECT_EQ(app.sent[2].delay, 4000000000.0);
    // These two were never shown, so the fixture's sweep over visible windows would pass them by.
    c->close();
    d->close();
}

TEST_F(AlertTest, ReturnAndEscapeFollowTheReplyField) {
    WindowAlert* a = open(flick("x1"));
    a->show();
    a->reply_txt->setFocus();
    QTest::keyClick(a->reply_txt, Qt::Key_Return);  // empty field: Return is Ignore
    EXPECT_TRUE(app.sent.empty());
    EXPECT_FALSE(registry.window("x1"));
    WindowAlert* b = open(flick("x2"));
    b->show();
    b->reply_txt->setFocus();
    QTest::keyClicks(b->reply_txt, "no");
    QTest::keyClick(b->reply_txt, Qt::Key_Escape);  // Escape is Ignore whatever is typed
    EXPECT_TRUE(app.sent.empty());
    EXPECT_FALSE(registry.window("x2"));
    WindowAlert* c = open(flick("x3"));
    c->show();
    c->reply_txt->setFocus();
    // A single space already counts as text, so the Enter key of the number pad sends it instead
    // of acting as Ignore.
    QTest::keyClick(c->reply_txt, Qt::Key_Space);
    QTest::keyClick(c->reply_txt, Qt::Key_Enter);
    ASSERT_EQ(app.sent.size(), 1u);
    EXPECT_EQ(app.sent[0].text, " ");
}

// The compose area: enabling Send and Flick, the body that goes out, missing
// attachments, what app.send is handed, the reset after sending, and the
// compose field's keys typed through QTest with menu shortcuts installed.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QToolButton>

#include "composefixture.h"
#include "controls/reminderbevel.h"
#include "mainwindow/mainservices.h"
#include "mainwindow/messagelist.h"

using namespace composetest;

// Drives a real main window through its compose and recipients sides and judges the result by what
// the fake application and desktop recorded. A test that needs its own groups or templates sets
// them first, then calls makeWindow(), chooses recipients, types or attaches, and sends through
// cmdSendMail or a key. The outcome is read from app.sends, desktop.alerts and the state of the
// widgets. Loops over whole scenarios reuse one window, so their bodies begin by undoing what the
// previous round left behind.
TEST_F(ComposeTest, SendAndFlickFollowTextAttachmentsAndRecipients) {
    struct Case {
        const char* what;
        QString text;
        bool attach, recipient, delay;
        bool enabled;
    } cases[] = {
        {"nothing", "", false, false, false, false},          {"recipient only", "", false, true, false, false},
        {"text only", "hi", false, false, false, false},      {"text and recipient", "hi", false, true, false, true},
        {"file and recipient", "", true, true, false, true},  {"file only", "", true, false, false, false},
        {"delivery time only", "", false, true, true, false},
    };
    // This template leaves a cleared field without text, which the loop checks, so the text column
    // alone decides whether a row has any.
    setTemplates({{"Blank", std::make_shared<KVtemplate>("", "", "", QImage())}});
    makeWindow();
    const QString a = file("a.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // This has to drop the recipients as well as the text: "text only" runs right after
        // "recipient only" and expects the buttons to be disabled, which would fail if Ann were
        // still chosen.
        w->compose().cmdClearOutbox();
        EXPECT_TRUE(w->compose().outBox()->toPlainText().isEmpty());
        // The second argument is the way a person is addressed: 1 is To, 2 is Cc and 3 is Bcc.
        if (c.recipient) dests().selectDest("Ann", 1, -1);
        // The row with a delivery time has a recipient too, so it shows that a time is not
        // content: without text or a file the buttons stay disabled.
        if (c.delay) {
            w->compose().delay_bvb()->Event_Change(1);
            EXPECT_GT(w->compose().delay_bvb()->reminderDelay, 0);
        }
        if (c.attach) w->compose().attachmentsAdd(a);
        if (!c.text.isEmpty()) type(c.text);
        // Both buttons follow one rule: a recipient, and either text or an attachment. "file and
        // recipient" passes without text, while "file only" fails for want of a recipient.
        EXPECT_EQ(w->compose().send_but()->isEnabled(), c.enabled);
        EXPECT_EQ(w->compose().alert_but()->isEnabled(), c.enabled);
    }
    // Typing one character enables both, deleting it disables them again.
    w->compose().cmdClearOutbox();
    dests().selectDest("Ann", 1, -1);
    type("x");
    EXPECT_TRUE(w->compose().send_but()->isEnabled());
    QTest::keyClick(w->compose().outBox(), Qt::Key_Backspace);
    EXPECT_FALSE(w->compose().send_but()->isEnabled());
    // One stroke for the x and one for the Backspace, so deleting counts too. The strokes typed in
    // the rows above are gone, because cmdClearOutbox starts the count afresh.
    EXPECT_EQ(w->compose().outBoxKeyStrokes(), 2);
}

TEST_F(ComposeTest, TheBodyThatGoesOut) {
    struct Case {
        const char* what;
        std::function<void()> fill;
        QString body;
    };
    // With text in the template, the rows can tell a field that was left alone from one that was
    // typed in: the first gives way to the attachment line, the second keeps "Subject: " in the
    // body.
    setTemplates({{"Mail", std::make_shared<KVtemplate>("Subject: ", "", "", QImage())}});
    makeWindow();
    const QString a = file("a.txt"), b = file("b.pdf");
    const QString three = folder("Three");
    // The row for this folder expects the plural heading with the folder's own name, not the names
    // of the three files in it.
    file("Three/1"), file("Three/2"), file("Three/3");
    const Case cases[] = {
        {"one file", [&] { w->compose().attachmentsAdd(a); }, "Attachment: a.txt"},
        {"two files",
         [&] {
             w->compose().attachmentsAdd(QStringList{a, b});
         },
         "Attachments: a.txt, b.pdf"},
        {"a folder of three", [&] { w->compose().attachmentsAdd(three); }, "Attachments: Three"},
        {"typed then deleted",
         [&] {
             // The same file as in the first row, but here the field has had keystrokes. A field
             // that was typed in and emptied is sent as it stands and is not filled with
             // "Attachment: a.txt".
             w->compose().clearOutBoxToText("");
             w->compose().attachmentsAdd(a);
             type("x");
             QTest::keyClick(w->compose().outBox(), Qt::Key_Backspace);
         },
         ""},
        {"typed", [&] { type("Lunch?"); }, "Subject: Lunch?"},
        {"template plus file", [&] { w->compose().attachmentsAdd(b); }, "Attachment: b.pdf"},
        {"two lines", [&] { type("Hi"), QTest::keyClick(w->compose().outBox(), Qt::Key_Return), type("there"); },
         "Subject: Hi\rthere"},
    };
    // The row with two lines also fixes the line separator: the Return typed into the field goes
    // out as \r, not \n.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        app.sends.clear();
        w->compose().cmdClearOutbox();
        // Needed in every round, since a send also clears the choice of recipients, as the last
        // check of the loop shows.
        dests().selectDest("Ann", 1, -1);
        c.fill();
        w->compose().cmdSendMail("mail");
        // An assertion that stops the test, because the next line reads the first element and
        // would run past an empty vector.
        ASSERT_EQ(app.sends.size(), 1u);
        EXPECT_EQ(app.sends[0].text, c.body);
        // The compose area is reset to the template afterwards.
        EXPECT_EQ(w->compose().outBox()->toPlainText(), "Subject: ");
        // After the reset there is no attachment object at all, rather than one with an empty
        // list, so code that calls attachments() must expect null.
        EXPECT_EQ(w->compose().attachments(), nullptr);
        EXPECT_EQ(w->compose().attachments_bvb()->smallNum, 0);
        EXPECT_TRUE(dests().getCurrentSelections().isEmpty());
    }
}

// The third row decides what the wording counts: two files are attached and one is deleted, and
// the headline is singular, so it follows the missing files and not the attached ones.
TEST_F(ComposeTest, MissingAttachmentsStopTheSendAndAreCleared) {
    struct Case {
        int files, deleted;
        QString headline;
    } cases[] = {{1, 1, "The following attachment is missing: "},
                 {2, 2, "The following attachments are missing: "},
                 {2, 1, "The following attachment is missing: "}};
    makeWindow();
    int n = 0;
    for (const Case& c : cases) {
        // The trace packs both counts into one number: 21 means two files of which one was
        // deleted.
        SCOPED_TRACE(c.files * 10 + c.deleted);
        w->compose().cmdClearOutbox();
        desktop.alerts.clear();
        dests().selectDest("Bob", 1, -1);
        type("text stays");
        QStringList paths;
        // The row number goes into the folder name, as in m0/f0.txt and m2/f1.txt, so no row meets
        // a file that an earlier one created or deleted.
        for (int i = 0; i < c.files; ++i) paths << file(QString("m%1/f%2.txt").arg(n).arg(i));
        ++n;
        w->compose().attachmentsAdd(paths);
        // The files go only after they were attached. They exist when attachmentsAdd sees them and
        // are missing when cmdSendMail looks, which is the case under test.
        for (int i = 0; i < c.deleted; ++i) QFile::remove(paths[i]);
        w->compose().cmdSendMail("mail");
        // The record of sends is not emptied between rows, so one send in any row would also fail
        // the rows after it.
        EXPECT_TRUE(app.sends.empty());
        ASSERT_EQ(desktop.alerts.size(), 1);
        EXPECT_EQ(desktop.alerts[0], "2:" + c.headline);
        // One missing file drops the whole attachment, including the file that still exists in the
        // third row. Text and recipients stay, so the user can attach again and send.
        EXPECT_EQ(w->compose().attachments(), nullptr);
        EXPECT_EQ(w->compose().attachments_bvb()->smallNum, 0);
        EXPECT_EQ(w->compose().outBox()->toPlainText(), "Subject: text stays");
        EXPECT_EQ(dests().getCurrentSelections(), "Bob");
    }
}

TEST_F(ComposeTest, WhatAppSendIsHanded) {
    makeWindow();
    // Recipients in list order whatever the order of choosing; Cc and Bcc named apart.
    dests().selectDest("Cy", 3, -1);
    dests().selectDest("Bob", 2, -1);
    dests().selectDest("Ann", 1, -1);
    type("hello");
    w->compose().cmdSendMail("alert");
    ASSERT_EQ(app.sends.size(), 1u);
    // A reference into the vector, good only until the next send: another push_back may move the
    // elements. The checks after the second send therefore index app.sends again.
    const sentMessage& s = app.sends[0];
    EXPECT_EQ(s.kind, "alert");
    // The to list holds everybody, the Cc and Bcc people included; cc and bcc then name those two
    // again.
    EXPECT_EQ(s.to, (QStringList{"Ann", "Bob", "Cy"}));
    EXPECT_EQ(s.cc, "Bob");
    EXPECT_EQ(s.bcc, "Cy");
    EXPECT_EQ(s.priority, "");
    EXPECT_EQ(s.delay, 0);
    EXPECT_EQ(s.inReplyTo, "");
    EXPECT_TRUE(s.icon);  // the current template's icon

    // Priority "2" and a delivery time; both are reset after the send.
    dests().selectDest("Ann", 1, -1);
    type("x");
    // value() gives null for an index that does not exist, so a shorter menu fails at the
    // assertion below instead of crashing. Index 1 is the second entry, captioned "2".
    QAction* two = w->compose().priority_bvb()->menu()->actions().value(1);
    ASSERT_NE(two, nullptr);
    two->trigger();
    EXPECT_EQ(w->compose().priority_bvb()->text(), "2");
    w->compose().delay_bvb()->Event_Change(1);
    // Read before the send, because the send sets the button's delay back to 0. The same value
    // must arrive in the request unchanged, so the two are compared exactly.
    const double when = w->compose().delay_bvb()->reminderDelay;
    EXPECT_GT(when, 0);
    w->compose().cmdSendMail("mail");
    ASSERT_EQ(app.sends.size(), 2u);
    EXPECT_EQ(app.sends[1].priority, "2");
    EXPECT_EQ(app.sends[1].delay, when);
    EXPECT_EQ(w->compose().priority_bvb()->text(), "P");
    EXPECT_EQ(w->compose().delay_bvb()->reminderDelay, 0);

    // Nobody addressed: nothing is sent and nothing is reset.
    type("kept");
    w->compose().cmdSendMail("mail");
    EXPECT_EQ(app.sends.size(), 2u);
    // Only the end is compared, since the template's text stands in front of what was typed.
    EXPECT_TRUE(w->compose().outBox()->toPlainText().endsWith("kept"));
}

TEST_F(ComposeTest, AReplyIsSentAsOneOnlyWhileItsRecipientsAreUnchanged) {
    makeWindow();
    for (bool change : {false, true}) {
        SCOPED_TRACE(change);
        app.sends.clear();
        w->compose().cmdClearOutbox();
        dests().selectDest("Bob", 1, -1);
        // The reply remembers the recipients as they are now, here "Bob". In the second round
        // adding Cy makes the selection differ from that at the time of sending, so the message
        // goes out without inReplyTo.
        w->compose().setReplying("m-answered", dests().getCurrentSelections());
        type("ok");
        if (change) dests().selectDest("Cy", 1, -1);
        w->compose().cmdSendMail("mail");
        ASSERT_EQ(app.sends.size(), 1u);
        EXPECT_EQ(app.sends[0].inReplyTo, change ? "" : "m-answered");
        // The ID is dropped in both rounds, whether or not it was used, so the next message does
        // not become a reply by accident.
        EXPECT_TRUE(w->compose().replyingToID().isEmpty());
    }
}

namespace {
// A search that records how it was asked to go on.
struct recordingFind : mainwindow::messageFind {
    explicit recordingFind(QStringList& log) : log_(log) {}
    QString searchString() const override { return "x"; }
    // The answer is given at once and is a success, so a caller's follow-up runs before find()
    // returns and the test need not wait.
    void find(int direction, std::function<void(bool)> done) override {
        log_ << QStringLiteral("find %1").arg(direction);
        done(true);
    }
    void findAgain(int direction, std::function<void(bool)> done) override {
        log_ << QStringLiteral("findAgain %1").arg(direction);
        done(true);
    }
    void nextFolder(int direction) override { log_ << QStringLiteral("nextFolder %1").arg(direction); }
    // Borrowed, not owned: the window takes the find object itself, and the test goes on reading
    // the log through its own list, which must outlive the calls.
    QStringList& log_;
};

// A menu bar holding shortcuts that the compose field must win.
struct shortcutBar {
    // A child of the window but owned by this struct, so the struct must go first. As a local of a
    // test it does, since TearDown drops the window after the test body has ended.
    QMenuBar bar;
    QStringList fired;
    explicit shortcutBar(QWidget* window) : bar(window) {
        QMenu* m = bar.addMenu("Keys");
        for (const char* k : {"Ctrl+Shift+G", "Ctrl+N", "Ctrl+Shift+N", "Ctrl+Shift+2", "Ctrl+Shift+4", "Ctrl+Shift+5",
                              "Ctrl+Shift+0", "Ctrl+Shift+T", "Ctrl+Shift+C", "Ctrl+Shift+B", "Ctrl+Return"}) {
            QAction* a = m->addAction(k);
            a->setShortcut(QKeySequence(QString::fromLatin1(k)));
            // Such a shortcut fires wherever the focus is in the active window. Qt first offers
            // the key to the focused widget as a ShortcutOverride event, and only a widget that
            // accepts it keeps the shortcut from firing.
            a->setShortcutContext(Qt::WindowShortcut);
            // Capturing the pointer k is enough because it points at a string literal. The lambda
            // also holds this, so a shortcutBar must not be moved or copied.
            QObject::connect(a, &QAction::triggered, [this, k] { fired << k; });
        }
    }
};
}  // namespace

TEST_F(ComposeTest, TheComposeFieldsCommandKeys) {
    // Three groups and four templates tell the digits apart. A digit picks the group of that
    // number if there is one, otherwise the template of that same number, counted from the first
    // template: 2 is a group, 4 the fourth template, 5 neither.
    setGroups({{"Sales", "Ann;Bea"}, {"Admin", "Bob"}, {"Zoo", "Cy"}});
    setTemplates({{"Mail", std::make_shared<KVtemplate>("Subject: ", "", "", QImage())},
                  {"Phone", std::make_shared<KVtemplate>("Phone call from: ", "", "", QImage())},
                  {"Two", std::make_shared<KVtemplate>("Two: ", "", "", QImage())},
                  {"Four", std::make_shared<KVtemplate>("Fourth: ", "", "", QImage())}});
    makeWindow();
    shortcutBar bar(w.get());
    QApplication::setActiveWindow(w.get());
    // Window shortcuts work only in an active window. Without this wait the bar could stay silent
    // for the wrong reason and the check on bar.fired would prove nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    w->compose().outBox()->setFocus();
    openAnswer = file("picked.txt");
    const auto ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;

    // Command-Shift-2: the second group of the pop-up, which lists them sorted (Sales).
    QTest::keyClick(w->compose().outBox(), Qt::Key_2, ctrlShift);
    EXPECT_EQ(dests().getCurrentSelections(), "Ann;Bea");
    // Command-Shift-4: the fourth template (more than the three groups).
    QTest::keyClick(w->compose().outBox(), Qt::Key_4, ctrlShift);
    // The strip counts from 0, so the digit 4 shows up as 3.
    EXPECT_EQ(w->compose().iconsStrip()->selected(), 3);
    EXPECT_EQ(w->compose().outBox()->toPlainText(), "Fourth: ");
    // Command-Shift-5: neither a group nor a template; not consumed, no text.
    QTest::keyClick(w->compose().outBox(), Qt::Key_5, ctrlShift);
    EXPECT_EQ(w->compose().outBox()->toPlainText(), "Fourth: ");
    // Shift-digits as the layout reports them read as digits too.
    dests().clearAllSelections();
    // On a US keyboard Shift-2 is reported as Key_At. The selection was cleared just before, so it
    // can only come from this key.
    QTest::keyClick(w->compose().outBox(), Qt::Key_At, ctrlShift);
    EXPECT_EQ(dests().getCurrentSelections(), "Ann;Bea");
    // Command-Shift-0: every recipient but oneself.
    QTest::keyClick(w->compose().outBox(), Qt::Key_0, ctrlShift);
    EXPECT_EQ(dests().getCurrentSelections(), "Ann;Bea;Bob;Cy");
    // Command-Shift-T, C, B: the state of new choices.
    const std::pair<Qt::Key, QString> states[] = {{Qt::Key_C, " cc"}, {Qt::Key_B, "bcc"}, {Qt::Key_T, " To"}};
    // T comes last so that the caption visibly changes back from "bcc" and sendState ends at 1,
    // which is To.
    for (const auto& [key, caption] : states) {
        QTest::keyClick(w->compose().outBox(), key, ctrlShift);
        EXPECT_EQ(w->recipients().to_bvb()->text(), caption);
    }
    EXPECT_EQ(dests().sendState, 1);
    // Command-N and Command-Shift-N: the open-file dialog.
    QTest::keyClick(w->compose().outBox(), Qt::Key_N, Qt::ControlModifier);
    QTest::keyClick(w->compose().outBox(), Qt::Key_N, ctrlShift);
    EXPECT_EQ(openDialogs, 2);
    // Both dialogs answered with the same path, and the count is 1, not 2: attaching a file again
    // adds nothing.
    EXPECT_EQ(w->compose().attachments_bvb()->smallNum, 1);
    // Command-Shift-G: find again backwards.
    QStringList finds;
    // Setting this after the window was made is early enough, because the fake looks at makeFind
    // each time a new find is asked for.
    app.makeFind = [&](const QString&) { return std::make_unique<recordingFind>(finds); };
    w->doFind("x", 1);
    QTest::keyClick(w->compose().outBox(), Qt::Key_G, ctrlShift);
    EXPECT_EQ(finds, (QStringList{"find 1", "findAgain -1"}));
    EXPECT_TRUE(bar.fired.isEmpty()) << bar.fired.join(",").toStdString();

    // The send keys: Return alone is a new line; Command-Return sends as mail,
    // with Option as a flick; Enter sends with or without Command.
    struct Send {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        bool option;
        // An empty kind means that the key must not send, and the loop then checks the text
        // instead.
        QString kind;
    } sends[] = {{Qt::Key_Return, Qt::NoModifier, false, ""},
                 {Qt::Key_Return, Qt::ControlModifier, false, "mail"},
                 {Qt::Key_Return, Qt::ControlModifier, true, "alert"},
                 {Qt::Key_Enter, Qt::NoModifier, false, "mail"},
                 {Qt::Key_Enter, Qt::ControlModifier, false, "mail"}};
    for (const Send& s : sends) {
        SCOPED_TRACE(s.kind.toStdString() + (s.option ? " option" : ""));
        app.sends.clear();
        w->compose().cmdClearOutbox();
        dests().selectDest("Ann", 1, -1);
        type("x");
        // Option is set both on the desktop fake and in the key event, so the code gets the same
        // answer whichever of the two it asks. The fake is reset right after the key so that later
        // keys are not taken as Option keys.
        desktop.modifiers = s.option ? Qt::AltModifier : Qt::NoModifier;
        QTest::keyClick(w->compose().outBox(), s.key, s.mods | (s.option ? Qt::AltModifier : Qt::NoModifier));
        desktop.modifiers = Qt::NoModifier;
        if (s.kind.isEmpty()) {
            EXPECT_TRUE(app.sends.empty());
            EXPECT_EQ(w->compose().outBox()->toPlainText(), "Fourth: x\n");  // the current template's text
        } else {
            ASSERT_EQ(app.sends.size(), 1u);
            EXPECT_EQ(app.sends[0].kind, s.kind);
        }
    }
    // With Send disabled, Command-Return does nothing here.
    w->compose().cmdClearOutbox();
    QTest::keyClick(w->compose().outBox(), Qt::Key_Return, Qt::ControlModifier);
    // Either outcome is accepted: a key that the field leaves alone may reach the menu's own
    // Ctrl+Return. None of the other shortcuts may fire.
    EXPECT_TRUE(bar.fired.isEmpty() || bar.fired == QStringList{"Ctrl+Return"});
}

TEST_F(ComposeTest, ShiftCommandDigitsPickAGroupOrTemplateWhereverTheFocusIs) {
    setGroups({{"Sales", "Ann;Bea"}, {"Admin", "Bob"}});
    setTemplates({{"Mail", std::make_shared<KVtemplate>("Subject: ", "", "", QImage())},
                  {"Phone", std::make_shared<KVtemplate>("Phone call from: ", "", "", QImage())},
                  {"Two", std::make_shared<KVtemplate>("Two: ", "", "", QImage())}});
    makeWindow();
    shortcutBar bar(w.get());
    QApplication::setActiveWindow(w.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    const auto ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    // The casts give the list one element type; a braced list of different widget pointers would
    // not compile.
    for (QWidget* control :
         {static_cast<QWidget*>(w->message_lb()), static_cast<QWidget*>(named<editFieldUndoableTextEdit>(*w, "inBox")),
          static_cast<QWidget*>(w->compose().outBox()), static_cast<QWidget*>(w->recipients().dests_lb())}) {
        SCOPED_TRACE(control->objectName().toStdString());
        dests().clearAllSelections();
        // Starting from the first template makes the later pick of index 2 a real change in every
        // round, as clearing the recipients does for the group.
        w->compose().iconsStrip()->setSelected(0, false);
        control->setFocus();
        ASSERT_TRUE(control->hasFocus());
        desktop.modifiers = ctrlShift;
        QTest::keyClick(control, Qt::Key_2, ctrlShift);  // the second group, sorted: Sales
        EXPECT_EQ(dests().getCurrentSelections(), "Ann;Bea");
        // With two groups the digit 3 is past the last of them and falls to the third template,
        // index 2.
        QTest::keyClick(control, Qt::Key_3, ctrlShift);  // the third template: neither group
        desktop.modifiers = Qt::NoModifier;
        EXPECT_EQ(w->compose().iconsStrip()->selected(), 2);
    }
}

TEST_F(ComposeTest, TabMovesFromFieldToFieldAndThenOn) {
    makeWindow();  // the default templates: Mail, Phone, Broadcast
    w->compose().iconsStrip()->setSelected(1, false);
    const QString phone = w->compose().outBox()->toPlainText();
    EXPECT_EQ(phone, "Phone call from: \nNumber: \nCompany: \nMessage: ");
    // "Phone call from: " is 17 characters long, so the caret stands right after the first label,
    // where the answer is typed.
    EXPECT_EQ(w->compose().outBox()->selStart(), 17);
    QApplication::setActiveWindow(w.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    w->compose().outBox()->setFocus();
    for (const char* field : {"Number: ", "Company: ", "Message: "}) {
        QTest::keyClick(w->compose().outBox(), Qt::Key_Tab);
        // The expected place is the end of the label. "Number: " begins at 18, after the 17
        // characters and the line break, and is 8 long, which gives 26.
        EXPECT_EQ(w->compose().outBox()->selStart(), phone.indexOf(field) + int(strlen(field))) << field;
        EXPECT_TRUE(w->compose().outBox()->hasFocus());
    }
    // After the last field the Tab is not the field's: the focus moves on.
    QTest::keyClick(w->compose().outBox(), Qt::Key_Tab);
    EXPECT_FALSE(w->compose().outBox()->hasFocus());
    // A Tab in the message list brings the focus back to the first field.
    w->compose().outBox()->setSelection(3, 0);
    w->message_lb()->setFocus();
    QTest::keyClick(w->message_lb(), Qt::Key_Tab);
    // The reason matters: it tells the field that the focus came by Tab.
    w->compose().outBox()->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(w->compose().outBox()->selStart(), 17);
}

TEST_F(ComposeTest, ChangingMarksIsNoTextChange) {
    makeWindow();
    type("abc");
    EXPECT_EQ(w->compose().outBoxKeyStrokes(), 3);
    // QTextDocument reports changes of format as well as of text, so a handler that counted every
    // report would go beyond 3 here. The range covers "Sub" of the template's "Subject: ",
    // underlined as a spelling mark.
    QTextCursor c(w->compose().outBox()->document());
    c.setPosition(0);
    c.setPosition(3, QTextCursor::KeepAnchor);
    QTextCharFormat wavy;
    wavy.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
    c.mergeCharFormat(wavy);
    EXPECT_EQ(w->compose().outBoxKeyStrokes(), 3);
}

TEST_F(ComposeTest, Screenshot) {
    setGroups({{"Sales", "Ann;Bea"}});
    makeWindow();
    dests().selectDest("Ann", 1, -1);
    dests().selectDest("Bob", 2, -1);
    type("Lunch on Friday");
    w->compose().attachmentsAdd(file("menu.pdf"));
    // Gives the window time to handle pending events and paint before it is grabbed. The picture
    // is only saved, not compared with another.
    QTest::qWait(20);
    ASSERT_TRUE(w->grab().save(shotPath("windowmain_compose.png")));
}

TEST_F(ComposeTest, TheRecipientsListLivesInTheWindow) {
    makeWindow();
    ASSERT_NE(w->recipients().area(), nullptr);
    EXPECT_EQ(w->recipients().area()->dests_lb, w->recipients().dests_lb());
    EXPECT_EQ(w->recipients().area()->to_bvb, w->recipients().to_bvb());
    EXPECT_EQ(w->recipients().dests_lb()->parentWidget(), w.get());
    // These numbers hold for the 700 by 435 window that makeWindow() sets up; another size there
    // may need another rectangle here.
    EXPECT_EQ(w->recipients().dests_lb()->geometry(), QRect(525, 290, 155, 98));
    // One row for each of the five users that SetUp announces, oneself included.
    EXPECT_EQ(w->recipients().dests_lb()->model()->rowCount(), 5);
    QApplication::setActiveWindow(w.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    type("Hello");
    EXPECT_FALSE(w->compose().send_but()->isEnabled());
    // Type-ahead on the window's list: "b" guesses Bea, Return chooses her.
    w->recipients().dests_lb()->setFocus();
    QTest::keyClicks(w->recipients().dests_lb(), "b");
    // The typed and the guessed part are joined, so the test does not depend on where one ends and
    // the other begins. Bea comes before Bob in the list, so she is the guess for "b".
    EXPECT_EQ(w->recipients().destGuessField()->knownText + w->recipients().destGuessField()->guessText, "Bea");
    QTest::keyClick(w->recipients().dests_lb(), Qt::Key_Return);
    EXPECT_EQ(dests().getCurrentSelections(), "Bea");
    EXPECT_TRUE(w->compose().send_but()->isEnabled());
    // The send keys work from the list too.
    QTest::keyClick(w->recipients().dests_lb(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_EQ(app.sends.size(), 1u);
    EXPECT_EQ(app.sends[0].to, QStringList{"Bea"});
    EXPECT_EQ(app.sends[0].text, "Subject: Hello");
    // A double click sends only while Send is enabled: nothing to send now.
    const QRect r = w->recipients().dests_lb()->visualRect(w->recipients().dests_lb()->model()->index(0, 0));
    QTest::mouseDClick(w->recipients().dests_lb()->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    // The earlier send put the field back to the bare template, so Send is disabled and the count
    // stays at 1.
    EXPECT_EQ(app.sends.size(), 1u);
}

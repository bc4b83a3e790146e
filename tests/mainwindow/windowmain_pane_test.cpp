// The reading pane (the joining rule, the header colour, links, marking
// read, "<unknown>", a missing message, the count label or the well, the
// header placement) and find as the window drives it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <algorithm>
#include <cmath>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "editing/editfieldundoabletextedit.h"
#include "editing/speller.h"
#include "mainwindow/messagelist.h"
#include "mainwindow/windowfakes.h"
#include "mainwindow/named.h"
#include "menus/bevelpopup.h"

namespace {

struct paneFixture : ::testing::Test, mainwindowtest::builtWindow {
    void SetUp() override {
        // Ten messages, m0 the newest; the list sorted by date, newest first.
        for (int i = 0; i < 10; ++i)
            message(QStringLiteral("m%1").arg(i), 1, 3.8e9 - i * 60, QStringLiteral("Subject %1\rBody %1").arg(i),
                    i == 2 ? "0" : "6");
        build();
        w->show();
        list().load(1);
        app.calls.clear();
    }
    QString pane() const { return named<editFieldUndoableTextEdit>(*w, "inBox")->toPlainText().replace('\n', '\r'); }
    QColor colourAt(int position) const {
        QTextCursor c(named<editFieldUndoableTextEdit>(*w, "inBox")->document());
        c.setPosition(position + 1);  // the format of the character before the cursor
        return c.charFormat().foreground().color();
    }
};

}  // namespace

TEST_F(paneFixture, JoiningHeaderAndBody) {
    struct Case {
        bool atBottom;
        QString body, combined;
        int headerAt;
    } cases[] = {
        {false, "B", "H\r\rB", 0},
        {false, "", "H\r\r", 0},
        {true, "Body", "Body\r\rH", 6},
        {true, "", "H", 0},
    };
    for (const Case& c : cases) {
        w->setHeaderAtBottom(c.atBottom);
        QString combined;
        EXPECT_EQ(w->putTogetherHeaderBody("H", c.body, combined), c.headerAt);
        EXPECT_EQ(combined, c.combined);
    }
}

TEST_F(paneFixture, ShowingAMessageColoursItsHeaderAndMarksTwoLinks) {
    const QString body = "See www.kavimo.example/plan today\rand write to bob@example.com please";
    message("links", 1, 3.8e9 + 100, body);
    list().load(1);
    app.prefs["headerAtBottom"] = "true";
    w->switchHeaderPref();
    select({"links"});
    const QString header =
        app.makeMessageHeader("links", "mail", "carol", "bob", "", "",
                              platform::DateValue::fromTotalSeconds(3.8e9 + 100).toDateTime(), false, "");
    EXPECT_EQ(pane(), body + "\r\r" + header);
    // The header's colour starts at the body's length + 2.
    const int headerAt = int(body.size()) + 2;
    EXPECT_EQ(colourAt(headerAt), QColor(0, 0, 255));
    EXPECT_EQ(colourAt(headerAt + int(header.size()) - 1), QColor(0, 0, 255));
    EXPECT_NE(colourAt(int(body.size()) - 1), QColor(0, 0, 255));
    // Two links, four numbers: start and start + length + 1 of each.
    const int s1 = int(body.indexOf("www.")), l1 = int(QString("www.kavimo.example/plan").size());
    const int s2 = int(body.indexOf("bob@")), l2 = int(QString("bob@example.com").size());
    EXPECT_EQ(w->pane().URLpos(), (QList<int32_t>{s1, s1 + l1 + 1, s2, s2 + l2 + 1}));
    EXPECT_EQ(colourAt(s1), QColor(0, 255, 0));
    EXPECT_EQ(named<editFieldUndoableTextEdit>(*w, "inBox")->textCursor().position(), 0);
    shot("windowmain_reading_pane");
    // Clearing the pane empties the link positions too.
    select({});
    EXPECT_TRUE(named<editFieldUndoableTextEdit>(*w, "inBox")->toPlainText().isEmpty());
    EXPECT_TRUE(w->pane().URLpos().isEmpty());
}

namespace {
double luminance(QColor c) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
double contrast(QColor a, QColor b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
}  // namespace

// A dark desktop palette, set before the window is built and changed while it
// is open: the header and the body stay readable on the pane as drawn.
TEST_F(paneFixture, TheHeaderAndBodyStayReadableUnderADarkPalette) {
    EXPECT_GT(contrast(QColor(0, 0, 255), QColor(0x20, 0x22, 0x26)), 1.0);  // the helper's own sanity
    EXPECT_LT(contrast(QColor(0, 0, 255), QColor(0x20, 0x22, 0x26)), 2.0);
    const QPalette before = QApplication::palette();
    QPalette dark = before;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        dark.setColor(group, QPalette::Base, QColor(0x20, 0x22, 0x26));
        dark.setColor(group, QPalette::Window, QColor(0x30, 0x30, 0x30));
        dark.setColor(group, QPalette::Text, QColor(0xEE, 0xEE, 0xEE));
        dark.setColor(group, QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
    }
    struct Restore {
        QPalette p;
        ~Restore() { QApplication::setPalette(p); }
    } restore{before};
    for (bool rebuilt : {false, true}) {
        SCOPED_TRACE(rebuilt ? "built under the dark palette" : "palette changed while open");
        QApplication::setPalette(dark);
        if (rebuilt) {
            build();
            w->show();
            list().load(1);
        }
        select({"m3"});
        const QString header = named<editFieldUndoableTextEdit>(*w, "inBox")->toPlainText();
        ASSERT_FALSE(header.isEmpty());
        QWidget* viewport = named<editFieldUndoableTextEdit>(*w, "inBox")->viewport();
        const QImage drawn = viewport->grab().toImage();
        const QColor ground = drawn.pixelColor(drawn.width() - 3, drawn.height() - 3);
        EXPECT_EQ(ground, viewport->palette().color(viewport->backgroundRole()));
        for (int at : {0, int(header.size()) - 2}) {
            EXPECT_GE(contrast(colourAt(at), ground), 4.5) << at << " " << colourAt(at).name().toStdString();
        }
        EXPECT_GE(contrast(named<editFieldUndoableTextEdit>(*w, "inBox")->palette().color(QPalette::Text), ground),
                  4.5);
    }
}

TEST_F(paneFixture, ShowingAnUnreadMessageMarksItReadOnce) {
    select({"m2"});
    EXPECT_EQ(list().cell(2, 10), "6");
    EXPECT_EQ(app.calls, QStringList{"setMessageStatus m2 6"});
    EXPECT_EQ(named<QLabel>(*w, "messageCount_txt")->text(), "Message 3 of 10");
    EXPECT_TRUE(pane().startsWith("Subject 2\rBody 2") || pane().endsWith("Subject 2\rBody 2"));
    // A message in any other status keeps it.
    app.getEnvelope("m4")->status = deliveryStatus::replied;
    list().setCell(4, 10, "5");
    select({"m4"});
    EXPECT_EQ(list().cell(4, 10), "5");
    EXPECT_EQ(app.calls.size(), 1);
    // Two selected: the pane empties and the count takes its plain form.
    list().setRowSelected(5, true);
    EXPECT_TRUE(named<editFieldUndoableTextEdit>(*w, "inBox")->toPlainText().isEmpty());
    EXPECT_EQ(named<QLabel>(*w, "messageCount_txt")->text(), "Messages: 10");
    EXPECT_FALSE(named<QToolButton>(*w, "reply_but")->isEnabled());
    EXPECT_TRUE(named<QToolButton>(*w, "delete_but")->isEnabled());
}

TEST_F(paneFixture, UnknownRecipientsAndMissingMessages) {
    auto m = message("bccOnly", 1, 3.8e9 + 10, "hello", "6", "");
    m->set("bccDestNames", Value(QStringLiteral("dan")));
    app.envelopes.erase("m7");
    app.order.removeAll("m7");
    app.messages.erase("m9");
    list().load(1);
    select({"bccOnly"});
    EXPECT_TRUE(pane().contains("\rTo: <unknown>")) << pane().toStdString();
    select({"m9"});
    EXPECT_TRUE(pane().contains("message m9 isn't there!")) << pane().toStdString();
}

TEST_F(paneFixture, TheWellTakesTheCountLabelsPlace) {
    app.getEnvelope("m1")->enclosures = 2;  // attachments still in the bundle
    app.getEnvelope("m3")->enclosures = 0;  // detached
    list().load(1);
    select({"m1"});
    EXPECT_TRUE(well->visible);
    EXPECT_TRUE(named<QLabel>(*w, "messageCount_txt")->isHidden());
    EXPECT_EQ(well->log, QStringList{"clear"});  // no bundle file: nothing to add
    select({"m3"});
    EXPECT_FALSE(well->visible);
    EXPECT_FALSE(named<QLabel>(*w, "messageCount_txt")->isHidden());
    select({"m1"});
    list().setRowSelected(2, true);
    EXPECT_FALSE(well->visible);
    EXPECT_FALSE(named<QLabel>(*w, "messageCount_txt")->isHidden());
}

TEST_F(paneFixture, HeaderPlacementFollowsTheStoredValue) {
    app.prefs["headerAtBottom"] = "false";
    w->switchHeaderPref();
    select({"m0"});
    EXPECT_TRUE(pane().startsWith("Mail From: carol")) << pane().toStdString();
    // Every write calls it, also one that keeps the value: nothing changes then.
    w->switchHeaderPref();
    w->switchHeaderPref();
    EXPECT_FALSE(w->headerAtBottom());
    EXPECT_TRUE(pane().startsWith("Mail From: carol"));
    app.prefs["headerAtBottom"] = "true";
    w->switchHeaderPref();
    EXPECT_TRUE(pane().startsWith("Subject 0\rBody 0\r\rMail From: carol")) << pane().toStdString();
    EXPECT_EQ(named<editFieldUndoableTextEdit>(*w, "inBox")->textCursor().position(), 0);
}

TEST_F(paneFixture, ASearchReadsTheTextThePaneShows) {
    for (const char* placement : {"true", "false"}) {
        app.prefs["headerAtBottom"] = placement;
        w->switchHeaderPref();
        select({"m5"});
        QString text;
        ASSERT_TRUE(w->pane().rowText(5, text));
        EXPECT_EQ(text, pane()) << placement;
        EXPECT_EQ(w->pane().rowSubject(5), "Subject 5");
    }
    // The pane's selection as a search sets and reads it.
    w->pane().setSelection(3, 4);
    EXPECT_EQ(w->pane().selStart(), 3);
    EXPECT_EQ(w->pane().selLength(), 4);
    // A search selects one row at a time; a row outside the list clears the selection and has no text.
    w->pane().selectOnlyRow(2);
    EXPECT_EQ(w->message_lb()->selCount(), 1);
    EXPECT_EQ(w->message_lb()->listIndex(), 2);
    w->pane().selectOnlyRow(w->message_lb()->rowCount());
    EXPECT_EQ(w->message_lb()->selCount(), 0);
    QString none;
    EXPECT_FALSE(w->pane().rowText(-1, none));
    EXPECT_FALSE(w->pane().rowText(w->message_lb()->rowCount(), none));
}

TEST_F(paneFixture, FindNewOrContinuedInTheKeyboardsDirection) {
    // Nothing to continue: no search, no sound.
    w->doFind("", -1);
    EXPECT_TRUE(app.findCalls.isEmpty());
    EXPECT_EQ(desktop.beeps, 0);
    // Find asks with an empty text first; Shift searches upwards.
    app.findAnswer = "Body";
    app.findResults = {true};
    desktop.modifiers = Qt::ShiftModifier;
    w->cmdFind();
    EXPECT_EQ(app.findOffered, QStringList{""});
    EXPECT_EQ(app.findCalls, QStringList{"find Body -1"});
    EXPECT_EQ(desktop.beeps, 0);
    // Find Again continues it; no match beeps once.
    desktop.modifiers = Qt::NoModifier;
    app.findResults = {false};
    w->cmdFindAgain();
    EXPECT_EQ(app.findCalls.last(), "findAgain Body 1");
    EXPECT_EQ(desktop.beeps, 1);
    // A cancelled Find keeps the search (its text was offered).
    app.findAnswer.clear();
    w->cmdFind();
    EXPECT_EQ(app.findOffered.last(), "Body");
    app.findResults = {true};
    w->handle("ToolsFindAgain");
    EXPECT_EQ(app.findCalls.last(), "findAgain Body 1");
    // Find In Next Folder moves the search, then searches on there.
    desktop.modifiers = Qt::ShiftModifier;
    app.findResults = {true};
    w->handle("ToolsFindInNextFolder");
    EXPECT_EQ(app.findCalls.mid(app.findCalls.size() - 2), (QStringList{"nextFolder -1", "findAgain Body -1"}));
    EXPECT_EQ(desktop.beeps, 1);
    // A new text replaces the search.
    desktop.modifiers = Qt::NoModifier;
    app.findResults = {false};
    w->doFind("other", 0);
    EXPECT_EQ(app.findCalls.last(), "find other 1");
    EXPECT_EQ(desktop.beeps, 2);
    w->cmdFindAgain();
    EXPECT_EQ(app.findCalls.last(), "findAgain other 1");
}

TEST_F(paneFixture, ReadingAMessagesFields) {
    auto m = message("fields", 1, 3.8e9 + 7, "the body");
    m->set("ccDestNames", Value(QStringLiteral("erin")));
    m->set("attachmentNames", Value(QStringLiteral("a.txt,b.txt")));
    QString kind, from, to, cc, bcc, body, names;
    QDateTime date;
    ASSERT_TRUE(w->getMessage("fields", kind, from, to, cc, bcc, body, date, names));
    EXPECT_EQ(kind, "mail");
    EXPECT_EQ(from, "carol");
    EXPECT_EQ(body, "the body");
    EXPECT_EQ(names, "a.txt,b.txt");
    EXPECT_EQ(date, platform::DateValue::fromTotalSeconds(3.8e9 + 7).toDateTime());
    EXPECT_TRUE(to.contains("bob"));
    // Without a date: the platform's epoch; not stored at all: the note and the current time.
    m->delete_("date");
    ASSERT_TRUE(w->getMessage("fields", kind, from, to, cc, bcc, body, date, names));
    EXPECT_EQ(date, platform::DateValue::fromTotalSeconds(0).toDateTime());
    clock.advance(5000);
    kind.clear();
    from.clear();
    ASSERT_TRUE(w->getMessage("gone", kind, from, to, cc, bcc, body, date, names));
    EXPECT_EQ(body, "message gone isn't there!");
    EXPECT_TRUE(kind.isEmpty());
    EXPECT_TRUE(from.isEmpty());
    EXPECT_EQ(date, clock.now());
}

// Rows asked one after another, as a search goes: the messages from there on
// in that direction are asked for ahead once, and again when the direction
// turns; a row asked out of turn asks for nothing.
TEST_F(paneFixture, RowsSearchedInTurnAreReadAhead) {
    QString text;
    const auto ask = [&](int row) { EXPECT_TRUE(w->pane().rowText(row, text)); };
    ask(0);
    EXPECT_TRUE(app.readAhead.isEmpty());
    ask(1);
    EXPECT_EQ(app.readAhead, QStringList{"m1,m2,m3,m4,m5,m6,m7,m8,m9"});
    ask(2);
    ask(3);
    EXPECT_EQ(app.readAhead.size(), 1);
    ask(2);
    EXPECT_EQ(app.readAhead.last(), "m2,m1,m0");
    ask(7);
    ask(8);  // after a jump (a search started again): asked for afresh
    EXPECT_EQ(app.readAhead.last(), "m8,m9");
    EXPECT_EQ(app.readAhead.size(), 3);
}

// A search asks whether a row's message is read before it reads it, maybe
// more than once while it waits: the rows are asked for ahead as without
// the question, and the answer is the readers'.
TEST_F(paneFixture, ARowAskedWhetherItsMessageIsAtHandIsReadAheadOnce) {
    QString text;
    QStringList plain;  // each row's text read without the question
    for (int row = 0; row < 10; ++row) {
        ASSERT_TRUE(w->pane().rowText(row, text));
        plain << text;
    }
    app.readAhead.clear();
    const auto ask = [&](int row, int asks) {
        for (int i = 0; i < asks; ++i) w->pane().rowTextAtHand(row, 1500);
        EXPECT_TRUE(w->pane().rowText(row, text));
        EXPECT_EQ(text, plain[row]);
    };
    ask(0, 1);
    EXPECT_TRUE(app.readAhead.isEmpty());
    ask(1, 3);
    EXPECT_EQ(app.readAhead, QStringList{"m1,m2,m3,m4,m5,m6,m7,m8,m9"});
    ask(2, 1);
    ask(3, 2);
    EXPECT_EQ(app.readAhead.size(), 1);
    ask(2, 1);
    EXPECT_EQ(app.readAhead.last(), "m2,m1,m0");
    ask(7, 1);
    ask(8, 2);
    EXPECT_EQ(app.readAhead.last(), "m8,m9");
    EXPECT_EQ(app.readAhead.size(), 3);
    // Asked again for the row just read (a search on in the same message).
    ask(8, 1);
    EXPECT_EQ(app.readAhead.size(), 3);

    app.atHandAsked.clear();
    app.notAtHand = {"m9"};
    EXPECT_FALSE(w->pane().rowTextAtHand(9, 1500));
    app.notAtHand.clear();
    EXPECT_TRUE(w->pane().rowTextAtHand(9, 700));
    EXPECT_EQ(app.atHandAsked, (QStringList{"m9 1500", "m9 700"}));
    EXPECT_TRUE(w->pane().rowTextAtHand(-1, 0));  // past the rows: rowText answers at once
    EXPECT_TRUE(w->pane().rowTextAtHand(10, 0));
    EXPECT_EQ(app.atHandAsked.size(), 2);
}

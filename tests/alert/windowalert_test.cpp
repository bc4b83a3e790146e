/*
 * Opens alert windows for made-up messages and checks their captions, placement, links and buttons
 * against what the fakes record. The fixture supplies the shared state: a registry of open alerts,
 * preferences, an application that logs its calls and closings, and a desktop that logs opened
 * addresses. Because that state outlives a single window, tests that loop close their alerts and
 * clear the logs before the next pass. Closing takes an alert out of the registry at once, while
 * the widget itself is deleted later, when its deferred-delete event is delivered.
 */
#include <QAbstractTextDocumentLayout>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolButton>

#include "alertfixture.h"
#include "common/testutil.h"
#include "platform/screens.h"
#include "editing/editfieldundoablelineedit.h"
#include "editing/editfieldundoabletextedit.h"

using namespace alerttest;

namespace {
// The middle of character i of the message field, in viewport coordinates.
QPoint middleOf(QTextEdit* field, int i) {
    // The caret rectangles before and after character i are its left and right edges, so their
    // average x falls inside the glyph. This holds only while both carets are on one line: at a
    // wrap the second would sit at the start of the next line.
    QTextCursor c(field->document());
    c.setPosition(i);
    const QRect left = field->cursorRect(c);
    c.setPosition(i + 1);
    const QRect right = field->cursorRect(c);
    return QPoint((left.x() + right.x()) / 2, left.center().y());
}
}  // namespace

TEST_F(AlertTest, TitleAndCaptionsFollowTheKindAndTheTrashOption) {
    const struct {
        const char* type;
        const char* kind;
        const char* send;
    } kinds[] = {
        {"mail", "Mail", "Send"},          {"alert", "Flick", "Flick"},          {"ret", "Return Mail", "Flick"},
        {"rr", "Return Reciept", "Flick"}, {"ctrl", "Control message", "Flick"}, {"note", "", "Flick"}};
    // 0 gives the "Delete" captions and a stopped caption timer; a nonzero value gives the "Trash"
    // captions and a running one.
    for (int trash : {0, 720}) {
        prefs->set("trashOptions", Value(int32_t(trash)));
        int n = 0;
        for (const auto& k : kinds) {
            SCOPED_TRACE(QString("%1 trash %2").arg(k.type).arg(trash).toStdString());
            // Numbering restarts for each trash value, so ids such as "m0" come back; the close at
            // the end of each pass frees them first.
            QPointer<WindowAlert> w = open(flick("m" + QString::number(n++), "hi", k.type));
            // Only the start is compared, since the time after "at" depends on the locale. The
            // kind "note" has an empty caption, so its title begins with the space before "From:".
            EXPECT_TRUE(w->windowTitle().startsWith(QString(k.kind) + " From: Ann Lee at "))
                << w->windowTitle().toStdString();
            EXPECT_EQ(w->send_but->text(), k.send);
            EXPECT_EQ(w->delete_but->text(), trash ? "Trash" : "Delete");
            EXPECT_EQ(w->save_chk->text(), trash ? "Trash after sending" : "Delete after sending");
            EXPECT_EQ(w->delCaption_timer->isActive(), trash != 0);
            EXPECT_FALSE(w->isVisible());
            // expandedTo takes the larger width and the larger height, so equality holds only if
            // the window is at least the start size in both directions. A larger window passes, a
            // narrower or lower one fails.
            EXPECT_EQ(w->size(), QSize(WindowAlert::startWidth, WindowAlert::startHeight).expandedTo(w->size()));
            w->close();
        }
    }
    // The time and the short date of the message's moment close the title; no date is 1904.
    const QDateTime t = platform::dateTimeOfTotalSeconds(3000000000.0);
    EXPECT_TRUE(WindowAlert::titleFor("alert", "Bo", 3000000000.0)
                    .endsWith(QLocale().toString(t.date(), QLocale::ShortFormat)));
    EXPECT_TRUE(
        WindowAlert::titleFor("alert", "Bo", 0).contains(QLocale().toString(QDate(1904, 1, 1), QLocale::ShortFormat)));
}

TEST_F(AlertTest, TheClipMarksAttachmentsAndTheSubjectPrefixGoes) {
    const struct {
        const char* what;
        const char* key;
        const char* text;
        const char* shown;
        bool clip;
    } cases[] = {
        {"encs", "encs", "x", "x", true},
        {"encsMac only", "encsMac", "x", "x", true},
        {"none", nullptr, "x", "x", false},
        {"small subject prefix", nullptr, "subject:   Budget", "Budget", false},
        {"prefix further on", nullptr, "Re Subject: Budget", "Re Subject: Budget", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto m = flick("s" + QString::number(n++), c.text);
        // The value is a plain string in both attachment cases, so the clip is expected from the
        // key being there, without a real attachment.
        if (c.key) m->set(c.key, Value(QString("bundle")));
        QPointer<WindowAlert> w = open(m);
        // A child widget reports isVisible() as false until its window is shown, so without this
        // even the cases with a clip would fail.
        w->show();
        EXPECT_EQ(w->attachment->isVisible(), c.clip);
        EXPECT_EQ(w->Message->text(), c.shown);
        w->close();
    }
}

TEST_F(AlertTest, ACascadeThatWouldLeaveItsScreenStartsAgainInReach) {
    platform::ScopedFakeScreens screens({{QRect(0, 0, 1024, 768), QRect(0, 24, 1024, 744), 24}});
    struct row {
        const char* what;
        QPoint lowest, expected;
    };
    // A step is 20 right and 20 down, then limited. From (100, 730) it would be (120, 750), but y
    // stops at 768 - 27 = 741. From (980, 300) x would be 1000 and stops at 1024 - 64 = 960. From
    // (1010, 300) x would be 1030, beyond the 1024 width, so the cascade restarts at (5, 51).
    const row rows[]{
        {"room below", QPoint(100, 500), QPoint(120, 520)},
        {"near the bottom: pulled up to show the title bar", QPoint(100, 730), QPoint(120, 768 - 27)},
        {"near the right edge: pulled left to show the title bar", QPoint(980, 300), QPoint(1024 - 64, 320)},
        {"past the right edge: back to the top left", QPoint(1010, 300), QPoint(5, 24 + 27)},
    };
    for (const row& r : rows) {
        WindowAlert* a = open(flick(QString("a") + r.what));
        a->move(r.lowest);
        WindowAlert* b = open(flick(QString("b") + r.what));
        cascadeAlert(*b, registry);
        EXPECT_EQ(QPoint(b->winLeft(), b->winTop()), r.expected) << r.what;
        // Both must leave the registry, or the next row would cascade from these windows instead
        // of its own first alert.
        a->close();
        b->close();
    }
}

TEST_F(AlertTest, AlertsCascadeAndTheCloseBoxRemovesOnlyItsOwnEntry) {
    WindowAlert* a = open(flick("a"));
    a->move(100, 120);
    cascadeAlert(*a, registry);
    a->show();
    WindowAlert* b = open(flick("b"));
    cascadeAlert(*b, registry);
    b->show();
    WindowAlert* c = open(flick("c"));
    cascadeAlert(*c, registry);
    c->show();
    // Positions are compared with where the first alert ended up, not with (100, 120), because it
    // went through the cascade as well.
    EXPECT_EQ(QPoint(b->winLeft(), b->winTop()), QPoint(a->winLeft() + 20, a->winTop() + 20));
    EXPECT_EQ(QPoint(c->winLeft(), c->winTop()), QPoint(a->winLeft() + 40, a->winTop() + 40));
    EXPECT_TRUE(c->topLeftSet);
    saveShot(c, "windowalert_cascade_front");

    QPointer<WindowAlert> gone = b;
    b->close();
    EXPECT_EQ(registry.count(), 2);
    EXPECT_TRUE(registry.window("a"));
    EXPECT_FALSE(registry.window("b"));
    EXPECT_TRUE(registry.window("c"));
    EXPECT_EQ(app.closings, QStringList{"0 0"});
    // No event loop runs here, so the deferred delete has to be delivered by hand before the
    // guarded pointer can turn null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
}

TEST_F(AlertTest, OpenAndReplyCloseEveryAlertAndShowTheMessageInIn) {
    for (bool reply : {false, true}) {
        SCOPED_TRACE(reply ? "Reply" : "Open");
        app.calls.clear();
        app.closings.clear();
        app.folder = "Sent";
        // The pressed alert's message is "b" and the row is "B" at index 1, so "select 1" also
        // shows that letter case is ignored in the match.
        app.rows = {"x1", "B"};
        WindowAlert* a = open(flick("a"));
        WindowAlert* b = open(flick("b"));
        WindowAlert* c = open(flick("c"));
        a->show();
        b->show();
        c->show();
        // The key state is read from the fake desktop, so it is set just around the click and does
        // not leak into later steps.
        desktop.modifiers = Qt::AltModifier;
        (reply ? b->reply_but : b->open_but)->click();
        desktop.modifiers = Qt::NoModifier;
        EXPECT_EQ(registry.count(), 0);
        // The pressed alert closes them all; the others report their own closing.
        EXPECT_EQ(app.closings, (QStringList{"1 1", "0 0", "0 0"}));
        QStringList want{"front", "load In", "select 1"};
        if (reply) want << "reply 1 1";
        EXPECT_EQ(app.calls, want);
        // Gets rid of the closed windows before the second pass opens alerts with the same ids.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // A message that is no longer in In: nothing selected, no reply, all close.
    app.calls.clear();
    app.rows = {};
    WindowAlert* d = open(flick("d"));
    d->reply_but->click();
    EXPECT_EQ(app.calls, (QStringList{"front"}));
    EXPECT_EQ(registry.count(), 0);
}

TEST_F(AlertTest, LinksOpenFromTheirFirstToTheirLastCharacterOnly) {
    // "see www.a.com or bob@example.com."
    const QString text = "see www.a.com or bob@example.com.";
    WindowAlert* w = open(flick("l", text));
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    EXPECT_EQ(w->URLpos, (std::vector<int>{4, 14, 17, 33}));
    QWidget* view = w->Message->viewport();
    const struct {
        int at;
        const char* opens;
    } cases[] = {{4, "http://www.a.com"},        {12, "http://www.a.com"},       {3, nullptr},  {13, nullptr},
                 {17, "mailto:bob@example.com"}, {31, "mailto:bob@example.com"}, {32, nullptr}, {16, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        desktop.urls.clear();
        const QPoint p = middleOf(w->Message, c.at);
        // The pointer shape follows mouse movement, so the move has to come before the shape is
        // checked.
        QTest::mouseMove(view, p);
        EXPECT_EQ(view->cursor().shape(), c.opens ? Qt::PointingHandCursor : Qt::IBeamCursor);
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, p);
        EXPECT_EQ(desktop.urls, c.opens ? QStringList{c.opens} : QStringList{});
        if (!c.opens) {
            EXPECT_EQ(w->Message->textCursor().selectedText(), QString());
        }
    }
    saveShot(w, "windowalert_links");

    // A drag of 50 pixels left (or up) still opens; 3 pixels right (or down) only selects.
    const struct {
        QPoint by;
        bool opens;
    } drags[] = {{{-50, 0}, true}, {{0, -20}, true}, {{3, 0}, false}, {{0, 3}, false}, {{2, 2}, true}};
    for (const auto& d : drags) {
        SCOPED_TRACE(QString("%1,%2").arg(d.by.x()).arg(d.by.y()).toStdString());
        desktop.urls.clear();
        const QPoint p = middleOf(w->Message, 8);
        ASSERT_TRUE(w->Message_MouseDown(p.x(), p.y()));
        w->Message_MouseUp(p.x() + d.by.x(), p.y() + d.by.y());
        EXPECT_EQ(desktop.urls.size(), d.opens ? 1 : 0);
        EXPECT_EQ(w->Message->textCursor().selectedText(), "www.a.com");
    }
    // Typing in the message field changes nothing.
    w->Message->setFocus();
    QTest::keyClicks(w->Message, "xyz");
    EXPECT_EQ(w->Message->text(), text);
}

TEST_F(AlertTest, AHostileTextMarksNothing) {
    // Ten times the text takes about ten times as long (a hundred when the
    // address test starts over at every letter).
    WindowAlert* w = nullptr;
    int n = 0;
    // The lambda may run many times, so each call takes a fresh id, and w ends up as the last
    // alert opened. The limit of 40 lies between the tenfold growth of a linear scan and the
    // hundredfold growth of a quadratic one.
    const double growth = testutil::growth(
        [&](int letters) { w = open(flick("h" + QString::number(n++), "a@" + QString(letters, 'b'))); }, 50000, 500000,
        1);
    EXPECT_LT(growth, 40);
    EXPECT_TRUE(w->URLpos.empty());
    // -1 is the answer for a position outside every link.
    EXPECT_EQ(w->linkAt(3), -1);
}

TEST_F(AlertTest, ScreenshotOfAFlickAlert) {
    WindowAlert* w =
        open(flick("shot", "Can you come to the meeting at 3? Agenda at https://intra.example.com/agenda"));
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    w->reply_txt->setText("On my way");
    saveShot(w, "windowalert");
    EXPECT_EQ(testutil::unnamedControls(w), "");
}

// A failure in a button's handler reaches the exception reporter once, under
// the alert's message, from the button's own click; the loop goes on and the
// next alert's Open is served.
TEST_F(AlertTest, AFailureInAButtonHandlerIsReportedAndTheLoopGoesOn) {
    platform::ScopedFakeDesktop reporter;
    app.rows = {"a", "b"};
    // Makes the fake application's reply fail, so the error arises inside the alert's own button
    // handler.
    app.replyFails = true;
    WindowAlert* a = open(flick("a"));
    a->show();
    QTest::mouseClick(a->reply_but, Qt::LeftButton);
    EXPECT_EQ(reporter.fake.boxes, QStringList{"NilObjectException in a  WindowAlert:doReply:  "});
    app.replyFails = false;
    // Cleared so that the first entry checked below comes from the second alert.
    app.closings.clear();
    WindowAlert* b = open(flick("b"));
    b->show();
    QTest::mouseClick(b->open_but, Qt::LeftButton);
    // value(0) yields an empty string when nothing was logged, so a missing closing fails the
    // comparison instead of indexing out of range.
    EXPECT_EQ(app.closings.value(0), "1 1");
    EXPECT_EQ(registry.count(), 0);
}

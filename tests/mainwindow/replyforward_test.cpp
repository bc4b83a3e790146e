// Reply and forward, and the attachments of the message being composed:
// prefixes, the quote under its separator, Option against the preferences,
// whom a reply to all chooses, forwarded attachments from hostile catalogs,
// the paper-clip menu, and drops on the window and on the compose field.
#include <gtest/gtest.h>

#include <QDropEvent>
#include <QPushButton>
#include <QMimeData>
#include <QUrl>
#include <cstdlib>
#include <ctime>

#include "composefixture.h"
#include "mainwindow/messagelist.h"
#include "records/attachmentscatalog.h"
#include "records/attachmentsstuff.h"
#include "records/rlmessage.h"
#include "settings/textstrings.h"

using namespace composetest;

namespace {

// Puts made-up messages into the fake application, opens them in a real window and checks what
// replying, forwarding, the paper-clip menu and drops leave in the compose area. A test calls
// makeWindow() first, then message() to store a record and its row, then load(), which needs the
// window and returns the row that doReply and doForward take. The fixture's w, app and desktop are
// shared state: a test sets preferences and modifier keys there before a command and reads the
// outcome back from the compose object. Expected texts are put together from quote() and the same
// date the record carries.
class ReplyForwardTest : public ComposeTest {
protected:
    void SetUp() override {
        // The zone is fixed before the base fixture sets anything up, so that dates shown in local
        // time come out alike on every machine; tzset makes the C library read the changed
        // variable.
        qputenv("TZ", "UTC");
        tzset();
        ComposeTest::SetUp();
    }
    // A message in the In folder with its list row.
    std::shared_ptr<RLmessage> message(const QString& id, const QString& subject, const QString& to,
                                       const QString& cc = "", const QString& bcc = "") {
        auto m = std::make_shared<RLmessage>();
        m->set("id", Value(id));
        m->set("orig", Value(QString("Bob")));
        m->set("date", Value(date));
        // The subject is also the first line of the text, closed by a carriage return, so a full
        // quote ends in "Plans\rBody line" for the subject "Plans".
        m->set("text", Value(subject + "\rBody line"));
        m->set("to", Value(to));
        // An empty cc or bcc leaves its key out of the record altogether, so the code under test
        // meets a missing value and not an empty string.
        if (!cc.isEmpty()) m->set("ccDestNames", Value(cc));
        if (!bcc.isEmpty()) m->set("bccDestNames", Value(bcc));
        app.messages[id] = m;
        // The row goes into folder 1, the one load() opens, and repeats the record's date and
        // subject so that list and record agree.
        app.add(id, 1, date, subject, "6", "Bob");
        return m;
    }
    int load(const QString& id) {
        w->message_lb()->load(1);
        turn();
        // The row is looked up by id and not assumed: messages pile up within a test and share one
        // date, so their position says nothing about which is which.
        const int row = w->message_lb()->getMessageIDrow(id);
        w->message_lb()->selectOnlyThisRow(row);
        return row;
    }
    // The quote as it must read under the subject line.
    QString quote() const {
        // It starts with a carriage return of its own; after a subject line that already ends in
        // one, this leaves an empty line above the 46 underscores.
        return "\r" + QString(46, '_') + "\rOriginal message sent on " + TextStrings::GTsub("$D", date, true) +
               " by Bob:\r\r";
    }
    const double date = 3.85e9;
};

}  // namespace

// A prefix is looked for without regard to case but with its exact spacing. "Fwd: x" has one space
// where the prefix "Fwd:  " has two, so it gets a second one, while "FWD:  x" has both spaces and
// stays as it is.
TEST_F(ReplyForwardTest, SubjectsGetTheirPrefixOnce) {
    struct Case {
        QString subject, reply, forward;
    } cases[] = {{"Lunch", "Re: Lunch", "Fwd:  Lunch"},
                 {"RE: Lunch", "RE: Lunch", "Fwd:  RE: Lunch"},
                 {"re: x", "re: x", "Fwd:  re: x"},
                 {"Fwd: x", "Re: Fwd: x", "Fwd:  Fwd: x"},
                 {"FWD:  x", "Re: FWD:  x", "FWD:  x"}};
    makeWindow();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subject.toStdString());
        const QString id = QString("m%1").arg(n++);
        message(id, c.subject, "Me");
        const int row = load(id);
        // The result ends in a carriage return because it is a complete first line, ready for the
        // quote to follow.
        EXPECT_EQ(w->compose().makeReplyForwardSubject(row, "Re: "), c.reply + "\r");
        EXPECT_EQ(w->compose().makeReplyForwardSubject(row, "Fwd:  "), c.forward + "\r");
    }
    // Catches a change in the template's length here, apart from the texts that quote() spells out
    // by hand.
    EXPECT_EQ(TextStrings::quoteHeaderTemplate.size(), 88);
}

// Option flips both preferences at once: a quote appears when copyOnReply differs from Option, and
// all are addressed when replyToAll differs from it. With "false", "true" and Option held, the
// reply is quoted and goes to Bob alone. A reply to all adds the sender Bob to the recipients,
// drops Dee as unknown and Eve as a Bcc recipient though she is also in To, and keeps Cy and Me as
// Cc although they are in To as well.
TEST_F(ReplyForwardTest, OptionInvertsQuotingAndReplyToAllTogether) {
    struct Case {
        const char* copyOnReply;
        const char* replyToAll;
        bool option;
        bool quoted;
        QString chosen, cc;
    } cases[] = {
        {"false", "true", false, false, "Ann;Bob;Cy;Me", "Cy;Me"},
        {"false", "true", true, true, "Bob", ""},
        {"true", "true", false, true, "Ann;Bob;Cy;Me", "Cy;Me"},
        {"true", "true", true, false, "Bob", ""},
        {"false", "false", false, false, "Bob", ""},
        {"false", "false", true, true, "Ann;Bob;Cy;Me", "Cy;Me"},
        {"", "", false, false, "Ann;Bob;Cy;Me", "Cy;Me"},  // the defaults: no quote, reply to all
    };
    makeWindow();
    // Me was a To and a Cc recipient; Eve a Bcc one; Dee is no known user.
    message("m1", "Plans", "Me;Ann;Cy;Dee;Eve", "Cy;Me", "Eve");
    // Eve has to be a known user; otherwise she would be missing for the same reason as Dee, and
    // the Bcc rule would go untested.
    users({"Eve"});
    turn();
    const int row = load("m1");
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("%1 %2 %3").arg(c.copyOnReply, c.replyToAll).arg(c.option).toStdString());
        app.prefs["copyOnReply"] = c.copyOnReply;
        app.prefs["replyToAll"] = c.replyToAll;
        desktop.modifiers = c.option ? Qt::AltModifier : Qt::NoModifier;
        // Gives the reply some typed text to replace and a keystroke count to reset; the checks
        // below expect neither to survive.
        type("typed before");
        w->compose().doReply(row);
        desktop.modifiers = Qt::NoModifier;
        const QString subject = "Re: Plans\r";
        EXPECT_EQ(w->compose().outBox()->text(), c.quoted ? subject + quote() + "Plans\rBody line" : subject);
        // The caret stands right behind the subject line, at position 10 for "Re: Plans\r", so
        // typing goes above the quote.
        EXPECT_EQ(w->compose().outBox()->selStart(), subject.size());
        EXPECT_EQ(w->compose().outBox()->selLength(), 0);
        // Text put in by the program does not count as typed. The forward test below depends on
        // the same distinction.
        EXPECT_EQ(w->compose().outBoxKeyStrokes(), 0);
        EXPECT_EQ(w->compose().replyingToID(), "m1");
        EXPECT_EQ(dests().getCurrentSelections(), c.chosen);
        EXPECT_EQ(w->compose().replyingDests(), c.chosen);
        QStringList to;
        QString cc, bcc;
        dests().getLists(to, cc, bcc);
        EXPECT_EQ(cc, c.cc);
        EXPECT_EQ(bcc, "");
    }
}

// No message was loaded, so no row is selected: each of the two commands raises the activity count
// by one and leaves the compose text alone.
TEST_F(ReplyForwardTest, NoSelectionOnlyCountsAsActivity) {
    makeWindow();
    w->compose().outBox()->setText("kept");
    const int before = app.activity;
    w->cmdReply();
    w->cmdForward();
    EXPECT_EQ(app.activity, before + 2);
    EXPECT_EQ(w->compose().outBox()->text(), "kept");
}

TEST_F(ReplyForwardTest, AForwardKeepsChosenRecipientsUntilTheUserTyped) {
    makeWindow();
    message("m1", "Plans", "Me");
    const int row = load("m1");
    for (bool typed : {false, true}) {
        SCOPED_TRACE(typed);
        // Starts both passes from an empty compose area, so that text typed or recipients chosen
        // in one cannot decide the other.
        w->compose().cmdClearOutbox();
        dests().selectDest("Cy", 1, -1);
        if (typed) type("x");
        w->compose().doForward(row);
        EXPECT_EQ(w->compose().outBox()->text(), "Fwd:  Plans\r" + quote() + "Plans\rBody line");
        EXPECT_EQ(w->compose().outBox()->selStart(), QString("Fwd:  Plans\r").size());
        // With nothing typed, Cy was evidently picked for this forward and stays. Once something
        // was typed, the choice belonged to another message and is dropped.
        EXPECT_EQ(dests().getCurrentSelections(), typed ? "" : "Cy");
        // A forward is not an answer: with no id kept here, the request sent below has an empty
        // inReplyTo.
        EXPECT_TRUE(w->compose().replyingToID().isEmpty());
    }
    // An unedited forward sends its quoted text, never an attachment line.
    w->compose().attachmentsAdd(file("extra.txt"));
    // The last pass ended with its recipients dropped, so one has to be chosen again before
    // sending.
    dests().selectDest("Ann", 1, -1);
    w->compose().cmdSendMail("mail");
    ASSERT_EQ(app.sends.size(), 1u);
    EXPECT_EQ(app.sends[0].text, "Fwd:  Plans\r" + quote() + "Plans\rBody line");
    EXPECT_EQ(app.sends[0].inReplyTo, "");
}

TEST_F(ReplyForwardTest, ForwardedAttachmentsComeOnlyFromInsideTheirFolder) {
    makeWindow();
    // A bundle's extraction folder holding what a hostile catalog names.
    const QString bundle = folder("att") + "/123";
    // The extracted files lie in a folder named like the bundle with an "f" added: 123 becomes
    // 123f.
    const QString extracted = folder("att/123f");
    file("att/123f/good.txt");
    file("att/123f/also.txt");
    folder("att/123f/dir");
    file("att/123f/dir/inner.txt");
    file("att/outside.txt");
    file("secret.txt");
    // The link's target exists, so a dead link cannot be the reason why this entry is left out.
    QFile::link(files.path() + "/secret.txt", extracted + "/link");
    struct Entry {
        QString name;
        bool nested;
    };
    // Three names get through: good.txt, dir and also.txt. The others climb out, contain a slash,
    // are empty, do not exist, lead outside through a link, belong to a folder or repeat an
    // earlier name.
    const QList<Entry> entries = {{"good.txt", false},       {"..", false},      {"a/b", false},
                                  {"../outside.txt", false}, {"dir", false},     {"inner.txt", true},
                                  {"missing", false},        {"link", false},    {"", false},
                                  {"also.txt", false},       {"good.txt", false}};
    // The count is the catalog's own claim. The true 11 and 2147483648, one more than a signed
    // 32-bit integer holds, give the same result, while 2 ends the reading after "good.txt" and
    // "..", which leaves one name.
    for (const QString& count : {QString::number(entries.size()), QString("2147483648"), QString("2")}) {
        SCOPED_TRACE(count.toStdString());
        auto catalog = std::make_shared<attachmentsCatalog>();
        catalog->setText("count", count);
        for (int i = 0; i < entries.size(); ++i) {
            catalog->setText("name" + QString::number(i), QString::fromLatin1(entries[i].name.toUtf8().toBase64()));
            // The value 4 is the index of "dir" in the table. An entry with a folderID is not
            // attached by itself, since it comes along with its folder.
            if (entries[i].nested) catalog->setText("folderID" + QString::number(i), "4");
        }
        auto m = message("f" + count, "Files", "Me");
        m->set("encs", Value(std::make_shared<FileRef>(bundle)));
        m->set("encsCat", Value(catalog));
        // The envelope exists only once message() has added the row, and the count must be set
        // before load() so that the row shows enclosures.
        app.envelopes["f" + count]->enclosures = 3;
        const int row = load("f" + count);
        ASSERT_TRUE(w->message_lb()->hasEnc(row));
        w->compose().doForward(row);
        ASSERT_NE(w->compose().attachments(), nullptr);
        QStringList names;
        for (const QString& p : w->compose().attachments()->attachments)
            if (!p.contains("/dir/")) names << QFileInfo(p).fileName();
        if (count == "2") EXPECT_EQ(names, QStringList{"good.txt"});
        else EXPECT_EQ(names, (QStringList{"good.txt", "dir", "also.txt"}));
    }
    // Never extracted here: nothing attached, nothing said.
    auto m = message("none", "Files", "Me");
    // There is a 123f in this folder but no 999f, so the catalog's name has no extracted folder to
    // be found in.
    m->set("encs", Value(std::make_shared<FileRef>(files.path() + "/att/999")));
    auto catalog = std::make_shared<attachmentsCatalog>();
    catalog->setText("count", "1");
    catalog->setText("name0", "Z29vZC50eHQ=");
    m->set("encsCat", Value(catalog));
    app.envelopes["none"]->enclosures = 1;
    w->compose().doForward(load("none"));
    EXPECT_EQ(w->compose().attachments(), nullptr);
    EXPECT_TRUE(desktop.alerts.isEmpty());
}

TEST_F(ReplyForwardTest, ThePaperClipMenu) {
    makeWindow();
    dests().selectDest("Ann", 1, -1);
    w->compose().cmdClearOutbox();
    dests().selectDest("Ann", 1, -1);
    const QString three = folder("Three");
    file("Three/1"), file("Three/2"), file("Three/3"), file("Three/.hidden");
    const QString empty = folder("Empty");
    const QString a = file("a&b.txt");
    // Through the dialog: Send is enabled at once although nothing was typed.
    w->compose().outBox()->setText("");
    openAnswer = a;
    // Drops any earlier menu, so that the check after the mouse press proves that the press built
    // one.
    w->compose().attachments_bvb()->Menu.reset();
    w->compose().attachments_bvb_MouseDown();
    ASSERT_NE(w->compose().attachments_bvb()->Menu, nullptr);
    // A later mouse press may replace the menu, so this reference is used only up to the next one
    // and the code below fetches its own.
    HCMenu& menu = *w->compose().attachments_bvb()->Menu;
    EXPECT_EQ(menu.Items.size(), 2u);
    EXPECT_EQ(menu.Items[0]->Text, QString("Add Attachment\u2026"));
    EXPECT_EQ(menu.Items[0]->commandKey, "N");
    EXPECT_FALSE(menu.Items[1]->Enabled);  // nothing to clear
    menu.SelectedItem = 0;
    w->compose().attachments_bvb_Change(&menu);
    EXPECT_EQ(w->compose().attachments_bvb()->smallNum, 1);
    EXPECT_TRUE(w->compose().send_but()->isEnabled());

    // The dialog has already added one file. The folder brings 3 more, its hidden file not
    // counted, which makes 4; adding the first file again keeps 4; the empty folder counts as one,
    // which makes 5.
    struct Step {
        QString add;
        int count;
    } steps[] = {{three, 4}, {a, 4}, {empty, 5}};  // 3 visible files, a duplicate, an empty folder
    for (const Step& s : steps) {
        w->compose().attachmentsAdd(s.add);
        EXPECT_EQ(w->compose().attachments()->getCount(), s.count);
        EXPECT_EQ(w->compose().attachments_bvb()->smallNum, s.count);
    }
    // The attachment stays listed after its file is gone, but its menu item is disabled: the
    // single false among the six expected states.
    QFile::remove(a);
    for (bool option : {false, true}) {
        desktop.modifiers = option ? Qt::AltModifier : Qt::NoModifier;
        w->compose().attachments_bvb_MouseDown();
        QStringList texts;
        QList<bool> enabled;
        for (const auto& i : w->compose().attachments_bvb()->Menu->Items) texts << i->Text, enabled << i->Enabled;
        const QStringList listed = option ? QStringList{QFileInfo(a).absoluteFilePath(), three, empty}
                                          : QStringList{"a&b.txt", "Three", "Empty"};
        EXPECT_EQ(texts, QStringList({"Add Attachment\u2026", "Clear Attachments", "-"}) + listed);
        EXPECT_EQ(enabled, (QList<bool>{true, true, true, false, true, true}));
    }
    desktop.modifiers = Qt::NoModifier;
    // A listed attachment does nothing; "Clear Attachments" clears.
    HCMenu& full = *w->compose().attachments_bvb()->Menu;
    // Index 4 is "Three": two commands and the separator take 0 to 2, and the attachments follow
    // from 3 in the order they were added.
    full.SelectedItem = 4;
    w->compose().attachments_bvb_Change(&full);
    EXPECT_EQ(w->compose().attachments_bvb()->smallNum, 5);
    full.SelectedItem = 1;
    w->compose().attachments_bvb_Change(&full);
    EXPECT_EQ(w->compose().attachments(), nullptr);
    EXPECT_EQ(w->compose().attachments_bvb()->smallNum, 0);
    // With no text in the field, the attachments alone had enabled Send, so clearing them disables
    // it again.
    EXPECT_FALSE(w->compose().send_but()->isEnabled());
    // A cancelled dialog changes nothing.
    openAnswer.clear();
    w->compose().cmdGetAddAttachment();
    EXPECT_EQ(w->compose().attachments(), nullptr);
}

TEST_F(ReplyForwardTest, DropsOnTheWindowAndOnTheComposeField) {
    makeWindow();
    const QString a = file("drop/a.txt"), dir = folder("drop/dir");
    file("drop/dir/x"), file("drop/dir/y");
    struct Case {
        const char* where;
        QWidget* target;
    };
    // Drag events for a text edit arrive at its viewport, so that is the target and not the edit
    // itself.
    const Case cases[] = {{"window", w.get()}, {"field", w->compose().outBox()->viewport()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        // Without this the second pass would find the attachments of the first still there and
        // prove nothing.
        w->compose().cmdClearOutbox();
        const QString before = w->compose().outBox()->toPlainText();
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(dir)});
        const QPoint at = c.target->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(c.target, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(c.target, &drop);
        EXPECT_TRUE(drop.isAccepted());
        ASSERT_NE(w->compose().attachments(), nullptr);
        // The plain file and the two files inside the dropped folder make 3.
        EXPECT_EQ(w->compose().attachments()->getCount(), 3);
        EXPECT_EQ(w->compose().outBox()->toPlainText(), before);  // no path typed into the text
    }
    // The program's own drags are refused.
    w->compose().cmdClearOutbox();
    QMimeData own;
    own.setUrls({QUrl::fromLocalFile(a)});
    // The URL is of the same kind as those accepted above, so this extra format alone makes the
    // drop be refused.
    own.setData("application/x-bkwk", "1");
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &own, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.get(), &drop);
    EXPECT_EQ(w->compose().attachments(), nullptr);
    // Dropped text goes into the compose field.
    QMimeData text;
    text.setText("dropped words");
    QDragEnterEvent textEnter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.get(), &textEnter);
    QDropEvent textDrop(QPointF(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.get(), &textDrop);
    EXPECT_TRUE(textDrop.isAccepted());
    EXPECT_TRUE(w->compose().outBox()->toPlainText().contains("dropped words"));
}

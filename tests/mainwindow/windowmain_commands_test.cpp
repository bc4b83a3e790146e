// Commands on the selected messages (delete, status, save, print), the
// splitters with their limits and the one save per drag, and the delete
// command's caption.
#include <gtest/gtest.h>

#include <QFile>
#include <QPrinter>
#include <QRegularExpression>
#include <QTextDocument>

#include "editing/editfieldundoabletextedit.h"
#include "editing/speller.h"
#include "controls/typeahead.h"
#include "controls/selectalllists.h"
#include "foundation/fileutilities.h"
#include "foundation/printingutilities.h"
#include "mainwindow/messagelist.h"
#include "mainwindow/windowfakes.h"
#include "mainwindow/named.h"
#include "menus/bevelpopup.h"
#include "platform/files.h"

namespace {

// Drives a built main window over a fake application and checks what its commands did. SetUp
// stores six messages, builds and shows the window, loads folder 1 and only then clears the
// recorded calls, so a test sees just the calls of its own command. A test sets preferences,
// modifier keys or prepared answers first, selects rows by id, runs the command, and then compares
// the recorded calls and questions with the list, the reading pane or a written file. The splitter
// tests build on the same window and compare control geometry before and after a move.
struct commandsFixture : ::testing::Test, mainwindowtest::builtWindow {
    void SetUp() override {
        // Six messages, m0 the newest first.
        for (int i = 0; i < 6; ++i)
            message(QStringLiteral("m%1").arg(i), 1, 3.8e9 - i * 60, QStringLiteral("Subject %1\rline two").arg(i));
        build();
        w->show();
        list().load(1);
        app.calls.clear();
    }
    // Builds the expected header from the same time formula and names that SetUp gives message i,
    // so the two have to change together. Each step of i is one minute earlier: m0 is at 11:33:20
    // and m1 at 11:32:20.
    QString header(int i) {
        return app.makeMessageHeader(QStringLiteral("m%1").arg(i), "mail", "carol", "bob", "", "",
                                     platform::DateValue::fromTotalSeconds(3.8e9 - i * 60).toDateTime(), false, "");
    }
};

}  // namespace

TEST_F(commandsFixture, DeleteToTheTrashOrForGood) {
    struct Case {
        QString trashOptions, folder;
        bool option, confirmDelete;
        bool permanent;
    };
    // All 16 combinations are run. Only "720" with "In" and no Option moves to the Trash, which
    // makes two cases, with and without confirmation; the other 14 delete for good, and seven of
    // those ask first.
    std::vector<Case> cases;
    for (const QString t : {"720", "0"})
        for (const QString f : {"In", "Trash"})
            for (bool option : {false, true})
                for (bool confirm : {true, false})
                    cases.push_back({t, f, option, confirm, t == "0" || f == "Trash" || option});
    for (const Case& c : cases) {
        SCOPED_TRACE(
            (c.trashOptions + " " + c.folder + (c.option ? " option" : "") + (c.confirmDelete ? " confirm" : ""))
                .toStdString());
        // An earlier case may have moved m2 and m3 to folder 3. Without putting them back, the
        // next load of folder 1 would show four rows and the selection below would find nothing to
        // delete.
        for (int i = 0; i < 6; ++i) app.getEnvelope(QStringLiteral("m%1").arg(i))->folderID = 1;
        list().load(1);
        app.calls.clear();
        app.questions.clear();
        app.prefs["trashOptions"] = c.trashOptions;
        app.prefs["confirmDelete"] = c.confirmDelete ? "true" : "false";
        // Just the caption changes here, while the list keeps showing folder 1. That is enough for
        // the command to treat the deletion as one made from the Trash.
        w->folders().folders_bvb()->setCaption(c.folder);
        desktop.modifiers = c.option ? Qt::AltModifier : Qt::NoModifier;
        select({"m2", "m3"});
        w->cmdDelete();
        // The preference matters for permanent deletion alone; a move to the Trash asks nothing
        // even when confirmDelete is "true".
        const bool asked = c.permanent && c.confirmDelete;
        EXPECT_EQ(app.questions,
                  asked ? QStringList{"confirmDelete: Are you sure you want to delete the selected messages?"}
                        : QStringList{});
        if (c.permanent) {
            EXPECT_EQ(app.calls, QStringList{"deleteMessages m2,m3 false message deleted manually on the server"});
        } else {
            // Folder 3 is the Trash: the envelopes stay and change folder, and no deleteMessages
            // call is made.
            EXPECT_EQ(app.getEnvelope("m2")->folderID, 3);
            EXPECT_EQ(app.getEnvelope("m3")->folderID, 3);
            EXPECT_FALSE(app.calls.join("|").contains("deleteMessages"));
        }
        // The row that followed the deleted ones is selected and shown.
        EXPECT_EQ(list().rowCount(), 4);
        // With m2 and m3 gone the rows are m0, m1, m4, m5, so m4 now stands in the row where m2
        // was.
        EXPECT_EQ(list().selectedIDs(), QStringList{"m4"});
        EXPECT_TRUE(named<editFieldUndoableTextEdit>(*w, "inBox")->toPlainText().contains("Subject 4"));
    }
    desktop.modifiers = Qt::NoModifier;
}

TEST_F(commandsFixture, ShowingAnotherFolderClosesTheOpenMessage) {
    // One message in folder 2 gives Sent a count of 1 and leaves five in "In", where m2 is the
    // third row: "Message 3 of 5".
    app.getEnvelope("m5")->folderID = 2;
    w->cmdLoadFolder("In");
    select({"m2"});
    ASSERT_TRUE(named<editFieldUndoableTextEdit>(*w, "inBox")->toPlainText().contains("Subject 2"));
    EXPECT_EQ(named<QLabel>(*w, "messageCount_txt")->text(), "Message 3 of 5");
    // Away and back: no row is selected, so nothing is shown or counted as open.
    for (const auto& [folder, count] : {std::pair<QString, QString>{"Sent", "Messages: 1"}, {"In", "Messages: 5"}}) {
        SCOPED_TRACE(folder.toStdString());
        w->cmdLoadFolder(folder);
        EXPECT_EQ(list().selCount(), 0);
        EXPECT_TRUE(named<editFieldUndoableTextEdit>(*w, "inBox")->toPlainText().isEmpty());
        EXPECT_EQ(named<QLabel>(*w, "messageCount_txt")->text(), count);
    }
}

TEST_F(commandsFixture, TheQuestionNamesOneMessageAndCancelChangesNothing) {
    app.prefs["trashOptions"] = "0";
    // The answer is prepared before the command because the question is answered while cmdDelete
    // runs. The selection stays on m5, and neither the rows nor the recorded calls change.
    app.confirmAnswer = false;
    select({"m5"});
    w->cmdDelete();
    EXPECT_EQ(app.questions, QStringList{"confirmDelete: Are you sure you want to delete this message?"});
    EXPECT_EQ(list().rowCount(), 6);
    EXPECT_TRUE(app.calls.isEmpty());
    // Deleting the last rows leaves no selection.
    app.confirmAnswer = true;
    // m5 is the last row, so no following row can take over the selection, and the pane is emptied
    // with it.
    select({"m5"});
    w->cmdDelete();
    EXPECT_EQ(list().selCount(), 0);
    EXPECT_TRUE(named<editFieldUndoableTextEdit>(*w, "inBox")->toPlainText().isEmpty());
}

TEST_F(commandsFixture, DeleteActsOnTheMessagesChosenBeforeTheQuestion) {
    app.prefs["trashOptions"] = "0";
    select({"m1", "m4"});
    // While the question is up the list reloads in another order and the selection moves.
    app.duringConfirm = [this] {
        // Sorting column 5 in direction 1 turns the rows round to m5 down to m0, so a command that
        // remembered row numbers would now hit other messages.
        list().setColumnSortDirection(5, 1);
        list().setSortedColumn(5);
        list().load(1);
        select({"m0"});
    };
    w->cmdDelete();
    // The ids chosen beforehand are deleted, and not m0, which is selected by then. They are
    // passed in the order of the reloaded list, which is why m4 comes ahead of m1.
    EXPECT_EQ(app.calls, QStringList{"deleteMessages m4,m1 false message deleted manually on the server"});
    EXPECT_EQ(list().rowCount(), 4);
}

TEST_F(commandsFixture, SettingAStatusChangesExactlyTheSelectedRows) {
    select({"m1", "m3", "m4"});
    // The new status shows as "3" in column 10 of the selected rows, while the others keep their
    // "6". One call is made per message, in row order.
    w->cmdSetMessagesStatus(deliveryStatus::checked);
    for (int row = 0; row < 6; ++row)
        EXPECT_EQ(list().cell(row, 10), (row == 1 || row == 3 || row == 4) ? "3" : "6") << row;
    EXPECT_EQ(app.calls, (QStringList{"setMessageStatus m1 3", "setMessageStatus m3 3", "setMessageStatus m4 3"}));
}

TEST_F(commandsFixture, SavedTextGoldenBytes) {
    const QString one = dir.filePath("one.txt"), three = dir.filePath("three.txt");
    QString path;
    // The lambda holds path by reference, so each save goes to whatever path was assigned last
    // before cmdSaveAs.
    fileUtilities::ScopedSaveDialog dialog([&](const QString& name, const QString& type) {
        EXPECT_EQ(name, "");
        EXPECT_EQ(type, "mailastext");
        return path;
    });
    // A file that can't be opened reads as "<missing>", so a save that wrote nothing can't be
    // mistaken for one that wrote an empty file.
    auto bytes = [](const QString& p) {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    };
    // One message: exactly the pane's text, the header at the bottom when chosen so.
    app.prefs["headerAtBottom"] = "true";
    // Changing the preference is followed by this call each time, so that the window shows its
    // header in the new place before the text is saved.
    w->switchHeaderPref();
    select({"m1"});
    path = one;
    w->cmdSaveAs();
    // The file's lines end with line feeds, as text files on this system do.
    EXPECT_EQ(bytes(one), QByteArray("Subject 1\nline two\n\nMail From: carol at 2024-05-31T11:32:20Z\nTo: bob"));
    // The header itself separates its lines with a carriage return; the line feed seen in the file
    // comes from saving.
    EXPECT_EQ(header(1), "Mail From: carol at 2024-05-31T11:32:20Z\rTo: bob");
    // Three: in list order, 75 hyphens between each two, a blank line above and below.
    app.prefs["headerAtBottom"] = "false";
    w->switchHeaderPref();
    // Selected out of order on purpose: the file has to hold m0, m2, m4, as the list shows them.
    select({"m4", "m0", "m2"});
    path = three;
    w->cmdSaveAs();
    // The first line feed ends the message's last line and the second makes the blank line; the
    // pair after the hyphens does the same below.
    const QByteArray rule = "\n\n" + QByteArray(75, '-') + "\n\n";
    EXPECT_EQ(bytes(three), "Mail From: carol at 2024-05-31T11:33:20Z\nTo: bob\n\nSubject 0\nline two" + rule +
                                "Mail From: carol at 2024-05-31T11:31:20Z\nTo: bob\n\nSubject 2\nline two" + rule +
                                "Mail From: carol at 2024-05-31T11:29:20Z\nTo: bob\n\nSubject 4\nline two");
    // A message that can't be read is left out without a separator of its own.
    app.messages.erase("m2");
    app.envelopes.erase("m2");
    w->cmdSaveAs();
    EXPECT_TRUE(bytes(three).contains("message m2 isn't there!"));
}

TEST_F(commandsFixture, AFailedSaveKeepsTheOldFileAndSaysSo) {
    const QString target = dir.filePath("kept.txt");
    {
        // The inner block closes the file, so "old" is on disk before the save tries to replace
        // it.
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    platform::ScopedFakeDesktop alerts;
    fileUtilities::ScopedSaveDialog dialog([&](const QString&, const QString&) { return target; });
    // The hook answers false for each path, so the write fails although the dialog has given a
    // valid name. The old content must survive and exactly one alert must name the file.
    platform::ScopedAtomicWriteHook writesFail([](const QString&) { return false; });
    select({"m1"});
    w->cmdSaveAs();
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "old");
    ASSERT_EQ(alerts.fake.alerts.size(), 1);
    EXPECT_TRUE(alerts.fake.alerts[0].contains("Couldn't open the file")) << alerts.fake.alerts[0].toStdString();
    EXPECT_TRUE(alerts.fake.alerts[0].contains("kept.txt"));
}

namespace {
// Answers the print dialog without a user: print() turns the printer to PDF output at the given
// path and accepts, so the printed pages can be read back from a file.
class pdfDialogs : public printingUtilities::PrintDialogs {
public:
    explicit pdfDialogs(QString path) : path_(std::move(path)) {}
    bool pageSetup(QPrinter&) override { return false; }
    bool print(QPrinter& printer) override {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path_);
        return true;
    }

private:
    QString path_;
};
}  // namespace

TEST_F(commandsFixture, PrintingTwoPagesUnderTheirHeader) {
    EXPECT_EQ(w->pane().printHeaderTemplate(), "Printed for ann on $1 $2,  Page: $3");
    // A message long enough for two pages.
    QString body = "Long";
    // Gives 71 lines in all, "Long" and 70 numbered ones. The time five seconds after m0's makes
    // this the newest message.
    for (int i = 0; i < 70; ++i) body += QStringLiteral("\rline %1").arg(i);
    message("long", 1, 3.8e9 + 5, body);
    list().load(1);
    select({"long"});
    const QString pdf = dir.filePath("print.pdf");
    {
        pdfDialogs dialogs(pdf);
        // Declared after dialogs and so destroyed before it, which keeps the object alive as long
        // as it is in force. The end of the block also ends the override for the second cmdPrint.
        printingUtilities::ScopedPrintDialogs inForce(dialogs);
        w->cmdPrint();
        QFile f(pdf);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray data = f.readAll();
        // The character after "/Page" is part of the search so that the "/Type /Pages" node of the
        // page tree isn't counted as a page.
        EXPECT_EQ(data.count("/Type /Page\n") + data.count("/Type /Page "), 2) << data.left(400).toStdString();
    }
    // Without dialogs printing is cancelled: nothing is printed.
    QFile::remove(pdf);
    w->cmdPrint();
    EXPECT_FALSE(QFile::exists(pdf));
}

// ---- splitters

namespace {
struct splittersFixture : commandsFixture {
    std::map<QString, QRect> before;
    // Takes a snapshot of each layout control that exists in the window; names without a widget
    // are skipped. Calling it again overwrites the earlier geometry.
    void remember() {
        for (const QString& n : mainwindow::mainLayout::controlNames())
            if (QWidget* c = named(*w, n)) before[n] = c->geometry();
    }
    // The control must exist, since the result of the lookup is used without a check.
    QRect at(const QString& n) { return named(*w, n)->geometry(); }
};
}  // namespace

TEST_F(splittersFixture, DraggingTheVerticalSplitterRightBy30) {
    remember();
    const int saves = states->saves;
    named<controls::divider>(*w, "v_div")->moveDivider(30, true, false);
    EXPECT_EQ(states->saves, saves);  // not while dragging
    // Adding 30 to the left edge alone keeps the right edge in place, so these controls become 30
    // narrower. to_bvb moves at its full width, and outBox and icons grow by 30 on the right.
    for (const char* n : {"dests_lb", "destGuessField", "groups_bvb"})
        EXPECT_EQ(at(n), before[n].adjusted(30, 0, 0, 0)) << n;
    EXPECT_EQ(at("to_bvb"), before["to_bvb"].translated(30, 0));
    EXPECT_EQ(at("outBox"), before["outBox"].adjusted(0, 0, 30, 0));
    EXPECT_EQ(at("icons"), before["icons"].adjusted(0, 0, 30, 0));
    // The end of the drag triggers the single save, and the stored position is the one the
    // splitter has reached.
    emit named<controls::divider>(*w, "v_div")->dragFinished();
    EXPECT_EQ(states->saves, saves + 1);
    EXPECT_EQ(states->get("main").as<mainwindow::kavimoWinStateNew>()->divV(), at("v_div").left());
}

TEST_F(splittersFixture, EachSplitterStopsAtItsMinimums) {
    const int h = QFontMetrics(list().font()).height();
    struct Case {
        const char* name;
        int distance;
        // Measured after the move, so it reads the new geometry. The 1 added to right() and
        // bottom() is needed because QRect gives the last pixel inside, not the edge behind it.
        // The message list's minimum follows the font: a height of 16 gives 4 * 18 + 4 = 76.
        std::function<int()> gap;  // what the limit keeps
        int minimum;
    } cases[] = {
        {"v_div", -2000, [&] { return at("v_div").left() - at("outBox").left(); }, 150},
        {"v_div", 2000, [&] { return at("dests_lb").right() + 1 - at("v_div").left(); }, 100},
        {"h_div_bottom", -2000, [&] { return at("h_div_bottom").top() - at("inBox").top(); }, 80},
        {"h_div_bottom", 2000, [&] { return at("outBox").bottom() + 1 - at("h_div_bottom").top(); }, 100},
        {"h_div_top", 2000, [&] { return at("inBox").bottom() + 1 - at("h_div_top").top(); }, 80},
        {"h_div_top", -2000, [&] { return at("h_div_top").top() - at("message_lb").top(); }, 4 * (h + 2) + 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.distance));
        auto* d = static_cast<controls::divider*>(named(*w, c.name));
        // 2000 pixels is far more than the window allows. The splitter goes as far as its limit
        // and stops there exactly, rather than refusing the whole move. The cases share one
        // window, so each starts from the layout the last one left.
        d->moveDivider(c.distance, true, false);
        EXPECT_EQ(c.gap(), c.minimum);
        // A move beyond a limit the splitter touches moves nothing and raises nothing.
        int raised = 0;
        auto conn = QObject::connect(d, &controls::divider::doMove, [&](int) { ++raised; });
        remember();
        d->moveDivider(c.distance > 0 ? 5 : -5, true, false);
        // The connection writes to raised, which lives for one pass of the loop, so it has to end
        // before the next pass.
        QObject::disconnect(conn);
        EXPECT_EQ(raised, 0);
        for (const auto& [n, r] : before) EXPECT_EQ(at(n), r) << n.toStdString();
    }
}

TEST_F(splittersFixture, DraggingTheBottomSplitterUpBy20AndZeroMoves) {
    w->resize(700, 600);  // room for the reading pane above its minimum
    remember();
    named<controls::divider>(*w, "h_div_bottom")->moveDivider(-20, true, false);
    // The pane gives up 20 pixels at its bottom. The controls in the next group gain them at the
    // top with their bottom edge fixed, and the small ones only move up.
    EXPECT_EQ(at("inBox"), before["inBox"].adjusted(0, 0, 0, -20));
    for (const char* n : {"v_div", "outBox", "dests_lb"}) EXPECT_EQ(at(n), before[n].adjusted(0, -20, 0, 0)) << n;
    for (const char* n : {"icons", "to_bvb", "groups_bvb", "destGuessField"})
        EXPECT_EQ(at(n), before[n].translated(0, -20)) << n;
    // A zero move (a resize that breaks no minimum) leaves every control where it is.
    remember();
    for (auto* d : {named<controls::divider>(*w, "h_div_bottom"), named<controls::divider>(*w, "h_div_top"),
                    named<controls::divider>(*w, "v_div")})
        d->moveDivider(0, true, false);
    for (const auto& [n, r] : before) EXPECT_EQ(at(n), r) << n.toStdString();
}

TEST_F(commandsFixture, TheDeleteCommandsName) {
    struct Case {
        QString trashOptions, folder, caption, tip, menu;
    } cases[] = {
        {"720", "In", "Trash", "Move selected messages to Trash", "&Trash"},
        {"720", "Trash", "Delete", "Delete selected messages", "&Delete"},
        {"0", "In", "Delete", "Delete selected messages", "&Delete"},
        {"0", "Trash", "Delete", "Delete selected messages", "&Delete"},
    };
    for (const Case& c : cases) {
        app.prefs["trashOptions"] = c.trashOptions;
        w->folders().folders_bvb()->setCaption(c.folder);
        // Neither the preference nor the folder's caption renames the command by itself here; the
        // names are compared after this call has worked them out from both.
        w->setDeleteButtonCaption();
        EXPECT_EQ(named<QToolButton>(*w, "delete_but")->text(), c.caption);
        EXPECT_EQ(named<QToolButton>(*w, "delete_but")->toolTip(), c.tip);
        EXPECT_EQ(bar->item("MailDelete")->text(), c.menu);
    }
    // With the Trash shown the hover changes nothing, with or without Option.
    app.prefs["trashOptions"] = "720";
    // The last case above left the folder caption on "Trash". Entering the button starts the
    // timer, which keeps running through the change to "In" below, so no second enter is needed.
    w->delete_but_MouseEnter();
    desktop.modifiers = Qt::AltModifier;
    clock.advance(100);
    EXPECT_EQ(named<QToolButton>(*w, "delete_but")->text(), "Delete");
    // On "In" the menu item follows Option within one tick, and leaving stops the timer.
    w->folders().folders_bvb()->setCaption("In");
    w->setDeleteButtonCaption();
    clock.advance(100);
    EXPECT_EQ(bar->item("MailDelete")->text(), "&Delete");
    desktop.modifiers = Qt::NoModifier;
    clock.advance(100);
    EXPECT_EQ(bar->item("MailDelete")->text(), "&Trash");
    w->delete_but_MouseExit();
    clock.advance(100);
    EXPECT_FALSE(w->delCaption_timer()->isActive());
}

// A failure in a toolbar button's handler reaches the exception reporter once,
// from the button's own click, and the window's loop goes on.
TEST_F(commandsFixture, AFailureInAButtonHandlerIsReportedAndTheLoopGoesOn) {
    platform::ScopedFakeDesktop reporter;
    app.findFails = true;
    QTest::mouseClick(named<QToolButton>(*w, "find_but"), Qt::LeftButton);
    // Comparing the whole list shows that the failure was reported once and not again further up.
    EXPECT_EQ(reporter.fake.boxes, QStringList{"NilObjectException in WindowMain.cmdFind:  "});
    app.findFails = false;
    app.findAnswer = "Subject 3";
    QTest::mouseClick(named<QToolButton>(*w, "find_but"), Qt::LeftButton);
    // Both clicks got as far as offering the search, the failing one included, so the second shows
    // that the button still works after the exception.
    EXPECT_EQ(app.findOffered.size(), 2);
    EXPECT_FALSE(app.findCalls.isEmpty());
}

/*
 * Drives the attachment well's handler against real folders and files, with a scripted pointer,
 * save answers and drop target. A test builds a bundle, a folder of items and a catalogue
 * describing them, and gives it to addAttachments, which sizes the well and its picture by the
 * items found on disk. Dragging and saving look at the disk again, so items already gone are left
 * out. After a click or drag, a repeating clean-up removes the folder and the bundle once the
 * folder is empty. Loops that reuse one handler for several bundles call clearAttachments first,
 * or the earlier bundle would still be in the well.
 */
#include "welltest.h"

#include <QPainter>
#include <QTest>

#include "records/rlmessage.h"

#include "records/rldetacherthread.h"

using namespace welltest;

namespace {
// The window owns the well and the picture as their Qt parent, while the handler just points at
// them.
struct WellTest : WellFixture {
    QWidget window;
    RLimageWell* well = nullptr;
    RLattachmentWellPicture* pic = nullptr;
    std::unique_ptr<RLattachmentWellHandler> handler;

    void SetUp() override {
        // The base is set up first and torn down last, so the handler lives entirely within the
        // life of the services it was given.
        WellFixture::SetUp();
        window.resize(300, 60);
        well = new RLimageWell(&window);
        // The width of 56 is what the well keeps when nothing is drawn; the test of close() relies
        // on it.
        well->setGeometry(20, 5, 56, 28);
        pic = new RLattachmentWellPicture(&window);
        pic->setGeometry(26, 6, 16, 20);
        handler = std::make_unique<RLattachmentWellHandler>(services(), well, pic);
    }
    void TearDown() override {
        handler.reset();
        WellFixture::TearDown();
    }
    // The colour in the middle of icon cell i of the well's picture.
    QColor iconColour(int i) const { return well->image().pixelColor(i * 18 + 9, 9); }
    // A press: the button goes down at the pointer, the script moves it and
    // lets it go; true when it was taken as a click.
    struct PressResult {
        bool decided = false;
        bool click = false;
    };
};
}  // namespace

TEST_F(WellTest, AMessageShowsOneIconPerTopLevelItemOnDisk) {
    // The change is made to a fresh bundle before the handler sees it; placeholderAt1 tells
    // whether the second cell must show the blue placeholder.
    struct Case {
        const char* what;
        std::function<void(Bundle&)> change;
        int icons;
        bool placeholderAt1;
    } cases[] = {
        {"two files and a folder of three", [](Bundle&) {}, 3, false},
        {"no icn_index gives the placeholder", [](Bundle& b) { b.catalog->entries().remove("icn_index1"); }, 3, true},
        {"a missing item gives no icon", [](Bundle& b) { QFile::remove(b.folder + "/b.txt"); }, 2, false},
        {"nothing on disk", [](Bundle& b) { fileUtilities::fileUtilsFullDelete(b.folder); }, 0, false},
        {"an icon text cut short reads its missing digits as 0",
         [](Bundle& b) {
             // icn_index0 holds the end of the key under which the first item's icon is stored, so
             // the icon text is found in two steps. Six characters of it are kept.
             const QString k = b.catalog->text("icn_index0");
             b.catalog->setText("icon" + k, b.catalog->text("icon" + k).left(6));
         },
         3, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bundle b = bundle("m" + QString::number(n++), {"f:a.txt", "f:b.txt", "d:Folder"});
        // The folder really holds several files, so the count of three icons shows that its
        // contents are not counted one by one.
        ASSERT_TRUE(QFileInfo::exists(b.folder + "/Folder/inner3"));
        c.change(b);
        handler->clearAttachments();
        handler->addAttachments("id1", b.bundle, b.catalog);
        // With no icons the image is null, and the colour checks below would have no pixel to
        // read.
        if (c.icons == 0) {
            EXPECT_EQ(well->width(), 0);
            EXPECT_TRUE(well->image().isNull());
            EXPECT_EQ(pic->width(), 0);
            continue;
        }
        // The well is 16 px wider than its image and the canvas 4 px wider. With two icons that
        // makes 36 for the image, 52 for the well and 40 for the canvas.
        EXPECT_EQ(well->image().size(), QSize(c.icons * 18, 17));
        EXPECT_EQ(well->width(), c.icons * 18 + 16);
        EXPECT_EQ(pic->canvasWidth(), c.icons * 18 + 4);
        EXPECT_EQ(iconColour(1) == QColor(0, 0, 255), c.placeholderAt1);
        EXPECT_NE(iconColour(0), QColor(0, 0, 255));
        if (QString(c.what).startsWith("an icon text")) {
            // The digits that were cut off read as 0, which gives black and not the placeholder's
            // blue.
            EXPECT_EQ(iconColour(0), QColor(0, 0, 0));
        }
    }
    // The table's first case in figures.
    Bundle b = bundle("again", {"f:a.txt", "f:b.txt", "d:Folder"});
    handler->clearAttachments();
    handler->addAttachments("id1", b.bundle, b.catalog);
    EXPECT_EQ(well->image().size(), QSize(54, 17));
    EXPECT_EQ(well->width(), 70);
    EXPECT_EQ(pic->width(), 58);
    handler->setVisible(true);
    window.grab().save(shotPath("alert_well_three.png"));
}

TEST_F(WellTest, HostileNamesGetNoIconAndNothingOutsideIsTouched) {
    Bundle b = bundle("h", {"f:n0", "f:n1", "f:n2", "f:n3", "f:n4", "f:ok"});
    // A path that climbs out of the folder, a full path, a path into a subfolder, and an empty
    // name, which would stand for the folder itself. They replace the names of n0 to n3, stored as
    // Base64 of their UTF-8 text like the other names.
    const QStringList hostile = {"../x", path("y"), "a/b", ""};
    for (int i = 0; i < hostile.size(); ++i)
        b.catalog->setText("name" + QString::number(i), QString::fromLatin1(hostile[i].toUtf8().toBase64()));
    // What those names would reach.
    makeFile(path("attachments/x"), "outside");
    // With real files at these places, a name wrongly accepted would show as an extra icon, and a
    // wrong delete as a missing file.
    makeFile(path("y"), "outside too");
    makeFile(b.folder + "/a/b", "nested");
    fileUtilities::fileUtilsFullDelete(b.folder + "/n0");

    handler->addAttachments("id", b.bundle, b.catalog);
    EXPECT_EQ(well->width(), 2 * 18 + 16) << "n4 and ok only";
    // n1 to n3 are still on disk but no longer named in the catalogue, so they are not listed
    // either.
    EXPECT_EQ(handler->itemsOnDisk("id", false), (QStringList{b.folder + "/n4", b.folder + "/ok"}));

    auto mime = handler->makeDrag();
    ASSERT_NE(mime, nullptr);
    EXPECT_EQ(mime->urls().size(), 2);

    // An empty answer cancels the save and leaves the item in place, so n4 and ok are still there
    // for the next call.
    answer = [](const QString&) { return QString(); };  // every save cancelled
    handler->detatchAll(false);
    EXPECT_EQ(asked, (QStringList{"n4", "ok"}));
    // With true the items are deleted without a question; the checks below make sure that the
    // deletion stays within the valid names.
    handler->detatchAll(true);
    EXPECT_FALSE(QFileInfo::exists(b.folder + "/ok"));
    EXPECT_TRUE(QFileInfo::exists(path("attachments/x")));
    EXPECT_TRUE(QFileInfo::exists(path("y")));
    EXPECT_TRUE(QFileInfo::exists(b.folder + "/a/b"));
    // The empty name must not have taken the whole folder with it.
    EXPECT_TRUE(QFileInfo(b.folder).isDir());
    EXPECT_TRUE(QFileInfo::exists(b.bundle));
}

TEST_F(WellTest, ACountOutsideTheExtractorsRuleShowsNothing) {
    Bundle b = bundle("c", {"f:a", "f:b"});
    // Empty, negative, followed by a letter, far too large, and with a leading space: the count
    // has to be a plain number within limits, and a bad one is not trimmed or cut to fit.
    for (const char* count : {"", "-1", "2x", "99999999", " 2"}) {
        SCOPED_TRACE(count);
        b.catalog->setText("count", count);
        handler->addAttachments("id", b.bundle, b.catalog);
        EXPECT_EQ(well->width(), 0);
        EXPECT_EQ(handler->makeDrag(), nullptr);
    }
    b.catalog->setText("count", "2");
    handler->addAttachments("id", b.bundle, b.catalog);
    // Two icons: 2 * 18 + 16. The same id was added six times without clearing, so adding it again
    // replaces the entry and doesn't double the icons.
    EXPECT_EQ(well->width(), 52);
}

TEST_F(WellTest, APressIsAClickOrADragInVirtualTime) {
    // From atMs on, the pointer is at this place and the button is in this state, until a later
    // step changes them.
    struct Step {
        int atMs;
        QPoint pointer;
        bool down;
    };
    // decidedByMs is the latest time for the decision. At 60 ticks a second, 30 ticks are 500 ms,
    // so a press held still must be decided by 520.
    struct Case {
        const char* what;
        std::vector<Step> script;
        bool click;
        int decidedByMs;
    } cases[] = {
        {"4 px and up within 30 ticks: a click", {{100, {104, 96}, true}, {300, {104, 96}, false}}, true, 320},
        {"held still for 30 ticks: a drag", {}, false, 520},
        {"a 5-px move: a drag", {{80, {105, 100}, true}}, false, 100},
        {"a 5-px move upwards: a drag", {{80, {100, 95}, true}}, false, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The index comes from the address of c within the array, so the loop has to take c by
        // reference.
        Bundle b = bundle(QString("p%1").arg(int(&c - cases)), {"f:one", "f:two"});
        handler->clearAttachments();
        handler->addAttachments("id", b.bundle, b.catalog);
        asked.clear();
        target.drags.clear();
        // A refused drop still records the drag but takes no files.
        target.mode = ScriptedDropTarget::Mode::Refuse;
        answer = [](const QString&) { return QString(); };
        // The script's positions are measured from here: (104, 96) is 4 px away on both axes and
        // still a click, while (105, 100) is 5 px away and a drag.
        desk.fake.pointer = QPoint(100, 100);
        desk.fake.buttons = Qt::LeftButton;
        bool decided = false, click = false;
        handler->doAttachmentDrag([&](bool wasClick) {
            decided = true;
            click = wasClick;
        });
        int elapsed = 0;
        size_t next = 0;
        // The limit of 2000 ms ends the loop if the press is never decided, and the assertion
        // below then fails.
        while (!decided && elapsed < 2000) {
            // Applies the steps that are due before time moves on, so a step at 80 ms is in force
            // for the slice from 80 to 90.
            while (next < c.script.size() && c.script[next].atMs <= elapsed) {
                desk.fake.pointer = c.script[next].pointer;
                desk.fake.buttons = c.script[next].down ? Qt::LeftButton : Qt::NoButton;
                ++next;
            }
            run(10);
            elapsed += 10;
        }
        ASSERT_TRUE(decided);
        EXPECT_LE(elapsed, c.decidedByMs);
        // Deciding too early is wrong as well: a press held still may not become a drag before 480
        // ms.
        EXPECT_GE(elapsed, c.decidedByMs - 40);
        EXPECT_EQ(click, c.click);
        // A click asks where to save both items and starts no drag; a drag does the reverse.
        EXPECT_EQ(asked.size(), c.click ? 2 : 0);
        EXPECT_EQ(target.drags.size(), c.click ? 0 : 1);
        desk.fake.buttons = Qt::NoButton;
    }
}

TEST_F(WellTest, AClickAsksForEveryItemInOrderThenTheCleanUpRemovesFolderAndBundle) {
    Bundle b = bundle("k", {"f:first", "d:second", "f:third"});
    handler->addAttachments("id", b.bundle, b.catalog);
    handler->setVisible(true);
    // Cancels the folder alone and saves the two files, so one item stays behind and the clean-up
    // can't finish yet.
    answer = [this](const QString& name) { return name == "second" ? QString() : path("dest/" + name); };
    // The button is already up when the press is first looked at, so it is decided as a click
    // within 20 ms.
    desk.fake.buttons = Qt::NoButton;
    bool click = false;
    handler->doAttachmentDrag([&](bool c) { click = c; });
    run(20);
    EXPECT_TRUE(click);
    EXPECT_EQ(asked, (QStringList{"first", "second", "third"})) << "a cancelled save leaves the rest asked";
    EXPECT_EQ(testutil::readFile(path("dest/first")), "data of f:first");
    EXPECT_TRUE(QFileInfo::exists(path("dest/third")));
    EXPECT_TRUE(QFileInfo::exists(b.folder + "/second/inner1"));
    ASSERT_NE(handler->dragCleanup, nullptr);
    EXPECT_TRUE(handler->dragCleanup->isActive());

    // The folder is not empty: the clean-up tries every second for a minute.
    run(30000);
    EXPECT_TRUE(handler->dragCleanup->isActive());
    EXPECT_EQ(handler->ids(), QStringList{"id"});
    // Makes 61 s in all, just past the minute after which the clean-up gives up.
    run(31000);
    EXPECT_FALSE(handler->dragCleanup->isActive()) << "stopped after 3600 ticks";

    // Saving the rest empties the folder; the next pass removes it and the bundle.
    asked.clear();
    answer = [this](const QString& name) { return path("dest/" + name); };
    // A new press starts the clean-up again after it had stopped. The two saved files are gone
    // from the folder, so just "second" is asked for.
    handler->doAttachmentDrag();
    run(20);
    EXPECT_EQ(asked, QStringList{"second"});
    // Saving the last item doesn't remove the folder; that waits for the clean-up's next pass, a
    // second later.
    EXPECT_TRUE(QFileInfo(b.folder).isDir());
    run(1000);
    EXPECT_FALSE(QFileInfo::exists(b.folder));
    EXPECT_FALSE(QFileInfo::exists(b.bundle));
    EXPECT_TRUE(handler->ids().isEmpty());
    EXPECT_FALSE(handler->isVisible());
    EXPECT_FALSE(handler->dragCleanup->isActive());
    EXPECT_EQ(testutil::readFile(path("dest/second/inner2")), "inside");
}

TEST_F(WellTest, AFolderHoldingOnlyDotDSStoreCountsAsEmpty) {
    struct Case {
        const char* what;
        QStringList left;
        bool cleaned;
    } cases[] = {{"nothing", {}, true},
                 {".DS_Store alone", {".DS_Store"}, true},
                 {".DS_Store and one more", {".DS_Store", "other"}, false},
                 {"a hidden file", {".hidden"}, false}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bundle b = bundle("e" + QString::number(n++), {"f:a"});
        // The bundle's one item is removed, so the files in c.left are what decides whether the
        // folder counts as empty.
        QFile::remove(b.folder + "/a");
        for (const QString& f : c.left) makeFile(b.folder + "/" + f, "x");
        handler->clearAttachments();
        handler->addAttachments("id", b.bundle, b.catalog);
        // The result tells whether the pass finished its work, and folder and bundle go or stay
        // together.
        EXPECT_EQ(handler->deleteAfterDrag(), c.cleaned);
        EXPECT_EQ(QFileInfo::exists(b.folder), !c.cleaned);
        EXPECT_EQ(QFileInfo::exists(b.bundle), !c.cleaned);
    }
    // A folder that does not exist is never cleaned up.
    Bundle gone = bundle("gone", {"f:a"}, false);
    // The bundle was made without its folder. A missing folder is not treated as an empty one, or
    // the bundle would be deleted with its contents never unpacked.
    handler->clearAttachments();
    handler->addAttachments("id", gone.bundle, gone.catalog);
    EXPECT_FALSE(handler->deleteAfterDrag());
    EXPECT_TRUE(QFileInfo::exists(gone.bundle));
    // An empty well: nothing to do, so the pass succeeds.
    handler->clearAttachments();
    EXPECT_TRUE(handler->deleteAfterDrag());
}

TEST_F(WellTest, ADragHandsOverExactlyTheItemsOnDisk) {
    for (auto mode : {ScriptedDropTarget::Mode::Move, ScriptedDropTarget::Mode::Copy}) {
        const bool move = mode == ScriptedDropTarget::Mode::Move;
        SCOPED_TRACE(move ? "move" : "copy");
        Bundle b = bundle(move ? "dm" : "dc", {"f:a", "d:Dir", "f:gone", "f:z"});
        QFile::remove(b.folder + "/gone");
        // Emptied for both modes, so that files left by the move can't satisfy the checks of the
        // copy.
        fileUtilities::fileUtilsFullDelete(path("dest"));
        QDir().mkpath(path("dest"));
        handler->clearAttachments();
        handler->addAttachments("id", b.bundle, b.catalog);
        handler->setVisible(true);
        target.mode = mode;
        target.drags.clear();
        bool draggingSeen = false;
        // Runs while the drop is in progress, the one moment at which doingDrag must be true.
        target.during = [&] { draggingSeen = handler->doingDrag; };
        desk.fake.pointer = QPoint(10, 10);
        desk.fake.buttons = Qt::LeftButton;
        // Starts as true, so the check below fails if the callback never comes.
        bool click = true;
        handler->doAttachmentDrag([&](bool c) { click = c; });
        // 20 px from the press, well past the 5 px that make a drag.
        desk.fake.pointer = QPoint(30, 10);
        run(20);
        EXPECT_FALSE(click);
        EXPECT_TRUE(draggingSeen);
        EXPECT_FALSE(handler->doingDrag);
        ASSERT_EQ(target.drags.size(), 1);
        QStringList files;
        for (const QUrl& u : target.drags[0]) files << u.toLocalFile();
        // Catalogue order, folders as one entry, and without "gone", which was deleted from the
        // disk.
        EXPECT_EQ(files, (QStringList{b.folder + "/a", b.folder + "/Dir", b.folder + "/z"}));
        desk.fake.buttons = Qt::NoButton;
        // Time for one pass of the clean-up. After a move the folder is empty and goes; after a
        // copy the items are still there, so it stays and the clean-up keeps running.
        run(1000);
        EXPECT_EQ(QFileInfo::exists(b.folder), !move);
        EXPECT_EQ(QFileInfo::exists(b.bundle), !move);
        EXPECT_EQ(handler->isVisible(), !move);
        if (!move) {
            EXPECT_TRUE(QFileInfo::exists(b.folder + "/Dir/inner1"));
            EXPECT_TRUE(handler->dragCleanup->isActive());
        }
        EXPECT_TRUE(QFileInfo::exists(path("dest/Dir/inner3")));
    }
}

TEST_F(WellTest, AFailedSaveKeepsTheItemAndTheTargetAndGoesOn) {
    Bundle b = bundle("fs", {"f:a", "f:b"});
    makeFile(path("dest/a"), "what was there");
    // Takes the place of the rename: a source named "a" fails as if the disk were full, and other
    // files are really renamed.
    fileUtilities::ScopedRenameHook renames([](const std::filesystem::path& from, const std::filesystem::path& to) {
        if (from.filename() == "a") return std::make_error_code(std::errc::no_space_on_device);
        std::error_code ec;
        std::filesystem::rename(from, to, ec);
        return ec;
    });
    handler->addAttachments("id", b.bundle, b.catalog);
    handler->detatchAll(false);
    EXPECT_EQ(asked, (QStringList{"a", "b"}));
    // Neither side of the failed save may change: the item stays in its folder and the older file
    // at the target keeps its contents.
    EXPECT_EQ(testutil::readFile(b.folder + "/a"), "data of f:a");
    EXPECT_EQ(testutil::readFile(path("dest/a")), "what was there");
    EXPECT_EQ(testutil::readFile(path("dest/b")), "data of f:b");
    // One alert for the one failure, naming the item; the save of "b" that follows raises none.
    ASSERT_EQ(desk.fake.alerts.size(), 1);
    EXPECT_TRUE(desk.fake.alerts[0].startsWith("2:")) << desk.fake.alerts[0].toStdString();
    EXPECT_TRUE(desk.fake.alerts[0].contains("\"a\"")) << desk.fake.alerts[0].toStdString();
}

TEST_F(WellTest, AMessageBeingExtractedShowsNothingUntilItsExtractionEnds) {
    Bundle b = bundle("x", {"f:a", "f:b", "d:Folder"}, false);
    // While the extraction runs, the registry lists it under the bundle's path. The bundle was
    // made without its folder, which the extraction creates.
    RLdetacherThread thread(b.catalog, b.bundle, nullptr, &registry);
    // The checks up to waitFor mean something only while the extraction is unfinished.
    ASSERT_FALSE(thread.done());
    EXPECT_TRUE(registry.isRunning(b.bundle));
    handler->addAttachments("id", b.bundle, b.catalog);
    handler->setVisible(true);
    testutil::pumpEvents(1);
    EXPECT_EQ(well->width(), 0);
    EXPECT_EQ(handler->makeDrag(), nullptr);
    // The clean-up must not take the bundle away while it is still being unpacked.
    EXPECT_FALSE(handler->deleteAfterDrag());
    handler->detatchAll(false);
    EXPECT_TRUE(asked.isEmpty());
    ASSERT_TRUE(testutil::waitFor([&] { return thread.done(); }));
    EXPECT_FALSE(registry.isRunning(b.bundle));
    // Three icons: 3 * 18 + 16. No second addAttachments is needed.
    EXPECT_EQ(well->width(), 70) << "redrawn when the extraction ended";
    EXPECT_TRUE(desk.fake.alerts.isEmpty());
}

TEST_F(WellTest, CloseDropsTheCanvasAndTheThrobber) {
    Bundle b = bundle("cl", {"f:a"});
    // Closed before the attachments are added, so the well keeps the 56 px it was given in SetUp
    // and isn't even set to 0.
    handler->close();
    handler->addAttachments("id", b.bundle, b.catalog);
    EXPECT_EQ(well->width(), 56) << "no drawing after close";
    EXPECT_EQ(handler->makeDrag(), nullptr);
    EXPECT_EQ(handler->throbber, nullptr);
}

TEST_F(WellTest, AMessageWithoutABundleShowsNothing) {
    RLmessage message;
    message.set("id", Value(QStringLiteral("m1")));
    message.set("encsMac", Value(QStringLiteral("1")));
    handler->addAttachments(message);
    // The id is still taken in, though there is no folder to show or clean up.
    EXPECT_EQ(handler->ids(), QStringList{"m1"});
    EXPECT_EQ(well->width(), 0);
    EXPECT_TRUE(handler->getAttachmentFolder("m1").isEmpty());
    EXPECT_EQ(handler->makeDrag(), nullptr);
    EXPECT_FALSE(handler->deleteAfterDrag());
}

TEST_F(WellTest, TheCanvasTellsItsFocusAndTakesNoPress) {
    int focused = 0;
    pic->onFocus = [&] { ++focused; };
    pic->setFocusPolicy(Qt::StrongFocus);
    window.show();
    // A widget in a window that isn't shown gets no focus event, so the window has to be up first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Only a focus the user gave: the window manager's activation is none.
    pic->setFocus(Qt::ActiveWindowFocusReason);
    testutil::pumpEvents();
    EXPECT_EQ(focused, 0);
    // Without this the picture would still have the focus, and setting it again would send no new
    // event.
    pic->clearFocus();
    pic->setFocus(Qt::TabFocusReason);
    testutil::pumpEvents();
    EXPECT_EQ(focused, 1);
    // Mouse events pass through the picture to the widget beneath it.
    EXPECT_TRUE(pic->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(WellTest, AWindowClosedBeforeItsWellLeavesTheHandlerSafe) {
    // A window of its own, since the fixture's window can't be deleted by the test.
    auto* other = new QWidget;
    auto* w = new RLimageWell(other);
    auto* p = new RLattachmentWellPicture(other);
    auto h = std::make_unique<RLattachmentWellHandler>(services(), w, p);
    h->setVisible(true);
    // Takes the well and the picture with it as child widgets, while the handler lives on and is
    // still called below.
    delete other;
    Bundle b = bundle("wc", {"f:a"});
    h->addAttachments("id", b.bundle, b.catalog);
    EXPECT_EQ(h->makeDrag(), nullptr);
    EXPECT_FALSE(h->isVisible());
    // Destroyed here explicitly, so that the destructor too runs with both widgets gone.
    h.reset();
}

// The toolbar well hosted by the main window: the window's own well and
// canvas are the alert library's, placed against the message list and the
// Find button; taking the attachments out marks the list row and the stored
// envelope; the window takes no drop while a drag out of the well runs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QToolButton>

#include "mainwindow/mainwindowwell.h"
#include "widgets/welltest.h"
#include "widgets/wellwidgets.h"
#include "editing/spellerstuff.h"
#include "mainwindow/fakeservices.h"
#include "mainwindow/messagelist.h"
#include "mainwindow/windowmain.h"
#include "mainwindow/named.h"
#include "menus/menubackend.h"
#include "records/attachmentscatalog.h"
#include "records/rlattacher.h"
#include "records/rlmessage.h"

using namespace welltest;

namespace {

// The window with its well as the tests reach it.
struct wellWindow : mainwindow::WindowMain {
    using WindowMain::attach_well;
    using WindowMain::WindowMain;
};

struct HostedWellTest : WellFixture {
    mainwindowtest::fakeServices app;
    menus::RecordingMenuBackend backend;
    SpellerStuff spelling;
    std::unique_ptr<wellWindow> w;
    mainWindowWell* well = nullptr;

    void SetUp() override {
        WellFixture::SetUp();
        mainwindow::composeHooks hooks;
        hooks.well = std::make_shared<mainWindowWellMaker>(services());
        mainwindow::windowMainServices services{desk.fake, clock.fake, app, backend,
                                                spelling,  {},         {},  [](double&, QWidget*) { return false; }};
        services.hooks = hooks;
        w = std::make_unique<wellWindow>(std::move(services));
        w->resize(700, 435);
        w->show();
        well = dynamic_cast<mainWindowWell*>(w->attach_well());
    }
    void TearDown() override {
        w.reset();
        WellFixture::TearDown();
    }
    // A received message with its bundle, listed in In and shown in the well.
    Bundle show(const QString& id, const QString& status, const QStringList& items) {
        Bundle b = bundle(id, items);
        auto e = app.add(id, 1, 3.8e9, "with files", status);
        e->enclosures = int32_t(items.size());
        auto m = std::make_shared<RLmessage>();
        m->set("id", Value(id));
        m->set("encs", Value(std::make_shared<FileRef>(b.bundle)));
        m->set("encsCat", Value(b.catalog));
        app.messages[id] = m;
        w->message_lb()->load(1);
        w->attach_well()->clearAttachments();
        named<QLabel>(*w, "messageCount_txt")->hide();
        w->attach_well()->addAttachments(*m);
        w->attach_well()->setVisible(true);
        return b;
    }
};

}  // namespace

TEST_F(HostedWellTest, TheWindowsWellIsTheRealWellPlacedAgainstTheList) {
    ASSERT_NE(well, nullptr);
    EXPECT_NE(dynamic_cast<RLimageWell*>(named<QFrame>(*w, "attach_well_mac")), nullptr);
    EXPECT_NE(dynamic_cast<RLattachmentWellPicture*>(named<QWidget>(*w, "attach_well_pic")), nullptr);
    EXPECT_FALSE(w->attach_well()->isVisible());
    show("m1", "0", {"f:notes.txt", "f:photo.jpg", "d:Project"});
    EXPECT_EQ(named<QFrame>(*w, "attach_well_mac")->x(), 610);
    EXPECT_EQ(named<QFrame>(*w, "attach_well_mac")->width(), 70);
    EXPECT_EQ(named<QWidget>(*w, "attach_well_pic")->width(), 58);
    EXPECT_TRUE(w->attach_well()->isVisible());
    run(5 * 25);
    EXPECT_TRUE(w->grab().save(shotPath("windowmain_well.png")));
    // A wider window places the well again at the list's right edge.
    w->resize(800, 435);
    run(20);
    EXPECT_EQ(named<QFrame>(*w, "attach_well_mac")->x(), 710);
    EXPECT_EQ(named<QFrame>(*w, "attach_well_mac")->width(), 70);
    w->resize(700, 435);
    run(20);
    // Twelve icons stop at the Find button's right edge and 5 pixels.
    QStringList twelve;
    for (int i = 0; i < 12; ++i) twelve << QString("f:file%1.txt").arg(i, 2, 10, QChar('0'));
    show("m2", "0", twelve);
    const QToolButton* find = named<QToolButton>(*w, "find_but");
    EXPECT_EQ(named<QFrame>(*w, "attach_well_mac")->x(), find->x() + find->width() + 5);
}

TEST_F(HostedWellTest, TakingTheAttachmentsOutMarksTheRowAndTheEnvelope) {
    struct Case {
        QString status, expect;
    } cases[] = {{"0", "6"}, {"6", "6"}, {"5", "5"}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status.toStdString());
        const QString id = QString("m%1").arg(n++);
        Bundle b = show(id, c.status, {"f:a", "f:b"});
        const int row = w->message_lb()->getMessageIDrow(id);
        ASSERT_GE(row, 0);
        EXPECT_EQ(w->message_lb()->cell(row, 6), "e");
        fileUtilities::fileUtilsFullDelete(b.folder + "/a");
        fileUtilities::fileUtilsFullDelete(b.folder + "/b");
        EXPECT_TRUE(well->handler().deleteAfterDrag());
        EXPECT_FALSE(QFileInfo::exists(b.bundle));
        EXPECT_EQ(app.envelopes[id]->enclosures, 0);
        EXPECT_EQ(w->message_lb()->cell(w->message_lb()->getMessageIDrow(id), 6), "d");
        EXPECT_EQ(w->message_lb()->cell(w->message_lb()->getMessageIDrow(id), 10), c.expect);
        EXPECT_FALSE(named<QLabel>(*w, "messageCount_txt")->isHidden());
    }
}

TEST_F(HostedWellTest, AClickOnTheWellSavesAndNoDropIsTakenDuringADrag) {
    Bundle b = show("m1", "0", {"f:a.txt"});
    // A click: pressed and released in place within 30 ticks.
    desk.fake.buttons = Qt::LeftButton;
    EXPECT_TRUE(w->attach_well_mac_MouseDown());
    run(20);
    desk.fake.buttons = Qt::NoButton;
    run(60);
    EXPECT_EQ(asked, QStringList{"a.txt"});
    EXPECT_TRUE(QFileInfo::exists(path("dest/a.txt")));
    // While the well's drag runs the window refuses drops.
    well->handler().doingDrag = true;
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path("dest/a.txt"))});
    QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.get(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    QDropEvent during(QPointF(300, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.get(), &during);
    EXPECT_FALSE(during.isAccepted());
    EXPECT_EQ(w->compose().attachments(), nullptr);
    well->handler().doingDrag = false;
    QDragEnterEvent again(QPoint(300, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.get(), &again);
    EXPECT_TRUE(again.isAccepted());
    QDropEvent after(QPointF(300, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.get(), &after);
    EXPECT_TRUE(after.isAccepted());
    EXPECT_NE(w->compose().attachments(), nullptr);
}

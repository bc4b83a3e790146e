/*
 * Tests the template dialog with the list editor that hosts it, and two static helpers that adjust
 * the body text and crop the icon. A dialog opened from the list passes its record to a row, which
 * is stored once the list's own OK is pressed; one opened by the fixture passes it to a callback
 * that fills the result fields. The dialog holds recipients or a group, never both, and its icon
 * can come from a paste, a drop or a screen capture. Closed dialogs are deleted through posted
 * events, which some tests handle at once before looking further.
 */
#include "editors/templates.h"

#include <QClipboard>
#include <QPointer>
#include <QTest>
#include <QMimeData>
#include <QPainter>

#include "common/testutil.h"
#include "controls/selectalllists.h"
#include "editing/editfieldundoablekeychecker.h"
#include "editing/editfieldundoabletextedit.h"
#include "editors/windowgrabicon.h"
#include "editorsfixture.h"

using namespace editors;
using editorstest::EditorsTest;
using editorstest::openWindow;

namespace {

// A flat picture: one sampled pixel shows whether it is still there, though not where it was cut
// from.
QImage filled(int w, int h, QRgb colour) {
    QImage i(w, h, QImage::Format_ARGB32);
    i.fill(colour);
    return i;
}

// A picture whose every pixel tells its place: red x*8, green y*4.
QImage coordinates(int w, int h) {
    // Red repeats every 32 columns and green every 64 rows, so places are unique within a 16 by 16
    // cut. A crop shifted by one pixel or a scaled one therefore compares unequal.
    QImage i(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) i.setPixel(x, y, qRgb((x * 8) & 0xFF, (y * 4) & 0xFF, 0x40));
    return i;
}

// Holds what a dialog reports on ending. The callback captures this fixture, so a dialog must not
// end after the fixture is gone.
class TemplateDialog : public EditorsTest {
protected:
    // The dialogs' answers land in this fixture: end them while it stands.
    ~TemplateDialog() override {
        // Closing counts as Cancel, so callbacks may still run here, while the result fields
        // exist. The menu bar belongs to the base fixture and is left alone.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w != &autoRepliesMenuBar) w->close();
    }
    WindowPreferencesOrdered& openTemplates() { return *doEditTemplates(*services, open); }
    // Opens the dialog on a record from a plain host.
    WindowEditTemplate* openDialog(const QString& name, const KVtemplate& record) {
        // The list editor is opened for real because the dialog checks names against its rows; the
        // name given to init marks which row is the record's own. Tests that open several dialogs
        // cancel host in between to start from a new list.
        host = &openTemplates();
        auto* d = new WindowEditTemplate(*services, host);
        d->init(name, record, host, [this](bool ok, const QString& n, const KVtemplate& t) {
            result = ok;
            resultName = n;
            resultTemplate = t;
            ended++;
        });
        return d;
    }
    QStringList selectedUsers(WindowEditTemplate* d) {
        // Splitting an empty string would give a list with one empty entry, so empty parts are
        // skipped and no selection yields an empty list.
        return d->destsHandler->getCurrentSelections().split(';', Qt::SkipEmptyParts);
    }

    WindowPreferencesOrdered* host = nullptr;
    bool result = false;
    QString resultName;
    KVtemplate resultTemplate;
    // Counts the callbacks. It tells a dialog that reported a Cancel from one that never reported,
    // since result starts out false in both cases.
    int ended = 0;
};

}  // namespace

TEST(TemplateBody, ColonsBeforeCarriageReturnsGetASpace) {
    const struct {
        QString typed, stored;
    } cases[] = {
        {"To:\rCc:", "To: \rCc: "},   {"To: \rCc", "To: \rCc"}, {"To:\nCc", "To:\nCc"},
        {"Time 10:30", "Time 10:30"}, {"a:\r:\r", "a: \r: \r"}, {"", ""},
    };
    // A colon gets a space when a carriage return or the end of the text follows it directly. One
    // that already has its space is left alone, as are a colon before a line feed and one inside a
    // time such as 10:30.
    for (const auto& c : cases) EXPECT_EQ(WindowEditTemplate::storedBody(c.typed), c.stored) << c.typed.toStdString();
}

TEST(TemplateIcon, CropsTakeTheTopLeftSixteenPixelsUnscaled) {
    const QImage exact = coordinates(16, 16);
    EXPECT_EQ(WindowEditTemplate::cropIcon(exact), exact);
    // A null picture stays null and doesn't become a white square, so having no icon remains
    // distinguishable.
    EXPECT_TRUE(WindowEditTemplate::cropIcon(QImage()).isNull());
    for (QSize size : {QSize(32, 32), QSize(16, 40), QSize(40, 16)}) {
        const QImage icon = WindowEditTemplate::cropIcon(coordinates(size.width(), size.height()));
        ASSERT_EQ(icon.size(), QSize(16, 16));
        // QImage treats pictures of different formats as unequal, so the expected one is converted
        // first. The three sizes exceed 16 in both directions, in height alone and in width alone.
        EXPECT_EQ(icon, coordinates(16, 16).convertToFormat(icon.format())) << size.width() << "x" << size.height();
    }
    // a small picture ends in white
    const QImage small = WindowEditTemplate::cropIcon(filled(8, 4, qRgb(0, 0, 255)));
    // The source is 8 by 4, so (7,3) is its last pixel. The next two points lie one step beyond
    // it, to the right and below.
    EXPECT_EQ(small.pixel(7, 3), qRgb(0, 0, 255));
    EXPECT_EQ(small.pixel(8, 3), qRgb(255, 255, 255));
    EXPECT_EQ(small.pixel(7, 4), qRgb(255, 255, 255));
    EXPECT_EQ(small.pixel(15, 15), qRgb(255, 255, 255));
}

TEST_F(TemplateDialog, NewTemplateOpensBlankAndOkAppendsIt) {
    WindowPreferencesOrdered& w = openTemplates();
    EXPECT_EQ(w.windowTitle(), "Templates");
    ASSERT_EQ(w.QRlist->topLevelItemCount(), 3);
    w.selectRow(0);
    editorstest::saveShot(&w, "orderededitor_templates");
    w.New_but->click();
    auto* d = openWindow<WindowEditTemplate>();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), "Edit Template");
    EXPECT_EQ(d->name->text(), "");
    EXPECT_EQ(d->text->text(), "Subject: ");
    // A new template starts with the mail icon and the text "Subject: ", so the empty name is what
    // keeps OK disabled.
    EXPECT_EQ(d->thePic, services->iconMail());
    EXPECT_EQ(d->group_pop->currentText(), "No Group");
    // With no groups defined the pop-up still offers No Group and All.
    EXPECT_EQ(d->group_pop->count(), 2);
    EXPECT_EQ(d->destsHandler->getCurrentSelections(), "");
    EXPECT_FALSE(d->OK_but->isEnabled());
    // The underscore is the key under which the list stores its order, so it can't serve as a
    // template name.
    d->name->setText("_");
    EXPECT_FALSE(d->OK_but->isEnabled());
    d->name->setText("mail");  // another template's name in other case
    // A duplicate is found when OK is pressed, not while typing. The dialog stays open after the
    // alert, and the same one is used for Memo below.
    d->OK_but->click();
    EXPECT_EQ(desktop.alerts.join(","), "1:There is already a template with that name!");
    d->name->setText("Memo");
    d->text->setText("Re:\rBody:");
    editorstest::saveShot(d, "templatedialog_new");
    EXPECT_EQ(testutil::unnamedControls(d), "");
    d->OK_but->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(w.QRlist->topLevelItemCount(), 4);
    EXPECT_EQ(w.QRlist->topLevelItem(3)->text(0), "Memo");
    // Accepting the dialog only adds a row. The menus are rebuilt by the list's own OK, once, so
    // the count is taken just before it.
    const int menusBefore = mainWindow.templateMenus;
    w.OK_but->click();
    EXPECT_EQ(mainWindow.templateMenus, menusBefore + 1);
    EXPECT_EQ(open.editTemplatesWin, nullptr);

    auto reloaded = KVtemplates::create(dir.path(), pictures, [] { return nullptr; });
    EXPECT_EQ(reloaded->get("_").toString(), "Mail\tPhone\tBroadcast\tMemo");
    auto memo = reloaded->get("Memo").as<KVtemplate>();
    // The pointer is used in the next lines, so a missing or wrongly typed entry has to end the
    // test here.
    ASSERT_TRUE(memo);
    // The body was typed as Re:, a carriage return and Body:. Both colons gained a space on the
    // way to the store.
    EXPECT_EQ(memo->body, "Re: \rBody: ");
    EXPECT_EQ(memo->picture.pixel(8, 8), services->iconMail().pixel(8, 8));
}

TEST_F(TemplateDialog, CancelLeavesTheRowAndTheMenus) {
    WindowPreferencesOrdered& w = openTemplates();
    const QString before = w.QRlist->topLevelItem(1)->text(1);
    w.selectRow(1);
    w.Edit_but->click();
    auto* d = openWindow<WindowEditTemplate>();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->name->text(), "Phone");
    d->text->setText("changed");
    d->close();  // the close box is a Cancel
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The row still shows the old text, so what was typed had stayed inside the dialog.
    EXPECT_EQ(w.QRlist->topLevelItem(1)->text(1), before);
    const int menusBefore = mainWindow.templateMenus;
    w.Cancel_but->click();
    EXPECT_EQ(mainWindow.templateMenus, menusBefore);
}

TEST_F(TemplateDialog, OwnNameAndCaseVariantAreAccepted) {
    for (const QString& name : {QString("Phone"), QString("PHONE")}) {
        // The record is not what the store holds for Phone; the duplicate check depends on the
        // name passed to openDialog. PHONE matches only its own row, so no alert may appear.
        KVtemplate t("x", "", "", QImage());
        auto* d = openDialog("Phone", t);
        d->name->setText(name);
        d->OK_but->click();
        EXPECT_TRUE(result);
        EXPECT_EQ(resultName, name);
        EXPECT_TRUE(desktop.alerts.isEmpty());
        host->Cancel_but->click();
    }
}

TEST_F(TemplateDialog, ClearBackspaceAndCutLeaveTheMailIcon) {
    const QImage red = filled(16, 16, qRgb(255, 0, 0));
    const QImage mail = services->iconMail();
    for (const QString& how : {QString("EditClear"), QString("Backspace"), QString("EditCut")}) {
        SCOPED_TRACE(how.toStdString());
        // Emptied in each round, so the red picture found after a Cut can't be left over from
        // earlier.
        QApplication::clipboard()->clear();
        auto* d = openDialog("Mail", KVtemplate("b", "", "", red));
        EXPECT_EQ(d->thePic, red);
        // Backspace arrives as a key on the icon canvas, the other two as menu commands by name.
        // All three must end with the mail icon, not with an empty picture.
        if (how == "Backspace") QTest::keyClick(d->icon_cvs, Qt::Key_Backspace);
        else EXPECT_TRUE(d->icon_cvs->handle(how));
        EXPECT_EQ(d->thePic, mail);
        if (how == "EditCut") {
            EXPECT_EQ(QApplication::clipboard()->image().convertToFormat(QImage::Format_ARGB32).pixel(3, 3),
                      qRgb(255, 0, 0));
            // and Paste brings it back
            EXPECT_TRUE(d->icon_cvs->handle("EditPaste"));
            EXPECT_EQ(d->thePic.pixel(3, 3), qRgb(255, 0, 0));
        }
        d->OK_but->click();
        host->Cancel_but->click();
    }
}

TEST_F(TemplateDialog, AGroupOrRecipientsNeverBoth) {
    // Sales is added before Admin, yet the pop-up lists Admin first. The two fixed entries come
    // ahead of the groups, which makes 4.
    groups->set("Sales", Value(QString("Ann Lee")));
    groups->set("Admin", Value(QString("")));
    // a template carrying both opens with its recipients and "No Group"
    auto* d = openDialog("Mail", KVtemplate("b", "Bob Stone;Gone User", "Sales", QImage()));
    EXPECT_EQ(d->group_pop->count(), 4);
    EXPECT_EQ(d->group_pop->itemText(0), "No Group");
    EXPECT_EQ(d->group_pop->itemText(1), "All");
    EXPECT_EQ(d->group_pop->itemText(2), "Admin");
    EXPECT_EQ(d->group_pop->itemText(3), "Sales");
    EXPECT_EQ(d->group_pop->currentIndex(), 0);
    // Gone User is not among the known users, so there is no row to select and the name drops out.
    EXPECT_EQ(selectedUsers(d), QStringList{"Bob Stone"});
    editorstest::saveShot(d, "templatedialog_recipients");

    // choosing "All" drops the recipients
    d->group_pop->setCurrentIndex(1);
    EXPECT_TRUE(selectedUsers(d).isEmpty());
    // choosing a recipient puts the pop-up back on "No Group"
    d->dests_lb->selectionModel()->select(d->dests_lb->model()->index(2, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(d->group_pop->currentIndex(), 0);
    d->OK_but->click();
    EXPECT_TRUE(result);
    // Row 2 is Cy Wu, after Ann Lee and Bob Stone. Bob Stone was dropped when All was chosen and
    // doesn't return with the new selection.
    EXPECT_EQ(resultTemplate.destinations, "Cy Wu");
    EXPECT_EQ(resultTemplate.group, "");
    host->Cancel_but->click();

    // a group whose case differs is found; "All" is stored as "All"
    d = openDialog("Mail", KVtemplate("b", "", "sales", QImage()));
    EXPECT_EQ(d->group_pop->currentText(), "Sales");
    d->group_pop->setCurrentIndex(1);
    d->OK_but->click();
    EXPECT_EQ(resultTemplate.group, "All");
    host->Cancel_but->click();

    // a group that no longer exists opens on "No Group" and is dropped
    d = openDialog("Mail", KVtemplate("b", "", "Gone", QImage()));
    EXPECT_EQ(d->group_pop->currentIndex(), 0);
    d->OK_but->click();
    // The unknown name is replaced by an empty group on OK, so it doesn't survive in the record.
    EXPECT_EQ(resultTemplate.group, "");
}

TEST_F(TemplateDialog, CellsDrawTheIconOrGroupMarkBeforeTheText) {
    WindowPreferencesOrdered& w = openTemplates();
    templatesHandler& handler = static_cast<templatesHandler&>(w.handler());
    // row 0 "Mail": its icon, no group; row 2 "Broadcast": group "All"
    auto paintCell = [&](int row, int column) {
        QImage canvas(120, 16, QImage::Format_ARGB32);
        canvas.fill(Qt::white);
        QPainter g(&canvas);
        g.setPen(Qt::black);
        // True means the handler has drawn the cell itself. The canvas starts white and is exactly
        // one icon high, so anything that isn't white came from the handler.
        EXPECT_TRUE(handler.cellTextPaint(g, QRect(0, 0, 120, 16), *w.QRlist, row, column));
        return canvas;
    };
    auto inkFrom = [](const QImage& img, int x0, int x1) {
        // Searches columns x0 up to but not including x1 over the full height; a single pixel that
        // isn't white counts as ink.
        for (int x = x0; x < x1; ++x)
            for (int y = 0; y < img.height(); ++y)
                if (img.pixel(x, y) != qRgb(255, 255, 255)) return true;
        return false;
    };
    const QImage mailName = paintCell(0, 0);
    const QImage mailIcon = services->iconMail().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(mailName.copy(0, 0, 16, 16).pixel(8, 8), mailIcon.pixel(8, 8));
    // The icon fills columns 0 to 15, and the gap of 6 puts the name at 22. Finding ink from there
    // on shows that the text was drawn too.
    EXPECT_FALSE(inkFrom(mailName, 16, 22));  // the name starts at x 22
    EXPECT_TRUE(inkFrom(mailName, 22, 40));

    const QImage mailText = paintCell(0, 1);
    EXPECT_FALSE(inkFrom(mailText, 0, 3));  // no group: text at x 3
    EXPECT_TRUE(inkFrom(mailText, 3, 12));

    const QImage broadcastText = paintCell(2, 1);
    const QImage mark = editorServices::groupsPicture();
    ASSERT_FALSE(mark.isNull());
    // The mark must match in all 256 pixels, which also shows that the text doesn't run into it.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(broadcastText.pixel(x, y), mark.pixel(x, y)) << x << "," << y;
    EXPECT_FALSE(inkFrom(broadcastText, 16, 22));
    EXPECT_TRUE(inkFrom(broadcastText, 22, 40));
}

TEST_F(TemplateDialog, CaptureReplacesTheIconUnlessCancelled) {
    grabber.screen = coordinates(64, 64);
    auto* d = openDialog("Mail", KVtemplate("b", "", "", filled(16, 16, qRgb(0, 255, 0))));
    d->PushButton1->click();
    WindowGrabIcon* grab = d->grabWindow();
    ASSERT_NE(grab, nullptr);
    editorstest::saveShot(d, "templatedialog_capture");
    const int frame = grab->periodMs;  // the capture looks once a frame
    desktop.pointer = QPoint(3, 2);
    clock.advance(frame);
    // The first frame shows the grab window the pointer with no key held; Control in the next one
    // takes the picture. The key is let go afterwards so that the second capture doesn't finish at
    // once.
    desktop.modifiers = Qt::ControlModifier;
    clock.advance(frame);
    desktop.modifiers = Qt::NoModifier;
    // The pointer marks the top left corner of the 16 by 16 cut, not its centre.
    EXPECT_EQ(d->thePic, grabber.screen.copy(3, 2, 16, 16));

    d->PushButton1->click();
    grab = d->grabWindow();
    ASSERT_NE(grab, nullptr);
    QTest::keyClick(grab, Qt::Key_Escape);
    clock.advance(frame);
    // Escape ends the second capture and keeps the picture from the first, not the green one the
    // dialog opened with.
    EXPECT_EQ(d->thePic, grabber.screen.copy(3, 2, 16, 16));
    d->OK_but->click();
    EXPECT_EQ(resultTemplate.picture, grabber.screen.copy(3, 2, 16, 16));
}

TEST_F(TemplateDialog, TheWellTakesADroppedPictureOrTheFirstFile) {
    auto* d = openDialog("Mail", KVtemplate("b", "", "", QImage()));
    auto drop = [&](QMimeData* data) {
        // a drop reaches the widget that took the drag's entry
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(d->ImageWell1, &enter);
        QDropEvent e(QPointF(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(d->ImageWell1, &e);
    };
    QMimeData picture;
    picture.setImageData(coordinates(32, 32));
    drop(&picture);
    ASSERT_EQ(d->thePic.size(), QSize(16, 16)) << picture.hasImage();
    // The dropped picture is 32 by 32; its top left quarter is kept, unscaled.
    EXPECT_EQ(d->thePic, coordinates(16, 16));

    // files: only the first counts, whatever its name says
    const QString png = dir.filePath("blue.dat"), text = dir.filePath("note.png");
    // The format is given because the name ends in .dat. With a text file called note.png beside
    // it, the contents have to decide what is a picture.
    filled(20, 20, qRgb(0, 0, 255)).save(png, "PNG");
    testutil::writeFile(text, "not a picture");
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(png), QUrl::fromLocalFile(text)});
    drop(&files);
    EXPECT_EQ(d->thePic.pixel(15, 15), qRgb(0, 0, 255));
    QMimeData notPicture;
    notPicture.setUrls({QUrl::fromLocalFile(text), QUrl::fromLocalFile(png)});
    // A colour used nowhere else, so any change is visible. The unreadable file comes first in
    // this drop, and the good one after it must not be taken instead.
    d->setPicture(filled(16, 16, qRgb(1, 2, 3)));
    drop(&notPicture);
    EXPECT_EQ(d->thePic.pixel(0, 0), qRgb(1, 2, 3));
}

TEST_F(TemplateDialog, SelectAllChoosesEveryRecipientAndDropsTheGroup) {
    auto* d = openDialog("Mail", KVtemplate("b", "", "All", QImage()));
    EXPECT_EQ(d->group_pop->currentText(), "All");
    d->dests_lb->editSelectAll();
    // The names are joined in list order. Selecting all of them moves the pop-up to No Group just
    // as picking a single recipient does.
    EXPECT_EQ(d->destsHandler->getCurrentSelections(), "Ann Lee;Bob Stone;Cy Wu");
    EXPECT_EQ(d->group_pop->currentIndex(), 0);
    d->Cancel_but->click();
    EXPECT_FALSE(result);
    EXPECT_EQ(ended, 1);
}

// The template dialog: Escape closes it as Cancel does (the row kept);
// Return presses OK, its default button.
TEST_F(TemplateDialog, EscapeCancelsAndReturnAccepts) {
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
        SCOPED_TRACE(key == Qt::Key_Escape ? "Escape" : "Return");
        WindowPreferencesOrdered& w = openTemplates();
        const QString before = w.QRlist->topLevelItem(1)->text(1);
        w.selectRow(1);
        w.Edit_but->click();
        auto* d = openWindow<WindowEditTemplate>();
        ASSERT_NE(d, nullptr);
        // The dialog may be deleted when the posted events run, after which d would dangle. This
        // pointer turns null by itself, so the check below can ask whether the dialog is gone or
        // merely hidden.
        QPointer<WindowEditTemplate> alive(d);
        d->text->setText("changed");
        // The body field can hold line breaks, so the key is sent to the single-line name field,
        // where Return is left for the default button.
        d->name->setFocus();
        QTest::keyClick(d->name, key);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(!alive || !alive->isVisible());
        if (key == Qt::Key_Escape) {
            EXPECT_EQ(w.QRlist->topLevelItem(1)->text(1), before);
        }
        // Drops what the Return round put into the row and closes the list, so nothing reaches the
        // store in either round.
        w.Cancel_but->click();
    }
}

/*
 * Tests the list of address ranges to scan and the dialog that edits one range, from the stored
 * text through the rows and fields and back to text. The fixture builds the list window on a fake
 * desktop that counts beeps and records alerts, with a fixed port and a local address that each
 * test may choose. Some tests replace the list's editor callback to play the range dialog's part,
 * others run the real dialogs modally with input queued by whenModal. The last test sends Escape
 * and Return to the administration code dialog as well.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QClipboard>
#include <QPushButton>
#include <QTreeWidget>

#include "editing/editfieldundoablekeychecker.h"
#include "platform/alerts.h"
#include "platform/clock.h"
#include "tools/windowadmin.h"
#include "tools/windowipscanning.h"
#include "common/testutil.h"
#include "toolstest.h"

using tools::WindowIPScanning;
using tools::WindowIPScanningList;

namespace {

class ScanListTest : public ::testing::Test {
protected:
    // Replaces any earlier list, so pointers to its widgets must not be kept across a call. The
    // address is read through the lambda when the window asks for it, and 4100 is the port the
    // window gets for new ranges.
    WindowIPScanningList* makeList(QString local = QStringLiteral("10.1.2.3")) {
        localAddress = std::move(local);
        list = std::make_unique<WindowIPScanningList>(
            desk.fake, clock, [] { return int32_t(4100); }, [this] { return localAddress; });
        return list.get();
    }
    QStringList rowTexts() const {
        QStringList out;
        for (int i = 0; i < list->ranges->topLevelItemCount(); ++i)
            out << list->ranges->topLevelItem(i)->text(0) + "|" + list->ranges->topLevelItem(i)->text(1) + "|" +
                       (list->ranges->topLevelItem(i)->checkState(0) == Qt::Checked ? "on" : "off");
        return out;
    }
    platform::ScopedFakeDesktop desk;
    platform::FakeClock clock;
    QString localAddress;
    // Declared last, so it is destroyed before the desktop and clock it was given.
    std::unique_ptr<WindowIPScanningList> list;
};

TEST_F(ScanListTest, RangeTextRoundTripKeepsOrderDropsGarbageAndKeepsRangesOfOneAddress) {
    makeList();
    // An entry reads address, dash, range end, port, then t or f for the tick, and the comment
    // after the equals sign. Commas part the entries. The last two have the same address and
    // differ only in port, tick and comment, so looking a row up by its address would mix them.
    const QString stored =
        QStringLiteral("192.168.1.1-254:3762:t=Office,garbage,10.0.0.5-5:3762:f=,10.0.0.5-5:4000:t=second port");
    list->fill(stored, 2, 50);
    // A range whose start and end are equal shows as a single address, and the entry that can't be
    // read gets no row.
    EXPECT_EQ(rowTexts(), (QStringList{"192.168.1.1-254|Office|on", "10.0.0.5||off", "10.0.0.5|second port|on"}));
    EXPECT_EQ(list->rangeListText(),
              QStringLiteral("192.168.1.1-254:3762:t=Office,10.0.0.5-5:3762:f=,10.0.0.5-5:4000:t=second port"));
    // Each row keeps its own range: clearing the second row's box touches only it.
    list->ranges->topLevelItem(1)->setCheckState(0, Qt::Checked);
    // Rows 1 and 2 swap their ticks. If they shared one range, both would end up alike.
    list->ranges->topLevelItem(2)->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(list->rangeListText(),
              QStringLiteral("192.168.1.1-254:3762:t=Office,10.0.0.5-5:3762:t=,10.0.0.5-5:4000:f=second port"));
    toolstest::showActive(list.get());
    toolstest::saveShot(list.get(), "scan_list");
    EXPECT_EQ(testutil::unnamedControls(list.get()), "");
}

TEST_F(ScanListTest, OkAndCancelThroughTheModalRun) {
    makeList();
    // The unreadable entry tells the two ways out apart: Cancel has to return the text untouched,
    // garbage included, while OK rebuilds it from the rows and so drops it.
    QString text = QStringLiteral("10.0.0.5-5:3762:f=,garbage");
    int32_t timeout = 2, maxConn = 50;
    // Cancel after changing all three keeps them as passed.
    toolstest::whenModal([this](QWidget*) {
        list->timeout->setText("9");
        list->maxConnections->setText("9");
        list->ranges->topLevelItem(0)->setCheckState(0, Qt::Checked);
        list->cancel_but->click();
    });
    EXPECT_FALSE(list->init(text, timeout, maxConn));
    EXPECT_EQ(text, QStringLiteral("10.0.0.5-5:3762:f=,garbage"));
    EXPECT_EQ(timeout, 2);
    EXPECT_EQ(maxConn, 50);
    // OK returns the edited values; "007" reads 7.
    toolstest::whenModal([this](QWidget*) {
        list->timeout->setText("007");
        list->ok_but->click();
    });
    EXPECT_TRUE(list->init(text, timeout, maxConn));
    EXPECT_EQ(text, QStringLiteral("10.0.0.5-5:3762:f="));
    EXPECT_EQ(timeout, 7);
    // Still 50, not the 9 typed before the cancel, because init fills the fields anew from its
    // arguments.
    EXPECT_EQ(maxConn, 50);
}

TEST_F(ScanListTest, NumberFieldsTakeDigitsOnlyAndKeepOkOffUnlessBothAboveZero) {
    makeList();
    list->fill(QString(), 2, 50);
    EXPECT_TRUE(list->ok_but->isEnabled());
    EXPECT_FALSE(list->edit_but->isEnabled());
    EXPECT_FALSE(list->delete_but->isEnabled());
    // setText gets past the key filter, so the values themselves are tested here. 4294967297 is
    // 2^32 + 1 and would turn into 1 if cut to 32 bits, so it must count as too large. 2147483647,
    // the largest int32_t, is still accepted.
    struct Case {
        const char* timeout;
        const char* max;
        bool ok;
    } cases[] = {{"2", "50", true},          {"", "50", false},        {"0", "50", false},
                 {"2", "0", false},          {"2", "", false},         {"99999999999", "50", false},
                 {"2", "4294967297", false}, {"2147483647", "1", true}};
    for (const Case& c : cases) {
        list->timeout->setText(c.timeout);
        list->maxConnections->setText(c.max);
        EXPECT_EQ(list->ok_but->isEnabled(), c.ok) << c.timeout << " / " << c.max;
    }
    toolstest::showActive(list.get());
    list->timeout->clear();
    list->timeout->setFocus();
    // The letter and the dash are refused one by one with a beep each, which leaves "42" and two
    // beeps.
    QTest::keyClicks(list->timeout, "4a-2");
    EXPECT_EQ(list->timeout->text(), QStringLiteral("42"));
    EXPECT_EQ(desk.fake.beeps, 2);
}

TEST_F(ScanListTest, NewProposesTheListenersPrefixAndReplacesARowOfTheSameText) {
    struct Case {
        QString local;
        QString address;
    } cases[] = {{"10.1.2.3", "10.1.2.1"}, {"", "192.168.1.1"}, {"127.0.0.1", "192.168.1.1"}};
    for (const Case& c : cases) {
        makeList(c.local);
        list->fill(QString(), 2, 50);
        IPscanRange seen;
        // The callback takes the place of the range dialog. It keeps a copy of the proposed range
        // and returns false, as Cancel would.
        list->editor = [&](IPscanRange& r, QWidget*) {
            seen = r;
            return false;
        };
        list->new_but->click();
        EXPECT_EQ(seen.prefix + QString::number(seen.ipstart), c.address) << c.local.toStdString();
        EXPECT_EQ(seen.ipend, 1);
        EXPECT_EQ(seen.port, 4100);
        EXPECT_TRUE(seen.active);
        EXPECT_TRUE(seen.userComment.isEmpty());
        EXPECT_EQ(list->ranges->topLevelItemCount(), 0);  // Cancel adds nothing
    }
    list->fill(QStringLiteral("10.0.0.5-5:3762:f=,10.0.0.7-9:3762:t="), 2, 50);
    // Returning true counts as OK. The port is left alone, so the new range keeps the proposed
    // 4100.
    list->editor = [](IPscanRange& r, QWidget*) {
        r.prefix = "10.0.0.";
        r.ipstart = r.ipend = 5;
        r.userComment = "new";
        r.active = true;
        return true;
    };
    list->new_but->click();
    EXPECT_EQ(rowTexts(), (QStringList{"10.0.0.5|new|on", "10.0.0.7-9||on"}));
    EXPECT_EQ(list->rangeListText(), QStringLiteral("10.0.0.5-5:4100:t=new,10.0.0.7-9:3762:t="));
}

TEST_F(ScanListTest, EditAndDeleteWorkOnTheSelectedRow) {
    makeList();
    list->fill(QStringLiteral("10.0.0.5-5:3762:t=a,10.0.0.7-9:3762:t=b"), 2, 50);
    // The box is cleared in the list, not in the editor, so the range handed to the editor has to
    // have picked up the row's current tick.
    list->ranges->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    list->ranges->setCurrentItem(list->ranges->topLevelItem(0));
    EXPECT_TRUE(list->edit_but->isEnabled());
    bool sawInactive = false;
    list->editor = [&](IPscanRange&, QWidget*) { return false; };
    list->edit_but->click();
    EXPECT_EQ(rowTexts().first(), QStringLiteral("10.0.0.5|a|off"));  // Cancel keeps the cleared box
    list->editor = [&](IPscanRange& r, QWidget*) {
        sawInactive = !r.active;
        r.ipend = 9;
        return true;
    };
    list->edit_but->click();
    EXPECT_TRUE(sawInactive);
    EXPECT_EQ(rowTexts().first(), QStringLiteral("10.0.0.5-9|a|off"));
    // Nothing is selected again after the edit: the edited row is still the current one, and it is
    // the one that goes.
    list->delete_but->click();
    EXPECT_EQ(list->rangeListText(), QStringLiteral("10.0.0.7-9:3762:t=b"));
}

// The range dialog: the checks run address, range end, port, and stop at the
// first failure with its alert and the focus on the field to correct.
TEST_F(ScanListTest, RangeDialogValidationOrderAlertsAndFocus) {
    WindowIPScanning dialog(desk.fake, clock);
    toolstest::showActive(&dialog);
    // The fake desktop records an alert as a number, a colon and the text. The third case has a
    // bad address and a bad port, and only the address is reported. An end of 3 below a start of 5
    // fails when the range box is ticked and is ignored when it isn't. Ports pass from 1024 to
    // 65535, with both neighbours refused, and a range from 5 to 5 is allowed.
    struct Case {
        const char* address;
        bool ranged;
        const char* end;
        const char* port;
        const char* alert;  // empty when OK passes
        const char* focus;
    } cases[] = {
        {"192.168.1.300", false, "", "3762", "2:Invalid IP address", "address"},
        {"192.168.1", false, "", "3762", "2:Invalid IP address", "address"},
        {"192.168.1.300", false, "", "80", "2:Invalid IP address", "address"},
        {"192.168.1.5", true, "256", "3762", "2:The IP range number must be between 0 and 255", "end"},
        {"192.168.1.5", true, "3", "3762", "2:The beginning IP number is less than the ending number!", "end"},
        {"192.168.1.5", false, "3", "3762", "", ""},
        {"192.168.1.5", false, "", "80", "2:Invalid Port Number", "port"},
        {"192.168.1.5", false, "", "1023", "2:Invalid Port Number", "port"},
        {"192.168.1.5", false, "", "65536", "2:Invalid Port Number", "port"},
        {"192.168.1.5", false, "", "", "2:Invalid Port Number", "port"},
        {"192.168.1.5", false, "", "99999999999", "2:Invalid Port Number", "port"},
        {"192.168.1.5", false, "", "1024", "", ""},
        {"192.168.1.5", true, "5", "65535", "", ""},
    };
    for (const Case& c : cases) {
        desk.fake.alerts.clear();
        // Cleared by hand because the dialog is reused and a passing case leaves it true.
        dialog.ok = false;
        dialog.address_txt->setText(c.address);
        dialog.range_chk->setChecked(c.ranged);
        dialog.rangeEnd_txt->setText(c.end);
        dialog.port_txt->setText(c.port);
        // The focus is parked on a field that no check points to, so finding it elsewhere
        // afterwards proves that the failed check moved it.
        dialog.comment_txt->setFocus();
        // The handler is called directly, without a modal run, so the dialog stays up after a
        // failure and its focus can be examined.
        dialog.ok_but_Action();
        const QString what = QString("%1 %2 %3").arg(c.address, c.end, c.port);
        if (*c.alert) {
            EXPECT_EQ(desk.fake.alerts, QStringList{c.alert}) << what.toStdString();
            EXPECT_FALSE(dialog.ok);
            QLineEdit* expected = QString(c.focus) == "address" ? dialog.address_txt
                                  : QString(c.focus) == "end"   ? dialog.rangeEnd_txt
                                                                : dialog.port_txt;
            EXPECT_TRUE(expected->hasFocus()) << what.toStdString();
            // The whole field is selected, so the user can type the correction straight over it.
            // For the empty port both sides are empty.
            EXPECT_EQ(expected->selectedText(), expected->text()) << what.toStdString();
        } else {
            EXPECT_TRUE(desk.fake.alerts.isEmpty()) << what.toStdString();
            EXPECT_TRUE(dialog.ok) << what.toStdString();
        }
        if (dialog.ok) toolstest::showActive(&dialog);  // OK hid it
    }
}

TEST_F(ScanListTest, RangeDialogFillsAndWritesBack) {
    WindowIPScanning dialog(desk.fake, clock);
    IPscanRange r;
    r.unserialize("192.168.1.1-254:3762:t=Office");
    dialog.fill(r);
    EXPECT_EQ(dialog.address_txt->text(), QStringLiteral("192.168.1.1"));
    EXPECT_TRUE(dialog.range_chk->isChecked());
    EXPECT_TRUE(dialog.rangeEnd_txt->isEnabled());
    toolstest::showActive(&dialog);
    toolstest::saveShot(&dialog, "scan_range");
    EXPECT_EQ(testutil::unnamedControls(&dialog), "");
    IPscanRange single;
    single.unserialize("10.0.0.5-5:3762:f=");
    dialog.fill(single);
    EXPECT_FALSE(dialog.range_chk->isChecked());
    EXPECT_FALSE(dialog.rangeEnd_txt->isEnabled());
    // The end is still filled in while its field is disabled, so ticking the range box starts from
    // a valid number.
    EXPECT_EQ(dialog.rangeEnd_txt->text(), QStringLiteral("5"));

    // The first case has a fifth part in the address, which is dropped. The last leaves 9 in the
    // end field with the range box off, and the end falls back to the start, 5.
    struct Case {
        const char* address;
        bool ranged;
        const char* end;
        const char* expect;
    } cases[] = {
        {"10.0.0.5.7", false, "9", "10.0.0.5-5:3762:t=a b"},
        {"10.0.0.5", true, "", "10.0.0.5-5:3762:t=a b"},  // Range with an empty end: the single address
        {"10.0.0.5", true, "9", "10.0.0.5-9:3762:t=a b"},
        {"10.0.0.5", false, "9", "10.0.0.5-5:3762:t=a b"},
    };
    for (const Case& c : cases) {
        // Each case starts from the same unticked range without a comment, so the t and "a b" in
        // the result can only come from the fields. The port isn't typed, so 3762 comes through
        // from the range passed in.
        IPscanRange out = single;
        toolstest::whenModal([&](QWidget*) {
            dialog.address_txt->setText(c.address);
            dialog.range_chk->setChecked(c.ranged);
            dialog.rangeEnd_txt->setText(c.end);
            dialog.Active_chk->setChecked(true);
            dialog.comment_txt->setText("a b");
            dialog.ok_but->click();
        });
        EXPECT_TRUE(dialog.init(out));
        EXPECT_EQ(out.serialize(), QString(c.expect)) << c.address;
    }
    IPscanRange kept = single;
    toolstest::whenModal([&](QWidget*) {
        dialog.address_txt->setText("1.2.3.4");
        dialog.cancel_but->click();
    });
    // The address was changed before Cancel, so an equal text shows that the range is written only
    // on OK.
    EXPECT_FALSE(dialog.init(kept));
    EXPECT_EQ(kept.serialize(), single.serialize());
}

TEST_F(ScanListTest, CommentRefusesTheRangeSeparator) {
    WindowIPScanning dialog(desk.fake, clock);
    toolstest::showActive(&dialog);
    dialog.comment_txt->clear();
    dialog.comment_txt->setFocus();
    // A comma in a comment would split the entry when the stored text is read back, so the field
    // refuses the key with a beep and takes the letters around it.
    QTest::keyClicks(dialog.comment_txt, "a,b");
    EXPECT_EQ(dialog.comment_txt->text(), QStringLiteral("ab"));
    EXPECT_EQ(desk.fake.beeps, 1);
    dialog.address_txt->clear();
    dialog.address_txt->setFocus();
    // The address field takes the digits and dots and refuses the letter.
    QTest::keyClicks(dialog.address_txt, "10.x0.0.1");
    EXPECT_EQ(dialog.address_txt->text(), QStringLiteral("10.0.0.1"));
    // A paste (the Edit menu's, which the field answers) holding a refused
    // character inserts nothing.
    const int beeps = desk.fake.beeps;
    QApplication::clipboard()->setText("9,9");
    dialog.port_txt->clear();
    dialog.port_txt->setFocus();
    dialog.port_txt->doPaste();
    EXPECT_EQ(dialog.port_txt->text(), QString());
    // Typing drops just the refused character, but a paste is refused as a whole: the field stays
    // empty instead of holding "99", and there is one beep.
    EXPECT_EQ(desk.fake.beeps, beeps + 1);
    QApplication::clipboard()->setText("4100");
    dialog.port_txt->doPaste();
    EXPECT_EQ(dialog.port_txt->text(), QStringLiteral("4100"));
}

}  // namespace

namespace {

// Escape closes each of the tools' dialogs as Cancel does; Return presses OK,
// their default button. `fill` makes OK's answer possible; `run` answers init's
// result.
TEST_F(ScanListTest, EscapeCancelsAndReturnAcceptsInEveryDialog) {
    makeList();
    WindowIPScanning range(desk.fake, clock);
    // The check accepts a single code, the one that fill types, so Return can succeed here and
    // Escape has a valid entry to throw away.
    tools::windowAdminPrivileges admin([](const QString& c) { return c == "Secret"; }, clock);
    struct Case {
        const char* name;
        QDialog* dialog;
        std::function<void()> fill;
        std::function<bool()> run;
    };
    const Case cases[] = {
        {"scan list", list.get(), [] {},
         [this] {
             QString text = QStringLiteral("10.0.0.5-5:3762:f=");
             int32_t timeout = 2, maxConn = 50;
             return list->init(text, timeout, maxConn);
         }},
        {"range", &range,
         [&] {
             range.address_txt->setText("10.0.0.9");
             range.port_txt->setText("3762");
         },
         [&] {
             IPscanRange r;
             return range.init(r);
         }},
        {"administration code", &admin, [&] { admin.code_txt->setText("Secret"); }, [&] { return admin.init(); }},
    };
    // Each dialog object is used twice, first for Escape and then for Return, so it also has to
    // open properly again after a cancel.
    for (const Case& c : cases) {
        for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
            SCOPED_TRACE(std::string(c.name) + (key == Qt::Key_Escape ? " Escape" : " Return"));
            bool stayed = false;
            toolstest::whenModal([&](QWidget*) {
                // Filled in once the dialog is up, so that nothing init does while opening can
                // overwrite the values.
                c.fill();
                // The key goes to the widget that has the focus, as a real key press would, or to
                // the dialog if none has it.
                QWidget* focus = c.dialog->focusWidget() ? c.dialog->focusWidget() : c.dialog;
                QTest::keyClick(focus, key);
                stayed = c.dialog->isVisible();
                // Without this a key that fails to close the dialog would leave init waiting for
                // ever. The test then fails through stayed instead of hanging.
                if (stayed) c.dialog->reject();
            });
            const bool accepted = c.run();
            EXPECT_FALSE(stayed);
            EXPECT_EQ(accepted, key == Qt::Key_Return);
        }
    }
}

}  // namespace

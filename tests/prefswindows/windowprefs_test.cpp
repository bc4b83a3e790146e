// The preferences window over the real general settings: what OK, Cancel and
// Factory Defaults write and whom they tell, and the handlers of each tab.
#include <QFont>
#include <QFontInfo>
#include <QPointer>
#include <QSignalBlocker>
#include <QTest>

#include "editing/editfieldundoablekeychecker.h"
#include "prefsfixture.h"
#include "platform/screens.h"
#include "prefswindows/windownetworking.h"
#include "prefswindows/windowprefs.h"

using namespace prefstest;

namespace {

// The tests drive real controls and then look in three places. w->changes holds the edits not yet
// applied, listener->keys the keys that were told, and prefs->saves with prefsFile() what reached
// the disk. An edit belongs in the first alone until OK is pressed.
class WindowPrefsTest : public PrefsTest {
protected:
    // The caller owns the window, so it goes away at the end of the test or of the loop pass. It
    // is made the active window because Qt gives keyboard focus to fields of the active window.
    std::unique_ptr<WindowPrefs> open(int tab = 0) {
        auto w = WindowPrefs::make(services);
        w->openToGroup(tab);
        QApplication::setActiveWindow(w.get());
        return w;
    }
    // Types into a field as the user does, key by key.
    static void type(QLineEdit* field, const QString& text) {
        field->setFocus();
        QTest::keyClicks(field, text);
    }
    // The cursor goes to the end with nothing selected, since a selection would vanish whole at
    // the first Backspace. The field's handler therefore sees each shorter text: erasing 2 from
    // "11" passes through "1" and then "".
    static void erase(QLineEdit* field, int count) {
        field->setFocus();
        field->end(false);
        for (int i = 0; i < count; ++i) QTest::keyClick(field, Qt::Key_Backspace);
    }
    // Sorted, so that a comparison does not depend on the order in which the controls entered
    // their keys. Tests that care about order read listener->keys instead.
    static QStringList changedKeys(aHash& changes) {
        QStringList keys;
        for (int i = 0; i < changes.len(); ++i) keys << changes.nthKey(i);
        keys.sort();
        return keys;
    }
    // Hands out a shared pointer to the notification settings under this key. Tests that want
    // other values copy the object first and store the copy with set_().
    static std::shared_ptr<notifyParams> stored(preferences& p, const QString& key) {
        return p.get(key).as<notifyParams>();
    }
};

TEST_F(WindowPrefsTest, OkWithoutEditsSavesOnceAndTellsNobody) {
    const QByteArray before = prefsFile();
    auto w = open();
    w->ok_but->click();
    // An empty change set is still saved once. The comparison of the whole file below shows that
    // this save reproduces the same bytes.
    EXPECT_EQ(prefs->saves, 1);
    EXPECT_TRUE(listener->keys.isEmpty());
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(prefsFile(), before);
}

TEST_F(WindowPrefsTest, CancelWritesNothing) {
    const QByteArray before = prefsFile();
    auto w = open(1);
    // Two kinds of pending edit, a single box and the reset of a whole tab, both have to be
    // dropped by Cancel.
    w->replyToAll_chk->click();
    w->factory_but->click();
    w->cancel_but->click();
    EXPECT_EQ(prefs->saves, 0);
    EXPECT_TRUE(listener->keys.isEmpty());
    EXPECT_EQ(prefsFile(), before);
    // The tab is remembered on Cancel as well, though it is the one thing that outlives the window
    // here.
    EXPECT_EQ(prefGroup, 1);
}

TEST_F(WindowPrefsTest, OkThatCouldNotSaveKeepsTheWindowAndItsChangesAndSaysSo) {
    const QByteArray before = prefsFile();
    // Makes the save fail while the window works as usual, so the failure first shows when OK is
    // pressed.
    prefs->unwritable = true;
    auto w = open(1);
    w->confirmDelete_chk->click();
    w->ok_but->click();
    EXPECT_EQ(desktop.alerts, QStringList({"2:Your preferences could not be saved."}));
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->ok_but->isEnabled());
    EXPECT_TRUE(w->cancel_but->isEnabled());
    // The edit has to stay in the change set, because the second OK below has nothing else to
    // apply: the box is not clicked again.
    EXPECT_TRUE(w->changes.defined("confirmDelete"));
    EXPECT_EQ(prefsFile(), before);
    // The disk can be written again: the same OK saves and closes.
    prefs->unwritable = false;
    w->ok_but->click();
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(prefs->get("confirmDelete").toBool());
    EXPECT_NE(prefsFile(), before);
}

TEST_F(WindowPrefsTest, OkAppliesEachChangeOnceInOneSave) {
    auto w = open(1);
    // Two clicks bring the box back to its stored value, but the key stays in the change set. OK
    // therefore still tells replyToAll, once, and its value ends up true as before.
    w->replyToAll_chk->click();
    w->replyToAll_chk->click();
    w->confirmDelete_chk->click();
    w->ok_but->click();
    EXPECT_EQ(prefs->saves, 1);
    EXPECT_EQ(listener->keys, QStringList({"replyToAll", "confirmDelete"}));
    EXPECT_TRUE(prefs->get("replyToAll").toBool());
    EXPECT_FALSE(prefs->get("confirmDelete").toBool());
    // After a successful OK both buttons stay disabled, in contrast to the failed save above,
    // where they have to work again.
    EXPECT_FALSE(w->ok_but->isEnabled());
    EXPECT_FALSE(w->cancel_but->isEnabled());
    reopen();
    EXPECT_FALSE(prefs->get("confirmDelete").toBool());
}

// On the Notification tab the reset covers the selected kind alone, and on Text Styles the
// selected style alone. The other three tabs have a fixed list of keys.
TEST_F(WindowPrefsTest, FactoryDefaultsResetTheKeysOfTheTabOnShow) {
    struct Case {
        int tab;
        int kind, style;
        QStringList keys;
    };
    // Each row gives the tab, the notification kind, the text style and the keys expected. Row
    // four, for example, picks style 1 on tab 2 and must enter styleMessageList and no other
    // style.
    const QList<Case> cases = {
        {0, 0, 0, {"notifyMail"}},
        {0, 1, 0, {"notifyAlert"}},
        {1, 0, 0, WindowPrefs::mailResetKeys},
        {2, 0, 1, {"styleMessageList"}},
        {3, 0, 0, WindowPrefs::displayResetKeys},
        {4, 0, 0, WindowPrefs::miscResetKeys},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tab);
        auto w = open(c.tab);
        // Both pop-ups are set on every tab, also where they don't matter. As the change set is
        // compared exactly, this also shows that choosing a kind or a style enters no key by
        // itself.
        w->notifyType_pop->setCurrentIndex(c.kind);
        w->textStyleSelect_pop->setCurrentIndex(c.style);
        w->factory_but->click();
        QStringList want = c.keys;
        want.sort();
        EXPECT_EQ(changedKeys(w->changes), want);
        w->cancel_but->click();
    }
    // Five windows were reset and cancelled by now, and none of them may have saved.
    EXPECT_EQ(prefs->saves, 0);
}

TEST_F(WindowPrefsTest, FactoryDefaultsOnMailLeaveReplyToAllAndOtherTabsEdits) {
    // Both values differ from their defaults, so a reset would show. The volume is among the keys
    // Mail resets and must return to 75, while replyToAll is not and must stay false.
    prefs->set_("replyToAll", Value(false));
    prefs->set_("sendSoundVolume", Value(int32_t(40)));
    auto w = open(4);
    w->sortDests_chk->click();  // an edit on Misc.
    w->TabPanel1->setCurrentIndex(1);
    w->factory_but->click();
    EXPECT_FALSE(w->replyToAll_chk->isChecked());
    EXPECT_FALSE(w->changes.defined("replyToAll"));
    EXPECT_EQ(w->sendVol_sldr->value(), 75);
    EXPECT_TRUE(w->sortDests_chk->isChecked());
    // sortlast is the key behind the sortDests box. The edit was made on another tab before the
    // reset and has to survive it.
    EXPECT_TRUE(w->changes.get("sortlast").toBool());
    w->ok_but->click();
    EXPECT_EQ(prefs->get("sendSoundVolume").toInt(), 75);
    EXPECT_FALSE(prefs->get("replyToAll").toBool());
    // The ten keys that Mail resets plus sortlast from Misc. A key added to mailResetKeys changes
    // this number.
    EXPECT_EQ(listener->keys.size(), 11);
}

TEST_F(WindowPrefsTest, FactoryDefaultsWithOptionResetEveryKey) {
    prefs->set_("replyToAll", Value(false));
    prefs->set_("firstAutoDelete", Value(false));
    auto w = open(1);
    w->sortDests_chk->click();
    // The window asks the fake desktop which modifiers are held, as click() carries none itself.
    // They are released again before OK so that the rest of the test runs without them.
    desktop.modifiers = Qt::AltModifier;
    w->factory_but->click();
    desktop.modifiers = Qt::NoModifier;
    // The reset takes in keys of every tab, including the sortlast edit made just before, which is
    // replaced by its default: the box is unchecked again below.
    EXPECT_EQ(w->changes.len(), KVprefs::keyCount);
    EXPECT_TRUE(w->replyToAll_chk->isChecked());
    EXPECT_FALSE(w->sortDests_chk->isChecked());
    w->ok_but->click();
    EXPECT_EQ(prefs->saves, 1);
    EXPECT_EQ(listener->keys.size(), KVprefs::keyCount);
    // The constant is used because the name in the file is followed by one carriage return more
    // than a line end needs, as the last check shows. A literal without that character could miss
    // the key.
    EXPECT_TRUE(listener->keys.contains(KVprefs::notifyAlert3Key));
    EXPECT_TRUE(prefs->get("firstAutoDelete").toBool());
    EXPECT_TRUE(prefsFile().contains(QByteArray("notifyAlert3\r\r\n")));
}

TEST_F(WindowPrefsTest, FactoryButtonCaptionFollowsOptionWithin250ms) {
    auto w = open();
    // Alt, or Shift where the window manager takes Alt-click.
    for (Qt::KeyboardModifier held : {Qt::AltModifier, Qt::ShiftModifier}) {
        desktop.modifiers = held;
        // Nothing but the fake clock moves between the change of modifier and the check. No key
        // event is sent, so the new caption has to come from the window's own timer, and the test
        // does not wait in real time.
        clock.advance(250);
        EXPECT_EQ(w->factory_but->text(), "Factory Defaults-All");
        desktop.modifiers = Qt::NoModifier;
        clock.advance(250);
        EXPECT_EQ(w->factory_but->text(), "Factory Defaults");
    }
}

// Alt-click is named together with Shift-click because both are accepted, as for the factory
// button above. These texts are compared whole, so a change of wording has to be made here too.
TEST_F(WindowPrefsTest, CaptionsNameTheKeysOfThisKeyboard) {
    auto w = open();
    EXPECT_EQ(w->lockMsgList_chk->text(), "Lock message list header (override with Alt-click or Shift-click)");
    EXPECT_EQ(w->requireCmd_chk->text(), "Toggling user selection requires the Ctrl key");
}

TEST_F(WindowPrefsTest, SpecialSoundToggleEntersTheKeyEachTime) {
    auto w = open();
    // The key goes to the window itself and not to a control, so the shortcut has to work wherever
    // the focus is.
    QTest::keyClick(w.get(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(w->reloadSounds);
    QTest::keyClick(w.get(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(w->reloadSounds);
    EXPECT_EQ(desktop.alerts, QStringList({"1:Special sound setting is active.", "1:Normal sound setting is active."}));
    w->ok_but->click();
    // The second press restores the first value, yet the key stays entered and is told once, as
    // with a box clicked twice.
    EXPECT_EQ(listener->keys, QStringList({"reloadSounds"}));
}

TEST_F(WindowPrefsTest, NotificationMissingSoundShowsPlaceholderUntilARealChoice) {
    // A copy is changed and stored, so the object that came out of the preferences keeps its own
    // sound name.
    auto alert = std::make_shared<notifyParams>(*stored(*prefs, "notifyAlert"));
    alert->sound = "Gone Sound";
    prefs->set_("notifyAlert", Value(alert));
    auto w = open();
    w->notifyType_pop->setCurrentIndex(1);
    EXPECT_EQ(w->sound_pop->itemText(0), "<unknown sound>");
    EXPECT_EQ(w->sound_pop->currentIndex(), 0);
    // Showing the placeholder is not an edit: it must enter no key and play nothing, or merely
    // looking at this kind would replace the stored name.
    EXPECT_TRUE(w->changes.len() == 0);
    EXPECT_TRUE(soundList.played.isEmpty());
    w->sound_pop->setCurrentIndex(w->sound_pop->findText("Kavimo Zoom"));
    // The fake list records a played sound as name@volume. The 90 is the volume already set for
    // this kind, which the new choice takes over.
    EXPECT_EQ(soundList.played, QStringList({"Kavimo Zoom@90"}));
    EXPECT_EQ(w->sound_pop->findText("<unknown sound>"), -1);
    // Removing the placeholder at index 0 moves the other entries up by one, so the choice is
    // checked by its text and not by the index used above.
    EXPECT_EQ(w->sound_pop->currentText(), "Kavimo Zoom");
    EXPECT_EQ(changedKeys(w->changes), QStringList({"notifyAlert"}));
    EXPECT_EQ(w->changes.get("notifyAlert").as<notifyParams>()->sound, "Kavimo Zoom");
    // The stored object is untouched until OK.
    EXPECT_EQ(stored(*prefs, "notifyAlert")->sound, "Gone Sound");
}

TEST_F(WindowPrefsTest, NotificationSwitchingKindEntersNothingAndOneBoxOneKey) {
    auto w = open();
    // A switch of kind refills the box, the pop-up and the slider from other settings. Those
    // changes come from the program and must not be taken for the user's.
    w->notifyType_pop->setCurrentIndex(1);
    w->notifyType_pop->setCurrentIndex(0);
    EXPECT_EQ(w->changes.len(), 0);
    EXPECT_TRUE(soundList.played.isEmpty());
    w->alert_chk->click();
    EXPECT_EQ(changedKeys(w->changes), QStringList({"notifyMail"}));
    // The whole object is entered for one changed box, so the fields that were not touched have to
    // come along with their values. The pointer is kept, and soundActive is read through it later:
    // further edits go into this same object.
    auto mail = w->changes.get("notifyMail").as<notifyParams>();
    EXPECT_TRUE(mail->alert);
    EXPECT_TRUE(mail->icon);
    EXPECT_EQ(mail->sound, "Kavimo Strum");
    EXPECT_EQ(mail->volume, 75);
    // Unchecking Sound disables its controls and keeps name and volume.
    w->sound_chk->click();
    EXPECT_FALSE(w->sound_pop->isEnabled());
    EXPECT_FALSE(w->volume_sldr->isEnabled());
    EXPECT_FALSE(mail->soundActive);
    // Edits survive a switch of kind and back.
    w->notifyType_pop->setCurrentIndex(1);
    EXPECT_TRUE(w->sound_chk->isChecked());
    w->notifyType_pop->setCurrentIndex(0);
    EXPECT_FALSE(w->sound_chk->isChecked());
    // Releasing the slider plays once.
    w->sound_chk->click();
    w->volume_sldr->setValue(5);
    // The single entry also shows that turning Sound on again plays nothing. The volume is the new
    // one, 5, so the slider's value is entered before the sound plays.
    EXPECT_EQ(soundList.played, QStringList({"Kavimo Strum@5"}));
    w->ok_but->click();
    EXPECT_EQ(listener->keys, QStringList({"notifyMail"}));
    EXPECT_EQ(stored(*prefs, "notifyMail")->volume, 5);
    EXPECT_TRUE(stored(*prefs, "notifyMail")->alert);
}

TEST_F(WindowPrefsTest, MailOptionMap) {
    // The position in the array is the menu item, so its order must match the order of the menu.
    // The loop checks both directions: item 3 gives 168, and 168 gives item 3.
    const int32_t values[] = {0, -1, 24, 168, 720, 2160, 4320, 8760, -2};
    for (int item = 0; item < 9; ++item) {
        EXPECT_EQ(WindowPrefs::mailOptionMenuItemToPref(item), values[item]);
        EXPECT_EQ(WindowPrefs::mailOptionPrefToMenuItem(values[item]), item);
    }
    // Zero is the fallback both ways. The way back is therefore lossy for unknown values: 48 shows
    // item 0, which by itself would be stored as 0.
    EXPECT_EQ(WindowPrefs::mailOptionMenuItemToPref(9), 0);
    EXPECT_EQ(WindowPrefs::mailOptionPrefToMenuItem(48), 0);
}

TEST_F(WindowPrefsTest, MailStoredValueOutsideTheMapShowsItemZeroAndStays) {
    // 48 is not in the map and 0 is its first entry, so both pop-ups show item 0, one as a
    // fallback and one as a true match.
    prefs->set_("trashOptions", Value(int32_t(48)));
    prefs->set_("sentMailOptions", Value(int32_t(0)));
    auto w = open(1);
    EXPECT_EQ(w->trashOptions_pop->currentIndex(), 0);
    EXPECT_EQ(w->sentMailOptions_pop->currentIndex(), 0);
    // Item 0 is the entry that warns when the user picks it. No alert here means that filling the
    // pop-ups does not run as a choice, and so 48 is not overwritten with 0.
    EXPECT_TRUE(desktop.alerts.isEmpty());
    w->ok_but->click();
    EXPECT_EQ(prefs->get("trashOptions").toInt(), 48);
}

TEST_F(WindowPrefsTest, MailWarningsComeInTheirOrder) {
    auto w = open(1);
    // The trash warning comes between its two entries; the sent-mail one after both.
    w->trashOptions_pop->setCurrentIndex(8);
    EXPECT_TRUE(desktop.alerts.isEmpty());
    // Item 8 stands for -2 in the map. Choosing it enters firstAutoDelete as well, without any
    // warning.
    EXPECT_EQ(w->changes.get("trashOptions").toInt(), -2);
    EXPECT_FALSE(w->changes.get("firstAutoDelete").toBool());
    // Emptied, so that the next alert sees just the keys entered by the next choice.
    w->changes.clear();
    QStringList atAlert;
    // Notes which keys are entered at the moment the alert appears. The order could not be told
    // afterwards, when both keys are there in either case.
    desktop.onAlert = [&] { atAlert << changedKeys(w->changes).join(","); };
    w->trashOptions_pop->setCurrentIndex(0);
    EXPECT_EQ(atAlert, QStringList({"trashOptions"}));
    EXPECT_EQ(desktop.alerts, QStringList({"1:Choosing this option will erase any mail you have in the trash."}));
    EXPECT_EQ(w->changes.get("trashOptions").toInt(), 0);
    EXPECT_TRUE(w->changes.defined("firstAutoDelete"));
    w->changes.clear();
    w->sentMailOptions_pop->setCurrentIndex(0);
    // Here firstAutoDelete is already entered when the alert comes, unlike the trash warning
    // above, which found trashOptions alone.
    EXPECT_EQ(atAlert.last(), "firstAutoDelete,sentMailOptions");
    EXPECT_EQ(desktop.alerts.last(), "1:Choosing this option will delete any messages in your sent mail folder.");
    EXPECT_EQ(w->changes.get("sentMailOptions").toInt(), 0);
}

TEST_F(WindowPrefsTest, MailReturnAfterClearedKeepsTheStoredValue) {
    prefs->set_("returnMailAfterVal", Value(int32_t(7)));
    auto w = open(1);
    EXPECT_EQ(w->ret_val_txt->text(), "7");
    erase(w->ret_val_txt, 1);
    // Each key stroke is an edit: the field reads "1" before it reads "15", and the later value
    // replaces the earlier one.
    type(w->ret_val_txt, "15");
    EXPECT_EQ(w->changes.get("returnMailAfterVal").toInt(), 15);
    erase(w->ret_val_txt, 2);
    // Clearing the field takes the key out of the change set again. Leaving it would store the
    // last number seen on the way, 1, which the user did not ask for.
    EXPECT_FALSE(w->changes.defined("returnMailAfterVal"));
    type(w->ret_val_txt, "0");
    EXPECT_FALSE(w->changes.defined("returnMailAfterVal"));
    type(w->ret_val_txt, "x");
    // The field refuses the letter, so the text stays "0". As 0 is not taken as a value either, OK
    // has nothing to tell and the stored 7 remains.
    EXPECT_EQ(w->ret_val_txt->text(), "0");
    w->ok_but->click();
    EXPECT_EQ(prefs->get("returnMailAfterVal").toInt(), 7);
    EXPECT_TRUE(listener->keys.isEmpty());
}

TEST_F(WindowPrefsTest, MailSendSoundControls) {
    auto w = open(1);
    EXPECT_EQ(w->sendSound_pop->currentText(), "Kavimo Zoom");
    w->sendSound_chk->click();
    EXPECT_FALSE(w->sendSound_pop->isEnabled());
    EXPECT_FALSE(w->sendVol_sldr->isEnabled());
    EXPECT_FALSE(w->sendVol2_txt->isEnabled());
    EXPECT_FALSE(w->changes.get("sendSoundActive").toBool());
    w->sendSound_chk->click();
    w->sendVol_sldr->setValue(30);
    // One sound for the slider and none for the two clicks on the box before it.
    EXPECT_EQ(soundList.played, QStringList({"Kavimo Zoom@30"}));
    w->ret_unit_pop->setCurrentIndex(1);
    EXPECT_EQ(w->changes.get("returnMailAfterUnit").toInt(), 1);
}

TEST_F(WindowPrefsTest, TextSizeTakesOnlyShowableSizes) {
    auto w = open(2);
    // The style object the window edits. It is changed in place, so its size can be followed here
    // while the text is typed.
    auto body = w->textStyles[0];
    erase(w->textSize_txt, 2);
    // Neither "1" nor the empty text on the way was taken as a size, so the style keeps 11 until a
    // showable number stands in the field.
    EXPECT_EQ(body->size, 11);
    type(w->textSize_txt, "1");
    EXPECT_FALSE(w->changes.defined("styleMessageText"));
    type(w->textSize_txt, "4");
    EXPECT_EQ(body->size, 14);
    // This compares pointers: the change set holds the very object the window edits, not a copy.
    EXPECT_EQ(w->changes.get("styleMessageText").as<TextAttributes>(), body);
    w->changes.clear();
    // Empty, zero, too small and too large. 97 is refused and 96 is taken below, which fixes the
    // upper limit. The size stays at the last good one, 14.
    for (const char* text : {"", "0", "5", "97", "400"}) {
        SCOPED_TRACE(text);
        w->textSize_txt->setText(text);
        EXPECT_EQ(body->size, 14);
        EXPECT_EQ(w->changes.len(), 0);
    }
    w->textSize_txt->setText("96");
    EXPECT_EQ(body->size, 96);
    w->textSize_txt->setText("14");
    w->ok_but->click();
    EXPECT_EQ(prefs->get("styleMessageText").as<TextAttributes>()->size, 14);
    EXPECT_EQ(listener->keys, QStringList({"styleMessageText"}));
}

TEST_F(WindowPrefsTest, TextStylesMissingFontKeepsItsNameAcrossSwitches) {
    // "Geneva" is not among the installed fonts: the box shows the font the
    // text is drawn with instead of nothing.
    auto w = open(2);
    // Which font stands in for a missing one depends on the machine, so the expected name is
    // worked out in the same way here instead of being fixed.
    const QString drawn = QFontInfo(QFont("Geneva")).family();
    if (QStringList({"DejaVu Sans", "DejaVu Serif", "Liberation Mono"}).contains(drawn)) {
        EXPECT_EQ(w->textFont_pop->currentText(), drawn);
    } else {
        EXPECT_EQ(w->textFont_pop->currentIndex(), -1);
    }
    // The missing font is not added to the list as an entry, unlike the missing sound on the
    // Notification tab.
    EXPECT_EQ(w->textFont_pop->count(), 3);
    w->textStyleSelect_pop->setCurrentIndex(2);
    w->bold_chk->click();
    w->textStyleSelect_pop->setCurrentIndex(0);
    w->textStyleSelect_pop->setCurrentIndex(2);
    EXPECT_TRUE(w->bold_chk->isChecked());
    // The font shown in the box is a substitute. Switching styles or ticking Bold must not write
    // it into the style, or the user's font name would be lost without a choice.
    EXPECT_EQ(w->textStyles[2]->font, "Geneva");
    EXPECT_EQ(w->textStyles[0]->font, "Geneva");
    EXPECT_EQ(changedKeys(w->changes), QStringList({"styleDestList"}));
    // Now the user does choose a font, and just the selected style takes it.
    w->textFont_pop->setCurrentIndex(1);
    EXPECT_EQ(w->textStyles[2]->font, "DejaVu Serif");
    EXPECT_EQ(w->textStyles[0]->font, "Geneva");
}

TEST_F(WindowPrefsTest, DisplayColourPicker) {
    auto w = open(3);
    w->PushButton3->click();  // cancelled
    // The picker starts at black although the style holds green, and a cancelled picker leaves
    // that green alone.
    EXPECT_EQ(picker.initials, QList<QColor>({QColor(Qt::black)}));
    EXPECT_EQ(w->changes.len(), 0);
    EXPECT_EQ(w->weblinkStyle->theColor, (Colour{0, 255, 0}));
    picker.answer = QColor(255, 0, 0);
    w->PushButton3->click();
    EXPECT_EQ(w->weblinkStyle->theColor, (Colour{255, 0, 0}));
    EXPECT_EQ(changedKeys(w->changes), QStringList({"styleWebLink"}));
    // The sample text takes the new colour at once, before OK.
    EXPECT_EQ(w->weblink_txt->textColor(), QColor(255, 0, 0));
    w->header_chk->click();
    EXPECT_FALSE(w->changes.get("headerAtBottom").toBool());
}

TEST_F(WindowPrefsTest, MiscQuitOptionsAndLaunch) {
    // The box stands for two of the values of quitOptions: 2 shows it unchecked, ticking it enters
    // 1 and unticking it enters 2 again.
    prefs->set_("quitOptions", Value(int32_t(2)));
    prefs->set_("startupState", Value(std::make_shared<startupItemsState>(true, true)));
    auto w = open(4);
    EXPECT_FALSE(w->quitConfirm_chk->isChecked());
    w->quitConfirm_chk->click();
    EXPECT_EQ(w->changes.get("quitOptions").toInt(), 1);
    w->quitConfirm_chk->click();
    EXPECT_EQ(w->changes.get("quitOptions").toInt(), 2);
    EXPECT_TRUE(w->launchbackground_chk->isEnabled());
    w->launch_chk->click();
    EXPECT_FALSE(w->launchbackground_chk->isEnabled());
    // The background box is disabled but keeps its tick, so the choice is still there when
    // launching is turned on again. Both flags travel in one object under one key.
    EXPECT_TRUE(w->launchbackground_chk->isChecked());
    auto state = w->changes.get("startupState").as<startupItemsState>();
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->launch);
    EXPECT_TRUE(state->inBackground);
    // These two boxes enter no key; the list below holds the two earlier edits alone.
    w->systemTray_chk->click();
    w->minimize_chk->click();
    EXPECT_EQ(changedKeys(w->changes), QStringList({"quitOptions", "startupState"}));
    w->ok_but->click();
    auto saved = prefs->get("startupState").as<startupItemsState>();
    EXPECT_FALSE(saved->launch);
    EXPECT_TRUE(saved->inBackground);
}

TEST_F(WindowPrefsTest, LaunchOffStoredDisablesBackground) {
    prefs->set_("startupState", Value(std::make_shared<startupItemsState>(false, true)));
    auto w = open(4);
    // The dependence between the two boxes has to be set up when the window opens, since here
    // nobody clicks the launch box.
    EXPECT_FALSE(w->launchbackground_chk->isEnabled());
    EXPECT_TRUE(w->launchbackground_chk->isChecked());
}

TEST_F(WindowPrefsTest, TheTabOfTheLastClosing) {
    // The unique_ptr gives up ownership because the window deletes itself on closing, and a second
    // delete would follow otherwise. The QPointer turns null when that happens.
    QPointer<WindowPrefs> w = WindowPrefs::make(services).release();
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->openToGroup(3);
    w->cancel_but->click();
    EXPECT_EQ(prefGroup, 3);
    // Qt puts this deletion off to the event loop, so events have to run before the pointer can be
    // checked.
    testutil::pumpEvents();
    EXPECT_EQ(w, nullptr);
}

TEST_F(WindowPrefsTest, Screenshots) {
    auto alert = std::make_shared<notifyParams>(*stored(*prefs, "notifyAlert"));
    alert->sound = "Gone Sound";
    prefs->set_("notifyAlert", Value(alert));
    services.fontFamilies = nullptr;
    auto w = open();
    const char* names[] = {"prefs_notification", "prefs_mail", "prefs_textstyles", "prefs_display", "prefs_misc"};
    for (int tab = 0; tab < 5; ++tab) {
        w->TabPanel1->setCurrentIndex(tab);
        // Lets the new tab be laid out and painted before the picture is taken.
        testutil::pumpEvents();
        EXPECT_FALSE(saveScreenshot(*w, names[tab]).isEmpty());
    }
    EXPECT_EQ(testutil::unnamedControls(w.get()), "");
    w->TabPanel1->setCurrentIndex(0);
    // The second kind is the one with the missing sound stored above, so this picture shows the
    // placeholder.
    w->notifyType_pop->setCurrentIndex(1);
    saveScreenshot(*w, "prefs_notification_unknown_sound");
}

}  // namespace

namespace {

// Both settings windows reopen where the user left them (position only).
TEST_F(WindowPrefsTest, WindowsReopenAtTheirStoredPosition) {
    platform::ScopedFakeScreens screens{{{QRect(0, 0, 1920, 1080), QRect(0, 25, 1920, 1055)}}};
    services.winStates = preferences::make(dir.path(), nullptr, "window states", "prefs", "Preferences");
    for (const char* key : {"prefs", "networking"}) {
        auto s = std::make_shared<::windowState>();
        // The size of 60 by 50 is far too small on purpose. The windows must take the position and
        // ignore the size, which the minimum checks below would reveal.
        s->setTop(300);
        s->setLeft(200);
        s->setHeight(50);
        s->setWidth(60);
        s->setVisible(false);
        services.winStates->set_(key, Value(s));
    }
    auto w = WindowPrefs::make(services);
    // Left becomes x and top becomes y, so 200 and 300 change places compared with the order in
    // which they are set above.
    EXPECT_EQ(w->geometry().topLeft(), QPoint(200, 300));
    EXPECT_GE(w->width(), 451);
    // Making a window must not show it; in these tests openToGroup() does that.
    EXPECT_FALSE(w->isVisible());
    auto n = windowNetworking::make(services);
    EXPECT_EQ(n->geometry().topLeft(), QPoint(200, 300));
    EXPECT_GE(n->height(), 248);
}

}  // namespace

namespace {

// A listener that presses OK again while the change set is applied.
class pressingListener : public prefsClient {
public:
    // Runs inside the first OK, while the change set is being applied. click() on a disabled
    // button does nothing in Qt, so okPressed() is called directly as well to test the handler's
    // own guard and not just the button's state.
    void prefChanged(const QString&, const Value&, const Value&) override {
        calls++;
        EXPECT_FALSE(window->ok_but->isEnabled());
        EXPECT_FALSE(window->cancel_but->isEnabled());
        window->ok_but->click();
        window->okPressed();
        window->cancel_but->click();
    }
    // Not owned. It must be set before the first change is told, as prefChanged() uses it
    // unchecked.
    WindowPrefs* window = nullptr;
    int calls = 0;
};

TEST_F(WindowPrefsTest, ASecondOkWhileApplyingAppliesNothingMore) {
    auto w = open(1);
    pressingListener presser;
    presser.window = w.get();
    prefs->registerPrefClient(&presser, "replyToAll");
    w->replyToAll_chk->click();
    w->ok_but->click();
    // If a nested OK applied the set again, this count, the number of saves and the listener's
    // list would all go up.
    EXPECT_EQ(presser.calls, 1);
    EXPECT_EQ(prefs->saves, 1);
    EXPECT_EQ(listener->keys, QStringList({"replyToAll"}));
    // The listener lives on this test's stack, so it has to be taken out before it goes and the
    // preferences are left with its address.
    prefs->unregisterPrefClientAll(&presser);
}

}  // namespace

// A failure in a button's handler reaches the exception reporter once, from
// the button's own click, and the window's loop goes on.
TEST_F(WindowPrefsTest, AFailureInAButtonHandlerIsReportedAndTheLoopGoesOn) {
    platform::ScopedFakeDesktop reporter;
    auto w = open(3);
    picker.fails = true;
    // A mouse click is sent as press and release events, the way a user's click arrives, instead
    // of calling the handler through click().
    QTest::mouseClick(w->PushButton3, Qt::LeftButton);
    EXPECT_EQ(reporter.fake.boxes, QStringList{"NilObjectException in WindowPrefs.PushButton3:  "});
    // The handler failed before it entered a colour, so no half-made edit is left, and the next
    // click on another control works as usual.
    EXPECT_EQ(w->changes.len(), 0);
    QTest::mouseClick(w->header_chk, Qt::LeftButton);
    EXPECT_EQ(changedKeys(w->changes), QStringList({"headerAtBottom"}));
}

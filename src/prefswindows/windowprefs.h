// The preferences window: five tabs over the general settings. No edit goes
// into the store while the window is open: each is recorded in the change set
// `changes`, which OK applies in one batch (each changed key telling its
// listeners, one save) and Cancel drops. Factory Defaults resets the keys of
// the tab on show (with Option, every key) in the change set.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTextEdit>
#include <memory>
#include <vector>

#include "foundation/hash.h"
#include "foundation/widgets/winstatewindow.h"
#include "prefswindows/prefsservices.h"
#include "settings/notifyparams.h"
#include "settings/startupitems.h"
#include "settings/textattributes.h"

class editFieldUndoableKeyChecker;
namespace platform {
class Timer;
}

class WindowPrefs : public winStateWindow {
    Q_OBJECT
public:
    static constexpr const char* stateKey = "prefs";
    static constexpr const char* unknownSound = "<unknown sound>";
    static const QStringList mailResetKeys;
    static const QStringList displayResetKeys;
    static const QStringList miscResetKeys;

    // Builds the window hidden, loaded from the general settings; make() also
    // binds it to its window-state record.
    explicit WindowPrefs(prefsWindowServices& services);
    ~WindowPrefs() override;
    static std::unique_ptr<WindowPrefs> make(prefsWindowServices& services);

    // Shows the tab and the window, in front.
    void openToGroup(int tab);
    // Loads every control of every tab from a set holding every key.
    void setup(hash& values);

    // Notification tab.
    void setupNotification();
    std::shared_ptr<notifyParams> notifyChanged();
    QString getCurrentNotifyPref() const;
    void setSoundEnableds();
    void setSound(QComboBox* menu, int32_t volume);
    void setupSoundPopUp(QComboBox* menu, const QString& name);
    void setupCheckBoxPopupCombo(QCheckBox* box, QComboBox* menu);
    // Mail tab.
    void setSendSoundEnableds();
    static int32_t mailOptionMenuItemToPref(int item);
    static int mailOptionPrefToMenuItem(int32_t value);
    // Text Styles and Display tabs.
    void setupTextStyle(int index);
    QString getCurrentTextStylePref() const;
    void setColor(const std::shared_ptr<TextAttributes>& style, const QString& key, QTextEdit* field);
    // The three "Set..." buttons of the Display tab: the header, spelling
    // error and web link colours.
    void PushButton1_Action();
    void PushButton2_Action();
    void PushButton3_Action();

    // The buttons and the special-sound key.
    void factoryDefaults();
    void okPressed();
    void cancelPressed();
    void toggleSpecialSound();

    aHash changes;
    aHash notify;
    std::vector<std::shared_ptr<TextAttributes>> textStyles;
    std::shared_ptr<TextAttributes> headerStyle, spellStyle, weblinkStyle;
    std::shared_ptr<startupItemsState> startupState;
    bool reloadSounds = false;
    bool inSetup = false;
    bool settingUpNotification = false;

    QTabWidget* TabPanel1;
    QPushButton *factory_but, *cancel_but, *ok_but;
    // Notification.
    QComboBox *notifyType_pop, *priority_pop, *sound_pop;
    QLabel *with_lbl, *volume_txt, *volume1_txt, *volume2_txt;
    QCheckBox *icon_chk, *alert_chk, *open_chk, *sound_chk;
    QSlider* volume_sldr;
    // Mail.
    QCheckBox *confirmDelete_chk, *copyMessageOnReply_chk, *replyToAll_chk, *lockMsgList_chk, *sendSound_chk;
    QComboBox *sendSound_pop, *trashOptions_pop, *sentMailOptions_pop, *ret_unit_pop;
    QLabel *sendVol_txt, *sendVol1_txt, *sendVol2_txt;
    QSlider* sendVol_sldr;
    editFieldUndoableKeyChecker* ret_val_txt;
    // Text Styles.
    QComboBox *textStyleSelect_pop, *textFont_pop;
    editFieldUndoableKeyChecker* textSize_txt;
    QCheckBox *bold_chk, *italic_chk;
    QTextEdit* sampleText;
    // Display.
    QTextEdit *header_txt, *spell_txt, *weblink_txt;
    QPushButton *PushButton1, *PushButton2, *PushButton3;
    QCheckBox* header_chk;
    // Misc.
    QCheckBox *sortDests_chk, *destOnOff_chk, *quitConfirm_chk, *autoSpell_chk, *requireCmd_chk, *launch_chk,
        *launchbackground_chk, *systemTray_chk, *minimize_chk;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void buildNotificationTab();
    void buildMailTab();
    void buildTextStylesTab();
    void buildDisplayTab();
    void buildMiscTab();
    void connectHandlers();
    void enter(const QString& key, const Value& value) { changes.set(key, value); }
    bool optionDown() const;
    void timerTick();
    void applySample(const TextAttributes& style, QTextEdit* field);
    std::shared_ptr<TextAttributes> currentTextStyle();
    void mailOptionChanged(bool trash);
    QStringList fonts() const;

    prefsWindowServices& services_;
    std::unique_ptr<platform::Timer> timer_;
    bool applying_ = false;
};

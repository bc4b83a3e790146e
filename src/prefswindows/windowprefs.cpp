/*
 * Runs the Preferences window: five tabs of controls, loaded from the general settings and written
 * back as one change set. setup() gives the window its own copies of the stored objects
 * (notifications, text styles, startup state), and the handlers edit those copies and put them in
 * the change set. Two flags tell loading from editing: inSetup for the whole window and
 * settingUpNotification for the Notification tab, which is also reloaded when another kind or
 * priority is chosen. Factory Defaults only alters the change set and reloads the controls.
 * okPressed() applies the set, and the window stays open if that fails.
 */
#include "prefswindows/windowprefs.h"

#include <QCloseEvent>
#include <QColorDialog>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QShortcut>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "editing/editfieldundoablekeychecker.h"
#include "foundation/betastuff.h"
#include "foundation/storewritenotice.h"
#include "platform/alerts.h"
#include "platform/clock.h"
#include "platform/widgets/controlnames.h"
#include "settings/kvprefs.h"
#include "settings/sounds.h"
#include "settings/widgets/fontutilities.h"
#include "settings/widgets/popupmenurows_widgets.h"
#include "settings/widgets/textattributesappliers.h"

// QColorDialog returns an invalid colour when the user cancels. It becomes nullopt here, so a
// caller can tell cancelling from choosing black.
std::optional<QColor> qtColourPicker::pickColour(const QColor& initial, QWidget* parent) {
    const QColor c = QColorDialog::getColor(initial, parent);
    if (!c.isValid()) return std::nullopt;
    return c;
}

// The font database is asked once, on the first call, and the list is reused after that. Fonts
// installed while the program runs do not appear until it is started again.
const QStringList& installedFontFamilies() {
    static const QStringList families = QFontDatabase::families();
    return families;
}

namespace {

// The row is the index in notifyType_pop and the column the index in priority_pop. The last slot
// is null because that key comes from KVprefs::notifyAlert3Key; getCurrentNotifyPref() handles
// this pair before it reads the table.
const char* const kNotifyKeys[2][4] = {{"notifyMail", "notifymail1", "notifyMail2", "notifyMail3"},
                                       {"notifyAlert", "notifyAlert1", "notifyAlert2", nullptr}};
// In the order of the rows of textStyleSelect_pop. setup() fills textStyles in this order too, so
// one index serves the menu, the key and the style.
const char* const kStyleKeys[3] = {"styleMessageText", "styleMessageList", "styleDestList"};
// Stored values by menu row, shared by the trash and sent mail menus. The positive ones are hours:
// 24 is a day, 168 is 7 days, 720 is 30, 2160 is 90, 4320 is 180 and 8760 is 365. 0, -1 and -2
// stand for the rows that have no time span.
const int32_t kMailOptions[9] = {0, -1, 24, 168, 720, 2160, 4320, 8760, -2};

// The same keys as in kNotifyKeys, as a flat list with the null slot filled. A key missing here
// would not be loaded by setup(), and its notification would show no values.
QStringList allNotifyKeys() {
    return {"notifyMail",  "notifymail1",  "notifyMail2",  "notifyMail3",
            "notifyAlert", "notifyAlert1", "notifyAlert2", KVprefs::notifyAlert3Key};
}

// The value under the key, or the factory value when the source lacks it or
// holds another kind (or another object type) there.
Value valueOr(hash& values, hash& factory, const QString& key) {
    // Both values are fetched first because the factory value also serves as the pattern for the
    // kind that is expected under the key.
    const Value v = values.get(key);
    const Value f = factory.get(key);
    if (v.kind() != f.kind()) return f;
    if (v.isObject()) {
        const auto stored = v.object();
        const auto preset = f.object();
        // A value of the object kind may still hold no object; the preset is used then as well.
        if (!stored || !preset) return f;
        const Object& storedObject = *stored;
        const Object& presetObject = *preset;
        // The exact types are compared, so an object of a derived type is refused too. The
        // references above give typeid plain operands to look at.
        if (typeid(storedObject) != typeid(presetObject)) return f;
    }
    return v;
}

// Makes an independent object, so edits in the window do not reach the stored one before OK. The
// result is never null: a value of another type gives a default-constructed T.
template <class T>
std::shared_ptr<T> copyOf(const Value& v) {
    auto p = v.as<T>();
    return p ? std::make_shared<T>(*p) : std::make_shared<T>();
}

QLabel* rightLabel(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

// With tracking off, valueChanged comes when the handle is released and not at each step of a
// drag. The handlers play the sound on that signal, so a drag is heard once. The range starts at
// 5, so a smaller stored volume is shown as 5.
QSlider* volumeSlider(QWidget* parent) {
    auto* s = new QSlider(Qt::Horizontal, parent);
    s->setRange(5, 100);
    s->setSingleStep(1);
    s->setPageStep(20);
    s->setTracking(false);
    s->setMinimumWidth(100);
    return s;
}

// A read-only text edit serves as a one-line sample because applySample() works on text edits. The
// size is measured in the font the field has now: a text 200 pixels wide gives a minimum width of
// 216. It takes no focus, so the Tab key passes it by.
QTextEdit* sampleLine(const QString& text, QWidget* parent) {
    auto* t = new QTextEdit(parent);
    t->setReadOnly(true);
    t->setPlainText(text);
    t->setLineWrapMode(QTextEdit::NoWrap);
    t->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    t->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    t->setMinimumWidth(QFontMetrics(t->font()).horizontalAdvance(text) + 16);
    t->setFixedHeight(QFontMetrics(t->font()).height() + 12);
    t->setFocusPolicy(Qt::NoFocus);
    return t;
}

}  // namespace

// The keys that Factory Defaults resets while the Mail tab is in front. Each is looked up in the
// hash that KVprefs::getDefaults() fills, so the spelling has to agree with that table.
const QStringList WindowPrefs::mailResetKeys = {
    "returnMailAfterUnit", "returnMailAfterVal", "copyOnReply",  "confirmDelete",   "sendSound",
    "sendSoundActive",     "sendSoundVolume",    "trashOptions", "sentMailOptions", "lockMessageListHeader"};
// The same for the Display tab: the three styles set with its buttons and the header position.
const QStringList WindowPrefs::displayResetKeys = {"styleSpellError", "styleHeader", "styleWebLink", "headerAtBottom"};
// The same for the Misc. tab. startupState is one object behind two boxes, so this single key
// resets both launching and launching in the background.
const QStringList WindowPrefs::miscResetKeys = {"quitOptions",   "startupState", "showDestOnOff",
                                                "requireCmdKey", "sortlast",     "autoSpell"};

// Builds the tabs, connects the handlers, fills the sound menus, loads the settings and starts the
// timer last. Every service that can be null is tested, so the window also opens without a store
// or a sound list.
WindowPrefs::WindowPrefs(prefsWindowServices& services) : services_(services) {
    setWindowTitle(tr("Preferences"));
    // No close button is asked for, so the user leaves through OK, Cancel or their keys.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    ignoreSize = true;

    TabPanel1 = new QTabWidget(this);
    // The order of these calls fixes the tab indexes. factoryDefaults() switches on them, and
    // openToGroup() and currentPrefGroup use the same numbers, so a new tab in the middle would
    // shift all of them.
    buildNotificationTab();
    buildMailTab();
    buildTextStylesTab();
    buildDisplayTab();
    buildMiscTab();
    TabPanel1->setCurrentIndex(0);

    factory_but = new QPushButton(tr("Factory Defaults"), this);
    factory_but->setMinimumWidth(150);
    cancel_but = new QPushButton(tr("Cancel"), this);
    ok_but = new QPushButton(tr("OK"), this);
    ok_but->setDefault(true);
    ok_but->setAutoDefault(true);
    for (auto* b : {cancel_but, ok_but}) b->setMinimumWidth(69);
    platform::nameControls({
        {TabPanel1, "TabPanel1", tr("Preferences")},
        {notifyType_pop, "notifyType_pop", tr("Notify")},
        {priority_pop, "priority_pop", tr("Priority")},
        {icon_chk, "icon_chk"},
        {alert_chk, "alert_chk"},
        {open_chk, "open_chk"},
        {sound_chk, "sound_chk"},
        {sound_pop, "sound_pop", tr("Sound")},
        {volume_sldr, "volume_sldr", tr("Volume")},
        {confirmDelete_chk, "confirmDelete_chk"},
        {copyMessageOnReply_chk, "copyMessageOnReply_chk"},
        {replyToAll_chk, "replyToAll_chk"},
        {lockMsgList_chk, "lockMsgList_chk"},
        {sendSound_chk, "sendSound_chk"},
        {sendSound_pop, "sendSound_pop", tr("Sound on send")},
        {sendVol_sldr, "sendVol_sldr", tr("Volume on send")},
        {trashOptions_pop, "trashOptions_pop", tr("Trash options")},
        {sentMailOptions_pop, "sentMailOptions_pop", tr("Sent mail options")},
        {ret_val_txt, "ret_val_txt", tr("Return undeliverable mail after")},
        {ret_unit_pop, "ret_unit_pop", tr("Unit of the return time")},
        {textStyleSelect_pop, "textStyleSelect_pop", tr("Text style for")},
        {textFont_pop, "textFont_pop", tr("Font")},
        {textSize_txt, "textSize_txt", tr("Size")},
        {bold_chk, "bold_chk"},
        {italic_chk, "italic_chk"},
        {sampleText, "sampleText", tr("Sample text")},
        {header_txt, "header_txt", tr("Mail header sample")},
        {spell_txt, "spell_txt", tr("Misspelled words sample")},
        {weblink_txt, "weblink_txt", tr("Web links sample")},
        {PushButton1, "PushButton1", tr("Set the mail header style")},
        {PushButton2, "PushButton2", tr("Set the misspelled words style")},
        {PushButton3, "PushButton3", tr("Set the web links style")},
        {header_chk, "header_chk"},
        {sortDests_chk, "sortDests_chk"},
        {destOnOff_chk, "destOnOff_chk"},
        {quitConfirm_chk, "quitConfirm_chk"},
        {autoSpell_chk, "autoSpell_chk"},
        {requireCmd_chk, "requireCmd_chk"},
        {launch_chk, "launch_chk"},
        {launchbackground_chk, "launchbackground_chk"},
        {systemTray_chk, "systemTray_chk"},
        {minimize_chk, "minimize_chk"},
        {factory_but, "factory_but"},
        {cancel_but, "cancel_but"},
        {ok_but, "ok_but"},
    });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(factory_but);
    buttons->addStretch(1);
    buttons->addWidget(cancel_but);
    buttons->addSpacing(6);
    buttons->addWidget(ok_but);
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(20, 12, 20, 12);
    main->addWidget(TabPanel1, 1);
    main->addSpacing(6);
    main->addLayout(buttons);
    // The window cannot be resized. It gets the size its contents need, but at least 451 by 313.
    setFixedSize(minimumSizeHint().expandedTo(QSize(451, 313)));

    // From here on a change to a control reaches its handler, so the code below has to block
    // signals or raise a flag while it fills controls.
    connectHandlers();

    // The open handler: empty change set, sound menus filled with nothing
    // selected, check boxes fitted to their pop-ups, every control loaded.
    changes.clear();
    if (services_.soundList) {
        for (QComboBox* menu : {sound_pop, sendSound_pop}) {
            // setup() has not raised inSetup yet. Without the blocker the first row added would
            // select itself and be taken for a sound chosen by the user.
            const QSignalBlocker block(menu);
            comboBoxRows rows(menu);
            services_.soundList->fillSoundMenu(rows, QString());
            // A combo box selects its first row when it is filled from empty. The selection is
            // cleared here and setupSoundPopUp() makes the real one.
            menu->setCurrentIndex(-1);
        }
    }
    setupCheckBoxPopupCombo(sendSound_chk, sendSound_pop);
    setupCheckBoxPopupCombo(sound_chk, sound_pop);
    // Without a store the controls keep the state they were built with, and textStyles and notify
    // stay empty; the functions that read them test for that.
    if (services_.prefs) setup(*services_.prefs);

    // The modifier keys are polled four times a second, so the caption of the Factory Defaults
    // button follows them even when no key event reaches this window. closeEvent() stops the
    // timer.
    timer_ = services_.clock.createTimer();
    timer_->setHandler([this] { timerTick(); });
    timer_->start(250, platform::Timer::Mode::Multiple);
}

WindowPrefs::~WindowPrefs() = default;

// The saved window state is attached only here, so a window built directly does not get it. A
// missing winStates service skips the step.
std::unique_ptr<WindowPrefs> WindowPrefs::make(prefsWindowServices& services) {
    auto w = std::make_unique<WindowPrefs>(services);
    if (services.winStates) w->initWinState(services.winStates, QString::fromLatin1(stateKey));
    return w;
}

// ---- building the tabs ----

void WindowPrefs::buildNotificationTab() {
    auto* page = new QWidget;
    auto* g = new QGridLayout(page);
    g->setContentsMargins(4, 20, 12, 8);
    g->setHorizontalSpacing(8);
    g->setColumnMinimumWidth(0, 46);
    notifyType_pop = new QComboBox(page);
    // The order of the rows picks the row of kNotifyKeys: 0 for the mail keys, 1 for the alert
    // keys.
    notifyType_pop->addItems({tr("Mail"), tr("Flicks")});
    notifyType_pop->setMinimumWidth(147);
    with_lbl = rightLabel(tr("with:"), page);
    priority_pop = new QComboBox(page);
    // Four rows for the four columns of kNotifyKeys. getCurrentNotifyPref() reads the index, so
    // the order here decides which key is edited.
    priority_pop->addItems({tr("No Priority"), tr("Priority 1"), tr("Priority 2"), tr("Priority 3")});
    with_lbl->hide();
    // Hiding does not take the pop-up out of use: its index still counts. Filling it selected row
    // 0, so the keys without a number are the ones edited while that row stays selected.
    priority_pop->hide();
    icon_chk = new QCheckBox(tr("Icon"), page);
    alert_chk = new QCheckBox(tr("Alert Box"), page);
    open_chk = new QCheckBox(tr("Pop Kavimo to front"), page);
    sound_chk = new QCheckBox(tr("Sound"), page);
    sound_pop = new QComboBox(page);
    // The width comes from a fixed number of characters and not from the longest entry. The menu
    // is still empty at this point, and a long sound name added later must not push the window
    // wider.
    sound_pop->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    sound_pop->setMinimumContentsLength(18);
    volume_txt = rightLabel(tr("Volume:"), page);
    volume1_txt = rightLabel(tr("Soft"), page);
    volume_sldr = volumeSlider(page);
    volume2_txt = new QLabel(tr("Loud"), page);

    auto* kindRow = new QHBoxLayout;
    kindRow->addWidget(notifyType_pop);
    kindRow->addWidget(with_lbl);
    kindRow->addWidget(priority_pop);
    kindRow->addStretch(1);
    g->addWidget(rightLabel(tr("Notify:"), page), 0, 0);
    g->addLayout(kindRow, 0, 1);
    g->setRowMinimumHeight(1, 10);
    g->addWidget(icon_chk, 2, 1);
    g->addWidget(alert_chk, 3, 1);
    // The label spans rows 3 and 4, so it stands beside both the alert box and the box below it.
    g->addWidget(rightLabel(tr("With:"), page), 3, 0, 2, 1);
    g->addWidget(open_chk, 4, 1);
    auto* soundRow = new QHBoxLayout;
    soundRow->addWidget(sound_chk);
    soundRow->addWidget(sound_pop, 1);
    soundRow->addStretch(0);
    g->addLayout(soundRow, 5, 1);
    auto* volRow = new QHBoxLayout;
    volRow->addSpacing(20);
    volRow->addWidget(volume_txt);
    volRow->addSpacing(6);
    volRow->addWidget(volume1_txt);
    volRow->addWidget(volume_sldr);
    volRow->addWidget(volume2_txt);
    volRow->addStretch(1);
    g->addLayout(volRow, 6, 1);
    // The empty last row takes the spare height and keeps the controls together at the top.
    g->setRowStretch(7, 1);
    g->setColumnStretch(1, 1);
    TabPanel1->addTab(page, tr("Notification"));
}

void WindowPrefs::buildMailTab() {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(26, 14, 12, 8);
    v->setSpacing(3);
    confirmDelete_chk = new QCheckBox(tr("Confirm when deleting mail"), page);
    copyMessageOnReply_chk = new QCheckBox(tr("Copy original message when replying"), page);
    replyToAll_chk = new QCheckBox(tr("Reply to all original recipients"), page);
    lockMsgList_chk = new QCheckBox(tr("Lock message list header (override with Alt-click or Shift-click)"), page);
    sendSound_chk = new QCheckBox(tr("Play sound on send"), page);
    sendSound_pop = new QComboBox(page);
    sendSound_pop->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    sendSound_pop->setMinimumContentsLength(16);
    sendVol_txt = rightLabel(tr("Volume:"), page);
    sendVol1_txt = rightLabel(tr("Soft"), page);
    sendVol_sldr = volumeSlider(page);
    sendVol2_txt = new QLabel(tr("Loud"), page);
    trashOptions_pop = new QComboBox(page);
    // The nine rows stand for the nine entries of kMailOptions, by position. A row added, removed
    // or moved here needs the same change there and in the limits of the two conversion functions.
    trashOptions_pop->addItems({tr("No trash folder"), tr("Empty trash when quitting"), tr("Delete after one day"),
                                tr("Delete after one week"), tr("Delete after one month"),
                                tr("Delete after three months"), tr("Delete after six months"),
                                tr("Delete after one year"), tr("Never delete")});
    sentMailOptions_pop = new QComboBox(page);
    // Uses the same table as the trash menu, though row 0 means something else: the stored 0 is
    // "No trash folder" above and "Delete after sending" here.
    sentMailOptions_pop->addItems({tr("Delete after sending"), tr("Delete when quitting"), tr("Delete after one day"),
                                   tr("Delete after one week"), tr("Delete after one month"),
                                   tr("Delete after three months"), tr("Delete after six months"),
                                   tr("Delete after one year"), tr("Never delete")});
    ret_val_txt = new editFieldUndoableKeyChecker(services_.desktop, services_.clock, page);
    ret_val_txt->init(false, QStringLiteral("0123456789"));
    // Wide enough for four digits plus a margin of 12 pixels. This limits what is seen at once,
    // not how much can be typed.
    ret_val_txt->setFixedWidth(QFontMetrics(ret_val_txt->font()).horizontalAdvance("0000") + 12);
    ret_unit_pop = new QComboBox(page);
    // The row index itself is stored as returnMailAfterUnit: 0 for minutes, 1 for hours, 2 for
    // days. Changing the order would change the meaning of settings already saved.
    ret_unit_pop->addItems({tr("Minutes"), tr("Hours"), tr("Days")});

    for (auto* c : {confirmDelete_chk, copyMessageOnReply_chk, replyToAll_chk, lockMsgList_chk}) v->addWidget(c);
    auto* soundRow = new QHBoxLayout;
    soundRow->addWidget(sendSound_chk);
    soundRow->addWidget(sendSound_pop, 1);
    v->addLayout(soundRow);
    auto* volRow = new QHBoxLayout;
    volRow->addSpacing(30);
    volRow->addWidget(sendVol_txt);
    volRow->addSpacing(6);
    volRow->addWidget(sendVol1_txt);
    volRow->addWidget(sendVol_sldr);
    volRow->addWidget(sendVol2_txt);
    volRow->addStretch(1);
    v->addLayout(volRow);
    auto* g = new QGridLayout;
    g->addWidget(rightLabel(tr("Trash options:"), page), 0, 0);
    g->addWidget(trashOptions_pop, 0, 1);
    g->addWidget(rightLabel(tr("Sent mail options:"), page), 1, 0);
    g->addWidget(sentMailOptions_pop, 1, 1);
    g->setColumnStretch(2, 1);
    v->addLayout(g);
    auto* retRow = new QHBoxLayout;
    retRow->addWidget(rightLabel(tr("Return undeliverable mail after:"), page));
    retRow->addWidget(ret_val_txt);
    retRow->addWidget(ret_unit_pop);
    retRow->addStretch(1);
    v->addLayout(retRow);
    v->addStretch(1);
    TabPanel1->addTab(page, tr("Mail"));
}

void WindowPrefs::buildTextStylesTab() {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(8, 14, 8, 8);
    textStyleSelect_pop = new QComboBox(page);
    // The rows follow kStyleKeys, and the index also picks the entry of textStyles.
    textStyleSelect_pop->addItems({tr("Message Body"), tr("Message List"), tr("User List")});
    textStyleSelect_pop->setMinimumWidth(136);
    textFont_pop = new QComboBox(page);
    // As with the sound menus, the width is set by a character count, because the font list is
    // filled only when a style is shown.
    textFont_pop->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    textFont_pop->setMinimumContentsLength(24);
    textFont_pop->setMaxVisibleItems(20);
    textSize_txt = new editFieldUndoableKeyChecker(services_.desktop, services_.clock, page);
    textSize_txt->init(false, QStringLiteral("0123456789"));
    textSize_txt->setFixedWidth(QFontMetrics(textSize_txt->font()).horizontalAdvance("0000") + 12);
    bold_chk = new QCheckBox(tr("Bold"), page);
    italic_chk = new QCheckBox(tr("Italic"), page);
    sampleText = new QTextEdit(page);
    sampleText->setPlainText(tr("The quick brown fox jumps over the lazy dog"));

    auto* g = new QGridLayout;
    g->addWidget(rightLabel(tr("Text Style For:"), page), 0, 0);
    g->addWidget(textStyleSelect_pop, 0, 1, Qt::AlignLeft);
    g->addWidget(rightLabel(tr("Font:"), page), 1, 0);
    g->addWidget(textFont_pop, 1, 1, Qt::AlignLeft);
    g->addWidget(rightLabel(tr("Size:"), page), 2, 0);
    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(textSize_txt);
    sizeRow->addSpacing(12);
    sizeRow->addWidget(bold_chk);
    sizeRow->addWidget(italic_chk);
    sizeRow->addStretch(1);
    g->addLayout(sizeRow, 2, 1);
    g->setColumnStretch(1, 1);
    v->addLayout(g);
    v->addWidget(sampleText, 1);
    TabPanel1->addTab(page, tr("Text Styles"));
}

void WindowPrefs::buildDisplayTab() {
    auto* page = new QWidget;
    auto* g = new QGridLayout(page);
    g->setContentsMargins(4, 20, 8, 8);
    g->setHorizontalSpacing(6);
    header_txt = sampleLine(QStringLiteral("From: Joe  Mon, Oct 2, 2006 9:00 AM"), page);
    spell_txt = sampleLine(QStringLiteral("thees ar mispeld wordz"), page);
    weblink_txt = sampleLine(QStringLiteral("http://www.example.com"), page);
    // Each button belongs to the sample in its own row: PushButton1 to the header, PushButton2 to
    // misspelled words, PushButton3 to web links.
    PushButton1 = new QPushButton(tr("Set…"), page);
    PushButton2 = new QPushButton(tr("Set…"), page);
    PushButton3 = new QPushButton(tr("Set…"), page);
    // This box stands on the Display tab, but its handler comes from the table of plain boxes
    // under "Mail" in connectHandlers().
    header_chk = new QCheckBox(tr("Display Header at bottom of message"), page);
    g->addWidget(rightLabel(tr("Mail Header:"), page), 0, 0);
    g->addWidget(header_txt, 0, 1);
    g->addWidget(PushButton1, 0, 2);
    g->addWidget(header_chk, 1, 1, 1, 2);
    g->setRowMinimumHeight(2, 24);
    g->addWidget(rightLabel(tr("Misspelled Words:"), page), 3, 0);
    g->addWidget(spell_txt, 3, 1);
    g->addWidget(PushButton2, 3, 2);
    g->addWidget(rightLabel(tr("Web Links:"), page), 4, 0);
    g->addWidget(weblink_txt, 4, 1);
    g->addWidget(PushButton3, 4, 2);
    g->setRowStretch(5, 1);
    g->setColumnStretch(1, 1);
    TabPanel1->addTab(page, tr("Display"));
}

void WindowPrefs::buildMiscTab() {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(52, 14, 8, 8);
    v->setSpacing(6);
    sortDests_chk = new QCheckBox(tr("Sort user list by last name"), page);
    destOnOff_chk = new QCheckBox(tr("Show on/off status of users"), page);
    quitConfirm_chk = new QCheckBox(tr("Confirm before quitting"), page);
    autoSpell_chk = new QCheckBox(tr("Check spelling automatically"), page);
    requireCmd_chk = new QCheckBox(tr("Toggling user selection requires the Ctrl key"), page);
    launch_chk = new QCheckBox(tr("Launch at system startup"), page);
    launchbackground_chk = new QCheckBox(tr("... in the background"), page);
    systemTray_chk = new QCheckBox(tr("Place icon in System Tray"), page);
    minimize_chk = new QCheckBox(tr("...minimize to System Tray icon"), page);
    systemTray_chk->hide();
    minimize_chk->hide();
    for (auto* c : {sortDests_chk, destOnOff_chk, quitConfirm_chk, autoSpell_chk, requireCmd_chk, launch_chk})
        v->addWidget(c);
    // The box is indented because it depends on launch_chk above it: it is enabled only while that
    // one is ticked.
    auto* bg = new QHBoxLayout;
    bg->addSpacing(36);
    bg->addWidget(launchbackground_chk);
    bg->addStretch(1);
    v->addLayout(bg);
    v->addStretch(1);
    TabPanel1->addTab(page, tr("Misc."));
}

// ---- handlers ----

void WindowPrefs::connectHandlers() {
    // Frame.
    connect(ok_but, &QPushButton::clicked, this, betaStuff::guarded("WindowPrefs.ok_but", [this] { okPressed(); }));
    connect(cancel_but, &QPushButton::clicked, this,
            betaStuff::guarded("WindowPrefs.cancel_but", [this] { cancelPressed(); }));
    connect(factory_but, &QPushButton::clicked, this,
            betaStuff::guarded("WindowPrefs.factory_but", [this] { factoryDefaults(); }));
    // Ctrl+Shift+S has no visible control. It flips reloadSounds, and an alert tells the user
    // which setting now holds.
    auto* special = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), this);
    connect(special, &QShortcut::activated, this,
            betaStuff::guarded("WindowPrefs.special", [this] { toggleSpecialSound(); }));
    // A shortcut acts whichever control of the window has the focus. Going through the button's
    // click gives Escape the same path as the mouse.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // A disabled Cancel ignores its click.
    connect(escape, &QShortcut::activated, cancel_but, &QAbstractButton::click);

    // Notification.
    connect(notifyType_pop, &QComboBox::currentIndexChanged, this,
            betaStuff::guarded("WindowPrefs.notifyType_pop", [this] {
                // Switching the kind only shows another notification. Edits to the one left behind
                // are already in notify and in the change set, so nothing has to be saved first.
                if (!inSetup) setupNotification();
            }));
    connect(priority_pop, &QComboBox::currentIndexChanged, this, betaStuff::guarded("WindowPrefs.priority_pop", [this] {
                if (!inSetup) setupNotification();
            }));
    // These handlers test settingUpNotification and not inSetup, because the controls are also
    // reloaded when only the kind or priority changes. notifyChanged() puts the object in the
    // change set and the flag is set on it afterwards, which works because the set holds the same
    // object and not a copy.
    connect(icon_chk, &QCheckBox::toggled, this, betaStuff::guarded("WindowPrefs.icon_chk", [this](bool on) {
                if (!settingUpNotification) notifyChanged()->icon = on;
            }));
    connect(alert_chk, &QCheckBox::toggled, this, betaStuff::guarded("WindowPrefs.alert_chk", [this](bool on) {
                if (!settingUpNotification) notifyChanged()->alert = on;
            }));
    connect(open_chk, &QCheckBox::toggled, this, betaStuff::guarded("WindowPrefs.open_chk", [this](bool on) {
                if (!settingUpNotification) notifyChanged()->open = on;
            }));
    connect(sound_chk, &QCheckBox::toggled, this, betaStuff::guarded("WindowPrefs.sound_chk", [this](bool on) {
                if (settingUpNotification) return;
                notifyChanged()->soundActive = on;
                setSoundEnableds();
            }));
    connect(sound_pop, &QComboBox::currentIndexChanged, this,
            betaStuff::guarded("WindowPrefs.sound_pop", [this](int index) {
                // An index of -1 means that nothing is selected, so there is no name to store.
                if (settingUpNotification || index < 0) return;
                auto copy = notifyChanged();
                copy->sound = sound_pop->currentText();
                // Plays the chosen sound at this notification's volume and takes the placeholder
                // row away. The name is stored first, while the selected row is still the one the
                // user picked.
                setSound(sound_pop, copy->volume);
            }));
    // The volume is stored before the sound plays, and the sound that is heard is the one selected
    // now, at the new level.
    connect(volume_sldr, &QSlider::valueChanged, this, betaStuff::guarded("WindowPrefs.volume_sldr", [this](int value) {
                if (settingUpNotification) return;
                auto copy = notifyChanged();
                copy->volume = value;
                if (services_.soundList) services_.soundList->playNamedSound(sound_pop->currentText(), value);
            }));

    // Mail.
    const std::pair<QCheckBox*, const char*> mailBoxes[] = {
        {confirmDelete_chk, "confirmDelete"}, {copyMessageOnReply_chk, "copyOnReply"},
        {replyToAll_chk, "replyToAll"},       {lockMsgList_chk, "lockMessageListHeader"},
        {header_chk, "headerAtBottom"},       {sortDests_chk, "sortlast"},
        {destOnOff_chk, "showDestOnOff"},     {autoSpell_chk, "autoSpell"},
        {requireCmd_chk, "requireCmdKey"}};
    // One loop connects the boxes whose state is stored as it is under a single key, among them
    // boxes of the Display and Misc. tabs. The key is captured by value because the handler
    // outlives the loop.
    for (const auto& [box, key] : mailBoxes) {
        const QString k = QString::fromLatin1(key);
        connect(box, &QCheckBox::toggled, this, betaStuff::guarded("WindowPrefs.box", [this, k](bool on) {
                    if (!inSetup) enter(k, Value(on));
                }));
    }
    // The sound controls are enabled here only for a user's click; setup() calls
    // setSendSoundEnableds() itself, since this handler returns early while loading.
    connect(sendSound_chk, &QCheckBox::toggled, this, betaStuff::guarded("WindowPrefs.sendSound_chk", [this](bool on) {
                if (inSetup) return;
                enter("sendSoundActive", Value(on));
                setSendSoundEnableds();
            }));
    // The name is entered before setSound() runs, because setSound() may remove a row and shift
    // the index.
    connect(sendSound_pop, &QComboBox::currentIndexChanged, this,
            betaStuff::guarded("WindowPrefs.sendSound_pop", [this](int index) {
                if (inSetup || index < 0) return;
                enter("sendSound", Value(sendSound_pop->currentText()));
                setSound(sendSound_pop, sendVol_sldr->value());
            }));
    // Released at a new level, the slider stores it and plays the send sound, so the user hears
    // the result at once.
    connect(sendVol_sldr, &QSlider::valueChanged, this,
            betaStuff::guarded("WindowPrefs.sendVol_sldr", [this](int value) {
                if (inSetup) return;
                enter("sendSoundVolume", Value(int32_t(value)));
                if (services_.soundList) services_.soundList->playNamedSound(sendSound_pop->currentText(), value);
            }));
    connect(trashOptions_pop, &QComboBox::currentIndexChanged, this,
            betaStuff::guarded("WindowPrefs.trashOptions_pop", [this] {
                if (!inSetup) mailOptionChanged(true);
            }));
    connect(sentMailOptions_pop, &QComboBox::currentIndexChanged, this,
            betaStuff::guarded("WindowPrefs.sentMailOptions_pop", [this] {
                if (!inSetup) mailOptionChanged(false);
            }));
    connect(ret_val_txt, &QLineEdit::textChanged, this,
            betaStuff::guarded("WindowPrefs.ret_val_txt", [this](const QString& text) {
                if (inSetup) return;
                // An empty field or 0 enters nothing: the value last stored stays.
                bool ok = false;
                // Typing 45 enters 4 and then 45; clearing the field afterwards removes the entry,
                // so no half-typed number is saved. 3000000000 can be read as a qlonglong but
                // exceeds the 32-bit limit, so it removes the entry as well.
                const qlonglong n = text.toLongLong(&ok);
                if (ok && n > 0 && n <= std::numeric_limits<int32_t>::max())
                    enter("returnMailAfterVal", Value(int32_t(n)));
                else changes.delete_("returnMailAfterVal");
            }));
    connect(ret_unit_pop, &QComboBox::currentIndexChanged, this,
            betaStuff::guarded("WindowPrefs.ret_unit_pop", [this](int index) {
                if (!inSetup && index >= 0) enter("returnMailAfterUnit", Value(int32_t(index)));
            }));

    // Text Styles.
    connect(textStyleSelect_pop, &QComboBox::currentIndexChanged, this,
            betaStuff::guarded("WindowPrefs.textStyleSelect_pop", [this](int index) {
                // Only shows the chosen style. The edits to the previous one stay in its entry of
                // textStyles.
                if (!inSetup) setupTextStyle(index);
            }));
    connect(textFont_pop, &QComboBox::currentIndexChanged, this,
            betaStuff::guarded("WindowPrefs.textFont_pop", [this](int index) {
                if (inSetup || index < 0) return;
                auto style = currentTextStyle();
                if (!style) return;
                const QString name = textFont_pop->currentText();
                // Choosing the font the style already names, whatever the case of its letters, is
                // no change and enters nothing.
                if (name.compare(style->font, Qt::CaseInsensitive) == 0) return;
                style->font = name;
                // The change set gets the same object that textStyles holds, so a later edit to
                // the size or the font acts on one style and not on two copies.
                enter(getCurrentTextStylePref(), Value(style));
                applySample(*style, sampleText);
            }));
    connect(textSize_txt, &QLineEdit::textChanged, this,
            betaStuff::guarded("WindowPrefs.textSize_txt", [this](const QString& text) {
                if (inSetup) return;
                auto style = currentTextStyle();
                if (!style) return;
                // Only a size a text can be shown at is taken; the style keeps its last one.
                bool ok = false;
                const int n = text.toInt(&ok);
                // Typing 12 passes through 1, which is refused, and then 12 is taken. Going on to
                // 120 is refused again: the field shows 120 while the style and the sample keep
                // 12.
                if (!ok || n < 6 || n > 96) return;
                style->size = n;
                enter(getCurrentTextStylePref(), Value(style));
                applySample(*style, sampleText);
            }));
    // currentTextStyle() is null when no style is selected or none is loaded, and the click then
    // changes nothing.
    connect(bold_chk, &QCheckBox::toggled, this, betaStuff::guarded("WindowPrefs.bold_chk", [this](bool on) {
                if (inSetup) return;
                if (auto style = currentTextStyle()) {
                    style->bold = on;
                    enter(getCurrentTextStylePref(), Value(style));
                    applySample(*style, sampleText);
                }
            }));
    connect(italic_chk, &QCheckBox::toggled, this, betaStuff::guarded("WindowPrefs.italic_chk", [this](bool on) {
                if (inSetup) return;
                if (auto style = currentTextStyle()) {
                    style->italic = on;
                    enter(getCurrentTextStylePref(), Value(style));
                    applySample(*style, sampleText);
                }
            }));

    // Display.
    connect(PushButton1, &QPushButton::clicked, this,
            betaStuff::guarded("WindowPrefs.PushButton1", [this] { PushButton1_Action(); }));
    connect(PushButton2, &QPushButton::clicked, this,
            betaStuff::guarded("WindowPrefs.PushButton2", [this] { PushButton2_Action(); }));
    connect(PushButton3, &QPushButton::clicked, this,
            betaStuff::guarded("WindowPrefs.PushButton3", [this] { PushButton3_Action(); }));

    // Misc.
    connect(quitConfirm_chk, &QCheckBox::toggled, this,
            betaStuff::guarded("WindowPrefs.quitConfirm_chk", [this](bool on) {
                // Stores 1 to ask before quitting and 2 not to. setup() ticks the box for 1 only,
                // so any other stored number shows as unticked.
                if (!inSetup) enter("quitOptions", Value(int32_t(on ? 1 : 2)));
            }));
    // Both launch boxes write the whole startupState object under one key, so a click on one also
    // carries the state of the other.
    connect(launch_chk, &QCheckBox::toggled, this, betaStuff::guarded("WindowPrefs.launch_chk", [this](bool on) {
                if (inSetup) return;
                startupState->launch = on;
                enter("startupState", Value(startupState));
                // The background choice is disabled but not cleared when launching is turned off,
                // so it comes back as it was when launching is turned on again.
                launchbackground_chk->setEnabled(on);
            }));
    connect(launchbackground_chk, &QCheckBox::toggled, this,
            betaStuff::guarded("WindowPrefs.launchbackground_chk", [this](bool on) {
                if (inSetup) return;
                startupState->inBackground = on;
                enter("startupState", Value(startupState));
            }));
}

// ---- frame ----

void WindowPrefs::openToGroup(int tab) {
    // An index outside the tabs leaves the present tab in front. The calls that follow also bring
    // forward a window that is already open but covered.
    if (tab >= 0 && tab < TabPanel1->count()) TabPanel1->setCurrentIndex(tab);
    show();
    raise();
    activateWindow();
}

// Loads every tab from the given hash, with the factory value for whatever is missing or of the
// wrong kind. It also replaces the window's own objects with fresh copies, so pointers taken from
// notify or textStyles before the call no longer belong to the window.
void WindowPrefs::setup(hash& values) {
    inSetup = true;
    aHash factory;
    KVprefs::getDefaults(factory);
    // Pairs each lookup with its factory value, so the conversions below get a value of the kind
    // they expect.
    auto get = [&](const char* key) { return valueOr(values, factory, QString::fromLatin1(key)); };

    // The hash is rebuilt with copies under all the notification keys, not just the one shown, so
    // switching kind or priority needs no further read from the store.
    notify.clear();
    for (const QString& key : allNotifyKeys())
        notify.set(key, Value(copyOf<notifyParams>(valueOr(values, factory, key))));
    // Shows the notification for the rows selected now. The selection itself is kept, so after
    // Factory Defaults the user still sees the same one.
    setupNotification();

    // Mail.
    setupSoundPopUp(sendSound_pop, get("sendSound").toString());
    sendSound_chk->setChecked(get("sendSoundActive").toBool());
    // Called directly because the handler of sendSound_chk returns early while inSetup is set.
    setSendSoundEnableds();
    sendVol_sldr->setValue(get("sendSoundVolume").toInt());
    copyMessageOnReply_chk->setChecked(get("copyOnReply").toBool());
    replyToAll_chk->setChecked(get("replyToAll").toBool());
    confirmDelete_chk->setChecked(get("confirmDelete").toBool());
    ret_val_txt->setText(QString::number(get("returnMailAfterVal").toInt()));
    ret_unit_pop->setCurrentIndex(get("returnMailAfterUnit").toInt());
    // The stored number is turned into a row: 168 selects row 3, "Delete after one week". Setting
    // the row here gives no warning, because the handler is quiet during setup.
    trashOptions_pop->setCurrentIndex(mailOptionPrefToMenuItem(get("trashOptions").toInt()));
    sentMailOptions_pop->setCurrentIndex(mailOptionPrefToMenuItem(get("sentMailOptions").toInt()));
    lockMsgList_chk->setChecked(get("lockMessageListHeader").toBool());

    // Text Styles.
    textStyles.clear();
    // Pushed in the order of kStyleKeys, which makes the menu index valid for this vector.
    for (const char* key : kStyleKeys) textStyles.push_back(copyOf<TextAttributes>(get(key)));
    // The menu's index does not change here, so no signal would refresh the fields for the newly
    // copied style. With nothing selected the call returns at once.
    setupTextStyle(textStyleSelect_pop->currentIndex());

    // Display.
    headerStyle = copyOf<TextAttributes>(get("styleHeader"));
    spellStyle = copyOf<TextAttributes>(get("styleSpellError"));
    weblinkStyle = copyOf<TextAttributes>(get("styleWebLink"));
    applySample(*headerStyle, header_txt);
    applySample(*spellStyle, spell_txt);
    applySample(*weblinkStyle, weblink_txt);
    header_chk->setChecked(get("headerAtBottom").toBool());

    // Misc.
    const auto stored = get("startupState").as<startupItemsState>();
    // A new object, so that ticking a box does not alter the stored one. If no startup object can
    // be had, both flags start as true.
    startupState =
        std::make_shared<startupItemsState>(stored ? stored->launch : true, stored ? stored->inBackground : true);
    launch_chk->setChecked(startupState->launch);
    launchbackground_chk->setChecked(startupState->inBackground);
    // Set here because the handler of launch_chk, which normally does this, is quiet during setup.
    launchbackground_chk->setEnabled(startupState->launch);
    reloadSounds = get("reloadSounds").toBool();
    quitConfirm_chk->setChecked(get("quitOptions").toInt() == 1);
    sortDests_chk->setChecked(get("sortlast").toBool());
    destOnOff_chk->setChecked(get("showDestOnOff").toBool());
    autoSpell_chk->setChecked(get("autoSpell").toBool());
    requireCmd_chk->setChecked(get("requireCmdKey").toBool());
    // Cleared only after the last control is loaded; a control set after this point would be
    // entered as the user's change.
    inSetup = false;
}

// Asks for the keys as they are at the moment of the call. The button's caption and its action
// both use this test, so they follow the same rule.
bool WindowPrefs::optionDown() const {
    // Alt, or Shift where the window manager takes Alt with a click for itself.
    const Qt::KeyboardModifiers held = services_.desktop.keyboardModifiers();
    return held.testFlag(Qt::AltModifier) || held.testFlag(Qt::ShiftModifier);
}

// Shows which of the two actions of factoryDefaults() a click would start now.
void WindowPrefs::timerTick() {
    factory_but->setText(optionDown() ? tr("Factory Defaults-All") : tr("Factory Defaults"));
}

// With Alt or Shift held, every setting goes back to its default and earlier edits are dropped.
// Otherwise only the keys of the tab in front are reset, and edits on other tabs survive. In both
// cases nothing is stored before OK.
void WindowPrefs::factoryDefaults() {
    if (optionDown()) {
        changes.clear();
        // The whole table of defaults becomes the change set, so OK applies all of it, even for
        // keys whose controls the user never touched.
        KVprefs::getDefaults(changes);
        setup(changes);
        return;
    }
    aHash defaults, merged;
    KVprefs::getDefaults(defaults);
    QStringList keys;
    switch (TabPanel1->currentIndex()) {
        // On this tab and on Text Styles only the selected notification or style is reset, not all
        // those the tab can show.
        case 0: keys << getCurrentNotifyPref(); break;
        case 1: keys = mailResetKeys; break;
        case 2: keys << getCurrentTextStylePref(); break;
        case 3: keys = displayResetKeys; break;
        case 4: keys = miscResetKeys; break;
        default: break;
    }
    // The key is empty when the pop-up that chooses it has no selection; there is nothing to reset
    // then.
    for (const QString& key : keys)
        if (!key.isEmpty()) changes.set(key, defaults.get(key));
    // setup() falls back to factory values for missing keys, so the change set alone would make
    // every untouched setting look reset. The store is therefore copied first and the pending
    // changes over it, so that they win.
    if (services_.prefs) hashStuff::copyHash(*services_.prefs, merged);
    hashStuff::copyHash(changes, merged);
    setup(merged);
}

// applying_ stops a second OK from starting another save while one is running. The disabled
// buttons do the same for the mouse and for the Return and Escape keys, which go through them.
void WindowPrefs::okPressed() {
    if (applying_) return;
    applying_ = true;
    ok_but->setEnabled(false);
    cancel_but->setEnabled(false);
    // Without a store there is nothing to write, which counts as success and lets the window
    // close.
    const bool saved = !services_.prefs || services_.prefs->applyChanges(changes);
    // Cleared before the result is looked at, so that both the failure path and close() leave the
    // window ready for use.
    applying_ = false;
    if (!saved) {
        // Nothing was written: the window stays, with its changes, for another OK.
        ok_but->setEnabled(true);
        cancel_but->setEnabled(true);
        tellNotSaved(services_.desktop, tr("Your preferences"));
        return;
    }
    close();
}

// No edit has reached the store, because the handlers work on copies and the change set, so
// nothing has to be undone.
void WindowPrefs::cancelPressed() {
    if (applying_) return;
    close();
}

// Reached by OK and by Cancel, so the tab in front is remembered either way. currentPrefGroup may
// be null, and then the tab is not kept.
void WindowPrefs::closeEvent(QCloseEvent* e) {
    if (services_.currentPrefGroup) *services_.currentPrefGroup = TabPanel1->currentIndex();
    if (timer_) timer_->stop();
    winStateWindow::closeEvent(e);
}

// Return and the keypad's Enter press OK while it is enabled. Escape is not handled here; its
// shortcut is set up in connectHandlers().
void WindowPrefs::keyPressEvent(QKeyEvent* e) {
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && ok_but->isEnabled()) {
        ok_but->click();
        return;
    }
    winStateWindow::keyPressEvent(e);
}

// The alert appears at once, but the new setting is saved only with OK like any other edit.
void WindowPrefs::toggleSpecialSound() {
    reloadSounds = !reloadSounds;
    enter("reloadSounds", Value(reloadSounds));
    services_.desktop.systemAlert(
        1, reloadSounds ? tr("Special sound setting is active.") : tr("Normal sound setting is active."), QString());
}

// ---- Notification ----

QString WindowPrefs::getCurrentNotifyPref() const {
    // Turns the two pop-ups into a settings key: kind 0 with priority 2 gives "notifyMail2". If
    // either has no selection the result is empty, which the callers have to expect.
    const int kind = notifyType_pop->currentIndex();
    const int priority = priority_pop->currentIndex();
    if (kind < 0 || kind > 1 || priority < 0 || priority > 3) return QString();
    // This pair has to be caught before the table lookup, where its slot is null.
    if (kind == 1 && priority == 3) return KVprefs::notifyAlert3Key;
    return QString::fromLatin1(kNotifyKeys[kind][priority]);
}

// Shows the notification for the selected kind and priority. It runs from setup() and from the two
// pop-ups, and outside setup only settingUpNotification keeps the control changes from being
// entered as edits.
void WindowPrefs::setupNotification() {
    settingUpNotification = true;
    auto copy = notify.get(getCurrentNotifyPref()).as<notifyParams>();
    // An unknown or empty key gives no object, and the controls then keep what they showed.
    if (copy) {
        setupSoundPopUp(sound_pop, copy->sound);
        sound_chk->setChecked(copy->soundActive);
        // The handler of sound_chk is quiet here, so the dependent controls are enabled or
        // disabled directly.
        setSoundEnableds();
        volume_sldr->setValue(copy->volume);
        alert_chk->setChecked(copy->alert);
        icon_chk->setChecked(copy->icon);
        open_chk->setChecked(copy->open);
    }
    settingUpNotification = false;
}

// Marks the selected notification as changed and returns the object to edit. The handlers change
// it after this call, so notify and the change set have to share the one object.
std::shared_ptr<notifyParams> WindowPrefs::notifyChanged() {
    const QString key = getCurrentNotifyPref();
    auto copy = notify.get(key).as<notifyParams>();
    // An object is created when the key has none, so the handlers can use the result without
    // testing it for null.
    if (!copy) {
        copy = std::make_shared<notifyParams>();
        notify.set(key, Value(copy));
    }
    changes.set(key, Value(copy));
    return copy;
}

// The labels follow the box together with the menu and the slider, so the whole row looks disabled
// when the sound is off.
void WindowPrefs::setSoundEnableds() {
    const bool on = sound_chk->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{sound_pop, volume_sldr, volume_txt, volume1_txt, volume2_txt})
        w->setEnabled(on);
}

// Selects the named sound, or shows a placeholder row if the menu lacks it. With rows A and B, the
// name C gives placeholder, A, B with row 0 selected; a later call for b gives A, B with row 1
// selected.
void WindowPrefs::setupSoundPopUp(QComboBox* menu, const QString& name) {
    // The blocked signals keep the placeholder from being stored: the setting keeps its unknown
    // name until the user picks another.
    const QSignalBlocker block(menu);
    const QString placeholder = QString::fromLatin1(unknownSound);
    // A placeholder left by an earlier call is removed first; otherwise a second one could be
    // added above it.
    if (menu->count() > 0 && menu->itemText(0) == placeholder) menu->removeItem(0);
    for (int i = 0; i < menu->count(); ++i) {
        if (menu->itemText(i).compare(name, Qt::CaseInsensitive) == 0) {
            menu->setCurrentIndex(i);
            return;
        }
    }
    menu->insertItem(0, placeholder);
    menu->setCurrentIndex(0);
}

// Plays the user's choice and then drops the placeholder, which has no use once a real sound is
// selected. The name is read before any row is removed.
void WindowPrefs::setSound(QComboBox* menu, int32_t volume) {
    if (services_.soundList) services_.soundList->playNamedSound(menu->currentText(), volume);
    const QString placeholder = QString::fromLatin1(unknownSound);
    if (menu->count() > 0 && menu->itemText(0) == placeholder) {
        // Removing a row shifts the index, and without the blocker that would reach the handler as
        // another choice.
        const QSignalBlocker block(menu);
        const int selected = menu->currentIndex();
        menu->removeItem(0);
        // With placeholder, A, B and B chosen, the index is 2; once row 0 is gone, B is row 1.
        menu->setCurrentIndex(selected - 1);
    }
}

void WindowPrefs::setupCheckBoxPopupCombo(QCheckBox* box, QComboBox* menu) {
    // The box as wide as its caption (plus the mark); the pop-up follows it in its row.
    const int width = QFontMetrics(box->font()).horizontalAdvance(box->text()) + 20;
    // The wider of the measured caption and the style's own hint is used, so the caption is not
    // cut off. The fixed policy below leaves the rest of the row to the pop-up.
    box->setMinimumWidth(std::max(width, box->sizeHint().width()));
    box->setSizePolicy(QSizePolicy::Fixed, box->sizePolicy().verticalPolicy());
    (void)menu;
}

// ---- Mail ----

void WindowPrefs::setSendSoundEnableds() {
    // Keeps the menu, the slider and their labels in step with the box. It runs after a click and
    // once from setup().
    const bool on = sendSound_chk->isChecked();
    for (QWidget* w :
         std::initializer_list<QWidget*>{sendSound_pop, sendVol_sldr, sendVol_txt, sendVol1_txt, sendVol2_txt})
        w->setEnabled(on);
}

// Row 3 gives 168. A row outside the table, such as the -1 of an empty selection, gives 0, the
// same value as row 0.
int32_t WindowPrefs::mailOptionMenuItemToPref(int item) {
    if (item < 0 || item > 8) return 0;
    return kMailOptions[item];
}

// The reverse lookup: 720 gives row 4. A number that is not in the table, such as 100, gives row
// 0.
int WindowPrefs::mailOptionPrefToMenuItem(int32_t value) {
    for (int i = 0; i < 9; ++i)
        if (kMailOptions[i] == value) return i;
    return 0;
}

// Serves both menus; the flag tells which one changed. Either choice also enters firstAutoDelete
// as false, so the two go to the store with the same OK.
void WindowPrefs::mailOptionChanged(bool trash) {
    QComboBox* menu = trash ? trashOptions_pop : sentMailOptions_pop;
    const int index = menu->currentIndex();
    if (trash) {
        enter("trashOptions", Value(mailOptionMenuItemToPref(index)));
        // The alert only informs: the choice is already entered, and the user takes it back by
        // picking another row or with Cancel.
        if (index == 0)
            services_.desktop.systemAlert(1, tr("Choosing this option will erase any mail you have in the trash."),
                                          QString());
        enter("firstAutoDelete", Value(false));
    } else {
        enter("sentMailOptions", Value(mailOptionMenuItemToPref(index)));
        enter("firstAutoDelete", Value(false));
        // The first row of this menu also leads to deletion, so it has a warning of its own.
        if (index == 0)
            services_.desktop.systemAlert(
                1, tr("Choosing this option will delete any messages in your sent mail folder."), QString());
    }
}

// ---- Text Styles and Display ----

QStringList WindowPrefs::fonts() const {
    // A list supplied through the services takes precedence; otherwise the installed families are
    // used.
    return services_.fontFamilies ? services_.fontFamilies() : installedFontFamilies();
}

// The empty result for no selection is tested in factoryDefaults(). The limit of 2 is the last
// index of kStyleKeys.
QString WindowPrefs::getCurrentTextStylePref() const {
    const int index = textStyleSelect_pop->currentIndex();
    if (index < 0 || index > 2) return QString();
    return QString::fromLatin1(kStyleKeys[index]);
}

// Returns the window's own object and not a copy, so a change made through the pointer lasts when
// the user switches styles and back. Null when nothing is selected or setup() has not filled
// textStyles.
std::shared_ptr<TextAttributes> WindowPrefs::currentTextStyle() {
    const int index = textStyleSelect_pop->currentIndex();
    if (index < 0 || index >= int(textStyles.size())) return nullptr;
    return textStyles[size_t(index)];
}

// Shows one style in the fields and in the sample. The index can be -1 from an empty selection,
// and textStyles is empty until setup() has run, so both are refused here.
void WindowPrefs::setupTextStyle(int index) {
    if (index < 0 || index >= int(textStyles.size())) return;
    // Showing a style changes none of its values: the fields' own handlers stay quiet.
    const bool wasInSetup = inSetup;
    inSetup = true;
    const auto& style = textStyles[size_t(index)];
    textSize_txt->setText(QString::number(style->size));
    applySample(*style, sampleText);
    bold_chk->setChecked(style->bold);
    italic_chk->setChecked(style->italic);
    {
        const QSignalBlocker block(textFont_pop);
        textFont_pop->clear();
        comboBoxRows rows(textFont_pop);
        // The list is refilled for each style, with the style's own font name passed along.
        fontUtilities::fontUtilsFillFontMenu(rows, style->font, fonts());
        // Gives the row of a family, ignoring the case of letters, or -1 if the menu lacks it.
        auto find = [this](const QString& family) {
            for (int i = 0; i < textFont_pop->count(); ++i)
                if (textFont_pop->itemText(i).compare(family, Qt::CaseInsensitive) == 0) return i;
            return -1;
        };
        int selected = find(style->font);
        // A font this system lacks ("Geneva" of older settings) shows as the
        // one the text is drawn with; the stored name stays until one is chosen.
        if (selected < 0 && !style->font.isEmpty()) selected = find(QFontInfo(QFont(style->font)).family());
        // If neither the name nor its substitute is in the menu, the index is -1 and the pop-up
        // shows no selection.
        textFont_pop->setCurrentIndex(selected);
    }
    // Restored and not simply cleared: when setup() is the caller, clearing it would end the quiet
    // phase early, and the controls loaded after this call would be entered as edits.
    inSetup = wasInSetup;
}

void WindowPrefs::applySample(const TextAttributes& style, QTextEdit* field) {
    textAttributesAppliers::setEditFieldStyle(style, field);
}

// Lets the user pick a colour for one style, enters the style under its key and redraws the
// sample. The dialog starts at black and not at the style's present colour.
void WindowPrefs::setColor(const std::shared_ptr<TextAttributes>& style, const QString& key, QTextEdit* field) {
    if (!style) return;
    std::optional<QColor> chosen;
    // A picker from the services replaces the Qt dialog, so the colour can be chosen without
    // opening that dialog.
    if (services_.picker) {
        chosen = services_.picker->pickColour(Qt::black, this);
    } else {
        qtColourPicker picker;
        chosen = picker.pickColour(Qt::black, this);
    }
    // Cancelling leaves the style, the change set and the sample as they were.
    if (!chosen) return;
    // Three channels of 0 to 255 are kept; any transparency of the chosen colour is dropped.
    style->theColor = Colour{uint8_t(chosen->red()), uint8_t(chosen->green()), uint8_t(chosen->blue())};
    enter(key, Value(style));
    applySample(*style, field);
}

// The style, the key and the sample have to belong together. A wrong key would save the colour
// under another style while the sample still looked right.
void WindowPrefs::PushButton1_Action() { setColor(headerStyle, "styleHeader", header_txt); }

void WindowPrefs::PushButton2_Action() { setColor(spellStyle, "styleSpellError", spell_txt); }

void WindowPrefs::PushButton3_Action() { setColor(weblinkStyle, "styleWebLink", weblink_txt); }

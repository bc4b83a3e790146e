/*
 * Opens the general settings store, supplies its default values and states the kind and range each
 * key accepts. make fills a table through getDefaults and passes it to the base class, while
 * initialize wraps the base loading with steps that deal with a damaged file and restrict access
 * to the folder and file. getDefaults and rules are two lists over the same 47 keys, so a key
 * added, removed or respelled in one must be changed in the other, and a new count in keyCount
 * too. The return delay is worked out from two of these keys.
 */
#include "settings/kvprefs.h"

#include <QDir>
#include <QFileInfo>

#include "foundation/privatefilehash.h"
#include "settings/notifyparams.h"
#include "settings/settingsfiles.h"
#include "settings/startupitems.h"

// The carriage return is part of the key, so a lookup without it asks for a different name. rules
// writes the same text out as a literal, and the two have to stay identical.
const QString KVprefs::notifyAlert3Key = QStringLiteral("notifyAlert3\r");

// getDefaults is static here, so the table can be complete before any store object exists.
std::shared_ptr<KVprefs> KVprefs::make(const QString& storageFolder) {
    auto defaults = std::make_shared<aHash>();
    getDefaults(*defaults);
    return preferences::make<KVprefs>(storageFolder, defaults, QString::fromLatin1(fileName),
                                      QString::fromLatin1(prefsFileType),
                                      QString::fromLatin1(PreferencesStuff::prefsSubfolderName));
}

// The order matters: look for damage, load, restrict access, then report. The base call may save
// the file while adding missing defaults, so the damage check cannot come after it.
void KVprefs::initialize(const QString& folder, hashPtr defaults, const QString& fileName_, const QString& fileType_,
                         const QString& subfolder) {
    // A damaged file is kept aside rather than read as defaults and written over.
    const QDir at(subfolder.isEmpty() ? folder : QDir(folder).filePath(subfolder));
    // The path is put together from the arguments because the store has not been opened yet. An
    // empty subfolder means the file lies directly in folder.
    const auto damaged = settingsFiles::setAsideIfDamaged(at.filePath(fileName_));
    preferences::initialize(folder, std::move(defaults), fileName_, fileType_, subfolder);
    // The folder and the file are handled after the base call, once the store is open on its path.
    // The folder is the one that directly holds the file, so with a subfolder it is that subfolder
    // and not the storage folder.
    settingsFiles::makeFolderPrivate(QFileInfo(file).absolutePath());
    settingsFiles::makePrivate(file);
    // Reporting comes last because it is handed this store, which must be open by then. Nothing is
    // reported when no file was set aside.
    if (damaged) settingsFiles::reportDamaged(*this, *damaged, QStringLiteral("Kavimo"), {});
}

// The actual writing is passed in as a callback. The qualified preferences::save is needed there,
// since a plain save() would call this override again without end.
bool KVprefs::save() {
    return savePrivately(*this, [this] { return preferences::save(); });
}

// Styles 1 to 4 first set all flags to 1 and then clear a few; in the opposite order the cleared
// ones would be set again. Style 1 clears font, size, bold and italic, style 2 colour, styles 3
// and 4 colour and underline. Style 6 and the plain default leave the flags as the constructor
// made them.
TextAttributes KVprefs::defaultStyle(int number) {
    TextAttributes s;
    switch (number) {
        case 1:
            s.setAllFlags(1);
            s.fontFlags = s.sizeFlags = s.boldFlags = s.italicFlags = 0;
            break;
        case 2:
            s.theColor = Colour{0, 0, 255};
            s.setAllFlags(1);
            s.colorFlags = 0;
            break;
        case 3:
        case 4:
            s.theColor = Colour{0, 255, 0};
            s.underlined = true;
            s.setAllFlags(1);
            s.colorFlags = s.underlinedFlags = 0;
            // Style 4 shares all the steps of style 3 and differs only in colour: it starts with
            // (0, 255, 0) and ends with (200, 0, 200).
            if (number == 4) s.theColor = Colour{200, 0, 200};
            break;
        case 6:
            s.size = 9;
            s.underlined = true;
            s.theColor = Colour{0, 0, 255};
            break;
        default: break;
    }
    return s;
}

// The keys are literal text that is also the file's vocabulary: changing a spelling here leaves
// the value stored under the old one unread by the new.
void KVprefs::getDefaults(hash& d) {
    // Each call makes a new object, so the four mail keys never share one and changing the
    // settings of one leaves the others alone. The flags are alert, icon, open and soundActive in
    // that order: an icon mark and a sound at volume 75, but no alert window.
    auto mail = [] { return Value(std::make_shared<notifyParams>(false, true, false, true, "Kavimo Strum", 75)); };
    // Differs from the mail default in three values: the alert window is on, the sound is another
    // one and the volume is 90.
    auto alert = [] { return Value(std::make_shared<notifyParams>(true, true, false, true, "Kavimo Bing!", 90)); };
    auto style = [](int n) { return Value(std::make_shared<TextAttributes>(defaultStyle(n))); };
    d.set("notifyMail", mail());
    // The small m is part of this key, and rules spells it the same way.
    d.set("notifymail1", mail());
    d.set("notifyMail2", mail());
    d.set("notifyMail3", mail());
    d.set("notifyAlert", alert());
    d.set("notifyAlert1", alert());
    d.set("notifyAlert2", alert());
    d.set(notifyAlert3Key, alert());
    d.set("sendSoundActive", Value(true));
    d.set("sendSound", Value("Kavimo Zoom"));
    d.set("sendSoundVolume", Value(int32_t(75)));
    d.set("replyToAll", Value(true));
    d.set("copyOnReply", Value(false));
    d.set("confirmDelete", Value(true));
    d.set("returnMailAfterVal", Value(int32_t(3)));
    // Unit 2 is days, so with the value 3 above the default delay is 3 x 86400 = 259200 seconds.
    d.set("returnMailAfterUnit", Value(int32_t(2)));
    d.set("lockMessageListHeader", Value(false));
    d.set("styleMessageText", style(1));
    d.set("styleMessageList", style(1));
    d.set("styleDestList", style(1));
    // Launch at login waits for the user to turn it on (Preferences); once
    // on, it starts hidden.
    d.set("startupState", Value(std::make_shared<startupItemsState>(false, true)));
    d.set("quitOptions", Value(int32_t(1)));
    d.set("showDestOnOff", Value(false));
    d.set("requireCmdKey", Value(true));
    d.set("sortlast", Value(false));
    d.set("headerAtBottom", Value(true));
    d.set("styleHeader", style(2));
    d.set("styleWebLink", style(3));
    d.set("styleSpellError", style(4));
    d.set("stylePrintBody", style(5));
    d.set("stylePrintHeader", style(6));
    d.set("findMatchCase", Value(false));
    d.set("findSubjectsOnly", Value(false));
    d.set("pageSetup", Value(""));
    d.set("autoSpell", Value(true));
    d.set("delAfterSend", Value(true));
    d.set("saveFlickbacks", Value(false));
    d.set("showFBsend", Value(true));
    d.set("firstAutoDelete", Value(true));
    d.set("sentMailOptions", Value(int32_t(720)));
    d.set("trashOptions", Value(int32_t(720)));
    d.set("logLevel", Value(int32_t(4)));
    d.set("reminderDefault", Value("d1.2"));
    d.set("colWwho", Value(int32_t(120)));
    d.set("colwFolder", Value(int32_t(90)));
    d.set("colwDate", Value(int32_t(120)));
    d.set("reloadSounds", Value(false));
}

// The month is 30.5 x 86400 = 2635200 seconds. An unknown unit gives 0, which makes the whole
// delay 0 in returnAfterToSeconds.
double KVprefs::timeUnitsToSeconds(int32_t unit) {
    switch (unit) {
        case 0: return 60;
        case 1: return 3600;
        case 2: return 86400;
        case 3: return 604800;
        case 4: return 2635200;
        default: return 0;
    }
}

// The product is formed in double because it can outgrow 32 bits: the largest values in rules, 999
// and unit 4, give 2632564800 seconds, above the int32_t limit of 2147483647.
double KVprefs::returnAfterToSeconds() {
    return get(QStringLiteral("returnMailAfterVal")).toDouble() *
           timeUnitsToSeconds(get(QStringLiteral("returnMailAfterUnit")).toInt());
}

// The table is built on the first call and shared by all later ones, so the returned reference
// stays valid while the program runs.
const settingRules& KVprefs::rules() {
    constexpr auto B = Value::Boolean, I = Value::Integer, S = Value::Text, O = Value::ObjectKind;
    // An entry holds the key and its kind, then the type tag for an object value, or an empty tag,
    // true and the lowest and highest number for a ranged integer. The 0 to 4 of
    // returnMailAfterUnit are the units timeUnitsToSeconds knows, so a new unit has to be added in
    // both places.
    static const settingRules r{
        {"notifyMail", O, "notifyParams"},
        {"notifymail1", O, "notifyParams"},
        {"notifyMail2", O, "notifyParams"},
        {"notifyMail3", O, "notifyParams"},
        {"notifyAlert", O, "notifyParams"},
        {"notifyAlert1", O, "notifyParams"},
        {"notifyAlert2", O, "notifyParams"},
        {"notifyAlert3\r", O, "notifyParams"},
        {"sendSoundActive", B},
        {"sendSound", S},
        {"sendSoundVolume", I, "", true, 0, 100},
        {"replyToAll", B},
        {"copyOnReply", B},
        {"confirmDelete", B},
        {"returnMailAfterVal", I, "", true, 0, 999},
        {"returnMailAfterUnit", I, "", true, 0, 4},
        {"lockMessageListHeader", B},
        {"styleMessageText", O, "TextAttributes"},
        {"styleMessageList", O, "TextAttributes"},
        {"styleDestList", O, "TextAttributes"},
        {"startupState", O, "stus"},
        {"quitOptions", I, "", true, 1, 2},
        {"showDestOnOff", B},
        {"requireCmdKey", B},
        {"sortlast", B},
        {"headerAtBottom", B},
        {"styleHeader", O, "TextAttributes"},
        {"styleWebLink", O, "TextAttributes"},
        {"styleSpellError", O, "TextAttributes"},
        {"stylePrintBody", O, "TextAttributes"},
        {"stylePrintHeader", O, "TextAttributes"},
        {"findMatchCase", B},
        {"findSubjectsOnly", B},
        {"pageSetup", S},
        {"autoSpell", B},
        {"delAfterSend", B},
        {"saveFlickbacks", B},
        {"showFBsend", B},
        {"firstAutoDelete", B},
        {"sentMailOptions", I, "", true, -2, 87600},
        {"trashOptions", I, "", true, -2, 87600},
        {"logLevel", I, "", true, 0, 9},
        {"reminderDefault", S},
        {"colWwho", I, "", true, 0, 4000},
        {"colwFolder", I, "", true, 0, 4000},
        {"colwDate", I, "", true, 0, 4000},
        {"reloadSounds", B},
    };
    return r;
}

// These are the classes of the object values getDefaults stores. A default of another class needs
// its maker registered here as well.
void KVprefs::registerValueMakers(myFactory& factory) {
    notifyParams::registerMaker(factory);
    TextAttributes::registerMaker(factory);
    startupItemsState::registerMaker(factory);
}

// The general settings: how arriving mail and flicks are announced, the send
// sound, reply, delete and return behaviour, the text styles, launch at
// login, the quit question, the log level, find and print options and the
// message list's column widths. The file "preferences" in the storage
// folder's "Preferences" subfolder.
#pragma once

#include <QString>
#include <memory>

#include "foundation/preferences.h"
#include "settings/settingrule.h"
#include "settings/textattributes.h"

class myFactory;

class KVprefs : public preferences {
public:
    static constexpr const char* fileName = "preferences";
    static constexpr int keyCount = 47;
    // The eighth notification key ends in a carriage return (13 characters).
    static const QString notifyAlert3Key;

    // Opens the store on the storage folder: loads the file and adds, with one
    // save, every default key the file lacks; stored values are kept.
    static std::shared_ptr<KVprefs> make(const QString& storageFolder);

    // Writes every key with its default value into the map, in table order.
    static void getDefaults(hash& defaults);
    // The delay after which undeliverable mail returns, in seconds:
    // "returnMailAfterVal" times the seconds of "returnMailAfterUnit".
    double returnAfterToSeconds();
    // 0 minutes, 1 hours, 2 days, 3 weeks, 4 months (30.5 days); else 0.
    static double timeUnitsToSeconds(int32_t unit);

    // The six default text styles, 1 to 6 (any other number gives style 5, the plain default).
    static TextAttributes defaultStyle(int number);
    // The kind and range each key accepts.
    static const settingRules& rules();
    // Registers the makers of the object values these settings hold
    // ("notifyParams", "TextAttributes", "stus") with the application's factory.
    static void registerValueMakers(myFactory& factory);

    [[nodiscard]] bool save() override;
    void initialize(const QString& folder, hashPtr defaults, const QString& fileName, const QString& fileType,
                    const QString& subfolder) override;
};
using KVprefsPtr = std::shared_ptr<KVprefs>;

// The phonetic key: a golden table.
#include <gtest/gtest.h>

#include "editing/spellercorrectionengine.h"
#include "platform/clock.h"

TEST(Metaphone, GoldenKeys) {
    platform::FakeClock clock;
    SpellerStuff stuff;
    auto engine = SpellerCorrectionEngine::create(stuff, clock);
    const std::vector<std::pair<QString, QString>> table{
        // the examples the key is defined by
        {"thomas", "OMS"},
        {"knight", "NT"},
        {"judge", "JJ"},
        {"dumb", "TM"},
        {"school", "SKL"},
        {"science", "SNS"},
        {"wharf", "WRF"},
        {"xerox", "SRKS"},
        {"phone", "FN"},
        {"nation", "NXN"},
        {"church", "KRX"},
        {"lightbulb", "LTBLB"},
        {"chair", "KR"},
        {"christ", "XRST"},
        // derived from the rules
        {"", ""},
        {"aeiou", "E"},
        {"xavier", "SFR"},
        {"wheel", "WL"},
        {"ghost", "KST"},
        {"gnome", "NM"},
        {"signed", "SNT"},
        {"signal", "SKNL"},
        {"edge", "EJ"},
        {"cia", "X"},
        {"scene", "SN"},
        {"schism", "SKSM"},
        {"thumb", "OM"},
        {"match", "MX"},
        {"smith", "SMO"},
        {"accept", "AKSPT"},
        {"don't", "TNT"},
        {"laugh", "L"},
        {"bxbxbx", "BKSBKSBKS"},
        // any case gives the same key; a character beyond ASCII writes nothing
        {"Thomas", "OMS"},
        {"KNIGHT", "NT"},
        {QString::fromUtf8("caf\xc3\xa9"), "KF"},
    };
    for (const auto& [word, key] : table) EXPECT_EQ(engine->metaphone(word), key) << word.toStdString();
}

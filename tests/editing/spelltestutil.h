// Word lists for the spell checker's tests.
#pragma once

#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>

#include "common/testutil.h"
#include "editing/spellerstuff.h"

namespace spelltest {

// Loads the words, sorted as the built list is, into the word data.
inline void loadList(SpellerStuff& s, QStringList words) {
    std::sort(words.begin(), words.end(), [](const QString& a, const QString& b) {
        const int c = a.toLower().compare(b.toLower());
        return c != 0 ? c < 0 : a.compare(b) < 0;
    });
    QTemporaryDir dir;
    testutil::writeFile(dir.filePath("dictionary"), (words.join('\n') + '\n').toUtf8());
    s.spellerLoadDictionary(dir.filePath("dictionary"));
}

// The built word list, loaded once for the whole test binary.
inline SpellerStuff& realList() {
    static SpellerStuff* s = [] {
        auto* stuff = new SpellerStuff;
        stuff->spellerLoadDictionary(QString(KAVIMO_RESOURCES_DIR) + "/dictionary");
        return stuff;
    }();
    return *s;
}

}  // namespace spelltest

// The check shared by the character-filtering fields: in allow mode only the
// listed characters (plus backspace, the left and right arrows and tab) may
// be entered; in exclude mode anything but the listed ones. Letter case is
// ignored. A refused text beeps once.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

namespace platform {
class Desktop;
}

class characterFilter {
public:
    explicit characterFilter(platform::Desktop& desktop) : desktop_(desktop) {}
    void init(bool exclude, const QString& characters);
    // True when the text may be entered; false after a beep when it may not.
    bool textOk(const QString& text);

    bool excludeTheChr = false;
    QStringList importantCharactersArray;
    QString importantCharactersString;
    int32_t ub = 0;

private:
    platform::Desktop& desktop_;
};

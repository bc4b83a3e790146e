// TO RECONCILE AT MERGE: a minimal stand-in for the stored text style, which
// the general settings work ("Settings I") declares with its text form in
// settings/textattributes.h. The appliers below need only these fields and
// their defaults. When both branches are merged, include that header in
// textattributesappliers.h instead and delete this file.
#pragma once

#include <QString>
#include <cstdint>

#include "foundation/value.h"

class TextAttributes {
public:
    // Per-attribute flags: apply the stored value, keep the target's, or
    // (bold, italic, underline only) toggle the target's. Other values keep.
    enum : int32_t { flagApply = 0, flagKeep = 1, flagToggle = 2 };

    int32_t size = 11;
    QString font = QStringLiteral("Geneva");
    Colour theColor;
    bool italic = false;
    bool bold = false;
    bool underlined = false;
    int32_t boldFlags = 0;
    int32_t fontFlags = 0;
    int32_t italicFlags = 0;
    int32_t sizeFlags = 0;
    int32_t colorFlags = 0;
    int32_t underlinedFlags = 0;
};

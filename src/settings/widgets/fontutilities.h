// The font pop-up of the style settings.
#pragma once

#include <QComboBox>
#include <QString>
#include <QStringList>

#include "settings/settingsinterfaces.h"

namespace fontUtilities {
// Appends one row per font, in the given order, and selects the last row
// whose name equals the given name; with no such font the selection is left.
void fontUtilsFillFontMenu(popupMenuRows& menu, const QString& fontName, const QStringList& fonts);
// The same with the desktop's fonts (QFontDatabase::families()).
void fontUtilsFillFontMenu(QComboBox* menu, const QString& fontName);
}  // namespace fontUtilities

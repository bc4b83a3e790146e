// Where the program finds its manual (the Help menu's local pages) and the
// spell checker's word list.
#pragma once

#include <QString>

// The folder that holds the manual's "index.html": "help" beside the program
// when it runs from the build tree, else "share/kavimo/help" of the
// installation the program lies in (its "bin" folder's parent). When neither
// holds the manual, the folder beside the program, so that Help says the
// pages can't be found.
QString kavimoManualFolder(const QString& programFolder);

// The folder that holds the spell checker's word list "dictionary": the
// program's own folder when it runs from the build tree, else "share/kavimo"
// of the installation the program lies in. When neither holds it, the
// program's folder (the checker then goes without a word list).
QString kavimoResourcesFolder(const QString& programFolder);

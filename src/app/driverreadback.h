// What the test driver reads back of the windows: what a user sees of each
// control (its text, whether it is enabled, checked, visible, its font and
// colours), the rows of lists and pop-ups, and the entries of menus. Tests
// assert through these, never through the program's internals.
#pragma once

#include <QJsonArray>
#include <QColor>
#include <QJsonObject>

class QMenu;
class QWidget;

namespace driverReadback {
// One control as the user sees it: "class", "name", "text", "enabled",
// "visible", "focus", "font" {family, size, bold, italic, underline},
// "color" and "background" (#rrggbb); "checked" where it can be checked,
// "readOnly" for text fields, "placeholder" where one is set. For text
// views also "charFont" and "charColor", the format of the text's first
// character (where text styles show), and "runs": the text's stretches of
// one look, each "start", "length", "font" and "color"; "documentFont",
// the font of typed text.
QJsonObject control(QWidget* widget);
// Every child control of the window that has an object name, in the
// window's order, the window itself first.
QJsonArray controls(QWidget* window);
// The rows of a list, table, tree or pop-up: "rows" (a row is the list of
// its columns' texts), "selected" (row numbers), "current" (-1: none),
// "fonts" and "colors" of each row's first column where the model sets
// them, "pictures" (whether each row's first column shows a picture); for
// a pop-up also "currentText" (a bevel pop-up: its caption, and each
// entry's "enabled" and "checked").
QJsonObject rows(QWidget* view);
// A menu's entries in order: "name", "text", "enabled", "checked",
// "checkable", "shortcut", "separator", "visible", and "submenu" with its
// own entries.
QJsonArray menuEntries(const QMenu* menu);
// A colour as #rrggbb.
QString colorText(const QColor& color);
}  // namespace driverReadback

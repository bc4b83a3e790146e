// The main window's form as numbers: its starting and least size, the
// reading pane's least height and the names of its 35 controls in the order
// they are made (the tab order and the layout record follow it).
#pragma once

#include <QStringList>

namespace mainwindow::mainLayout {

inline constexpr int formWidth = 700, formHeight = 435;
// The reading pane's least height beside its splitters.
inline constexpr int paneMinimum = 80;

// The controls in creation order (the timer, "delCaption_timer", has no widget).
const QStringList& controlNames();

}  // namespace mainwindow::mainLayout

// The names by which a test driver and a screen reader find a window's
// controls: the object name (the control's name in its window) and the
// accessible name (what the control is, in words).
#pragma once

#include <QString>
#include <initializer_list>

class QWidget;

namespace platform {

struct ControlName {
    QWidget* control;
    const char* objectName;
    // Empty: the control's own caption (a button's or label's text, a group
    // box's title) without the & of its shortcut key.
    QString accessibleName = QString();
};

// Names each control; a control without a caption takes its object name
// as its accessible name only when none is given (so give one).
void nameControls(std::initializer_list<ControlName> controls);

// A control's caption as a screen reader says it: "&Save As..." -> "Save As...".
QString captionOf(const QWidget* control);

}  // namespace platform

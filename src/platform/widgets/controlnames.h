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
    // Empty: the control's own caption (a button's text, a group box's
    // title) speaks for it; Qt reads it live, so it follows caption changes.
    QString accessibleName = QString();
};

// Names each control. A control without a caption and without a given
// accessible name is spoken by its object name (so give fields, lists and
// pop-ups a name).
void nameControls(std::initializer_list<ControlName> controls);

// A control's caption as a screen reader says it: "&Save As..." -> "Save As...".
QString captionOf(const QWidget* control);

}  // namespace platform

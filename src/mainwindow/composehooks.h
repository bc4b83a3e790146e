// What the main window's compose side needs from windows and widgets of the
// folders above it: the attachment well, the template icon strip and the
// open-file dialog. The program
// hands them in; a window without them keeps working with plain stand-ins
// (no well, a strip without drawing, every dialog cancelled).
#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

#include "widgets/templatestrip.h"

class QFrame;
class QWidget;
class RLmessage;
namespace platform {
class Clock;
class Desktop;
}  // namespace platform

namespace mainwindow {

class WindowMain;

// The toolbar's attachment well: the received attachments of the message
// shown in the reading pane.
class mainAttachmentWell {
public:
    virtual ~mainAttachmentWell() = default;
    virtual void addAttachments(RLmessage& message) = 0;
    virtual void clearAttachments() = 0;
    virtual void refreshPicture() = 0;
    virtual void setVisible(bool show) = 0;
    virtual bool isVisible() const = 0;
    // True for the whole of a drag out of the well: the window takes no drop meanwhile.
    virtual bool doingDrag() const = 0;
    // A press on the well: a click saves, a drag hands the items out.
    virtual void doAttachmentDrag() = 0;
    virtual void close() = 0;
};

// Makes the well's two controls in the window's order and then the well over them.
class mainWellMaker {
public:
    virtual ~mainWellMaker() = default;
    virtual QFrame* makeWell(QWidget* parent) = 0;
    virtual QWidget* makeCanvas(QWidget* parent) = 0;
    virtual std::unique_ptr<mainAttachmentWell> makeHandler(WindowMain& window, QFrame* well, QWidget* canvas) = 0;
};

struct composeHooks {
    // The open-file dialog for one item of any kind: its path, or "" when cancelled.
    std::function<QString(QWidget* parent)> openFile;
    std::shared_ptr<mainWellMaker> well;
    // The attachments button's paper clip and the folder button's folder.
    QImage clip;
    QImage folder;
    // Makes the strip as a child of the window; none gives a plain strip.
    std::function<std::unique_ptr<templateStrip>(platform::Desktop& desktop, platform::Clock& clock, QWidget* parent)>
        strip;
};

}  // namespace mainwindow

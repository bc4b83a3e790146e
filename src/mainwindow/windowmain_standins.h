// Stand-in for the compose side's interfaces the main window uses: the
// toolbar's attachment well. The compose work brings the real declaration.
#pragma once

class RLmessage;

namespace mainwindow {

// The toolbar's attachment well: the received attachments of the message
// shown in the reading pane, in the count label's place.
class mainAttachmentWell {
public:
    virtual ~mainAttachmentWell() = default;
    virtual void addAttachments(RLmessage& message) = 0;
    virtual void clearAttachments() = 0;
    // Stands right-aligned with the message list, never left of its limit.
    virtual void refreshPicture() = 0;
    virtual void setVisible(bool show) = 0;
    virtual bool isVisible() const = 0;
    // True for the whole of a drag out of the well: the window takes no drop meanwhile.
    virtual bool doingDrag() const = 0;
    // A press on the well: a click saves, a drag hands the items out.
    virtual void doAttachmentDrag() = 0;
    virtual void close() = 0;
};

}  // namespace mainwindow

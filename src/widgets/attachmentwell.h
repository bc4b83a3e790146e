// The attachment well: one icon for every received item of the messages it
// holds, saved with one click (a save dialog per item) or dragged out to the
// file manager, after which the emptied extraction folder and the bundle are
// deleted and the message leaves the well.
#pragma once

#include <QImage>
#include <QMimeData>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "widgets/throbber.h"
#include "widgets/wellwidgets.h"
#include "platform/alerts.h"
#include "platform/clock.h"
#include "platform/task.h"
#include "records/attachmentscatalog.h"
#include "records/deliverystatus.h"
#include "records/rldetacherthread.h"

class RLmessage;
class RLenvelope;
class RLextractionRegistry;

// The platform's drag of files out of the program, run to its end.
class RLwellDragger {
public:
    virtual ~RLwellDragger() = default;
    // Hands the data to the drop target; the action the target took
    // (Qt::IgnoreAction when the drop was refused).
    virtual Qt::DropAction drag(QWidget* source, std::unique_ptr<QMimeData> data, const QPixmap& picture) = 0;
};

// The drag through QDrag: copy or move.
class QtWellDragger : public RLwellDragger {
public:
    Qt::DropAction drag(QWidget* source, std::unique_ptr<QMimeData> data, const QPixmap& picture) override;
};

// What a well is given by the window that makes it.
struct RLwellServices {
    platform::Clock& clock;
    platform::Desktop& desktop;
    RLwellDragger& dragger;
    // The icon of an item whose entry has none.
    const QImage* nullFile = nullptr;
    // The running extractions; may be none.
    RLextractionRegistry* extractions = nullptr;
};

class RLattachmentWellHandler : public attachmentCleanupClient {
public:
    // The well starts hidden and empty.
    RLattachmentWellHandler(const RLwellServices& services, RLimageWell* well, RLattachmentWellPicture* picture);
    ~RLattachmentWellHandler() override;
    RLattachmentWellHandler(const RLattachmentWellHandler&) = delete;
    RLattachmentWellHandler& operator=(const RLattachmentWellHandler&) = delete;

    // Takes the message's "id", "encs" and "encsCat".
    void addAttachments(RLmessage& message);
    // Holds the message (replacing an earlier one of the id) and redraws.
    void addAttachments(const QString& id, const QString& bundle, attachmentsCatalogPtr catalog);
    // Forgets every message; touches no file and draws nothing.
    void clearAttachments();
    // Redraws the row of icons and sets the well's and the canvas's widths.
    virtual void refreshPicture();
    // The files of every item on disk, or none.
    std::unique_ptr<QMimeData> makeDrag();
    // One clean-up pass; true when every message held at its start was cleaned up.
    bool deleteAfterDrag() override;
    // For every item on disk: saved through a dialog (false) or deleted (true).
    void detatchAll(bool deleteItems);
    // Saves one item elsewhere through the save dialog; a failed move shows
    // a caution alert naming the item and keeps it.
    void doMove(const QString& item);
    // The message's extraction folder ("" when it has no bundle).
    QString getAttachmentFolder(const QString& id) const;
    QString getAttachmentFolderPath(const QString& id) const;
    virtual void setVisible(bool show);
    void setVisible_(bool show);
    bool isVisible() const;
    // A press on the well: tells a click from a drag without blocking the
    // loop, then saves or drags. done, when given, hears true after a click
    // and false after a drag. A press while one is handled is ignored.
    void doAttachmentDrag(std::function<void(bool)> done = {});
    bool pressPending() const { return !press_.done(); }
    // Deletes the emptied folder and the bundle and forgets the message.
    virtual void doAttachmentCleanup(const QString& id, const QString& folder);
    // Ends the well's use: drops the throbber and the canvas.
    void close();

    // The ids held, in order.
    QStringList ids() const;
    // The items of a message that the well offers now: the entries' names
    // directly in its folder that are on disk, in catalog order; top-level
    // entries only when topLevelOnly.
    QStringList itemsOnDisk(const QString& id, bool topLevelOnly) const;
    // Whether the message's bundle is being extracted now.
    bool extracting(const QString& id) const;

    QPointer<RLimageWell> well;
    QPointer<RLattachmentWellPicture> wellPic;
    std::unique_ptr<AttachmentThrobber> throbber;
    bool doingDrag = false;
    std::unique_ptr<attachmentCleanupTimer> dragCleanup;

protected:
    struct heldMessage {
        QString id;
        QString bundle;
        attachmentsCatalogPtr catalog;
    };
    const heldMessage* find(const QString& id) const;
    platform::Task handleAttachmentDrag(std::function<void(bool)> done);
    QPixmap dragPicture() const;
    void extractionEnded(const QString& bundle);

    RLwellServices services_;
    std::vector<heldMessage> messages_;
    platform::Task press_;
    int listener_ = 0;
};

// The main window's side of its well: the message list and the envelope store.
class KVwellMainWindow {
public:
    virtual ~KVwellMainWindow() = default;
    // The stored envelope of the message, or none.
    virtual std::shared_ptr<RLenvelope> storedEnvelope(const QString& id) = 0;
    // Writes the envelope back under the id (through to disk).
    virtual void storeEnvelope(const QString& id, const std::shared_ptr<RLenvelope>& envelope) = 0;
    // The list row of the message (the id compared without regard to case), or -1.
    virtual int getMessageIDrow(const QString& id) = 0;
    virtual QString cellText(int row, int column) = 0;
    virtual void setCellText(int row, int column, const QString& text) = 0;
    // Sets the row's status, in the store too when store is true.
    virtual void setRowStatus(int row, deliveryStatus status, bool store) = 0;
};

// The main window's well: right-aligned with the message list, never left of
// the limit; marks a message whose attachments were taken out.
class KVattachmentWellHandler : public RLattachmentWellHandler {
public:
    static constexpr int attachmentColumn = 6, statusColumn = 10;

    KVattachmentWellHandler(const RLwellServices& services, RLimageWell* well, RLattachmentWellPicture* picture,
                            QWidget* messageText, QWidget* boundary, int leftHandLimit, KVwellMainWindow* window);
    void refreshPicture() override;
    void setVisible(bool show) override;
    void doAttachmentCleanup(const QString& id, const QString& folder) override;

    QPointer<QWidget> messageText;
    int leftHandLimit;
    QPointer<QWidget> myBoundaryBox;

private:
    KVwellMainWindow* window_;
};

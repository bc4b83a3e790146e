/*
 * Shows the icons of extracted attachments in a strip and lets the user save them with a click or
 * drag them out. Each message is held as an id, a bundle path and a catalog, and a catalog entry
 * counts only while its item is on disk in the folder derived from the bundle path. A mouse press
 * starts a coroutine that ends in save dialogs or a drag and then sets up a cleanup timer.
 * deleteAfterDrag drops the messages whose folders have become empty; the main window's variant
 * also updates the stored envelope and the message's row.
 */
#include "widgets/attachmentwell.h"

#include <QDir>
#include <QDrag>
#include <QFileInfo>
#include <QPainter>
#include <QUrl>
#include <cstdlib>

#include "foundation/fileiconutilities.h"
#include "foundation/fileutilities.h"
#include "foundation/logger.h"
#include "platform/fileio.h"
#include "records/attachmentsstuff.h"
#include "records/extractionregistry.h"
#include "records/rlenvelope.h"
#include "records/rlmessage.h"
#include "records/messagekeys.h"

namespace {
constexpr int cell = 18;  // each icon's cell
constexpr int pictureHeight = 17;
constexpr int wellMargin = 16;   // the well is the row plus 16
constexpr int canvasInset = 12;  // the canvas is 12 narrower than the well
constexpr int64_t clickTicks = 30;
constexpr int dragDistance = 5;
constexpr int64_t pollMs = 10;

// QFileInfo::exists follows links and is false for a broken one, so the second test keeps a
// dangling symbolic link counted as an item.
bool onDisk(const QString& path) { return QFileInfo::exists(path) || platform::fileio::isSymLink(path); }
}  // namespace

// QDrag takes ownership of the mime data, hence the release, and Qt disposes of the QDrag itself.
// exec returns only when the drag is over, with the event loop running meanwhile.
Qt::DropAction QtWellDragger::drag(QWidget* source, std::unique_ptr<QMimeData> data, const QPixmap& picture) {
    auto* d = new QDrag(source);
    d->setMimeData(data.release());
    if (!picture.isNull()) d->setPixmap(picture);
    return d->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
}

// ---- the well ----

RLattachmentWellHandler::RLattachmentWellHandler(const RLwellServices& services, RLimageWell* w,
                                                 RLattachmentWellPicture* picture)
    : well(w), wellPic(picture), services_(services) {
    if (wellPic) wellPic->initialize(this);
    throbber = std::make_unique<AttachmentThrobber>(services_.clock, well);
    if (services_.extractions)
        listener_ = services_.extractions->addListener([this](const QString& bundle) { extractionEnded(bundle); });
    if (well) well->onMouseDown = [this] { doAttachmentDrag(); };
    // Hides only the well widget; setVisible would also act on the throbber and the picture.
    setVisible_(false);
}

// The timer, the coroutine, the extraction listener and the mouse callback all hold this handler's
// address, so each is ended or detached before the members go.
RLattachmentWellHandler::~RLattachmentWellHandler() {
    dragCleanup.reset();
    press_.cancel();
    if (services_.extractions && listener_) services_.extractions->removeListener(listener_);
    if (well) well->onMouseDown = nullptr;
}

void RLattachmentWellHandler::addAttachments(RLmessage& message) {
    const auto bundle = message.get(messageKeys::encs).as<FileRef>();
    addAttachments(message.get(messageKeys::id).toString(), bundle ? bundle->path() : QString(),
                   message.get(messageKeys::encsCat).as<attachmentsCatalog>());
}

void RLattachmentWellHandler::addAttachments(const QString& id, const QString& bundle, attachmentsCatalogPtr catalog) {
    // A null catalog becomes an empty one, because the other methods dereference the catalog
    // unchecked.
    heldMessage held{id, bundle, catalog ? std::move(catalog) : std::make_shared<attachmentsCatalog>()};
    bool replaced = false;
    for (auto& m : messages_)
        if (m.id == id) {
            // Replacing in place keeps the message's position, and with it the order of the icons.
            m = held;
            replaced = true;
        }
    if (!replaced) messages_.push_back(std::move(held));
    refreshPicture();
}

// Only empties the list; the drawn picture stays until refreshPicture runs.
void RLattachmentWellHandler::clearAttachments() { messages_.clear(); }

// Returns copies, so callers can walk the ids while messages_ changes and look each one up again
// with find.
QStringList RLattachmentWellHandler::ids() const {
    QStringList out;
    for (const auto& m : messages_) out << m.id;
    return out;
}

// The pointer leads into messages_ and holds only until that vector next changes.
const RLattachmentWellHandler::heldMessage* RLattachmentWellHandler::find(const QString& id) const {
    for (const auto& m : messages_)
        if (m.id == id) return &m;
    return nullptr;
}

// False for an unknown id and when there is no extraction registry, so callers that need the
// message must still check find.
bool RLattachmentWellHandler::extracting(const QString& id) const {
    const heldMessage* m = find(id);
    return m && services_.extractions && services_.extractions->isRunning(m->bundle);
}

QString RLattachmentWellHandler::getAttachmentFolder(const QString& id) const {
    const heldMessage* m = find(id);
    if (!m || m->bundle.isEmpty()) return QString();
    return attachmentsStuff::getAttachmentFolderFromBundle(m->bundle);
}

QString RLattachmentWellHandler::getAttachmentFolderPath(const QString& id) const {
    const QString folder = getAttachmentFolder(id);
    return folder.isEmpty() ? QString() : QFileInfo(folder).absoluteFilePath();
}

// Lists absolute paths in catalog order, each once. Nothing is listed while the bundle is being
// extracted, since the folder may be half filled. Without topLevelOnly, entries that have a
// folderID are looked up too, but by bare name directly under the attachment folder.
QStringList RLattachmentWellHandler::itemsOnDisk(const QString& id, bool topLevelOnly) const {
    QStringList out;
    const heldMessage* m = find(id);
    if (!m || extracting(id)) return out;
    const QString folder = getAttachmentFolderPath(id);
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return out;
    const int64_t count = attachmentsStuff::entryCount(*m->catalog).value_or(0);
    for (int64_t i = 0; i < count; ++i) {
        const QString k = QString::number(i);
        if (topLevelOnly && m->catalog->has("folderID" + k)) continue;
        const QString name = m->catalog->getFileName(k);
        // The name comes from the catalog and is appended to a path, so one that fails the check
        // is never looked up, moved or deleted.
        if (!attachmentsStuff::isSafeName(name)) continue;
        const QString item = folder + QLatin1Char('/') + name;
        if (onDisk(item) && !out.contains(item)) out << item;
    }
    return out;
}

// Rebuilds the strip from what is on disk now. With three icons the well is 3 * 18 + 16 = 70 wide,
// the image 54 and the canvas 58, and the icons start at x = 1, 19 and 37.
void RLattachmentWellHandler::refreshPicture() {
    if (!wellPic || !well) return;
    well->resize(0, well->height());
    std::vector<QImage> icons;
    for (const auto& id : ids()) {
        const heldMessage* m = find(id);
        if (!m || extracting(id)) continue;
        const QString folder = getAttachmentFolderPath(id);
        const int64_t count = attachmentsStuff::entryCount(*m->catalog).value_or(0);
        for (int64_t i = 0; i < count && !folder.isEmpty(); ++i) {
            const QString k = QString::number(i);
            const QString name = m->catalog->getFileName(k);
            if (!m->catalog->has("folderID" + k) && attachmentsStuff::isSafeName(name) &&
                onDisk(folder + QLatin1Char('/') + name)) {
                // Icons are stored apart from entries, so several entries can share one: when
                // icn_index3 holds "1", entry 3 is drawn with icon1.
                if (m->catalog->has("icn_index" + k))
                    icons.push_back(
                        fileIconUtilities::decodeIcon(m->catalog->text("icon" + m->catalog->text("icn_index" + k))));
                else icons.push_back(services_.nullFile ? *services_.nullFile : QImage());
            }
            platform::syncYield();
        }
        platform::syncYield();
    }
    QImage picture;
    const int n = int(icons.size());
    if (n >= 1) {
        well->resize(n * cell + wellMargin, well->height());
        wellPic->setCanvasWidth(n * cell + 4);
        picture = QImage(n * cell, pictureHeight, QImage::Format_ARGB32);
        // A new QImage has undefined pixels. The white laid down here is what makeWhiteTransparent
        // later turns into the see-through background.
        picture.fill(Qt::white);
        QPainter p(&picture);
        for (int i = 0; i < n; ++i)
            if (!icons[size_t(i)].isNull()) p.drawImage(QPoint(i * cell + 1, 1), icons[size_t(i)]);
        // The painter must let go of the image before its pixels are changed below.
        p.end();
        fileIconUtilities::makeWhiteTransparent(picture);
    }
    well->setImage(picture);
    wellPic->setCanvasWidth(well->width() - canvasInset);
}

// Returns nullptr when there is no picture widget or no item on disk, and the caller then starts
// no drag.
std::unique_ptr<QMimeData> RLattachmentWellHandler::makeDrag() {
    if (!wellPic) return nullptr;
    QList<QUrl> urls;
    for (const auto& id : ids())
        for (const QString& item : itemsOnDisk(id, false)) urls << QUrl::fromLocalFile(item);
    if (urls.isEmpty()) return nullptr;
    auto data = std::make_unique<QMimeData>();
    data->setUrls(urls);
    return data;
}

QPixmap RLattachmentWellHandler::dragPicture() const {
    // At least 2 by 2, since a pixmap without area cannot be painted on.
    const QSize size(std::max(wellPic ? wellPic->width() : 0, 2), std::max(wellPic ? wellPic->height() : 0, 2));
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(QPen(Qt::black, 1, Qt::DotLine));
    // A one-pixel outline reaches one pixel past the rectangle's width and height, so it is shrunk
    // by one to keep the right and bottom edges inside the pixmap.
    p.drawRect(QRect(QPoint(0, 0), size).adjusted(0, 0, -1, -1));
    return pixmap;
}

// Judges by the folders rather than by the drop's result: a message is done when its folder still
// exists and is empty. True means every message held at the start was cleaned up, which includes
// holding none; with two held and one emptied, 1 == 2 gives false.
bool RLattachmentWellHandler::deleteAfterDrag() {
    const int held = int(messages_.size());
    std::vector<std::pair<QString, QString>> emptied;
    for (const auto& id : ids()) {
        if (!find(id) || extracting(id)) continue;
        const QString folder = getAttachmentFolderPath(id);
        // A linked folder is skipped, because listing it would look into the link's target.
        if (folder.isEmpty() || platform::fileio::isSymLink(folder) || !QFileInfo(folder).isDir()) continue;
        // Hidden and system entries are included so that a folder still holding such files does
        // not pass for empty and get deleted.
        const QStringList entries =
            QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        // A lone .DS_Store does not count as content, but the folder is taken as empty only if
        // that file could be deleted.
        if (entries.size() == 1 && entries.first() == QLatin1String(".DS_Store") &&
            fileUtilities::fileUtilsFullDelete(folder + QStringLiteral("/.DS_Store")))
            emptied.emplace_back(id, folder);
        else if (entries.isEmpty()) emptied.emplace_back(id, folder);
        platform::syncYield();
    }
    // Cleanup erases from messages_, so it runs as a second pass over copied ids and folders.
    for (const auto& [id, folder] : emptied) {
        doAttachmentCleanup(id, folder);
        platform::syncYield();
    }
    if (!emptied.empty()) refreshPicture();
    if (messages_.empty() && wellPic) setVisible(false);
    return int(emptied.size()) == held;
}

// With deleteItems the items are deleted without asking; otherwise the user is asked for a
// destination for each one in turn.
void RLattachmentWellHandler::detatchAll(bool deleteItems) {
    for (const auto& id : ids())
        for (const QString& item : itemsOnDisk(id, false)) {
            if (!onDisk(item)) continue;  // an earlier save may have taken it
            if (deleteItems) fileUtilities::fileUtilsFullDelete(item);
            else doMove(item);
        }
}

void RLattachmentWellHandler::doMove(const QString& item) {
    const QString name = QFileInfo(item).fileName();
    const QString chosen = fileUtilities::fileUtilsAskSavePath(name, QStringLiteral("special/any"));
    // No path chosen leaves this item where it is; detatchAll still goes on to the next.
    if (chosen.isEmpty()) return;
    // The chosen name when the user changed it, else the item's own name in the chosen folder.
    const QString target =
        QFileInfo(chosen).fileName() != name ? chosen : QDir(QFileInfo(chosen).path()).filePath(name);
    if (fileUtilities::fileUtilsMoveFileOrFolder(item, target)) return;
    appLog(3, QStringLiteral("RLattachmentWellHandler:doMove"),
           "could not move " + logSafe(name) + " to " + logSafe(target));
    services_.desktop.systemAlert(
        2, QStringLiteral("The attachment \"%1\" could not be saved.").arg(name),
        QStringLiteral("The disk may be full, or you may not be allowed to write there. The attachment stays in the "
                       "well."));
}

// Deletes the folder and the bundle, then forgets the message whatever the deletions return. Pass
// an id that is not a reference into messages_: the erase moves elements while still comparing
// against it.
void RLattachmentWellHandler::doAttachmentCleanup(const QString& id, const QString& folder) {
    const heldMessage* m = find(id);
    if (!m) return;
    fileUtilities::fileUtilsFullDelete(folder);
    if (!m->bundle.isEmpty() && onDisk(m->bundle)) fileUtilities::fileUtilsFullDelete(m->bundle);
    std::erase_if(messages_, [&](const heldMessage& h) { return h.id == id; });
}

void RLattachmentWellHandler::setVisible(bool show) {
    setVisible_(show);
    if (throbber) {
        if (show) throbber->start();
        else throbber->stop();
    }
    if (wellPic) wellPic->setVisible(show);
}

void RLattachmentWellHandler::setVisible_(bool show) {
    if (!well) return;
    well->setVisible(show);
    if (QWidget* window = well->window()) window->update();
}

// Asks isHidden rather than the widget's isVisible, so a well shown inside a window that is not on
// screen still counts as visible.
bool RLattachmentWellHandler::isVisible() const { return well && !well->isHidden(); }

// One press at a time: while an earlier one is running the call is dropped and its done callback
// is not called.
void RLattachmentWellHandler::doAttachmentDrag(std::function<void(bool)> done) {
    if (!press_.done()) return;
    press_ = handleAttachmentDrag(std::move(done));
    press_.setTag("handleAttachmentDrag");
}

// Waits until the button is released, the pointer moves away or 30 ticks pass. Released close to
// the start is a click and opens the save dialogs; anything else is tried as a drag, including a
// button held still for the full time. done receives true for a click and false otherwise, even
// when there was nothing to drag.
platform::Task RLattachmentWellHandler::handleAttachmentDrag(std::function<void(bool)> done) {
    platform::Desktop& desktop = services_.desktop;
    const int64_t start = services_.clock.ticks();
    const QPoint at = desktop.pointerPosition();
    // Each axis is tested separately: an offset of (4, 4) is still near, (5, 0) is not.
    auto near = [&] {
        const QPoint d = desktop.pointerPosition() - at;
        return std::abs(d.x()) < dragDistance && std::abs(d.y()) < dragDistance;
    };
    auto down = [&] { return (desktop.mouseButtons() & Qt::LeftButton) != 0; };
    while (services_.clock.ticks() - start < clickTicks && near() && down()) co_await platform::sleep(pollMs);
    const bool click = !down() && near();
    if (click) {
        detatchAll(false);
        if (wellPic) wellPic->update();
        dragCleanup = std::make_unique<attachmentCleanupTimer>(this);
    } else {
        if (auto data = makeDrag()) {
            // Set for exactly as long as the drag call lasts, because other events can be handled
            // during it.
            doingDrag = true;
            services_.dragger.drag(wellPic ? static_cast<QWidget*>(wellPic.data()) : well.data(), std::move(data),
                                   dragPicture());
            doingDrag = false;
            dragCleanup = std::make_unique<attachmentCleanupTimer>(this);
        }
    }
    if (done) done(click);
}

// Afterwards refreshPicture and makeDrag return at once and setVisible reaches only the well; the
// held messages stay.
void RLattachmentWellHandler::close() {
    throbber.reset();
    wellPic = nullptr;
}

void RLattachmentWellHandler::extractionEnded(const QString& bundle) {
    // Both paths are made absolute, so a relative and an absolute spelling of the same bundle
    // match.
    const QString key = QFileInfo(bundle).absoluteFilePath();
    for (const auto& m : messages_)
        if (!m.bundle.isEmpty() && QFileInfo(m.bundle).absoluteFilePath() == key) {
            // One refresh redraws the icons of all messages, so the first match is enough.
            refreshPicture();
            return;
        }
}

// ---- the main window's well ----

KVattachmentWellHandler::KVattachmentWellHandler(const RLwellServices& services, RLimageWell* well,
                                                 RLattachmentWellPicture* picture, QWidget* text, QWidget* boundary,
                                                 int limit, KVwellMainWindow* window)
    : RLattachmentWellHandler(services, well, picture),
      messageText(text),
      leftHandLimit(limit),
      myBoundaryBox(boundary),
      window_(window) {}

// Aligns the well's right edge with the boundary box and lets it grow leftwards up to
// leftHandLimit. With the right edge at 600 and a well 70 wide, left is 530; with a limit of 560
// the well is cut to 40 and placed at 560.
void KVattachmentWellHandler::refreshPicture() {
    RLattachmentWellHandler::refreshPicture();
    if (!wellPic || !well || !myBoundaryBox) return;
    const int right = myBoundaryBox->x() + myBoundaryBox->width();
    int left = right - well->width();
    if (left < leftHandLimit) {
        well->resize(right - leftHandLimit, well->height());
        wellPic->setCanvasWidth(right - leftHandLimit);
        left = leftHandLimit;
    }
    well->move(left, well->y());
    wellPic->move(left, wellPic->y());
}

// Hiding the well brings the message text back; showing the well leaves the text as it is.
void KVattachmentWellHandler::setVisible(bool show) {
    RLattachmentWellHandler::setVisible(show);
    if (!show && messageText) messageText->show();
}

void KVattachmentWellHandler::doAttachmentCleanup(const QString& id, const QString& folder) {
    RLattachmentWellHandler::doAttachmentCleanup(id, folder);
    if (!window_) return;
    auto envelope = window_->storedEnvelope(id);
    if (!envelope) return;
    envelope->enclosures = 0;
    // Stored before the row is looked up, so the envelope is updated even when the message has no
    // row in the list.
    window_->storeEnvelope(id, envelope);
    const int row = window_->getMessageIDrow(id);
    if (row < 0) return;
    window_->setCellText(row, attachmentColumn, QStringLiteral("d"));
    // Only an unread message becomes read here; any other status is kept.
    if (deliveryStatusFromText(window_->cellText(row, statusColumn)) == deliveryStatus::unread)
        window_->setRowStatus(row, deliveryStatus::read, true);
}

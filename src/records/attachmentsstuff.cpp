/*
 * Creates, marks, fills, unpacks and deletes bundle files, which hold the data of attached items
 * one after another while a catalog tells where each lies. Extraction is a state machine: a call
 * of step does one small piece of work, and detachFilesFromBundle repeats it until it returns
 * false, yielding in between. The whole catalog is checked before a file or folder is made from
 * it. Entries are then handled in index order, so a folder comes before its contents and the body
 * is read forward. An entry that fails sets a problem flag and the rest go on.
 */
#include "records/attachmentsstuff.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <cerrno>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/betastuff.h"
#include "foundation/logger.h"
#include "foundation/stringutilities.h"
#include "platform/alerts.h"
#include "platform/clock.h"
#include "platform/fileio.h"
#include "platform/files.h"
#include "platform/macbinary.h"
#include "platform/task.h"
#include "records/attachmentstream.h"
#include "records/nodefacts.h"
#include "records/transferprogressinterface.h"

namespace attachmentsStuff {

// Shown at most once per extraction, from the End phase, however many entries failed.
const char* const extractionProblemAlert = "There may have been an error extracting one or more attachments.";

namespace {
// A whole number of at most ten digits, or nothing.
std::optional<int64_t> wholeNumber(const QString& text) {
    // Ten digits at most keep toLongLong from overflowing. A sign, space or decimal point also
    // gives nothing, so callers never get a negative number.
    if (text.isEmpty() || text.size() > 10) return std::nullopt;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    return text.toLongLong();
}
}  // namespace

// The name must stay a single path component when joined to a folder: "a/b" and ".." are refused,
// while ".hidden" and "a..b" pass. A NUL is refused because it would end the path early in C calls
// such as mkdir.
bool isSafeName(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

std::optional<int64_t> entryCount(const attachmentsCatalog& catalog, const extractionLimits& limits) {
    const auto count = wholeNumber(catalog.text("count"));
    // The count also may not exceed the number of keys: a catalog of 5 keys that claims 1000
    // entries is refused, so a short text can't make check allocate a huge entry table.
    if (!catalog.has("count") || !count || *count > limits.maxEntries || *count > catalog.size()) return std::nullopt;
    return count;
}

// Reserves a fresh bundle name by creating the empty file itself, so a name taken in the meantime
// shows up as EEXIST and another is tried. The result is an empty string without a folder, on
// another error, or when the tries run out.
QString RLNmakeAttachmentsFile(const QString& folder) {
    if (folder.isEmpty()) return QString();
    if (!platform::makePrivateFolder(folder)) return QString();
    int64_t last = -1;
    for (int tries = 0; tries < 100000; ++tries) {
        // Each try gets a larger number even when the clock stands still: after 500, a clock still
        // at 500 gives 501.
        const int64_t n = std::max<int64_t>(platform::theClock().microseconds(), last + 1);
        last = n;
        const QString path = QDir(folder).filePath(stringUtilities::doubleToString(double(n)));
        // A name whose extraction folder is still there is not fresh either.
        if (QFileInfo::exists(path + QLatin1Char('f')) || platform::fileio::isSymLink(path + QLatin1Char('f'))) {
            platform::syncYield();
            continue;
        }
        const int fd = platform::fileio::createExclusive(path, 0600);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        // Only a taken name is worth another try; an error such as denied access would come back
        // for the next name too.
        if (errno != EEXIST) return QString();
        platform::syncYield();
    }
    return QString();
}

namespace {
const QString kUnfinishedSuffix = QStringLiteral(".part");
}

// Puts an empty marker beside the bundle, "123.part" for "123". removeUnfinishedBundles goes by
// the marker alone, so clearUnfinished must be called once the bundle is complete, or the finished
// bundle would be deleted as well.
bool markUnfinished(const QString& bundle) {
    if (bundle.isEmpty()) return false;
    const int fd = platform::fileio::createExclusive(bundle + kUnfinishedSuffix, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

void clearUnfinished(const QString& bundle) {
    if (!bundle.isEmpty()) QFile::remove(bundle + kUnfinishedSuffix);
}

// Deletes the bundles whose marker is still there and returns how many bundles, not markers, were
// removed. It must not run while a bundle in this folder is being written, since that one carries
// a marker too.
int removeUnfinishedBundles(const QString& folder) {
    int removed = 0;
    if (folder.isEmpty()) return 0;
    const QStringList markers =
        QDir(folder).entryList(QStringList{"*" + kUnfinishedSuffix}, QDir::Files | QDir::Hidden);
    for (const QString& marker : markers) {
        const QString bundleName = marker.chopped(kUnfinishedSuffix.size());
        bool digits = !bundleName.isEmpty();
        // Only a name made of digits counts: "123.part" leads to "123", while "notes.part" and a
        // file "notes" are left alone.
        for (QChar c : bundleName) digits = digits && c.isDigit();
        if (!digits) continue;  // not one of ours
        const QString bundle = QDir(folder).filePath(bundleName);
        // isFile follows links, so the separate link test is what keeps a link of that name from
        // being taken for a bundle.
        if (QFileInfo(bundle).isFile() && !platform::fileio::isSymLink(bundle) && QFile::remove(bundle)) ++removed;
        QFile::remove(QDir(folder).filePath(marker));
    }
    return removed;
}

// "/a/123" gives "/a/123f", the name RLNmakeAttachmentsFile also looks for before it takes a
// number.
QString getAttachmentFolderFromBundle(const QString& bundle) {
    const QFileInfo info(bundle);
    return info.dir().filePath(info.fileName() + QLatin1Char('f'));
}

bool deleteBundleAndFolder(const QString& bundle) {
    // Both results are stored before they are joined, so the bundle is removed even when its
    // folder could not be; a direct && would stop at the first failure.
    const bool folderGone = platform::fileio::removeTree(getAttachmentFolderFromBundle(bundle));
    const bool bundleGone = platform::fileio::removeTree(bundle);
    return folderGone && bundleGone;
}

bool copyStreamData(int sourceFd, attachmentStream& destination, int64_t count, const QString& progressID,
                    RLtransferProgressInterface* progress) {
    // The file goes in one copy (a plain bundle shares it whole where the
    // file system can, or copies it inside the kernel in large steps); the
    // progress still counts one copy piece at a time, each with its yield.
    int64_t told = 0;
    // The count told rises in whole pieces until it reaches done, the running total, so a last
    // partial piece is reported as a full one: two and a half pieces make three reports.
    return destination.copyFrom(sourceFd, count, [&](int64_t done) {
        for (; told < done; told += copyPiece) {
            if (progress) progress->increaseSent(progressID, copyPiece);
            platform::syncYield();
        }
        return true;
    });
}

// A read may give less than asked, so count falls by what really came. An empty read before count
// is used up is a failure, and a count of zero succeeds at once.
bool copyStreamData(attachmentStream& source, int destinationFd, int64_t count) {
    while (count >= 1) {
        const QByteArray bytes = source.read(std::min(copyPiece, count));
        if (bytes.isEmpty()) return false;
        if (!platform::fileio::writeAll(destinationFd, bytes.constData(), bytes.size())) return false;
        platform::syncYield();
        count -= bytes.size();
    }
    return true;
}

// ---- extraction ----

struct attachmentExtraction::Impl {
    // One catalog entry as check leaves it, stored at its own index. A parent is always a smaller
    // number, so a single pass in order meets each folder before its contents.
    struct Entry {
        QString index;
        QString name;
        bool skip = false;  // refused before anything was created
        bool folder = false;
        int64_t parent = -1;  // the folder entry that holds it
        int depth = 0;        // folders above it inside the destination
        int64_t offset = 0, length = 0;
        QString encoding;
    };

    attachmentsCatalogPtr catalog;
    QString bundle, destination;
    extractionLimits limits;
    std::vector<Entry> entries;
    std::unique_ptr<attachmentStream> stream;
    QHash<int64_t, QString> folders;   // entry number -> folder made in this run
    std::vector<int64_t> madeFolders;  // in creation order
    // Start leads to Next; each entry then goes through Seek, perhaps Copy, and back to Next. End
    // follows the last entry or a failed Start, and Done is final.
    enum class Phase { Start, Next, Seek, Copy, End, Done } phase = Phase::Start;
    size_t current = 0;

    // The entry being written.
    QString target;
    // Open only while a "none" entry is being copied and -1 otherwise; the destructor relies on
    // this to know whether a partial file is left.
    int fd = -1;
    int64_t remaining = 0;
    std::unique_ptr<platform::macBinary::Decoder> decoder;
    int umask = 022;

    // Checks the whole catalog before anything is made; false refuses it.
    bool check(bool& problem) {
        const auto count = entryCount(*catalog, limits);
        if (!count) return false;
        const bool compressed = catalog->has("compressed");
        // Offsets count in the uncompressed body, whose length the file size does not tell, so -1
        // turns that one bound off for a compressed bundle.
        const int64_t bundleLength = compressed ? -1 : QFileInfo(bundle).size();
        int64_t end = 0, total = 0;
        entries.resize(size_t(*count));
        for (int64_t i = 0; i < *count; ++i) {
            Entry& e = entries[size_t(i)];
            e.index = QString::number(i);
            const QString& k = e.index;
            e.name = catalog->getFileName(k);
            const bool hasKeys =
                catalog->has("size" + k) && catalog->has("created" + k) && catalog->has("modified" + k);
            // An empty size marks a folder, as addItem writes it; a file has a number there.
            e.folder = catalog->has("size" + k) && catalog->text("size" + k).isEmpty();
            if (!isSafeName(e.name) || !hasKeys) e.skip = true;
            if (catalog->has("folderID" + k)) {
                const auto parent = wholeNumber(catalog->text("folderID" + k));
                // The order of the tests matters: a parent not below i is refused before it is
                // used as an index. Skipping passes down: when folder 2 is skipped, an entry with
                // folderID 2 is skipped, and so is whatever lies deeper.
                if (!parent || *parent >= i || !entries[size_t(*parent)].folder || entries[size_t(*parent)].skip)
                    e.skip = true;
                else e.parent = *parent;
            }
            // Folders nested beyond the bound refuse the whole catalog, before anything is made.
            e.depth = e.parent >= 0 ? entries[size_t(e.parent)].depth + 1 : 0;
            if (e.depth > maxFolderDepth) return false;
            if (e.folder) continue;
            if (!catalog->has("encoding" + k) || !catalog->has("offset" + k) || !catalog->has("bundle_len" + k)) {
                e.skip = true;
                continue;
            }
            const auto offset = wholeNumber(catalog->text("offset" + k));
            const auto length = wholeNumber(catalog->text("bundle_len" + k));
            // Entries lie in the body in order, without overlap, inside the body.
            if (!offset || !length || *offset < end || *offset + *length > maxBundleBytes) return false;
            if (bundleLength >= 0 && *offset + *length > bundleLength) return false;
            // An entry at offset 100 with length 50 sets end to 150, so the next may start at 150
            // but not at 149. An entry skipped for its name moves end too, since its data still
            // lie in the body.
            end = *offset + *length;
            e.offset = *offset;
            e.length = *length;
            e.encoding = catalog->text("encoding" + k);
            // Skipped entries are never written, so they don't count against the size and space
            // limits.
            if (!e.skip) total += *length;
        }
        for (const Entry& e : entries)
            if (e.skip) problem = true;
        if (total > limits.maxTotalBytes) return false;
        // The destination may not exist yet, so free space is asked of its nearest existing
        // ancestor: for "/a/b/c" with only "/a" there, that is "/a".
        QString existing = destination;
        while (!existing.isEmpty() && !QFileInfo::exists(existing)) existing = QFileInfo(existing).path();
        const int64_t free = platform::fileio::freeBytes(existing);
        // A negative answer does not refuse the catalog. With 100 bytes free and 30 to keep, a
        // total of 70 passes and 71 is refused; a total of 0 passes even on a full disk.
        if (free >= 0 && total > 0 && total > free - limits.keepFreeBytes) return false;
        return true;
    }

    bool start(bool& problem) {
        umask = platform::currentUmask();
        // The check comes before mkpath, so a refused catalog leaves no new destination folder
        // behind.
        if (destination.isEmpty() || !check(problem)) return false;
        if (!QFileInfo(destination).isDir() && !QDir().mkpath(destination)) return false;
        stream = std::make_unique<attachmentStream>(bundle, catalog->has("compressed"), false);
        return stream->isOpen();
    }

    // The sender's permission bits (read and write as 0644 without them),
    // executable where readable for a program inside an application's
    // "Contents/MacOS", and never wider than the user's umask allows.
    int permissionsFor(const Entry& e) const {
        bool ok = false;
        const int bits = catalog->text("carbonPermissions" + e.index).toInt(&ok, 8);
        int mode = ok ? (bits & 0777) : 0644;
        if (e.parent >= 0) {
            const QString parentName = entries[size_t(e.parent)].name;
            const int64_t grand = entries[size_t(e.parent)].parent;
            // A "MacOS" folder at the top level has no grandparent entry, so the destination's own
            // name is compared with "Contents" instead.
            const QString grandName = grand >= 0 ? entries[size_t(grand)].name : QFileInfo(destination).fileName();
            if (parentName.compare("MacOS", Qt::CaseInsensitive) == 0 &&
                grandName.compare("Contents", Qt::CaseInsensitive) == 0 && !e.name.startsWith(QLatin1Char('.')))
                mode |= (mode & 0444) >> 2;
        }
        // For 0644 in such a folder, the read bits 0444 shifted right by two give 0111, making
        // 0755; a umask of 027 then leaves 0750.
        return mode & ~umask;
    }

    // A compressed body is reached by inflating up to the entry: when that is
    // more than one slice away (entries skipped before it), the stream goes
    // forward one slice a step. True while the entry is not reached yet.
    bool seekStep() {
        const Entry& e = entries[current];
        if (e.skip || e.folder || !stream || !catalog->has("compressed")) return false;
        const int64_t at = stream->getPosition();
        if (at >= e.offset || e.offset - at <= seekSlice) return false;
        // For an entry two and a half slices ahead, two calls go forward and the third returns
        // false, leaving the last half to begin. A failed move also returns false, so begin tries
        // the position itself and records the problem.
        return stream->setPosition(at + seekSlice);
    }

    // Starts entry `current`; true when it needs copying steps.
    bool begin(bool& problem) {
        Entry& e = entries[current];
        if (e.skip) return false;
        const QString parent = e.parent < 0 ? destination : folders.value(e.parent);
        // folders has no value for a parent that could not be made in this run, so everything
        // inside such a folder fails here, one entry at a time.
        if (parent.isEmpty()) {
            problem = true;
            return false;
        }
        target = QDir(parent).filePath(e.name);
        // exists follows links and calls a dangling link absent, so links are tested separately.
        // An item already there is never replaced; the entry counts as a problem.
        if (QFileInfo::exists(target) || platform::fileio::isSymLink(target)) {
            problem = true;
            return false;
        }
        if (e.folder) {
            // The process umask narrows 0777. mkdir also fails if the name was taken after the
            // test above.
            if (::mkdir(target.toLocal8Bit().constData(), 0777) != 0) {
                problem = true;
                return false;
            }
            catalog->setFileAttributes(target, e.index);
            folders.insert(int64_t(current), target);
            madeFolders.push_back(int64_t(current));
            return false;
        }
        if (e.encoding != QLatin1String("macbin") && e.encoding != QLatin1String("none")) return false;
        if (!stream->setPosition(e.offset)) {
            problem = true;
            return false;
        }
        remaining = e.length;
        if (e.encoding == QLatin1String("none")) {
            // The file stays at 0600 while it is being filled; copy sets the final permissions
            // after the last piece.
            fd = platform::fileio::createExclusive(target, 0600);
            if (fd < 0) {
                problem = true;
                return false;
            }
            return true;
        }
        // MacBinary: the header first.
        const QByteArray header = stream->read(std::min<int64_t>(platform::macBinary::headerSize, remaining));
        remaining -= header.size();
        decoder = std::make_unique<platform::macBinary::Decoder>(header);
        // A rejected header never reaches setDestination. Both kinds of error end through
        // finishMacBinary, so the decoder is released and the failure logged in one place.
        if (decoder->error() == platform::macBinary::noErr) decoder->setDestination(target);
        if (decoder->error() != platform::macBinary::noErr) {
            finishMacBinary(problem);
            return false;
        }
        return true;
    }

    void finishMacBinary(bool& problem) {
        // Closing comes before the error is read, so an error raised by closing counts too.
        decoder->close();
        const int err = decoder->error();
        // copy tells a MacBinary entry from a plain one by whether a decoder is set; one left
        // behind would be fed the next plain entry's data.
        decoder.reset();
        if (err != platform::macBinary::noErr) {
            RLstuff::RLNlog(3, "decodeMacBinaryFile",
                            "Unable to decode to " + logSafe(QFileInfo(target).fileName()) +
                                " (err=" + stringUtilities::integerToString(err) + ")");
            // Data that isn't MacBinary is only logged; a short bundle or a
            // failed write also raises the end alert.
            if (err != platform::macBinary::notMacBinary) problem = true;
            return;
        }
        platform::fileio::setPermissions(target, permissionsFor(entries[current]));
    }

    // Copies one piece of the current entry; true while more remains.
    bool copy(bool& problem) {
        Entry& e = entries[current];
        if (decoder) {
            if (remaining > 0 && decoder->error() == platform::macBinary::noErr) {
                const QByteArray bytes = stream->read(std::min(macBinaryPiece, remaining));
                // An empty read means the body ended early. Setting remaining to 0 ends the
                // copying, and the decoder's error after closing decides whether the entry failed.
                remaining = bytes.isEmpty() ? 0 : remaining - bytes.size();
                decoder->feed(bytes);
                if (remaining > 0 && decoder->error() == platform::macBinary::noErr) return true;
            }
            finishMacBinary(problem);
            return false;
        }
        bool ok = true;
        // An entry of length 0 skips the reading and is finished at once as an empty file.
        if (remaining > 0) {
            const QByteArray bytes = stream->read(std::min(copyPiece, remaining));
            // A short read is a failure here: with 10 bytes left, getting 6 ends the entry and its
            // file is removed.
            ok = bytes.size() == std::min(copyPiece, remaining) &&
                 platform::fileio::writeAll(fd, bytes.constData(), bytes.size());
            remaining -= bytes.size();
            if (ok && remaining > 0) return true;
        }
        // Dates after the data, or writing it would change them again.
        if (ok) catalog->setFileAttributes(target, e.index);
        // Some file systems report a failed write only on close, so the result decides whether the
        // file is kept.
        if (!platform::fileio::closeChecked(fd)) ok = false;
        // Cleared whether or not closing worked; otherwise the destructor would close the number
        // again and delete a finished file.
        fd = -1;
        if (!ok) {
            ::unlink(target.toLocal8Bit().constData());
            problem = true;
            return false;
        }
        platform::fileio::setPermissions(target, permissionsFor(e));
        return false;
    }

    void end(bool problem) {
        // Making a folder's contents changed its date: set the folders' dates
        // again, innermost first.
        for (auto it = madeFolders.rbegin(); it != madeFolders.rend(); ++it)
            catalog->setFileAttributes(folders.value(*it), entries[size_t(*it)].index);
        // A refused catalog comes here as well, before any stream was made, so the pointer may be
        // null.
        if (stream) stream->close();
        if (!problem) return;
        RLstuff::RLNlog(3, "detachFilesFromBundle",
                        "Not every attachment of " + logSafe(QFileInfo(bundle).fileName()) + " was extracted");
        platform::desktop().systemAlert(2, QString::fromLatin1(extractionProblemAlert), QString());
    }

    // An extraction dropped in the middle of a plain entry removes that partial file; entries
    // already finished stay.
    ~Impl() {
        if (fd >= 0) {
            ::close(fd);
            ::unlink(target.toLocal8Bit().constData());
        }
    }
};

attachmentExtraction::attachmentExtraction(attachmentsCatalogPtr catalog, QString bundle, QString destination,
                                           const extractionLimits& limits)
    : d(std::make_unique<Impl>()) {
    // A null catalog becomes an empty one, which has no "count": start refuses it and the run ends
    // with the alert instead of a null access.
    d->catalog = catalog ? std::move(catalog) : std::make_shared<attachmentsCatalog>();
    d->bundle = std::move(bundle);
    d->destination = std::move(destination);
    d->limits = limits;
}

attachmentExtraction::~attachmentExtraction() = default;

// True means call again, even after an entry has failed; false comes from End and from each call
// after it. A failed Start still passes through End, which closes the stream and raises the alert.
bool attachmentExtraction::step() {
    using Phase = Impl::Phase;
    switch (d->phase) {
        case Phase::Start:
            if (!d->start(problem_)) {
                problem_ = true;
                d->phase = Phase::End;
            } else {
                d->phase = Phase::Next;
            }
            return true;
        case Phase::Next:
            if (d->current >= d->entries.size()) {
                d->phase = Phase::End;
                return true;
            }
            d->phase = Phase::Seek;
            return true;
        case Phase::Seek:
            if (d->seekStep()) return true;
            // Set before begin, so an entry without copying steps only needs current moved on.
            // Each entry raises current once: here when begin returns false, or in Copy after its
            // last piece.
            d->phase = Phase::Next;
            if (d->begin(problem_)) {
                d->phase = Phase::Copy;
            } else {
                ++d->current;
            }
            return true;
        case Phase::Copy:
            if (!d->copy(problem_)) {
                d->phase = Phase::Next;
                ++d->current;
            }
            return true;
        case Phase::End:
            d->end(problem_);
            d->phase = Phase::Done;
            return false;
        case Phase::Done: return false;
    }
    return false;
}

void detachFilesFromBundle(attachmentsCatalogPtr catalog, const QString& bundle, const QString& destination,
                           const extractionLimits& limits) {
    // Runs to the end before returning. The caller gets no result, so problems show only in the
    // log and the alert.
    attachmentExtraction extraction(std::move(catalog), bundle, destination, limits);
    while (extraction.step()) platform::syncYield();
}

}  // namespace attachmentsStuff

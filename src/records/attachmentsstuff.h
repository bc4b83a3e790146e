// Bundle files and extraction: a fresh bundle file, the extraction folder of a
// bundle, the checked copies between files and the bundle stream, and
// detaching a received bundle into its folder.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/value.h"
#include "records/attachmentscatalog.h"

class attachmentStream;
class RLtransferProgressInterface;

namespace attachmentsStuff {

// Pieces of the raw copies and of MacBinary data.
constexpr int64_t copyPiece = 32000;
// Bytes moved by one call of a copy into the bundle (a file no larger goes
// in one call); between slices the bundle's writeback is started.
constexpr int64_t copySlice = 16 * 1024 * 1024;
// The body bytes a compressed bundle is inflated past in one step of an extraction.
constexpr int64_t seekSlice = 1024 * 1024;
constexpr int64_t macBinaryPiece = 2048;
// The format's sizes are signed 32-bit: a file or a bundle body stays below 2 GiB.
constexpr int64_t maxBundleBytes = 0x7FFFFFFF;

// The end alert of an extraction that did not place every entry.
extern const char* const extractionProblemAlert;

// Reserves a fresh bundle file in folder (created when missing): its name is
// the clock's microsecond count, and the file is created exclusively so that
// no two writers share it. "" when folder is empty or nothing can be created.
QString RLNmakeAttachmentsFile(const QString& folder);
// A bundle being received carries a marker file beside it ("<bundle>.part")
// until it is complete; a marker left by a crash or a kill says the bundle is
// unfinished, and removeUnfinishedBundles deletes both at the next start.
bool markUnfinished(const QString& bundle);
void clearUnfinished(const QString& bundle);
// Deletes the unfinished bundles of an attachments folder and their markers;
// the number deleted.
int removeUnfinishedBundles(const QString& folder);
// The folder beside the bundle named after it plus "f" (not tested or created).
QString getAttachmentFolderFromBundle(const QString& bundle);
// Deletes a bundle's extraction folder (recursively, never following a
// symbolic link) and the bundle file. True when both are gone.
bool deleteBundleAndFolder(const QString& bundle);

// Copies exactly count bytes from the open file fd into the bundle stream,
// telling the progress 32000 per piece of 32000 bytes or less. False on a short read or a
// failed write.
bool copyStreamData(int sourceFd, attachmentStream& destination, int64_t count, const QString& progressID,
                    RLtransferProgressInterface* progress);
// Copies exactly count bytes from the bundle stream into the open file fd.
bool copyStreamData(attachmentStream& source, int destinationFd, int64_t count);

// Limits a received catalog is held to before anything is extracted.
// Folders one extraction may nest inside each other; a deeper catalog is refused.
constexpr int maxFolderDepth = 64;

// The program always extracts with the defaults; a test hands tighter ones
// to one extraction.
struct extractionLimits {
    int64_t maxEntries = 100000;
    int64_t maxTotalBytes = maxBundleBytes;    // the sum of the entries' lengths
    int64_t keepFreeBytes = 64 * 1024 * 1024;  // left free on the disk afterwards
};

// The one rule for an entry's name, shared by the extraction and the
// attachment well: a name that stays one item inside its folder (not empty,
// ".", "..", and without "/" or NUL).
bool isSafeName(const QString& name);
// The number of entries of a catalog: its "count" as a whole number of at
// most ten digits, no more than the catalog's keys and the entry limit;
// nothing when it is missing or out of those bounds.
std::optional<int64_t> entryCount(const attachmentsCatalog& catalog, const extractionLimits& limits = {});

// One extraction, done a piece at a time so that a cooperative task can
// yield between pieces.
class attachmentExtraction {
public:
    attachmentExtraction(attachmentsCatalogPtr catalog, QString bundle, QString destination,
                         const extractionLimits& limits = {});
    ~attachmentExtraction();
    // Does the next piece of work; false once everything is done (the end
    // alert, when due, has then been shown).
    bool step();
    bool problem() const { return problem_; }

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    bool problem_ = false;
};

// Extracts every entry of the bundle into destination (created when missing).
void detachFilesFromBundle(attachmentsCatalogPtr catalog, const QString& bundle, const QString& destination,
                           const extractionLimits& limits = {});

}  // namespace attachmentsStuff

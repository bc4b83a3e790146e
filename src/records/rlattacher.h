// The attacher: the files and folders attached to a message being composed,
// kept as one flat list (each folder followed by its contents), counted as
// the user sees them, and written into one bundle file with its catalog.
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

#include "records/attachmentscatalog.h"
#include "records/attachmentsstuff.h"

class RLtransferProgressInterface;

// Reports a bundle write; every call is made only when a client is set.
class attacherProgressClient {
public:
    virtual ~attacherProgressClient() = default;
    virtual void attacherProgressClientItem(const QString& text) = 0;
    virtual void attacherProgressClientItemSize(int64_t bytes) = 0;
    virtual void attacherProgressClientStarting(const QString& title) = 0;
    virtual void attacherProgressClientFinished() = 0;
};

class RLattacher {
public:
    explicit RLattacher(attacherProgressClient* progress = nullptr);
    virtual ~RLattacher() = default;

    // Adds the item and, for a folder, its contents (an item already added
    // directly is not added again).
    virtual void add(const QString& path);
    virtual void clear();
    virtual int32_t getCount() const { return trueCount; }
    // Names of the directly added items that still exist, joined by separator.
    virtual QString getText(const QString& separator) const;
    // Paths of the directly added items, joined by CR.
    virtual QString buildString() const;
    // Paths of every listed item that no longer exists, joined by CR.
    virtual QString getMissingAttachmentPaths() const;
    // The attachments menu's items: a "-" separator, then one per directly
    // added item (path or name) with whether it is enabled. Empty for none.
    virtual std::vector<std::pair<QString, bool>> menuItems(bool showPaths) const;

    virtual attachmentsCatalogPtr makeAttachmentsCatalog() const;
    // True when compressing the bundle pays: the bytes that would shrink
    // (not named like archives, and whose sampled start compresses) must be
    // over 250000 and over half of the rest.
    virtual bool shouldCompress() const;
    // Writes a new bundle file in folder with its catalog; nullptr when
    // nothing is counted, an item is missing or unreadable, the set is too
    // large for the format, the write failed or was cancelled.
    virtual RLattachmentsPtr bundleAttachments(const QString& folder, bool useCompression, const QString& encoding);
    virtual RLattachmentsPtr writeAttachmentsToBundle(const QString& bundle, attachmentsCatalogPtr catalog,
                                                      const QString& encoding, bool compress);
    // Appends one file's data to the stream; length and encoding are set to
    // what was written. False when the file could not be read whole or the
    // stream failed.
    virtual bool encodeFile(const QString& file, attachmentStream& stream, int64_t& length, QString& encoding);

    // Alert texts.
    static const char* const missingFileAlert;
    static const char* const unreadableFileAlert;
    static const char* const tooLargeAlert;
    static const char* const writeFailedAlert;

    QSet<QString> attachedPaths;
    QStringList attachments;
    std::vector<int32_t> attachmentFolderIDs;
    attacherProgressClient* progress = nullptr;
    RLtransferProgressInterface* transferProgress = nullptr;
    QString progressID;
    int32_t trueCount = 0;

    // Files whose contents are already compressed (by name extension).
    static bool isAlreadyCompressed(const QString& name);
    // Whether the first sampleBytes of the file compress below 95 % (at the
    // fastest level; only whether the data shrink matters). An empty or
    // unreadable file counts as shrinking: it adds nothing either way.
    static bool sampleShrinks(const QString& path);
    static constexpr int64_t sampleBytes = 256 * 1024;
    // At most this many bytes are sampled per bundle, largest files first;
    // the smaller files left over are taken to shrink (their names said so).
    static constexpr int64_t sampleBudget = 8 * 1024 * 1024;
    // zlib's level for a compressed bundle. What a send costs is the
    // compressing plus the bytes on the wire: on a 1 Gb/s network a tree of
    // text and source sends soonest at level 2 on 15 cores and within 1 %
    // of the soonest on 8 (level 1) and 32 (level 4): level 1 takes a tenth
    // less processor time for 5 % more bytes, level 3 a quarter more for 3 %
    // fewer, level 4 half more for 10 % fewer, level 6 nearly three times
    // for 16 % fewer. Data that barely shrinks comes out the same size at
    // levels 1 and 2, so one level serves whatever the samples found
    // (docs/PERFORMANCE-LOG.md).
    static constexpr int bundleLevel = 2;

private:
    // An item's place in the bundle, entered in the catalog once all entries are made.
    struct Place {
        int index;
        QString encoding;
        int64_t offset, length;
    };
    static void enter(attachmentsCatalog& catalog, const Place& p);
    void addEntry(attachmentsCatalog& catalog, int i) const;
    void tellItem(const QString& file, int64_t size, const QString& textTemplate);
    // tellItem, then the bytes copied, piece by piece as the copy tells them.
    void tellCopied(const QString& file, int64_t size, int64_t length, const QString& textTemplate);
    // Copies the items one after the other on this thread (a plain bundle,
    // or MacBinary data); false when one could not be copied whole.
    bool copyInTurn(attachmentStream& stream, attachmentsCatalog& catalog, bool building, const QString& encoding,
                    const QString& textTemplate, std::vector<Place>& places);
    // A compressed bundle of raw files: a reader thread opens the files and
    // reads them straight into the compressor's pieces, while this thread
    // makes the catalog's entries and tells the progress (of the items from
    // tellFrom on: those before were told already).
    bool copyOnReader(attachmentStream& stream, attachmentsCatalog& catalog, bool building, const QString& textTemplate,
                      std::vector<Place>& places, int tellFrom = 0);
    // The same with the body laid out beforehand from the sizes the survey
    // found: the compression workers read each their own pieces of the
    // files. Every entry is made whatever happens. changed: a file was not
    // as surveyed (nothing was kept; the body must be read as the files are
    // now); told: the items told so far.
    bool copyAhead(attachmentStream& stream, attachmentsCatalog& catalog, bool building, const QString& textTemplate,
                   std::vector<Place>& places, bool& changed, int& told);
    int32_t addFolderCarbon(const QString& folder, int32_t folderIndex);
    // Each item's facts, looked up once at the start of a bundle and used by
    // its checks; empty outside bundleAttachments.
    std::vector<platform::fileio::ItemFacts> facts_;
    std::vector<char> openable_;  // per item: a file that opened for reading
    platform::fileio::ItemFacts factsOf(int i) const;
    // Fills facts_ and openable_ for every item, on a few threads for a
    // long list (the loop waits; the threads only look at paths).
    void surveyItems();
    // The bundle body's length for this encoding, or -1 when an item can't be read.
    int64_t checkReadable(const QString& encoding, QString& offending) const;
};

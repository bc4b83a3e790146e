/*
 * Keeps the attached items as parallel lists and turns them into one bundle file with a catalog of
 * where each file's bytes lie. add fills attachments and attachmentFolderIDs in step, so one index
 * names an item in both, and later in facts_ and openable_ too. bundleAttachments surveys the
 * items, checks them, decides on compression and hands over to writeAttachmentsToBundle, which
 * picks one of three copy methods. The copy methods differ in which thread reads the files, but
 * all report progress and collect Places from the calling thread. The survey vectors are filled
 * just for the length of a bundleAttachments call.
 */
#include "records/rlattacher.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>
#include <vector>
#include <zlib.h>

#include "foundation/betastuff.h"
#include "foundation/errors.h"
#include "foundation/stringutilities.h"
#include "platform/alerts.h"
#include "platform/clock.h"
#include "platform/fileio.h"
#include "platform/macbinary.h"
#include "platform/task.h"
#include "records/attachmentstream.h"
#include "records/transferprogressinterface.h"

const char* const RLattacher::missingFileAlert = "A file was unable to be found during the attachment process!";
// The offending path is appended directly to this text, hence the colon and space at its end.
const char* const RLattacher::unreadableFileAlert = "A file could not be read during the attachment process: ";
const char* const RLattacher::tooLargeAlert =
    "The attachments are too large to send: each file and all of them together must stay below 2 GB.";
const char* const RLattacher::writeFailedAlert = "The attachments could not be written (is the disk full?).";

namespace {
// Dot files are still listed and bundled; this test only keeps them out of trueCount.
bool isInvisible(const QFileInfo& info) { return info.fileName().startsWith(QLatin1Char('.')); }
// A listed item that still exists (a link counts as itself).
bool stillThere(const QString& path) { return QFileInfo::exists(path) || platform::fileio::isSymLink(path); }
// A thread told to stop and joined when it goes out of scope.
struct JoinedThread {
    std::atomic<bool>& stop;
    std::thread thread;
    // The flag is set before the join, because a thread that polls it would otherwise run to its
    // natural end while this destructor waits. Declare a JoinedThread after everything its thread
    // refers to: locals are destroyed in reverse order, so the join then comes before those
    // objects go.
    ~JoinedThread() {
        stop = true;
        if (thread.joinable()) thread.join();
    }
};
}  // namespace

RLattacher::RLattacher(attacherProgressClient* p) : progress(p) {}

// The item goes into both lists before its folder is walked, so its index is known when the
// children record it as their parent. An ID of -1 marks an item added directly. A dot file added
// this way is listed but adds nothing to trueCount, so on its own it leaves getCount at 0 and
// bundleAttachments returns nullptr.
void RLattacher::add(const QString& path) {
    QFileInfo info(path);
    // A link chosen by the user stands for what it points at.
    QString absolute = info.isSymLink() ? info.canonicalFilePath() : info.absoluteFilePath();
    // canonicalFilePath is empty when the link's target does not exist. The link's own path is
    // then listed.
    if (absolute.isEmpty()) absolute = info.absoluteFilePath();
    // Compared after links are resolved, so a link and its target count as one item. Only directly
    // added paths are in this set, not those found while walking a folder.
    if (attachedPaths.contains(absolute)) return;
    // Looked at afresh because the resolved path can have another name than the link, and the dot
    // test below must see the listed name.
    info = QFileInfo(absolute);
    attachments << absolute;
    attachmentFolderIDs.push_back(-1);
    if (info.isDir()) {
        trueCount += addFolderCarbon(absolute, int32_t(attachments.size() - 1));
    } else if (!isInvisible(info)) {
        trueCount += 1;
    }
    attachedPaths.insert(absolute);
}

namespace {
// The files and folders directly inside folder, by name (as QDir's name
// order: UTF-16 code units, letter case counting). Links inside a folder are
// not followed, and only files and folders travel (no sockets, pipes or
// devices). Read with one directory read per batch of names and a look at
// an entry only when the directory does not tell its type.
struct FolderEntry {
    QString name;
    bool folder = false;
};
// A folder that cannot be opened yields an empty list, the same as an empty folder. The order of
// readdir is unspecified, so the sort is what makes the resulting list repeatable.
std::vector<FolderEntry> folderEntries(const QString& folder) {
    std::vector<FolderEntry> out;
    const QByteArray native = QFile::encodeName(folder);
    DIR* dir = ::opendir(native.constData());
    if (!dir) return out;
    // The descriptor belongs to dir and is closed by closedir, so it must not be closed
    // separately.
    const int fd = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
        unsigned char type = e->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st;
            // The name is relative to the open directory, so no full path has to be built. An
            // entry that vanished since readdir returned it is skipped.
            if (::fstatat(fd, n, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type != DT_DIR && type != DT_REG) continue;
        out.push_back(FolderEntry{QFile::decodeName(n), type == DT_DIR});
    }
    ::closedir(dir);
    std::sort(out.begin(), out.end(), [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return out;
}
}  // namespace

// Walks depth first, appending each item before its contents, so a parent's index is always lower
// than its children's. Returns the number of items to count for the folder: a.txt, .hidden and an
// empty subfolder give 1 + 0 + 1 = 2, though all three are listed.
int32_t RLattacher::addFolderCarbon(const QString& folder, int32_t folderIndex) {
    int32_t sum = 0;
    // The root folder already ends in a slash; adding another would give paths starting with two.
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    for (const FolderEntry& item : folderEntries(folder)) {
        const QString path = prefix + item.name;
        attachments << path;
        attachmentFolderIDs.push_back(folderIndex);
        // The folder test comes first, so a subfolder whose name starts with a dot still adds its
        // count.
        if (item.folder) sum += addFolderCarbon(path, int32_t(attachments.size() - 1));
        else if (!item.name.startsWith(QLatin1Char('.'))) sum += 1;
        platform::syncYield();
    }
    // A folder counts at least 1, so attaching an empty one, or one holding just dot files, still
    // makes getCount positive.
    return std::max<int32_t>(1, sum);
}

// The three containers and the count describe the same items and have to be emptied together. A
// path left in attachedPaths could not be added again.
void RLattacher::clear() {
    attachedPaths.clear();
    attachments.clear();
    attachmentFolderIDs.clear();
    trueCount = 0;
}

QString RLattacher::getText(const QString& separator) const {
    QStringList names;
    for (int i = 0; i < attachments.size(); ++i) {
        if (attachmentFolderIDs[size_t(i)] == -1 && stillThere(attachments[i]))
            names << QFileInfo(attachments[i]).fileName();
        platform::syncYield();
    }
    return names.join(separator);
}

// Unlike getText, this keeps items that no longer exist and gives full paths.
QString RLattacher::buildString() const {
    QStringList paths;
    for (int i = 0; i < attachments.size(); ++i) {
        if (attachmentFolderIDs[size_t(i)] == -1) paths << attachments[i];
        platform::syncYield();
    }
    return paths.join(QLatin1Char('\r'));
}

QString RLattacher::getMissingAttachmentPaths() const {
    QStringList paths;
    for (const QString& p : attachments) {
        if (!stillThere(p)) paths << p;
        platform::syncYield();
    }
    return paths.join(QLatin1Char('\r'));
}

// The separator is added only when something is listed, so a caller can append the result to a
// menu without a stray line. A missing item stays in the menu, with false as its flag.
std::vector<std::pair<QString, bool>> RLattacher::menuItems(bool showPaths) const {
    std::vector<std::pair<QString, bool>> items;
    if (attachments.isEmpty()) return items;
    items.emplace_back(QStringLiteral("-"), true);
    for (int i = 0; i < attachments.size(); ++i) {
        if (attachmentFolderIDs[size_t(i)] == -1)
            items.emplace_back(showPaths ? attachments[i] : QFileInfo(attachments[i]).fileName(),
                               stillThere(attachments[i]));
        platform::syncYield();
    }
    return items;
}

// Answers from the survey while one is held, and otherwise looks at the disk. Callers such as
// shouldCompress therefore work both inside and outside bundleAttachments.
platform::fileio::ItemFacts RLattacher::factsOf(int i) const {
    return size_t(i) < facts_.size() ? facts_[size_t(i)] : platform::fileio::itemFacts(attachments[i]);
}

attachmentsCatalogPtr RLattacher::makeAttachmentsCatalog() const {
    auto catalog = std::make_shared<attachmentsCatalog>();
    // The survey is passed on only if it covers the whole list, since the catalog takes it
    // alongside attachments and would need an entry for each index.
    catalog->buildFromDictionary(attachments, attachmentFolderIDs,
                                 facts_.size() == size_t(attachments.size()) ? &facts_ : nullptr);
    return catalog;
}

// Judges by the last extension, ignoring case: "a.tar.GZ" gives "gz" and is true, while "README"
// and "name." have no extension and are false.
bool RLattacher::isAlreadyCompressed(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot == name.size() - 1) return false;
    static const QStringList packed = {"sit", "zip", "z", "gz", "cpt", "taz", "tgz", "sea"};
    return packed.contains(name.mid(dot + 1).toLower());
}

// Called from several threads at once by shouldCompress, so it keeps to local data. Each failure
// answers true, which leaves the verdict of the file's name standing.
bool RLattacher::sampleShrinks(const QString& path) {
    const int fd = platform::fileio::openForReading(path);
    if (fd < 0) return true;
    QByteArray sample(qsizetype(sampleBytes), '\0');
    const int64_t got = platform::fileio::readSome(fd, sample.data(), sampleBytes);
    ::close(fd);
    if (got <= 0) return true;
    // compressBound gives the largest size the output can reach, so the buffer cannot be too small
    // even for data that grows.
    uLongf packedSize = compressBound(uLong(got));
    std::vector<Bytef> packed(packedSize);
    if (compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(sample.constData()), uLong(got),
                  Z_BEST_SPEED) != Z_OK)
        return true;
    // For a full sample of 262144 bytes the limit is 249036.8, so 249036 packed bytes count as
    // shrinking and 249037 do not.
    return double(packedSize) < 0.95 * double(got);
}

// Sorts the bytes into those that would shrink and those that would not, first by name and then by
// samples, and compares the sums. With 300000 compressible bytes the answer is true beside 500000
// compressed ones, but false beside 600000, as 300000 is not more than half of that.
bool RLattacher::shouldCompress() const {
    int64_t compressed = 0, compressible = 0;
    std::vector<std::pair<int64_t, QString>> candidates;  // by the name, worth compressing
    for (int i = 0; i < attachments.size(); ++i) {
        const QString& p = attachments[i];
        const platform::fileio::ItemFacts facts = factsOf(i);
        if (facts.reachable && !facts.isFolder) {
            // Files here carry no creator code ("SIT!", "VIS3"): the name decides.
            if (isAlreadyCompressed(p.mid(p.lastIndexOf(QLatin1Char('/')) + 1))) compressed += facts.size;
            else candidates.emplace_back(facts.size, p);
        }
        platform::syncYield();
    }
    // Then the data: a file whose start doesn't shrink counts like an
    // archive. The largest files carry the sums, so they are sampled first.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    // The samples are compressed on a few threads at once; the sums are
    // taken in order afterwards.
    std::vector<char> shrinks(candidates.size(), 1);
    size_t sampled = 0;
    // Fixes beforehand how many files are sampled, so the threads need no shared budget. The 8 MB
    // allow 32 full samples of 256 KB; the last one may overrun the budget. Empty files cost
    // nothing and are not read.
    for (int64_t budget = sampleBudget; sampled < candidates.size() && budget > 0; ++sampled) {
        if (candidates[sampled].first > 0) budget -= std::min(candidates[sampled].first, sampleBytes);
    }
    {
        // Each thread claims the next index by fetch_add, so no file is sampled twice and a slow
        // sample does not hold up the others.
        std::atomic<size_t> next{0};
        auto work = [&] {
            for (size_t i; (i = next.fetch_add(1)) < sampled;)
                if (candidates[i].first > 0) shrinks[i] = sampleShrinks(candidates[i].second);
        };
        // hardware_concurrency may return 0 when the number is unknown; the clamp turns that into
        // 1. The calling thread works too, so the helpers number one fewer.
        const size_t threads =
            std::min<size_t>(sampled, size_t(std::clamp(int(std::thread::hardware_concurrency()), 1, 8)));
        // Destroying the jthreads at the end of this block joins them. The sums below read shrinks
        // and depend on that.
        std::vector<std::jthread> helpers;
        for (size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
        work();
    }
    for (size_t i = 0; i < candidates.size(); ++i) (shrinks[i] ? compressible : compressed) += candidates[i].first;
    return compressible > 250000 && double(compressible) > double(compressed) / 2.0;
}

// Returns the body length, -1 with offending set for the first item that did not open, or -2 for a
// single file over the limit. The sum may itself exceed the limit, which the caller tests. An item
// that is neither a folder nor a file by its facts kept its 0 in openable_ and so ends as -1.
int64_t RLattacher::checkReadable(const QString& encoding, QString& offending) const {
    // Reads what surveyItems found, which bundleAttachments runs first.
    int64_t body = 0;
    for (size_t i = 0; i < facts_.size(); ++i) {
        const platform::fileio::ItemFacts& facts = facts_[i];
        if (facts.isFolder) continue;
        if (!openable_[i]) {
            offending = attachments.at(qsizetype(i));
            return -1;
        }
        const int64_t size = facts.size;
        if (size > attachmentsStuff::maxBundleBytes) return -2;
        // MacBinary data is measured by its encoded length, because that is what goes into the
        // bundle and has to fit.
        body += encoding == QLatin1String("macbin") ? platform::macBinary::encodedLength(size) : size;
        platform::syncYield();
    }
    return body;
}

void RLattacher::surveyItems() {
    const QStringList& items = attachments;
    const size_t count = size_t(items.size());
    // Both vectors get their full size before a thread starts. Each index is claimed by one
    // thread, so the writes need no lock, but nothing may resize the vectors meanwhile.
    facts_.assign(count, platform::fileio::ItemFacts{});
    openable_.assign(count, 0);
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i; (i = next.fetch_add(1)) < count;) {
            const QString& p = items.at(qsizetype(i));
            facts_[i] = platform::fileio::itemFacts(p);
            if (facts_[i].isFile) {
                // Actually opening the file is the test for readability. The descriptor is closed
                // at once, so a long list does not use up the process's descriptors.
                const int fd = platform::fileio::openForReading(p);
                openable_[i] = fd >= 0;
                if (fd >= 0) ::close(fd);
            }
        }
    };
    // Thousands of path look-ups are most of attaching a tree; they share
    // nothing, so a long list is looked at on several threads at once.
    const size_t threads = count < 256 ? 1 : size_t(std::clamp(int(std::thread::hardware_concurrency()), 1, 8));
    {
        // Joined when the scope ends, also when making one of them failed.
        std::vector<std::jthread> helpers;
        for (size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
        work();
    }
    platform::syncYield();
}

// Checks everything that can be known in advance before the bundle file is made, so those refusals
// leave nothing to remove. Each refusal after the survey shows one alert and returns nullptr; a
// count of 0 returns silently, before the client is told of a start.
RLattachmentsPtr RLattacher::bundleAttachments(const QString& folder, bool useCompression, const QString& encoding) {
    if (getCount() < 1) return nullptr;
    if (progress) progress->attacherProgressClientStarting(QStringLiteral("Attaching Files"));
    // Pairs the start message with a finish on every return from here on, including failures.
    struct Finished {
        attacherProgressClient* p;
        ~Finished() {
            if (p) p->attacherProgressClientFinished();
        }
    } finished{progress};

    // One look at each item serves the catalog and the checks below.
    struct Survey {
        RLattacher& a;
        ~Survey() {
            a.facts_.clear();
            a.openable_.clear();
        }
    } survey{*this};
    surveyItems();

    // The catalog's entries are made as the items are copied (below), while
    // the compression workers take the pieces already handed over; an item
    // gone since it was added is found here, before anything is written.
    const bool missing =
        std::any_of(facts_.begin(), facts_.end(), [](const platform::fileio::ItemFacts& f) { return !f.present; });
    if (missing) {
        platform::desktop().systemAlert(2, QString::fromLatin1(missingFileAlert), QString());
        return nullptr;
    }
    QString offending;
    const int64_t body = checkReadable(encoding, offending);
    if (body == -1) {
        platform::desktop().systemAlert(2, QString::fromLatin1(unreadableFileAlert) + offending, QString());
        return nullptr;
    }
    // Only -2 can still be negative here. The second test catches files that each fit but are too
    // large together.
    if (body < 0 || body > attachmentsStuff::maxBundleBytes) {
        platform::desktop().systemAlert(2, QString::fromLatin1(tooLargeAlert), QString());
        return nullptr;
    }
    // The samples are read only if the caller allows compression at all.
    const bool compress = useCompression && shouldCompress();
    const QString bundle = attachmentsStuff::RLNmakeAttachmentsFile(folder);
    if (bundle.isEmpty()) {
        platform::desktop().systemAlert(2, QString::fromLatin1(writeFailedAlert), QString());
        return nullptr;
    }
    auto catalog = std::make_shared<attachmentsCatalog>();
    // The survey and the list are handed over by address, so neither may be changed while the
    // catalog is being built from them.
    catalog->beginItems(int(attachments.size()), &attachments, &facts_);
    return writeAttachmentsToBundle(bundle, catalog, encoding, compress);
}

// Works with a catalog still being built, as bundleAttachments passes it, or with a finished one.
// On failure the bundle is removed and the progress item withdrawn before the alert appears.
RLattachmentsPtr RLattacher::writeAttachmentsToBundle(const QString& bundle, attachmentsCatalogPtr catalog,
                                                      const QString& encoding, bool compress) {
    attachmentStream stream(bundle, compress, true, 0, attachmentStream::writerPieceSize, bundleLevel);
    const QString textTemplate =
        stream.compression ? QStringLiteral("Compressing: $1") : QStringLiteral("Attaching: $1");
    QString savedCaption;
    if (transferProgress) {
        // The total counts the files' own sizes, before any encoding or compression.
        int64_t sum = 0;
        for (int i = 0; i < attachments.size(); ++i) {
            const platform::fileio::ItemFacts facts = factsOf(i);
            if (facts.reachable && !facts.isFolder) sum += facts.size;
        }
        progressID = stringUtilities::integerToString(int32_t(platform::theClock().ticks()));
        transferProgress->addItem(progressID, sum, 0);
        savedCaption = transferProgress->getCaption();
    }
    auto endProgress = [&] {
        if (transferProgress) {
            transferProgress->removeItem(progressID);
            transferProgress->setCaption(savedCaption);
        }
    };
    // The stream is closed first so that nothing is still writing to the bundle when it is
    // removed.
    auto abandon = [&] {
        stream.close();
        platform::fileio::removeTree(bundle);
        endProgress();
    };
    bool ok = stream.isOpen();
    // A catalog still being built gets each item's entry just before the
    // item is copied; the places in the bundle follow all the entries, as
    // in a catalog built beforehand.
    const bool building = catalog->building();
    std::vector<Place> places;
    places.reserve(size_t(attachments.size()));
    // Three ways to copy: ahead, if compressed raw data has a complete survey to lay it out from;
    // on a reader thread, if the sizes are not known beforehand; in turn, for plain or MacBinary
    // bundles.
    if (stream.compression && encoding != QLatin1String("macbin") && facts_.size() == size_t(attachments.size())) {
        bool changed = false;
        int told = 0;
        ok = ok && copyAhead(stream, *catalog, building, textTemplate, places, changed, told);
        // The second attempt is made only when a file differed from its survey, not when the
        // stream itself failed. It passes false for building, because copyAhead has already made
        // the entries, and told, so that items already reported are not reported twice.
        if (!ok && changed && stream.startOver()) {
            // A file changed since the survey: the body is read again
            // file by file, as the files are now.
            places.clear();
            ok = copyOnReader(stream, *catalog, false, textTemplate, places, told);
        }
    } else if (stream.compression && encoding != QLatin1String("macbin")) {
        ok = ok && copyOnReader(stream, *catalog, building, textTemplate, places);
    } else {
        ok = ok && copyInTurn(stream, *catalog, building, encoding, textTemplate, places);
    }
    if (!building)
        for (const Place& p : places) enter(*catalog, p);
    // A failure reported by close spoils the bundle just as a failed copy does, so success is not
    // decided before this point.
    if (!stream.close()) ok = false;
    if (!ok) {
        abandon();
        platform::desktop().systemAlert(2, QString::fromLatin1(writeFailedAlert), QString());
        return nullptr;
    }
    if (building) {
        catalog->endItems();
        if (compress) catalog->setCompressed();
        for (const Place& p : places) enter(*catalog, p);
    }
    endProgress();
    return std::make_shared<RLattachments>(std::make_shared<FileRef>(bundle), catalog);
}

void RLattacher::enter(attachmentsCatalog& catalog, const Place& p) {
    catalog.addPlace(p.index, p.encoding, p.offset, p.length);
}

// An index beyond the folder IDs is entered as a directly added item.
void RLattacher::addEntry(attachmentsCatalog& catalog, int i) const {
    catalog.addItem(i, attachments[i], size_t(i) < attachmentFolderIDs.size() ? attachmentFolderIDs[size_t(i)] : -1,
                    factsOf(i));
}

void RLattacher::tellItem(const QString& file, int64_t size, const QString& textTemplate) {
    if (!progress && !transferProgress) return;
    const QString name = file.mid(file.lastIndexOf(QLatin1Char('/')) + 1);
    // replace changes its string in place, so it works on a copy. "Attaching: $1" with /a/b.txt
    // becomes "Attaching: b.txt".
    const QString text = QString(textTemplate).replace(QLatin1String("$1"), name);
    if (progress) {
        progress->attacherProgressClientItem(text);
        progress->attacherProgressClientItemSize(size);
    }
    if (transferProgress) transferProgress->setCaption(text);
}

void RLattacher::tellCopied(const QString& file, int64_t size, int64_t length, const QString& textTemplate) {
    tellItem(file, size, textTemplate);
    if (!transferProgress) return;
    // Counts in whole pieces, rounding up: a length of two and a half pieces adds three, and an
    // empty file adds none.
    for (int64_t told = 0; told < length; told += attachmentsStuff::copyPiece)
        transferProgress->increaseSent(progressID, attachmentsStuff::copyPiece);
}

// Offsets are running sums of the lengths written, so the Places follow each other without gaps.
// Folders and items that have gone get a catalog entry but no Place.
bool RLattacher::copyInTurn(attachmentStream& stream, attachmentsCatalog& catalog, bool building,
                            const QString& encoding, const QString& textTemplate, std::vector<Place>& places) {
    int64_t offset = 0;
    for (int i = 0; i < attachments.size(); ++i) {
        const QString& file = attachments[i];
        if (building) addEntry(catalog, i);
        // Looked at again: the item may have gone since the catalog was made.
        const platform::fileio::ItemFacts facts = platform::fileio::itemFacts(file);
        if (!facts.reachable || facts.isFolder) {
            platform::syncYield();
            continue;
        }
        tellItem(file, facts.size, textTemplate);
        // encodeFile overwrites its encoding argument, so each file starts from a fresh copy of
        // the requested one.
        QString enc = encoding;
        int64_t length = 0;
        bool ok = encodeFile(file, stream, length, enc);
        if (ok && offset + length > attachmentsStuff::maxBundleBytes) ok = false;  // grew meanwhile
        places.push_back(Place{i, enc, offset, length});
        offset += length;
        platform::syncYield();
        if (!ok) return false;
    }
    return true;
}

// The reader alone writes to the stream and the copied slots, while this thread alone calls the
// catalog and the progress clients. finished links the two: a value of n makes the slots below n
// readable here. With five items, 3 means items 0 to 2 are done, and 6 means the reader has ended,
// whether or not it got through them all.
bool RLattacher::copyOnReader(attachmentStream& stream, attachmentsCatalog& catalog, bool building,
                              const QString& textTemplate, std::vector<Place>& places, int tellFrom) {
    // What the reader found for each item, published in item order.
    struct Copied {
        bool copied = false;  // a file, read into the bundle (or failed)
        bool ok = false;
        int64_t size = 0, length = 0;
    };
    const int count = int(attachments.size());
    std::vector<Copied> copied(static_cast<size_t>(count));
    std::atomic<int> finished{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable advanced;
    // A const, implicitly shared copy: the reader's list stays as it is even if attachments is
    // altered meanwhile.
    const QStringList items = attachments;
    auto read = [&] {
        for (int i = 0; i < count && !stop.load(std::memory_order_relaxed); ++i) {
            Copied& c = copied[size_t(i)];
            // Looked at again through the opened file: the item may have
            // gone, or be a folder, which adds nothing to the bundle.
            const int fd = platform::fileio::openForReading(items.at(i));
            struct stat st;
            if (fd < 0) {
                c.copied = errno != ENOENT && errno != ENOTDIR;  // there but unreadable: the bundle fails
            } else if (::fstat(fd, &st) != 0) {
                c.copied = true;
            } else if (!S_ISDIR(st.st_mode)) {
                c.copied = true;
                c.size = int64_t(st.st_size);
                // The length is measured from the stream's position, so it tells what was really
                // appended. The size is fixed by fstat, so bytes added to the file later are not
                // copied.
                const int64_t start = stream.getPosition();
                c.ok = true;
                // Copied in slices so that stop is noticed within a large file and the join does
                // not have to wait for all of it.
                for (int64_t left = c.size; c.ok && left > 0;) {
                    const int64_t slice = std::min(left, attachmentsStuff::copySlice);
                    c.ok = !stop.load(std::memory_order_relaxed) && stream.copyFrom(fd, slice);
                    left -= slice;
                }
                c.length = stream.getPosition() - start;
            }
            if (fd >= 0) ::close(fd);
            {
                // Storing under the mutex keeps the notification from falling between the waiter's
                // test and its sleep. The release store also publishes the slot to report calls
                // that load finished without the lock.
                std::lock_guard<std::mutex> lock(mutex);
                finished.store(i + 1, std::memory_order_release);
            }
            advanced.notify_one();
            if (c.copied && !c.ok) break;
        }
        std::lock_guard<std::mutex> lock(mutex);
        finished.store(count + 1, std::memory_order_release);  // the reader is done
        advanced.notify_one();
    };
    // The reader is stopped and joined however this returns, before the
    // stream is closed.
    JoinedThread reader{stop, std::thread(read)};

    int reported = 0;
    int64_t offset = 0;
    bool ok = true;
    // Tells what the reader has done, item by item in order, as the plain
    // copy does while it copies.
    auto report = [&](int upto) {
        for (; ok && reported < std::min(upto, count); ++reported) {
            const Copied& c = copied[size_t(reported)];
            if (!c.copied) continue;
            // Items below tellFrom skip the progress messages but still get their Place, since the
            // earlier attempt's Places were dropped.
            if (reported >= tellFrom) tellCopied(items.at(reported), c.size, c.length, textTemplate);
            ok = c.ok && offset + c.length <= attachmentsStuff::maxBundleBytes;
            places.push_back(Place{reported, QStringLiteral("none"), offset, c.length});
            offset += c.length;
        }
    };
    // The catalog's entries are made here while the reader copies.
    for (int i = 0; ok && i < count; ++i) {
        if (building) addEntry(catalog, i);
        report(finished.load(std::memory_order_acquire));
        platform::syncYield();
    }
    while (ok && reported < count) {
        int upto;
        {
            std::unique_lock<std::mutex> lock(mutex);
            // The wait is limited to 20 ms so that syncYield keeps being called during a long
            // file.
            advanced.wait_for(lock, std::chrono::milliseconds(20),
                              [&] { return finished.load(std::memory_order_acquire) > reported; });
            upto = finished.load(std::memory_order_acquire);
        }
        report(upto);
        // Without this test, a reader that ended before the last item would leave the loop running
        // forever.
        if (upto > count && reported < count) ok = false;  // the reader stopped early
        platform::syncYield();
    }
    return ok;
}

// Since each file's offset is known beforehand, any piece of the body can be read without the
// pieces before it. The writer thread runs writeWhole, which gets its data through fill, while
// this thread makes entries and reports progress.
bool RLattacher::copyAhead(attachmentStream& stream, attachmentsCatalog& catalog, bool building,
                           const QString& textTemplate, std::vector<Place>& places, bool& changed, int& told) {
    // The body as surveyed: every file's bytes back to back.
    struct Span {
        int item;
        int64_t offset, size;
    };
    const int count = int(attachments.size());
    std::vector<Span> spans;
    int64_t total = 0;
    for (int i = 0; i < count; ++i) {
        if (!facts_[size_t(i)].isFile) continue;
        // Sizes 100, 0 and 50 give offsets 0, 100 and 100 and a total of 150.
        spans.push_back(Span{i, total, facts_[size_t(i)].size});
        total += facts_[size_t(i)].size;
    }
    const QStringList items = attachments;
    std::atomic<bool> stop{false}, differs{false};
    // Reads the body's bytes from offset on, file by file; a file that is
    // not the plain file of the surveyed size stops the whole.
    auto fill = [&](int64_t offset, unsigned char* into, int64_t size) {
        // Finds the first file that ends after offset; the ends never decrease, so a binary search
        // works. With sizes 100, 0 and 50, a request for 30 bytes at 90 takes the last 10 of the
        // first file, passes the empty one and takes 20 from the third.
        auto span = std::partition_point(spans.begin(), spans.end(),
                                         [offset](const Span& s) { return s.offset + s.size <= offset; });
        for (; size > 0; ++span) {
            if (span == spans.end() || stop.load(std::memory_order_relaxed)) return false;
            if (span->size == 0) continue;
            const int64_t from = offset - span->offset;
            const int64_t take = std::min(size, span->size - from);
            if (!platform::fileio::readExactly(items.at(span->item), span->size, from, into, take)) {
                // Set for a mismatch only, not for a stop or a failed write, so the caller can
                // tell whether reading again makes sense.
                differs = true;
                return false;
            }
            into += take;
            offset += take;
            size -= take;
        }
        return true;
    };
    std::mutex mutex;
    std::condition_variable advanced;
    // collected and outcome are shared with the writer and are read and written under the mutex.
    int64_t collected = 0;
    int outcome = 0;  // 1 written, -1 failed
    auto write = [&] {
        const bool ok = stream.writeWhole(total, fill, [&](int64_t bytes) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                collected = bytes;
            }
            advanced.notify_one();
        });
        {
            std::lock_guard<std::mutex> lock(mutex);
            outcome = ok ? 1 : -1;
        }
        advanced.notify_one();
    };
    // The writer is stopped and joined however this returns.
    JoinedThread writer{stop, std::thread(write)};

    // Tells the files written out so far, in order, as the plain copy does
    // while it copies.
    size_t reported = 0;
    // A file is told once its last byte lies within upto: with sizes 100, 0 and 50, a value of 120
    // tells the first two, and the third waits for 150.
    auto report = [&](int64_t upto) {
        for (; reported < spans.size() && spans[reported].offset + spans[reported].size <= upto; ++reported) {
            const Span& s = spans[reported];
            tellCopied(items.at(s.item), s.size, s.size, textTemplate);
            places.push_back(Place{s.item, QStringLiteral("none"), s.offset, s.size});
            told = s.item + 1;
        }
    };
    // Starts at -1, a value collected does not take at the start, so a first wait would not block
    // on an unchanged 0.
    int64_t seen = -1;
    // A wait of 0 just polls. Otherwise it sleeps until more bytes are collected, the writer ends
    // or the time is up. The lock is released before report runs, so slow progress clients do not
    // hold up the writer.
    auto advance = [&](std::chrono::milliseconds wait) {
        int result;
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (wait.count() > 0) advanced.wait_for(lock, wait, [&] { return outcome != 0 || collected != seen; });
            seen = collected;
            result = outcome;
        }
        if (result >= 0) report(seen);
        return result;
    };
    // The catalog's entries are made here while the workers read and compress.
    for (int i = 0; i < count; ++i) {
        if (building) addEntry(catalog, i);
        if (i % 64 == 0) advance(std::chrono::milliseconds(0));
        platform::syncYield();
    }
    int done;
    while ((done = advance(std::chrono::milliseconds(20))) == 0) platform::syncYield();
    // The Places describe a body that will not be used, so they are dropped. told keeps its value,
    // because those messages have already been shown.
    if (done < 0) {
        places.clear();
        changed = differs.load();
        return false;
    }
    return true;
}

// Serves copyInTurn. The length is set on failure too, from whatever reached the stream; any
// encoding other than "macbin" is written raw and reported back as "none".
bool RLattacher::encodeFile(const QString& file, attachmentStream& stream, int64_t& length, QString& encoding) {
    const int64_t start = stream.getPosition();
    bool ok;
    if (encoding != QLatin1String("macbin")) {
        encoding = QStringLiteral("none");
        const int fd = platform::fileio::openForReading(file);
        struct stat st;
        // The size comes from the opened file rather than the survey, so the copy matches the file
        // as it is now. The order of the tests keeps fstat from being called on a failed open.
        ok = fd >= 0 && ::fstat(fd, &st) == 0 &&
             attachmentsStuff::copyStreamData(fd, stream, int64_t(st.st_size), progressID, transferProgress);
        if (fd >= 0) ::close(fd);
    } else {
        platform::macBinary::Encoder encoder(file);
        ok = encoder.error() == platform::macBinary::noErr;
        while (ok && !encoder.atEnd()) {
            const QByteArray piece = encoder.nextPiece(int(attachmentsStuff::macBinaryPiece));
            // The encoder's error is tested before the write, so a piece from a failed read does
            // not reach the stream.
            ok = encoder.error() == platform::macBinary::noErr && stream.write(piece);
            if (transferProgress) transferProgress->increaseSent(progressID, attachmentsStuff::macBinaryPiece);
            platform::syncYield();
        }
        encoder.close();
    }
    length = stream.getPosition() - start;
    return ok;
}

#include "platform/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <thread>
#include <utility>
#include <vector>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fileio.h"
#include "platform/task.h"

namespace platform {

namespace {
const QString tempMark = QStringLiteral(".kvtmp-");
}  // namespace

bool isAtomicWriteTemporary(const QString& fileName) {
    // "." + the file's name + ".kvtmp-" + six letters or digits. Plain
    // code: the opening's listing thread asks too.
    constexpr qsizetype randomLength = 6;
    const qsizetype markAt = fileName.size() - randomLength - tempMark.size();
    if (markAt < 1 || !fileName.startsWith('.')) return false;
    if (QStringView(fileName).mid(markAt, tempMark.size()) != tempMark) return false;
    const auto letterOrDigit = [](QChar c) {
        return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
    };
    const QStringView random = QStringView(fileName).last(randomLength);
    return std::all_of(random.begin(), random.end(), letterOrDigit);
}

QStringList atomicWriteLeftovers(const QString& folder) {
    // Stores hold 100,000 files: only the hidden names (temporaries are)
    // are decoded and matched.
    QStringList names;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.') continue;
        const QString name = QFile::decodeName(entry->d_name);
        if (isAtomicWriteTemporary(name)) names << name;
    }
    ::closedir(dir);
    return names;
}

void removeAtomicWriteLeftovers(const QString& folder) {
    for (const QString& n : atomicWriteLeftovers(folder)) {
        const QString path = QDir(folder).filePath(n);
        if (QFileInfo(path).isFile()) QFile::remove(path);
    }
}

// Read without changing it (so no other thread sees a different one for a
// moment); 022 when it can't be read.
int currentUmask() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        // /proc files report no size: read the whole text, then split it.
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok) return int(mask & 0777);
            }
        }
    }
    return 022;
}

namespace {
// ".<name>.kvtmp-" beside the file at the absolute path: a temporary name
// without its six random characters.
QByteArray temporaryStem(const QString& absolute) {
    const qsizetype slash = absolute.lastIndexOf(QLatin1Char('/'));
    return QFile::encodeName(absolute.left(slash + 1) + QLatin1Char('.') + absolute.mid(slash + 1) + tempMark);
}

// Six letters or digits for a temporary name.
QByteArray randomSuffix() {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray out(6, 'a');
    for (char& c : out) c = alphabet[QRandomGenerator::global()->bounded(int(sizeof alphabet - 1))];
    return out;
}

// Puts a replacement whose data are not yet synced in place of the old file
// in one step, as a rename would; the old file takes the temporary name and
// is kept as a spare, or deleted. A rename over a file would start writing
// the new data out at once, on the caller's thread (ext4 does, to guard
// programs that never sync); a group syncs them with the rest of its round.
// False when the file system can't swap two names: the caller renames.
bool swapIntoPlace(const QByteArray& temporary, const QByteArray& target, const QByteArray& folder,
                   spareFiles* spares) {
    if (::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, target.constData(), RENAME_EXCHANGE) != 0) return false;
    // Left behind, the old file is a temporary the store's opening removes.
    if (spares) spares->give(folder, temporary);
    else ::unlink(temporary.constData());
    return true;
}

// A spare of the folder opened for writing over, or -1 (a spare that is
// gone, or is no longer a plain file of ours alone, is left out).
int openSpare(spareFiles* spares, const QByteArray& folder, QByteArray& name) {
    if (!spares) return -1;
    for (QByteArray spare = spares->take(folder); !spare.isEmpty(); spare = spares->take(folder)) {
        const int fd = ::open(spare.constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid()) {
            name = spare;
            return fd;
        }
        ::close(fd);
    }
    return -1;
}

// newMode < 0: a new file gets the process default, a replacement keeps the old file's mode.
// Plain system calls: stores write a file or more for every message, on the
// loop's thread. A new file is made without a name where the file system
// can, so a crash while it is written leaves nothing behind, and takes its
// name in one step; a replacement is written under a temporary name (which
// a crash may leave, for the store's opening to remove) and renamed over the
// old file.
bool writeAtomic(const QString& path, const QByteArray& bytes, QString* error, int newMode, spareFiles* spares,
                 bool unnamedFirst = true) {
    auto fail = [&](const QString& why) {
        if (error) *error = why;
        return false;
    };
    auto failErrno = [&] { return fail(QString::fromLocal8Bit(std::strerror(errno))); };
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const qsizetype slash = absolute.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash <= 0 ? QStringLiteral("/") : absolute.left(slash);
    const QByteArray target = QFile::encodeName(absolute);
    const QByteArray folderName = QFile::encodeName(folder);
    const QByteArray stem = temporaryStem(absolute);
    // A temporary name that nothing has yet, taken by make(name); -1 when
    // every try found the name taken or make failed otherwise.
    QByteArray temporary;
    auto takeTemporaryName = [&](const std::function<int(const QByteArray&)>& make) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            temporary = stem + randomSuffix();
            const int rc = make(temporary);
            if (rc >= 0 || errno != EEXIST) return rc;
        }
        return -1;
    };
    // A replacement goes through a named temporary file and a rename; an
    // unnamed one would first try (and fail) to take the taken name.
    struct stat old;
    const bool replaces = ::stat(target.constData(), &old) == 0;
    // A file the store keeps goes first: its old bytes are written over and
    // cut to the new length, and no inode is made.
    int fd = !replaces || S_ISREG(old.st_mode) ? openSpare(spares, folderName, temporary) : -1;
    const bool reused = fd >= 0;
    if (!reused && unnamedFirst && !replaces)
        fd = ::open(folderName.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    const bool unnamed = !reused && fd >= 0;
    if (!unnamed && !reused) {
        fd = takeTemporaryName([](const QByteArray& name) {
            return ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        });
        if (fd < 0) return failErrno();
    }
    bool placed = false;
    struct Cleanup {
        int fd;
        const QByteArray& name;
        const bool& placed;
        ~Cleanup() {
            if (fd >= 0) ::close(fd);
            if (!placed && !name.isEmpty()) ::unlink(name.constData());
        }
    } cleanup{fd, temporary, placed};
    if (!fileio::writeAll(fd, bytes.constData(), bytes.size())) return failErrno();
    if (reused && ::ftruncate(fd, off_t(bytes.size())) != 0) return failErrno();
    // The data and the size, before the name: what a reader of the renamed
    // file needs. A group syncs its files together when it commits, and
    // nothing of it counts as stored before that.
    syncGroup* group = syncGroup::current();
    if (!group && ::fdatasync(fd) != 0) return fail(QStringLiteral("cannot flush to disk"));
    // Keep the old file's permissions for a replacement; new files get the process default.
    mode_t mode;
    if (newMode >= 0) mode = mode_t(newMode);
    else if (replaces) mode = old.st_mode & 0777;
    else mode = mode_t(0666 & ~currentUmask());
    if (::fchmod(fd, mode) != 0) return fail(QStringLiteral("cannot set the file's permissions"));
    if (const AtomicWriteHook* hook = ScopedAtomicWriteHook::current(); hook && *hook && !(*hook)(path))
        return fail(QStringLiteral("write interrupted"));
    if (unnamed) {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, target.constData(), AT_SYMLINK_FOLLOW) == 0) {
            placed = true;
        } else if (errno != EEXIST) {
            // No way to name an unnamed file here (no /proc, say): the
            // write goes again through a named temporary file.
            ::close(std::exchange(cleanup.fd, -1));
            return writeAtomic(path, bytes, error, newMode, spares, false);
        } else if (takeTemporaryName([&](const QByteArray& name) {
                       return ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW);
                   }) != 0) {
            temporary.clear();  // nothing of ours has that name
            return failErrno();
        }
    }
    const int closed = ::close(std::exchange(cleanup.fd, -1));
    if (closed != 0) return failErrno();
    if (!placed) {
        const bool swapped = (group || spares) && replaces && S_ISREG(old.st_mode) &&
                             swapIntoPlace(temporary, target, folderName, spares);
        if (!swapped && ::rename(temporary.constData(), target.constData()) != 0) return failErrno();
        placed = true;
    }
    if (group) {
        group->addFile(absolute);
        group->addFolder(folder);
    } else if (!syncFolder(folder)) {
        return fail(QStringLiteral("cannot flush the folder to disk"));
    }
    return true;
}

}  // namespace

bool writeFileAtomic(const QString& path, const QByteArray& bytes, QString* error) {
    return writeAtomic(path, bytes, error, -1, nullptr);
}

bool writePrivateFileAtomic(const QString& path, const QByteArray& bytes, QString* error, spareFiles* spares) {
    return writeAtomic(path, bytes, error, 0600, spares);
}

spareFiles::~spareFiles() {
    for (const auto& [folder, path] : files_) ::unlink(path.constData());
}

QByteArray spareFiles::take(const QByteArray& folder) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = files_.rbegin(); it != files_.rend(); ++it) {
        if (it->first != folder) continue;
        QByteArray path = std::move(it->second);
        files_.erase(std::next(it).base());
        return path;
    }
    return {};
}

void spareFiles::give(const QByteArray& folder, const QByteArray& path) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (int(files_.size()) < keep_) {
            files_.emplace_back(folder, path);
            return;
        }
    }
    ::unlink(path.constData());
}

bool spareFiles::retire(const QString& path) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (int(files_.size()) >= keep_) return false;
    }
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const qsizetype slash = absolute.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0) return false;
    const QByteArray from = QFile::encodeName(absolute);
    struct stat st;
    if (::lstat(from.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) return false;
    const QByteArray stem = temporaryStem(absolute);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = stem + randomSuffix();
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, name.constData(), RENAME_NOREPLACE) != 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        // What was deleted is not kept: only the inode is, and the value's
        // first byte. (Cut to nothing, ext4 would start writing the file
        // out when its next writer closes it, on the writer's thread.)
        if (st.st_size > 1 && ::truncate(name.constData(), 1) != 0) {
            ::unlink(name.constData());
            return true;
        }
        give(QFile::encodeName(absolute.left(slash)), name);
        return true;
    }
    return false;
}

int spareFiles::kept() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return int(files_.size());
}

bool spareFiles::holds(const QByteArray& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::any_of(files_.begin(), files_.end(), [&path](const auto& f) { return f.second == path; });
}

bool makePrivateFolder(const QString& path) {
    if (path.isEmpty()) return false;
    const QFileInfo info(path);
    if (info.isDir()) return true;  // an existing folder keeps its mode
    const QString parent = info.absolutePath();
    if (parent != info.absoluteFilePath() && !QFileInfo(parent).isDir() && !makePrivateFolder(parent)) return false;
    if (::mkdir(QFile::encodeName(info.absoluteFilePath()).constData(), 0700) != 0 && errno != EEXIST) return false;
    return QFileInfo(path).isDir();
}

bool syncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

namespace {
thread_local syncGroup* currentGroup = nullptr;

bool syncFile(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    // Deleted since it was written (a relayed message delivered onward and
    // dropped, a message the user deleted, before the round came to it):
    // nothing of it is left to sync, and its folder's sync makes the
    // deletion last.
    if (fd < 0) return errno == ENOENT;
    const bool ok = ::fdatasync(fd) == 0;
    ::close(fd);
    return ok;
}
}  // namespace

syncGroup::syncGroup() : outer_(currentGroup) { currentGroup = this; }

syncGroup::~syncGroup() {
    (void)commit();  // a failure was the committer's to see; here nothing is left to tell
    currentGroup = outer_;
}

syncGroup* syncGroup::current() { return currentGroup; }

void syncGroup::addFolder(const QString& folder) {
    if (!folders_.contains(folder)) folders_ << folder;
}

void syncGroup::addFile(const QString& path) {
    if (!files_.contains(path)) files_ << path;
}

namespace {
// Threads kept for the syncs of a round: the items of one round are synced
// side by side, so that the disk (and a journal) takes them together,
// without a thread started per item. The caller works on the round too.
class syncPool {
public:
    explicit syncPool(int helpers) {
        for (int i = 0; i < helpers; ++i) threads_.emplace_back([this] { helperLoop(); });
    }
    ~syncPool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    syncPool(const syncPool&) = delete;
    syncPool& operator=(const syncPool&) = delete;

    // Runs one on every item (one caller at a time); true when all succeeded.
    bool runAll(const QStringList& items, bool (*one)(const QString&)) {
        std::unique_lock<std::mutex> lock(mutex_);
        items_ = &items;
        one_ = one;
        next_ = done_ = 0;
        failed_ = false;
        // The caller takes an item too: only as many helpers are woken as
        // there are items left for them.
        for (qsizetype i = 1; i < items.size() && size_t(i) <= threads_.size(); ++i) wake_.notify_one();
        while (takeOne(lock)) {
        }
        finished_.wait(lock, [this] { return done_ == size_t(items_->size()); });
        items_ = nullptr;
        return !failed_;
    }

private:
    // Syncs the next item of the round, if any is left, unlocked meanwhile.
    bool takeOne(std::unique_lock<std::mutex>& lock) {
        if (!items_ || next_ >= size_t(items_->size())) return false;
        const QString& item = items_->at(qsizetype(next_++));
        bool (*one)(const QString&) = one_;
        lock.unlock();
        const bool ok = one(item);
        lock.lock();
        if (!ok) failed_ = true;
        if (++done_ == size_t(items_->size())) finished_.notify_all();
        return true;
    }
    void helperLoop() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || (items_ && next_ < size_t(items_->size())); });
            if (stopping_) return;
            while (takeOne(lock)) {
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, finished_;
    const QStringList* items_ = nullptr;
    bool (*one_)(const QString&) = nullptr;
    size_t next_ = 0, done_ = 0;
    bool failed_ = false, stopping_ = false;
    std::vector<std::thread> threads_;
};

// Syncs every item side by side on the pool's threads when there is one,
// else one after the other on the caller's thread: a group committed
// without a committer (a few files) starts no thread.
bool syncAll(const QStringList& items, bool (*one)(const QString&), syncPool* pool) {
    if (items.isEmpty()) return true;
    if (items.size() == 1) return one(items.front());
    if (pool) return pool->runAll(items, one);
    bool ok = true;
    for (const QString& item : items) ok = one(item) && ok;
    return ok;
}

// Files first (their data), then the folders that name them.
bool syncFilesThenFolders(const QStringList& files, const QStringList& folders, syncPool* pool = nullptr) {
    const bool filesOk = syncAll(files, syncFile, pool);
    return syncAll(folders, syncFolder, pool) && filesOk;
}
}  // namespace

bool syncGroup::commit() {
    const QStringList files = std::exchange(files_, {});
    const QStringList folders = std::exchange(folders_, {});
    lastSyncs_ = 0;
    if (outer_) {
        // The outer group syncs everything when it commits.
        for (const QString& f : files) outer_->addFile(f);
        for (const QString& f : folders) outer_->addFolder(f);
        return true;
    }
    lastSyncs_ = int(files.size() + folders.size());
    return syncFilesThenFolders(files, folders);
}

void syncGroup::commitWith(syncCommitter* committer, std::function<void(bool)> done, std::function<void(bool)> atOnce) {
    if (!committer || outer_ || (files_.isEmpty() && folders_.isEmpty())) {
        done(commit());
        return;
    }
    lastSyncs_ = int(files_.size() + folders_.size());
    committer->commit(std::exchange(files_, {}), std::exchange(folders_, {}), std::move(done), std::move(atOnce));
}

syncWayChooser::way syncWayChooser::choose(int64_t dirtyBytes) {
    if (dirtyBytes < 0 || dirtyBytes > kMostDirtyBytes) return way::eachFile;
    const int each = int(way::eachFile), whole = int(way::wholeFileSystem);
    if (batches_[each] < kWarmUp || batches_[whole] < kWarmUp)
        return batches_[whole] < batches_[each] ? way::wholeFileSystem : way::eachFile;
    const way faster = median(whole) < median(each) ? way::wholeFileSystem : way::eachFile;
    if (++sinceOther_ < kTryOtherEvery) return faster;
    sinceOther_ = 0;
    return faster == way::eachFile ? way::wholeFileSystem : way::eachFile;
}

void syncWayChooser::took(way used, std::chrono::microseconds time) {
    const int i = int(used);
    recent_[i][batches_[i] % kKept] = time;
    ++batches_[i];
}

std::chrono::microseconds syncWayChooser::median(int way) const {
    const int n = int(std::min<int64_t>(batches_[way], kKept));
    std::chrono::microseconds times[kKept];
    std::copy(recent_[way], recent_[way] + n, times);
    std::nth_element(times, times + n / 2, times + n);
    return times[n / 2];
}

int64_t bytesWaitingForDisk() {
    FILE* f = std::fopen("/proc/meminfo", "re");
    if (!f) return -1;
    int64_t total = 0;
    int found = 0;
    char line[128];
    while (found < 2 && std::fgets(line, sizeof line, f)) {
        long long kb = 0;
        if (std::sscanf(line, "Dirty: %lld kB", &kb) == 1 || std::sscanf(line, "Writeback: %lld kB", &kb) == 1) {
            total += kb * 1024;
            ++found;
        }
    }
    std::fclose(f);
    return found == 2 ? total : -1;
}

namespace {
// The batch's files and folders brought to the disk with the file systems
// that hold them, one syncfs each. A descriptor of a folder on each is
// kept for the committer's life: syncfs reports a write error the file
// system has had since its descriptor was opened, even one another
// program's syncfs has already seen. False when a file can't be looked at
// (the file-by-file way then tells which) or a sync failed.
bool syncFileSystems(const QStringList& files, const QStringList& folders, std::map<dev_t, int>& held) {
    std::vector<dev_t> devices;
    // A file deleted since it was written is passed over, as syncFile does;
    // its folder is looked at below.
    auto look = [&](const QString& path, bool isFolder) {
        struct stat st;
        const QByteArray name = QFile::encodeName(path);
        if (::stat(name.constData(), &st) != 0) return !isFolder && errno == ENOENT;
        if (std::find(devices.begin(), devices.end(), st.st_dev) != devices.end()) return true;
        devices.push_back(st.st_dev);
        if (held.count(st.st_dev)) return true;
        // A folder, not the file: a file held open would keep its space
        // after it is deleted.
        const QByteArray folder = isFolder ? name : QFile::encodeName(QFileInfo(path).absolutePath());
        const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        held[st.st_dev] = fd;
        return true;
    };
    for (const QString& path : files)
        if (!look(path, false)) return false;
    for (const QString& path : folders)
        if (!look(path, true)) return false;
    // syncfs may write a last block after its flush of the disk's cache
    // (ext4 without a journal does); a sync of the folder after it flushes
    // again.
    for (const dev_t device : devices)
        if (::syncfs(held[device]) != 0 || ::fdatasync(held[device]) != 0) return false;
    return true;
}
}  // namespace

struct syncCommitterState {
    struct Request {
        QStringList files, folders;
        std::function<void(bool)> done, atOnce;
    };
    // A batch whose files are synced, waiting for its folders.
    struct Filed {
        std::vector<Request> requests;
        QStringList folders;
        bool ok = true;
        // How its files went, and how long that took. A whole-file-system
        // way that failed, and each file synced after it, counts all of that
        // to the way: where syncfs always fails (a sandbox that refuses it)
        // the chooser so keeps to the other after its warm-up.
        syncWayChooser::way way = syncWayChooser::way::eachFile;
        std::chrono::microseconds filesTook{0};
    };
    std::mutex mutex;
    std::condition_variable wake, wakeFolders;
    // Groups handed over in the loop's current turn wait in `gathering`
    // until the turn has ended, then go to the worker together: transfers
    // that the loop files one after the other from one batch of socket
    // events share a round instead of the first taking one of its own.
    std::vector<Request> gathering, waiting;
    std::vector<Filed> filed;
    bool releasePosted = false;
    int expected = 0;                        // syncCommitter::expectation
    std::chrono::microseconds lastFiles{0};  // the last batch's file syncs took (worker only)
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    bool stopping = false, filesEnded = false;
    std::atomic<int> batches{0};
    syncWayChooser chooser;  // under mutex
    std::function<int64_t()> waitingForDisk;
    std::map<dev_t, int> held;  // the file worker's, see syncFileSystems
    // Enough to take a busy round's files at once; they mostly wait on the disk.
    syncPool pool{15};
    syncPool folderPool{3};
    std::thread worker, folderWorker;

    ~syncCommitterState() {
        for (const auto& [device, fd] : held) ::close(fd);
    }

    // The files of a batch, then the batch goes on to the folder worker; the
    // next batch's files are synced meanwhile. Each batch's folders are
    // still synced after its own files (or with them, when the whole file
    // system was), and it is answered after both.
    void run() {
        for (;;) {
            std::vector<Request> batch;
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [this] { return stopping || !waiting.empty(); });
                if (waiting.empty()) return;  // stopping, nothing left
                batch.swap(waiting);
                // Groups expected soon, or handed over in the loop's turn
                // still running, join this batch, for a short while: at
                // most as long as the last batch's file syncs took, so a
                // fast disk is not kept waiting longer than it would save.
                const auto until = std::chrono::steady_clock::now() +
                                   std::min(std::chrono::microseconds(syncCommitter::kExpectedWaitUs), lastFiles);
                auto more = [this] { return expected > 0 || !gathering.empty(); };
                while (!stopping && more() &&
                       wake.wait_until(lock, until, [&] { return stopping || !more() || !waiting.empty(); })) {
                    for (Request& r : waiting) batch.push_back(std::move(r));
                    waiting.clear();
                }
                for (Request& r : waiting) batch.push_back(std::move(r));
                waiting.clear();
            }
            QStringList files;
            Filed next;
            for (const Request& r : batch) {
                for (const QString& f : r.files)
                    if (!files.contains(f)) files << f;
                for (const QString& f : r.folders)
                    if (!next.folders.contains(f)) next.folders << f;
            }
            const int64_t unwritten = files.size() > 0 ? waitingForDisk() : -1;
            {
                std::lock_guard<std::mutex> lock(mutex);
                next.way = chooser.choose(unwritten);
            }
            const auto started = std::chrono::steady_clock::now();
            if (next.way == syncWayChooser::way::wholeFileSystem && syncFileSystems(files, next.folders, held))
                next.folders.clear();  // written and flushed with the rest
            else next.ok = syncAll(files, syncFile, &pool);
            lastFiles =
                std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
            next.filesTook = lastFiles;
            next.requests = std::move(batch);
            {
                std::lock_guard<std::mutex> lock(mutex);
                filed.push_back(std::move(next));
            }
            wakeFolders.notify_one();
        }
    }

    // The folders of every batch whose files are synced, in one round.
    void runFolders() {
        for (;;) {
            std::vector<Filed> round;
            {
                std::unique_lock<std::mutex> lock(mutex);
                wakeFolders.wait(lock, [this] { return filesEnded || !filed.empty(); });
                if (filed.empty()) return;  // the file worker has ended, nothing left
                round.swap(filed);
            }
            QStringList folders;
            for (const Filed& f : round)
                for (const QString& folder : f.folders)
                    if (!folders.contains(folder)) folders << folder;
            const auto started = std::chrono::steady_clock::now();
            const bool foldersOk = syncAll(folders, syncFolder, &folderPool);
            const auto foldersTook =
                std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
            {
                std::lock_guard<std::mutex> lock(mutex);
                for (const Filed& f : round)
                    chooser.took(f.way, f.filesTook + (f.folders.isEmpty() ? decltype(foldersTook){0} : foldersTook));
            }
            ++batches;
            for (Filed& f : round) {
                const bool ok = f.ok && foldersOk;
                for (Request& r : f.requests)
                    if (r.atOnce) r.atOnce(ok);
                for (Request& r : f.requests) postToLoop([done = std::move(r.done), ok] { done(ok); });
            }
        }
    }
};

syncCommitter::syncCommitter(std::function<int64_t()> waitingForDisk) : d(std::make_shared<syncCommitterState>()) {
    d->waitingForDisk = waitingForDisk ? std::move(waitingForDisk) : bytesWaitingForDisk;
    d->worker = std::thread([impl = d.get()] { impl->run(); });
    d->folderWorker = std::thread([impl = d.get()] { impl->runFolders(); });
}

syncCommitter::~syncCommitter() {
    d->alive.reset();
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        for (syncCommitterState::Request& r : d->gathering) d->waiting.push_back(std::move(r));
        d->gathering.clear();
        d->stopping = true;
    }
    d->wake.notify_all();
    d->worker.join();
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->filesEnded = true;
    }
    d->wakeFolders.notify_all();
    d->folderWorker.join();
}

void syncCommitter::commit(QStringList files, QStringList folders, std::function<void(bool)> done,
                           std::function<void(bool)> atOnce) {
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->gathering.push_back({std::move(files), std::move(folders), std::move(done), std::move(atOnce)});
        if (std::exchange(d->releasePosted, true)) return;
    }
    postToLoop([impl = d.get(), alive = std::weak_ptr<bool>(d->alive)] {
        if (!alive.lock()) return;
        {
            std::lock_guard<std::mutex> lock(impl->mutex);
            for (syncCommitterState::Request& r : impl->gathering) impl->waiting.push_back(std::move(r));
            impl->gathering.clear();
            impl->releasePosted = false;
        }
        impl->wake.notify_one();
    });
}

int syncCommitter::batches() const { return d->batches.load(); }

syncCommitter::expectation::expectation(syncCommitter& committer) : state_(committer.d) {
    std::lock_guard<std::mutex> lock(committer.d->mutex);
    ++committer.d->expected;
}

syncCommitter::expectation::~expectation() {
    auto state = state_.lock();
    if (!state) return;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        --state->expected;
    }
    state->wake.notify_all();
}

}  // namespace platform

namespace platform {

struct writebackStarter::Impl {
    int fd = -1;
    std::mutex mutex;
    std::condition_variable wake;
    bool wanted = false, stopping = false;
    ~Impl() {
        if (fd >= 0) ::close(fd);
    }
};

writebackStarter::writebackStarter(int fd) : d(std::make_shared<Impl>()) {
    d->fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (d->fd < 0) return;
    // The thread holds the state: an owner that goes away never waits for
    // a writeback call still in progress.
    std::thread([impl = d] {
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(impl->mutex);
                impl->wake.wait(lock, [&impl] { return impl->stopping || impl->wanted; });
                if (impl->stopping) return;
                impl->wanted = false;
            }
            ::sync_file_range(impl->fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        }
    }).detach();
    running_ = true;
}

writebackStarter::~writebackStarter() {
    if (!running_) return;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->stopping = true;
    }
    d->wake.notify_all();
}

void writebackStarter::nudge() {
    if (!running_) return;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->wanted = true;
    }
    d->wake.notify_one();
}

}  // namespace platform

#include "foundation/fhash.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>

#include "foundation/errors.h"
#include "foundation/logger.h"
#include "platform/files.h"
#include "platform/storewrites.h"
#include "platform/task.h"

namespace {

// The folder's listing, kept between calls so that a walk by position lists
// the folder once, not once per item. It is taken again when the folder's
// own stamp (modification and change times, inode) differs from the one it
// was taken at, which catches changes made by other processes or by hand;
// changes made through any fHash of this process keep it up to date.
struct Stamp {
    timespec mtime{}, ctime{};
    ino_t ino = 0;
    bool operator==(const Stamp& o) const {
        return mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
               ctime.tv_nsec == o.ctime.tv_nsec && ino == o.ino;
    }
};

struct Listing {
    Stamp stamp;
    QStringList names;
    // Taken while the folder's stamp was too fresh to tell a later change in
    // the same clock step apart: the next call lists again. This costs at most
    // the listings that fit in racyNs after a change.
    bool racy = false;
    // The names, made on the first change this process notes, so that noting
    // one costs the same in a folder of 100,000 files as in one of ten.
    QSet<QString> members;
    bool indexed = false;
    // Removed names still in `names`: taken out in one pass when the listing
    // is read next, not one search and shift of the list per removal.
    QSet<QString> gone;
    // The store whose files go beside it and whose changes this listing
    // follows meanwhile (a listing taken afresh follows none).
    const void* followedBy = nullptr;

    void index() {
        if (indexed) return;
        members = QSet<QString>(names.cbegin(), names.cend());
        indexed = true;
    }
    void settle() {
        if (gone.isEmpty()) return;
        names.removeIf([this](const QString& n) { return gone.contains(n); });
        gone.clear();
    }
};

// File times advance in coarse steps; a listing taken within this span of the
// folder's last change is not trusted.
constexpr int64_t racyNs = 30'000'000;

int64_t nowNs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

bool isRacy(const Stamp& s, int64_t now) {
    const auto ns = [](const timespec& t) { return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
    return now - std::max(ns(s.mtime), ns(s.ctime)) < racyNs;
}

QHash<QString, Listing>& listings() {
    static QHash<QString, Listing> l;
    return l;
}

bool stampOf(const QString& folder, Stamp& s) {
    struct stat st {};
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0) return false;
    s.mtime = st.st_mtim;
    s.ctime = st.st_ctim;
    s.ino = st.st_ino;
    return true;
}

// Every name of the folder but "." and "..", in the order the system lists
// them, without looking at each item (a store of 100,000 files is listed in
// a fraction of the time a look at each takes).
QStringList listFolder(const QString& folder, QStringList* temporaries = nullptr) {
    QStringList names;
    DIR* d = ::opendir(QFile::encodeName(folder).constData());
    if (!d) return names;
    while (const dirent* e = ::readdir(d)) {
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
        QString name = QFile::decodeName(n);
        // A write cut off by a crash can leave its temporary file: it is no key.
        if (!platform::isAtomicWriteTemporary(name)) names.append(std::move(name));
        else if (temporaries) temporaries->append(std::move(name));
    }
    ::closedir(d);
    return names;
}

const QStringList& currentListing(const QString& folder) {
    Listing& l = listings()[folder];
    Stamp now;
    if (!stampOf(folder, now)) {
        l = Listing{};
        return l.names;
    }
    if (!(now == l.stamp) || l.racy) {
        l = Listing{};
        l.names = listFolder(folder);
        l.stamp = now;
        l.racy = isRacy(now, nowNs());
    }
    l.settle();
    return l.names;
}

void applyChange(Listing& l, const QString& added, const QString& removed) {
    l.index();
    if (!removed.isEmpty() && l.members.remove(removed)) l.gone.insert(removed);
    if (!added.isEmpty() && !l.members.contains(added)) {
        l.members.insert(added);
        // Removed and made again before the listing was read: it keeps its place.
        if (!l.gone.remove(added)) l.names.append(added);
    }
}

// After this process added or removed one name: keeps a listing that was up
// to date before the change, drops any other.
void noteChange(const QString& folder, const QString& added, const QString& removed, const Stamp& before) {
    auto it = listings().find(folder);
    if (it == listings().end()) return;
    Stamp now;
    if (!(it->stamp == before) || !stampOf(folder, now)) {
        listings().erase(it);
        return;
    }
    applyChange(*it, added, removed);
    it->stamp = now;
}

}  // namespace

// The threads that unlink the files of deleteBeside. Unlinks in one folder
// wait for each other in the file system for a part of their work only, so
// two threads keep one folder's removals going side by side. The store's
// thread hands the keys over in runs, so that it takes the lock (and wakes
// a thread) once a run, not once a key.
class fHash::remover {
public:
    static constexpr int threads = 2;
    static constexpr size_t wakeRun = 32;

    remover(std::shared_ptr<platform::spareFiles> spares, QString root)
        : spares_(std::move(spares)), root_(std::move(root)) {}
    ~remover() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        work_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    remover(const remover&) = delete;
    remover& operator=(const remover&) = delete;

    // On the store's thread, as the other calls but takeFailures.
    void add(const QString& key) {
        held_.push_back(key);
        if (held_.size() >= wakeRun) handOver();
    }
    // Sets what is held going.
    void flush() { handOver(); }
    bool idle() const { return held_.empty() && done_.load(std::memory_order_acquire) == queued_; }
    bool wait(int64_t maxMicroseconds) {
        flush();
        std::unique_lock<std::mutex> lock(mutex_);
        const auto done = [this] { return done_.load(std::memory_order_relaxed) == queued_; };
        if (maxMicroseconds < 0) {
            idle_.wait(lock, done);
            return true;
        }
        return idle_.wait_for(lock, std::chrono::microseconds(maxMicroseconds), done);
    }
    QStringList takeFailures() {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(failures_, {});
    }

private:
    void handOver() {
        if (held_.empty()) return;
        std::unique_lock<std::mutex> lock(mutex_);
        const size_t n = held_.size();
        for (QString& key : held_) queue_.push_back(std::move(key));
        held_.clear();
        queued_ += n;
        while (threads_.size() < size_t(threads) && threads_.size() < n) threads_.emplace_back([this] { run(); });
        const bool wake = idleThreads_ > 0;
        lock.unlock();
        if (wake) work_.notify_all();
    }
    void run() {
        platform::WorkerThreadScope worker;
        std::unique_lock<std::mutex> lock(mutex_);
        std::vector<QString> taken;
        for (;;) {
            ++idleThreads_;
            work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            --idleThreads_;
            if (queue_.empty()) return;
            // A few at a time, so that both threads find work in a run.
            while (!queue_.empty() && taken.size() < 8) {
                taken.push_back(std::move(queue_.front()));
                queue_.pop_front();
            }
            lock.unlock();
            QStringList failed;
            for (const QString& key : taken) {
                // A kept file for the store's next writes, or gone; a file
                // that was gone already is no failure.
                const QString path = root_ + '/' + key;
                const bool gone =
                    spares_->retire(path) || ::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT;
                if (!gone) failed.append(key);
            }
            lock.lock();
            failures_ += failed;
            done_.fetch_add(taken.size(), std::memory_order_release);
            taken.clear();
            if (done_.load(std::memory_order_relaxed) == queued_) idle_.notify_all();
        }
    }

    const std::shared_ptr<platform::spareFiles> spares_;
    const QString root_;
    std::vector<QString> held_;  // added, not handed over yet (the store's thread only)
    std::mutex mutex_;
    std::condition_variable work_, idle_;
    std::deque<QString> queue_;
    // Handed over (written under the lock by the store's thread) and done.
    uint64_t queued_ = 0;
    std::atomic<uint64_t> done_{0};
    int idleThreads_ = 0;
    QStringList failures_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

fHash::fHash(QString root_, QString creator_, QString fileType_) : fHash(std::move(root_), leftovers::removedNow) {
    creator = std::move(creator_);
    fileType = std::move(fileType_);
}

fHash::~fHash() {
    // The remover's threads end once its queue is done.
    if (remover_) remover_->wait(-1);
}

fHash::fHash(QString root_, leftovers cleanup) {
    // An empty path would make the current folder the store.
    if (root_.isEmpty()) throw NilObjectException("fHash without a folder");
    root = QDir(root_).absolutePath();
    makeFolder();
    if (cleanup == leftovers::removedNow) platform::removeAtomicWriteLeftovers(root);
}

void fHash::removeLeftovers(const QStringList& names) {
    for (const QString& name : names) {
        if (!platform::isAtomicWriteTemporary(name) || name.contains(u'/')) continue;
        const QString path = root + '/' + name;
        if (spares_->holds(QFile::encodeName(path))) continue;
        if (QFileInfo(path).isFile()) QFile::remove(path);
    }
}

void fHash::makeFolder() {
    if (!platform::makePrivateFolder(root)) appLog(3, QStringLiteral("fHash.init"), "cannot create folder " + root);
}

void fHash::init() {
    makeFolder();
    platform::removeAtomicWriteLeftovers(root);
}

bool fHash::validKey(const QString& key) {
    return !key.isEmpty() && key != QLatin1String(".") && key != QLatin1String("..") && !key.contains('/') &&
           !key.contains(QChar(0));
}

QString fHash::pathOf(const QString& key, const char* where) const {
    if (!validKey(key)) {
        appLog(3, QString::fromLatin1(where), "refused key \"" + logSafe(key) + "\"");
        return {};
    }
    return root + '/' + key;
}

bool fHash::readValue(const QString& path, serializableFactory* records, Value& value) {
    value = Value();
    // Plain calls: a store file is small, and a walk reads 100,000 of them.
    // The store's files are the user's own: reading them leaves their access
    // time, which would otherwise write back each inode a walk reads first
    // after a write. A file of someone else's is read without that.
    const QByteArray name = QFile::encodeName(path);
    int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOATIME);
    if (fd < 0 && errno == EPERM) fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    QByteArray text;
    // A large file (a message with a tree's catalog) is read in one go into
    // a buffer of its size; what is past that size, if it grew, after it.
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 8192) {
        text.resize(qsizetype(st.st_size));
        qsizetype got = 0;
        while (got < text.size()) {
            const ssize_t n = ::read(fd, text.data() + got, size_t(text.size() - got));
            if (n > 0) got += n;
            else if (n == 0 || errno != EINTR) break;
        }
        text.truncate(got);
    }
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, qsizetype(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            ::close(fd);  // a folder, or a read error: no file to read
            return false;
        }
    }
    ::close(fd);
    Value v;
    // A file without a CR LF, or whose line is not a typed value, gives none.
    if (SerializableStuff::unserializeFromString(text, v, false, records) != 0) value = std::move(v);
    return true;
}

Value fHash::get(const QString& key) {
    const QString path = pathOf(key, "fHash.get");
    if (path.isEmpty()) return {};
    if (!removing_.isEmpty() && removing_.contains(key)) return {};
    Value v;
    readValue(path, records.get(), v);
    return v;
}

bool fHash::trySet(const QString& key, const Value& value) {
    ++changes_;
    const QByteArray bytes = SerializableStuff::serializeToString(value);
    const QString path = pathOf(key, "fHash.set");
    if (path.isEmpty()) return false;
    // A file still being deleted beside goes before the new one is written.
    if (removing_.contains(key)) waitForRemovals();
    settleRemovals();
    Stamp before;
    const bool knownBefore = stampOf(root, before);
    QString error;
    if (!platform::writePrivateFileAtomic(path, bytes, &error, spares_.get())) {
        appLog(3, QStringLiteral("fHash.set"), "cannot write \"" + logSafe(key) + "\": " + error);
        platform::storeWriteFailed(path, error);
        listings().remove(root);
        listingFollows_ = false;
        return false;
    }
    platform::storeWritten(path);
    if (listingFollows_) {
        // The removals change the folder's stamp meanwhile: the listing
        // follows this store's own changes until they are done.
        if (auto it = listings().find(root); it != listings().end() && it->followedBy == this)
            applyChange(*it, key, {});
    } else if (knownBefore) {
        noteChange(root, key, {}, before);
    } else {
        listings().remove(root);
    }
    return true;
}

bool fHash::tryDelete(const QString& key) {
    ++changes_;
    const QString path = pathOf(key, "fHash.delete");
    if (path.isEmpty()) return true;
    settleRemovals();
    if (removing_.contains(key)) return true;  // going already
    Stamp before;
    const bool knownBefore = stampOf(root, before);
    // The unlink answers whether the file was there: no look before it.
    if (!spares_->retire(path) && ::unlink(QFile::encodeName(path).constData()) != 0) {
        if (errno == ENOENT) return true;
        appLog(3, QStringLiteral("fHash.delete"), "cannot delete \"" + logSafe(key) + "\"");
        return false;
    }
    if (listingFollows_) {
        if (auto it = listings().find(root); it != listings().end() && it->followedBy == this)
            applyChange(*it, {}, key);
    } else if (knownBefore) {
        noteChange(root, {}, key, before);
    } else {
        listings().remove(root);
    }
    return true;
}

void fHash::deleteBeside(const QString& key) {
    ++changes_;
    if (!validKey(key)) {
        (void)pathOf(key, "fHash.delete");  // logged
        return;
    }
    settleRemovals();
    if (removing_.isEmpty()) {
        // The first of a run of removals: a listing current now follows
        // them; any other is dropped, and taken again when asked for.
        auto it = listings().find(root);
        Stamp now;
        listingFollows_ = it != listings().end() && !it->racy && stampOf(root, now) && it->stamp == now;
        if (listingFollows_) it->followedBy = this;
        else if (it != listings().end()) listings().erase(it);
    }
    if (removing_.contains(key)) return;
    removing_.insert(key);
    if (listingFollows_) {
        if (auto it = listings().find(root); it != listings().end() && it->followedBy == this)
            applyChange(*it, {}, key);
    }
    if (!remover_) remover_ = std::make_unique<remover>(spares_, root);
    remover_->add(key);
}

void fHash::flushRemovals() {
    if (remover_) remover_->flush();
}

bool fHash::removing() {
    settleRemovals();
    return !removing_.isEmpty();
}

bool fHash::waitForRemovals(int64_t maxMicroseconds) {
    if (!remover_) return true;
    const bool done = remover_->wait(maxMicroseconds);
    settleRemovals();
    return done;
}

void fHash::settleRemovals() {
    if (removing_.isEmpty() || !remover_->idle()) return;
    const QStringList failed = remover_->takeFailures();
    for (const QString& key : failed)
        appLog(3, QStringLiteral("fHash.delete"), "cannot delete \"" + logSafe(key) + "\"");
    removalFailures_ += uint64_t(failed.size());
    removing_.clear();
    auto it = listings().find(root);
    Stamp now;
    // The listing followed every change of this store meanwhile: it holds
    // from the folder's stamp now on. With a file that stayed, or none
    // followed, it is taken again when asked for.
    if (it != listings().end()) {
        if (listingFollows_ && it->followedBy == this && failed.isEmpty() && stampOf(root, now)) {
            it->stamp = now;
            it->followedBy = nullptr;
        } else {
            listings().erase(it);
        }
    }
    listingFollows_ = false;
}

const QStringList& fHash::listing() {
    settleRemovals();
    if (removing_.isEmpty()) return currentListing(root);
    Listing& l = listings()[root];
    if (!listingFollows_ || l.followedBy != this) {
        // Taken while files are going: what is going is left out, and the
        // listing follows the store's changes from now on.
        l = Listing{};
        l.names = listFolder(root);
        stampOf(root, l.stamp);
        l.index();
        for (const QString& key : std::as_const(removing_))
            if (l.members.remove(key)) l.gone.insert(key);
        l.followedBy = this;
        listingFollows_ = true;
    }
    l.settle();
    return l.names;
}

bool fHash::defined(const QString& key) {
    const QString path = pathOf(key, "fHash.defined");
    if (path.isEmpty()) return false;
    settleRemovals();
    return !removing_.contains(key) && QFileInfo::exists(path);
}

bool fHash::tryClear() {
    ++changes_;
    waitForRemovals();
    const QStringList snapshot = listFolder(root);
    bool all = true;
    for (const QString& name : snapshot) {
        const QString path = root + '/' + name;
        const QFileInfo info(path);
        const bool gone = (info.isDir() && !info.isSymLink()) ? QDir().rmdir(path) : QFile::remove(path);
        if (!gone && QFileInfo::exists(path)) {
            appLog(3, QStringLiteral("fHash.clear"), "cannot delete \"" + logSafe(name) + "\"");
            all = false;
        }
        platform::syncYield();
    }
    listings().remove(root);
    return all;
}

int fHash::len() { return int(listing().size()); }

QString fHash::nthKey(int index) {
    const QStringList& names = listing();
    return index >= 0 && index < names.size() ? names.at(index) : QString();
}

void fHash::nthPair(int index, QString& key, Value& value) {
    key = nthKey(index);
    value = key.isEmpty() ? Value() : get(key);
}

QStringList fHash::keysIn(const QString& folder, QStringList* found) { return listFolder(folder, found); }

void fHash::keysAsStringList(list& out) {
    const QStringList names = listing();
    for (const QString& name : names) {
        out.append(Value(name));
        platform::syncYield();
    }
}

QString fHash::dumpDir(const QString& folder) {
    QString out;
    const QStringList names = listFolder(folder);
    for (const QString& name : names) {
        const QString path = folder + '/' + name;
        out += '\r' + name;
        if (QFileInfo(path).isDir()) {
            out += dumpDir(path).replace('\r', QStringLiteral("\r    "));
        } else {
            QFile f(path);
            out += f.open(QIODevice::ReadOnly) ? '=' + QString::fromUtf8(f.readAll()) : QStringLiteral("=NIL");
        }
        platform::syncYield();
    }
    return out;
}

SerializablePtr KVfHash::getM(const QString& id) { return messageOf(id, get(id)); }

SerializablePtr KVfHash::messageOf(const QString& id, const Value& v) {
    if (v.isNil()) return nullptr;
    auto record = v.as<Serializable>();
    if (record && record->type() == QLatin1String(messageTypeTag)) return record;
    appLog(3, QStringLiteral("KVfHash.getM"), "stored value of \"" + logSafe(id) + "\" is not a message");
    return nullptr;
}

fHash& storedHash::backing() {
    if (!store) throw NilObjectException("storedHash without a store");
    return *store;
}

Value storedHash::get(const QString& key) {
    if (const Value* cached = theHash.find(key)) return *cached;
    fHash& s = backing();
    const Value v = s.get(key);
    // A value of none is remembered only when the key's file exists.
    if (!v.isNil() || s.defined(key)) aHash::set(key, v);
    return v;
}

bool storedHash::trySet(const QString& key, const Value& value) {
    noteChanged(key);
    // The cache holds only what the folder holds: a failed write leaves the
    // old file, which the next read takes again.
    if (backing().trySet(key, value)) {
        aHash::set(key, value);
        return true;
    }
    aHash::delete_(key);
    complete_ = false;
    return false;
}

void storedHash::delete_(const QString& key) {
    noteChanged(key);
    aHash::delete_(key);
    // A file that could not be deleted is a key the cache no longer holds.
    if (!backing().tryDelete(key)) complete_ = false;
}

void storedHash::deleteBeside(const QString& key) {
    noteChanged(key);
    aHash::delete_(key);
    backing().deleteBeside(key);
}

void storedHash::clear() {
    if (tracking_) clearedWhileTracking_ = true;
    aHash::clear();
    if (store && !store->tryClear()) complete_ = false;
}

QStringList storedHash::cachedKeys() const {
    QStringList keys;
    keys.reserve(theHash.size());
    for (const auto& e : theHash) keys.append(e.key);
    return keys;
}

bool storedHash::defined(const QString& key) { return theHash.contains(key) || backing().defined(key); }

void storedHash::nthPair(int index, QString& key, Value& value) {
    key = nthKey(index);
    value = key.isEmpty() ? Value() : get(key);
}

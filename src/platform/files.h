// Writing files so that a crash, a kill or a full disk never leaves a half
// written file in place of the old one.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/scopedhook.h"

namespace platform {

class spareFiles;

// Writes the bytes to a temporary file in the same folder, syncs its data,
// renames it over the target and syncs the folder, so that once it returns
// true the new file survives a power cut. False (with the reason in *error)
// when anything failed; the old file, if any, is then untouched. Inside a
// syncGroup the syncs are left to the group.
[[nodiscard]] bool writeFileAtomic(const QString& path, const QByteArray& bytes, QString* error = nullptr);
// The same for a file of the storage folder: private to the user (0600),
// whatever the umask and whatever the file's mode was before. With spares, a
// write goes into a file they keep in that folder, and the file a
// replacement replaces is kept in its stead.
[[nodiscard]] bool writePrivateFileAtomic(const QString& path, const QByteArray& bytes, QString* error = nullptr,
                                          spareFiles* spares = nullptr);

// Files a store keeps for its next writes instead of deleting them: a write
// goes into a kept file (a replacement is then swapped into place, and the
// old file it leaves under the kept name is kept in turn), and a deleted
// file is cut to its first byte and kept. A store that rewrites and deletes
// its files so neither makes nor frees an inode for each write (on ext4
// without a journal every new file passes over the inodes freed in the last
// seconds, a cost that grows with each one freed). The files are
// temporaries of the atomic writes (hidden, skipped by listings): a crash
// leaves them for the store's opening to remove, and the destructor deletes
// what is kept. Safe on any thread.
class spareFiles {
public:
    explicit spareFiles(int keep = 8) : keep_(keep) {}
    ~spareFiles();
    spareFiles(const spareFiles&) = delete;
    spareFiles& operator=(const spareFiles&) = delete;
    // A kept file of the folder (its path), taken out of the keeping.
    QByteArray take(const QByteArray& folder);
    // Keeps the file of the folder, or deletes it when as many are kept as allowed.
    void give(const QByteArray& folder, const QByteArray& path);
    // Deletes a plain file of the store in its place: it is cut to its first
    // byte and kept, under a temporary name. False, leaving it as it was,
    // when as many are kept as allowed or it can't be moved (the caller
    // deletes it then).
    bool retire(const QString& path);
    int kept() const;
    // Whether the file at the path is one of those kept.
    bool holds(const QByteArray& path) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<QByteArray, QByteArray>> files_;  // folder, path
    const int keep_;
};
// Makes a folder of the storage folder and any missing folder above it,
// private to the user (0700); a folder already there is left as it is. True
// when the folder is there.
bool makePrivateFolder(const QString& path);
// The process's file mode creation mask.
int currentUmask();

// Syncs a folder's entries (a rename or a new file in it) to the disk.
bool syncFolder(const QString& folder);

// Gathers the syncs of several writes that belong together (a received
// message, its envelope and its bundle) into one step: while a group is
// open on the thread that opened it, writeFileAtomic renames its file into
// place at once (readers see it) but leaves the syncs of its data and its
// folder to the group; files handed to addFile are synced there too.
// commit() syncs every gathered file, then each folder once, each round
// side by side on worker threads, so the disk's journal takes a round in
// one go; only after it returns true are the writes durable, and nothing
// may be acknowledged before. A group that ends without commit() commits.
// Groups nest: an inner group gathers into the outer one.
class syncCommitter;
struct syncCommitterState;

class syncGroup {
public:
    syncGroup();
    ~syncGroup();
    syncGroup(const syncGroup&) = delete;
    syncGroup& operator=(const syncGroup&) = delete;
    // Syncs what was gathered; false when any sync failed.
    [[nodiscard]] bool commit();
    // The innermost open group of this thread, or none.
    static syncGroup* current();
    void addFolder(const QString& folder);
    // The file's data are synced at commit (the path is opened again then).
    void addFile(const QString& path);
    // How many syncs the last commit made (files and folders).
    int lastSyncs() const { return lastSyncs_; }
    // Commits through the committer, off this thread: done(durable) is
    // called later on the event loop. Without a committer (or inside an
    // outer group, which takes the syncs) it commits here and calls done
    // before returning. atOnce, when given, runs on the committer's thread
    // as soon as the round has ended, before done is posted: for what must
    // not wait for the loop's turn (the reply a peer waits for). It must be
    // short and touch nothing of the loop's. It does not run when the
    // group commits here.
    void commitWith(syncCommitter* committer, std::function<void(bool durable)> done,
                    std::function<void(bool durable)> atOnce = {});

private:
    syncGroup* outer_ = nullptr;
    QStringList folders_, files_;
    int lastSyncs_ = 0;
};

// The temporary files of writeFileAtomic are named "." + target name +
// ".kvtmp-" + six random characters, in the target's folder. A kill between
// writing and renaming can leave one behind; folder listings skip them.
bool isAtomicWriteTemporary(const QString& fileName);
// Deletes leftover temporary files of interrupted writes in a folder.
void removeAtomicWriteLeftovers(const QString& folder);
// The names of those temporaries, without removing them (any thread).
QStringList atomicWriteLeftovers(const QString& folder);

// Test hook, in force for a scope: called after the temporary file is
// written and before it is renamed into place; returning false abandons the
// write as a crash would.
using AtomicWriteHook = std::function<bool(const QString& path)>;
struct AtomicWriteHookTag;
using ScopedAtomicWriteHook = ScopedHook<AtomicWriteHookTag, AtomicWriteHook>;

}  // namespace platform

namespace platform {

// Group commit off the event loop: one worker thread takes every group
// handed over while it was busy (and those of the loop's turn that handed
// over the first, which wait for the turn's end) and syncs their files as
// one batch, side by side; a second worker then syncs the folders of every
// batch whose files are done, in one round, and posts each group's done
// call back to the loop. The next batch's files are synced while the
// folders of the one before are, so a round of the disk is not waited for
// twice in a row; within a batch the files still go first. Many messages arriving together so share one round of
// syncs, and the loop never waits for the disk. Its owner keeps it for as
// long as groups may be handed over; the destructor finishes what it holds.
class syncCommitter {
public:
    // waitingForDisk tells the chooser below what the machine has waiting
    // for the disk (tests give a quiet machine).
    explicit syncCommitter(std::function<int64_t()> waitingForDisk = {});
    ~syncCommitter();
    syncCommitter(const syncCommitter&) = delete;
    syncCommitter& operator=(const syncCommitter&) = delete;
    // atOnce (may be empty) runs on the worker right after the round.
    void commit(QStringList files, QStringList folders, std::function<void(bool durable)> done,
                std::function<void(bool durable)> atOnce = {});
    // Batches synced so far (for tests and figures).
    int batches() const;

    // A group that is about to be handed over (a peer's transfer that has
    // connected and not yet sent its bytes): while one is expected, a batch
    // waits for it, at most kExpectedWaitUs and half the time the last
    // round's syncs took, so that the transfers a peer sends together share
    // a round. Released when destroyed.
    class expectation {
    public:
        explicit expectation(syncCommitter& committer);
        ~expectation();
        expectation(const expectation&) = delete;
        expectation& operator=(const expectation&) = delete;

    private:
        std::weak_ptr<struct syncCommitterState> state_;
    };
    static constexpr int64_t kExpectedWaitUs = 2000;

private:
    std::shared_ptr<syncCommitterState> d;
};

// How the committer's worker brings a batch's files to the disk. Each file
// on its own (fdatasync, side by side), or the file systems that hold them
// at once (syncfs), which writes their data and the blocks they share in
// one go: on ext4 without a journal that costs a third of the files'
// syncs, on a journalling file system about as much or more. After each
// file its folders are synced; after syncfs (which has written the folders
// too) a folder on each file system is, which flushes the disk's cache of
// the last block syncfs wrote. The chooser times both and keeps the
// faster: it takes each in turn until it has kWarmUp batches of both, then
// the one whose last batches took less (the median of up to eight, so that
// one slow batch, such as the first syncfs after other programs' writes,
// doesn't decide), trying the other every kTryOtherEvery batches in case
// the disk has changed. A whole file system is synced only while the
// machine has at most kMostDirtyBytes waiting for the disk (other
// programs' writes among them): never behind a large copy.
class syncWayChooser {
public:
    enum class way { eachFile, wholeFileSystem };
    static constexpr int64_t kMostDirtyBytes = 64 << 20;
    static constexpr int kWarmUp = 4;
    static constexpr int kTryOtherEvery = 32;
    // dirtyBytes: what waits for the disk now, below 0 when unknown.
    way choose(int64_t dirtyBytes);
    void took(way used, std::chrono::microseconds time);

private:
    static constexpr int kKept = 8;
    // Each way's last kKept times, the oldest overwritten first.
    std::chrono::microseconds recent_[2][kKept] = {};
    int64_t batches_[2] = {0, 0};
    int sinceOther_ = 0;
    std::chrono::microseconds median(int way) const;
};

// The machine's data waiting to be written (Dirty and Writeback of
// /proc/meminfo), in bytes; -1 when it can't be read.
int64_t bytesWaitingForDisk();

}  // namespace platform

namespace platform {

// Starts the writeback of a file being written, on a thread of its own (the
// call can wait on a busy disk, so the event loop never makes it): nudge()
// after each stretch of writes asks for the dirty pages to go out, without
// waiting for them. The file's final sync is still its owner's.
class writebackStarter {
public:
    explicit writebackStarter(int fd);  // the fd is duplicated
    ~writebackStarter();
    writebackStarter(const writebackStarter&) = delete;
    writebackStarter& operator=(const writebackStarter&) = delete;
    void nudge();

private:
    struct Impl;
    std::shared_ptr<Impl> d;
    bool running_ = false;
};

}  // namespace platform

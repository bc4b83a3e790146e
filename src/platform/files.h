// Writing files so that a crash, a kill or a full disk never leaves a half
// written file in place of the old one.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "platform/scopedhook.h"

namespace platform {

// Writes the bytes to a temporary file in the same folder, syncs its data,
// renames it over the target and syncs the folder, so that once it returns
// true the new file survives a power cut. False (with the reason in *error)
// when anything failed; the old file, if any, is then untouched. Inside a
// syncGroup the syncs are left to the group.
[[nodiscard]] bool writeFileAtomic(const QString& path, const QByteArray& bytes, QString* error = nullptr);
// The same for a file of the storage folder: private to the user (0600),
// whatever the umask and whatever the file's mode was before.
[[nodiscard]] bool writePrivateFileAtomic(const QString& path, const QByteArray& bytes, QString* error = nullptr);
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
    // before returning.
    void commitWith(syncCommitter* committer, std::function<void(bool durable)> done);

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

// Test hook, in force for a scope: called after the temporary file is
// written and before it is renamed into place; returning false abandons the
// write as a crash would.
using AtomicWriteHook = std::function<bool(const QString& path)>;
struct AtomicWriteHookTag;
using ScopedAtomicWriteHook = ScopedHook<AtomicWriteHookTag, AtomicWriteHook>;

}  // namespace platform

namespace platform {

// Group commit off the event loop: one worker thread takes every group
// handed over while it was busy and syncs them as one batch (files, then
// folders, each round side by side), then posts each group's done call
// back to the loop. Many messages arriving together so share one round of
// syncs, and the loop never waits for the disk. Its owner keeps it for as
// long as groups may be handed over; the destructor finishes what it holds.
class syncCommitter {
public:
    syncCommitter();
    ~syncCommitter();
    syncCommitter(const syncCommitter&) = delete;
    syncCommitter& operator=(const syncCommitter&) = delete;
    void commit(QStringList files, QStringList folders, std::function<void(bool durable)> done);
    // Batches synced so far (for tests and figures).
    int batches() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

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

/*
 * Writes texts to chosen files and deletes, copies and moves files or folder trees. The public
 * functions convert their paths, refuse a folder whose target lies inside it, and hand the work to
 * recursive helpers that log a failed item and go on with the rest. A move tries a plain rename
 * first, then sets an existing target aside, and copies only when the rename reports another file
 * system. In that case the order is copy, compare, rename into place, delete the source, so the
 * source stays whole until its copy is in place.
 */
#include "foundation/fileutilities.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <fstream>
#include <vector>

#include "foundation/logger.h"
#include "platform/alerts.h"
#include "platform/files.h"
#include "platform/macfileinfo.h"
#include "platform/task.h"

namespace fs = std::filesystem;

namespace fileUtilities {

namespace {
void logProblem(const QString& tag, const QString& text) { appLog(3, tag, logSafe(text)); }

// Both directions go through UTF-8, which toStdString and fromStdString use.
fs::path toPath(const QString& s) { return fs::path(s.toStdString()); }
QString fromPath(const fs::path& p) { return QString::fromStdString(p.string()); }

// Logs a failed step on an item; true when there was none.
bool succeeded(const char* tag, const fs::path& item, const std::error_code& ec) {
    if (!ec) return true;
    logProblem(QLatin1String(tag), fromPath(item) + ": " + QString::fromStdString(ec.message()));
    return false;
}

// Each rename of this file passes through here, including setting a target aside and putting it
// back, so a hook can make any of these steps fail.
std::error_code renameItem(const fs::path& from, const fs::path& to) {
    if (const RenameHook* hook = ScopedRenameHook::current(); hook && *hook) return (*hook)(from, to);
    std::error_code ec;
    fs::rename(from, to, ec);
    return ec;
}

// Looks at the link itself, so a dangling link counts as existing and its name as taken.
bool itemExists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

// A real folder, not a link to one.
bool isRealFolder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(p, ec));
}

// The children of a folder, sorted by name so the walk is repeatable.
std::vector<fs::path> children(const fs::path& folder) {
    // The listing is complete before the caller starts, so deleting or adding items does not
    // disturb an open iterator.
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) out.push_back(it->path());
    std::sort(out.begin(), out.end());
    return out;
}

// A name beside the target that nothing uses.
fs::path siblingTempName(const fs::path& target, const char* purpose) {
    for (;;) {
        // For the target /d/report, the purpose "old" and the suffix 1f, the name is
        // /d/.report.old-1f. Staying in the target's folder lets a later rename work within one
        // directory.
        const QString suffix = QString::number(QRandomGenerator::global()->generate(), 16);
        fs::path p =
            target.parent_path() / ("." + target.filename().string() + "." + purpose + "-" + suffix.toStdString());
        if (!itemExists(p)) return p;
    }
}

// Works depth first, because fs::remove takes a folder only when it is empty. A missing item
// counts as success, so callers may use this to clean up a copy that was perhaps never started.
bool deleteTree(const fs::path& item) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(item, ec);
    if (!fs::exists(st)) return true;
    bool ok = true;
    if (fs::is_directory(st)) {
        // From the last child down to the first.
        const auto kids = children(item);
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
            if (isRealFolder(*it)) {
                // The call stands before "&& ok" so that it still runs after an earlier failure;
                // the other way round, the first failure would skip all later items.
                ok = deleteTree(*it) && ok;
            } else {
                fs::remove(*it, ec);
                ok = succeeded("fileUtilsFullDelete", *it, ec) && ok;
            }
            platform::syncYield();
        }
    }
    fs::remove(item, ec);
    return succeeded("fileUtilsFullDelete", item, ec) && ok;
}

bool copyOneFile(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    // Unlike the rename hook, this one does not replace the work: when it returns no error, the
    // real copy follows.
    if (const CopyFileHook* hook = ScopedCopyFileHook::current(); hook && *hook) ec = (*hook)(from, to);
    // Resource forks and Finder information do not exist here: only the data is copied.
    if (!ec) fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    return succeeded("fileUtilsCopyFileOrFolder", from, ec);
}

bool copyLink(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::copy_symlink(from, to, ec);
    return succeeded("fileUtilsCopyFileOrFolder", from, ec);
}

// The source itself is followed if it is a link, but its children are examined as links. Each
// recursive call gets a child already known to be a real folder, which keeps loops of links from
// being entered.
bool copyTree(const fs::path& source, const fs::path& target) {
    std::error_code ec;
    const fs::file_status st = fs::status(source, ec);  // the source itself is taken as what it points to
    if (ec || !fs::exists(st)) {
        logProblem(QStringLiteral("fileUtilsCopyFileOrFolder"), fromPath(source) + ": cannot be read");
        return false;
    }
    if (!fs::is_directory(st)) return copyOneFile(source, target);
    // A folder already at the target is no error: the copy is merged into it, files of the same
    // name are overwritten and other items stay.
    fs::create_directory(target, ec);
    if (ec || !fs::is_directory(fs::status(target, ec))) {
        logProblem(QStringLiteral("fileUtilsCopyFileOrFolder"), fromPath(target) + ": cannot create the folder");
        return false;
    }
    bool ok = true;
    for (const fs::path& child : children(source)) {
        const fs::path to = target / child.filename();
        const fs::file_status own = fs::symlink_status(child, ec);
        if (fs::is_symlink(own)) {
            // A link to a file is copied as that file; a link to a folder or
            // a dangling link stays a link, so a loop of links ends here.
            const fs::file_status pointed = fs::status(child, ec);
            ok = (!ec && fs::is_regular_file(pointed) ? copyOneFile(child, to) : copyLink(child, to)) && ok;
        } else if (fs::is_directory(own)) {
            ok = copyTree(child, to) && ok;
        } else {
            ok = copyOneFile(child, to) && ok;
        }
        platform::syncYield();
    }
    return ok;
}

// Compares in blocks of 65536 bytes. Two equal files of 100000 bytes give counts of 65536, 34464
// and then 0.
bool sameBytes(const fs::path& a, const fs::path& b) {
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    if (!fa || !fb) return false;
    char ba[65536], bb[65536];
    for (;;) {
        fa.read(ba, sizeof ba);
        fb.read(bb, sizeof bb);
        if (fa.gcount() != fb.gcount()) return false;
        // A count of 0 is also what a read error gives, so both streams must really have reached
        // their end. Two empty files are equal.
        if (fa.gcount() == 0) return fa.eof() && fb.eof();
        if (!std::equal(ba, ba + fa.gcount(), bb)) return false;
    }
}

// Whether the copy holds every item of the source, as copyTree makes it.
bool copyMatches(const fs::path& source, const fs::path& copy) {
    std::error_code ec;
    const fs::file_status st = fs::status(source, ec);
    if (ec) return false;
    // The copy must be a file of its own: a link leading back to the source would compare equal,
    // and its data would be lost with the source.
    if (!fs::is_directory(st)) return fs::is_regular_file(fs::symlink_status(copy, ec)) && sameBytes(source, copy);
    if (!isRealFolder(copy)) return false;
    for (const fs::path& child : children(source)) {
        const fs::path c = copy / child.filename();
        const fs::file_status own = fs::symlink_status(child, ec);
        if (fs::is_symlink(own)) {
            const fs::file_status pointed = fs::status(child, ec);
            if (!ec && fs::is_regular_file(pointed)) {
                if (!sameBytes(child, c)) return false;
            } else if (!fs::is_symlink(fs::symlink_status(c, ec)) ||
                       fs::read_symlink(child, ec) != fs::read_symlink(c, ec)) {
                return false;
            }
        } else if (fs::is_directory(own)) {
            if (!copyMatches(child, c)) return false;
        } else if (!sameBytes(child, c)) {
            return false;
        }
    }
    return true;
}

// Renames `from` onto `to`; an existing `to` is first set aside and deleted
// only once `from` is in place (put back if that rename failed).
std::error_code placeInto(const fs::path& from, const fs::path& to) {
    std::error_code ec = renameItem(from, to);
    if (!ec || !itemExists(to)) return ec;
    // Reached when the direct rename failed with something in the way, for example a folder with
    // contents at `to`, which a rename does not replace.
    const fs::path aside = siblingTempName(to, "old");
    if (std::error_code e = renameItem(to, aside)) return e;
    if (std::error_code e = renameItem(from, to)) {
        // The caller gets the error of the failed rename, not the outcome of putting the old item
        // back.
        renameItem(aside, to);
        return e;
    }
    deleteTree(aside);
    return {};
}

// A folder may not be copied into itself.
bool insideOf(const fs::path& target, const fs::path& source) {
    std::error_code ec;
    // weakly_canonical resolves links and dots and accepts a target that does not exist yet.
    const fs::path s = fs::weakly_canonical(source, ec);
    if (ec) return false;
    const fs::path t = fs::weakly_canonical(target, ec);
    if (ec) return false;
    // Compares whole path components, not characters. For the source /a/b, the target /a/b/c is
    // inside, and so is /a/b itself; /a/bc is not, because bc differs from b.
    auto si = s.begin(), ti = t.begin();
    for (; si != s.end(); ++si, ++ti)
        if (ti == t.end() || *si != *ti) return false;
    return true;
}

bool moveAcrossFileSystems(const fs::path& source, const fs::path& target) {
    const QString tag = QStringLiteral("fileUtilsMoveFileOrFolder");
    // The copy is built beside the target so that the last step is a rename within the target's
    // file system, and a half-made copy never carries the target's name.
    const fs::path temp = siblingTempName(target, "moving");
    if (!copyTree(source, temp) || !copyMatches(source, temp)) {
        logProblem(tag, fromPath(source) + ": the copy to " + fromPath(target) + " failed; nothing was moved");
        deleteTree(temp);
        return false;
    }
    if (!succeeded("fileUtilsMoveFileOrFolder", target, placeInto(temp, target))) {
        // The source has not been touched at this point, so only the temporary copy has to go.
        deleteTree(temp);
        return false;
    }
    if (!deleteTree(source)) {
        // The target is complete here. The result is still false because something remains at the
        // old place.
        logProblem(tag, fromPath(source) + ": copied, but the original could not be removed entirely");
        return false;
    }
    return true;
}
}  // namespace

// The callback captures the constructor's parameter by reference, so it has to run before the
// constructor ends. The member scope_ lasts as long as this object.
ScopedSaveDialog::ScopedSaveDialog(SaveDialog dialog)
    : scope_(platform::servicesWith([&dialog](platform::Services& s) { s.saveDialog = std::move(dialog); })) {}

QString fileUtilsAskSavePath(const QString& defaultName, const QString& fileType) {
    const auto& dialog = platform::services().saveDialog;
    return dialog ? dialog(defaultName, fileType) : QString();
}

QString cannotOpenMessage(const QString& fileName) {
    QString t = QStringLiteral(
        "Couldn't open the file \"$1\".  It might be locked, or in use by another application.  Try using a "
        "different file name.");
    // Replaces the marker by its position, once, so a file name that itself contains $1 is shown
    // unchanged.
    return t.replace(t.indexOf(QLatin1String("$1")), 2, fileName);
}

bool fileUtilsWriteTextFile(const QString& path, const QByteArray& text) {
    QString error;
    // A folder is ruled out before any writing; in that case `error` stays empty and is filled in
    // below.
    if (!QFileInfo(path).isDir() && platform::writeFileAtomic(path, text, &error)) {
        // A file type would be given by a type code here: none exist, see macfileinfo.h.
        platform::setTypeAndCreator(path, "TEXT", "");
        return true;
    }
    if (error.isEmpty()) error = QStringLiteral("is a folder");
    logProblem(QStringLiteral("fileUtilsSaveTextAs"), path + ": " + error);
    // The log gets the whole path, the user only the file name.
    platform::desktop().systemAlert(2, cannotOpenMessage(QFileInfo(path).fileName()), QString());
    return false;
}

bool fileUtilsSaveTextAs(const QString& defaultName, const QByteArray& text, const QString& fileType) {
    const QString path = fileUtilsAskSavePath(defaultName, fileType);
    // A cancelled dialog ends here without a log entry or an alert.
    if (path.isEmpty()) return false;
    return fileUtilsWriteTextFile(path, text);
}

QString fileUtilsGetApplicationFile() { return QCoreApplication::applicationFilePath(); }

bool fileUtilsFullDelete(const QString& item) { return deleteTree(toPath(item)); }

bool fileUtilsCopyFileOrFolder(const QString& source, const QString& target) {
    const fs::path s = toPath(source), t = toPath(target);
    std::error_code ec;
    // A link to a folder counts as a folder here, because copyTree follows its source. Without
    // this test the new folder would appear in the listing of its own source, and the copy would
    // descend into ever deeper folders.
    if (fs::is_directory(fs::status(s, ec)) && insideOf(t, s)) {
        logProblem(QStringLiteral("fileUtilsCopyFileOrFolder"), source + ": cannot be copied into itself");
        return false;
    }
    return copyTree(s, t);
}

bool fileUtilsMoveFileOrFolder(const QString& source, const QString& target) {
    const fs::path s = toPath(source), t = toPath(target);
    if (!itemExists(s)) return false;
    std::error_code ec;
    // A link to a folder is exempt, unlike in copying, because a rename moves the link and not the
    // folder it points to.
    if (fs::is_directory(fs::status(s, ec)) && !fs::is_symlink(fs::symlink_status(s, ec)) && insideOf(t, s)) {
        logProblem(QStringLiteral("fileUtilsMoveFileOrFolder"), source + ": cannot be moved into itself");
        return false;
    }
    ec = renameItem(s, t);
    if (!ec) return true;
    if (ec == std::errc::cross_device_link) return moveAcrossFileSystems(s, t);
    // Any other failure may come from an item at the target that a rename cannot replace;
    // placeInto tries again and sets that item aside if needed.
    ec = placeInto(s, t);
    if (ec == std::errc::cross_device_link) return moveAcrossFileSystems(s, t);
    return succeeded("fileUtilsMoveFileOrFolder", s, ec);
}

}  // namespace fileUtilities

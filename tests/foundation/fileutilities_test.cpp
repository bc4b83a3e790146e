/*
 * Runs the delete, copy, move and save-as functions on real files in a temporary folder made for
 * each test. Trees are written from short text entries by build and read back by describe as
 * sorted lines, so the state of a whole tree is compared as one list. Failures that a disk does
 * not give on demand come from hooks: one sees each file copy, one takes over renames, and one
 * answers for the save dialog. A hook has to exist before the call it is meant to influence, so
 * each is set up first.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <filesystem>
#include <optional>

#include "common/testutil.h"
#include "foundation/fileutilities.h"
#include "platform/alerts.h"

using namespace fileUtilities;
namespace fs = std::filesystem;

namespace {
fs::path P(const QString& s) { return fs::path(s.toStdString()); }

// Builds a small tree from "name" (folder, ends in /), "name=text" (file) and
// "name->target" (symbolic link) entries.
void build(const QString& root, const QStringList& items) {
    // The root is made even when there are no entries; the Move test uses this to get an empty
    // folder.
    QDir().mkpath(root);
    for (const QString& item : items) {
        // The name ends at the first "=" or "->": "sub/b=2" gives "sub/b". A folder entry such as
        // "sub/" has neither and is used whole.
        const QString path = root + "/" + item.section(QRegularExpression("=|->"), 0, 0);
        // The order of these checks decides what an entry is. A final slash wins over everything,
        // so a link target must not end in "/", and "->" wins over "=", so file text must not
        // contain an arrow.
        if (item.endsWith('/')) {
            QDir().mkpath(path);
        } else if (item.contains("->")) {
            // The target is stored as written and need not exist, which is how dangling and
            // relative links are made. Unlike for files, the parent folder is not created here, so
            // it must come from an earlier entry.
            fs::create_symlink(P(item.section("->", 1)), P(path));
        } else {
            QDir().mkpath(QFileInfo(path).path());
            // Everything after the first "=" is the content, so the text may hold further "="
            // signs.
            testutil::writeFile(path, item.section('=', 1).toUtf8());
        }
    }
}

// The tree as sorted lines: "d name", "f name=content", "l name->target".
QStringList describe(const QString& root) {
    QStringList out;
    // symlink_status looks at the link itself, so a dangling link at the root is not reported as
    // missing. A plain file at the root gives one line with an empty name, such as "f =just a
    // file".
    if (!fs::exists(fs::symlink_status(P(root)))) return {"(missing)"};
    if (!fs::is_directory(fs::symlink_status(P(root)))) return {"f =" + QString::fromUtf8(testutil::readFile(root))};
    // The iterator does not enter linked folders by default, so a link such as "self->." ends up
    // as one line instead of an endless walk.
    for (auto it = fs::recursive_directory_iterator(P(root)); it != fs::recursive_directory_iterator(); ++it) {
        const QString rel = QString::fromStdString(it->path().lexically_relative(P(root)).string());
        const auto st = it->symlink_status();
        if (fs::is_symlink(st))
            out << "l " + rel + "->" + QString::fromStdString(fs::read_symlink(it->path()).string());
        else if (fs::is_directory(st)) out << "d " + rel;
        else
            out << "f " + rel + "=" +
                       QString::fromUtf8(testutil::readFile(QString::fromStdString(it->path().string())));
    }
    // Directory order is unspecified; sorting makes the result comparable and puts folders before
    // files before links.
    out.sort();
    return out;
}
}  // namespace

// The cases share one tree and run in order: each expected list is what remains after all
// deletions so far, so they can't be reordered or run alone. The first shows that deleting an
// absent item counts as success and changes nothing.
TEST(FileUtilities, FullDelete) {
    QTemporaryDir tmp;
    const QString t = tmp.path();
    build(t + "/keep", {"inner=kept"});
    build(t + "/tree",
          {"a=1", "sub/", "sub/b=2", "sub/deeper/c=3", "linkToKeep->" + t + "/keep", "dangling->" + t + "/nothing"});
    // Both links lead back up, to the folder itself and to its parent. A delete that followed them
    // would loop or take the neighbouring folders with it.
    build(t + "/loop", {"self->.", "up->.."});
    fs::create_symlink(P(t + "/keep"), P(t + "/topLink"));

    struct Case {
        const char* item;
        QStringList after;  // what is left of the whole folder afterwards
    };
    const Case cases[] = {
        {"missing",
         {"d keep", "d loop", "d tree", "d tree/sub", "d tree/sub/deeper", "f keep/inner=kept", "f tree/a=1",
          "f tree/sub/b=2", "f tree/sub/deeper/c=3", "l loop/self->.", "l loop/up->..", "l topLink->" + t + "/keep",
          "l tree/dangling->" + t + "/nothing", "l tree/linkToKeep->" + t + "/keep"}},
        // A folder with links: the links go, what they point to stays.
        {"tree",
         {"d keep", "d loop", "f keep/inner=kept", "l loop/self->.", "l loop/up->..", "l topLink->" + t + "/keep"}},
        {"loop", {"d keep", "f keep/inner=kept", "l topLink->" + t + "/keep"}},
        // A link to a folder is deleted as a link.
        {"topLink", {"d keep", "f keep/inner=kept"}},
        {"keep/inner", {"d keep"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        EXPECT_TRUE(fileUtilsFullDelete(t + "/" + c.item));
        EXPECT_EQ(describe(t), c.after);
    }
}

TEST(FileUtilities, Copy) {
    QTemporaryDir tmp;
    const QString t = tmp.path();
    build(t + "/other", {"x=outside"});
    // The absolute link targets lie inside the temporary folder, so "fileLink" can be resolved to
    // the text "1" while "folderLink" has contents that must not turn up in the copy.
    build(t + "/src", {"a=1", "empty/", "sub/b=2", "fileLink->" + t + "/src/a", "folderLink->" + t + "/other",
                       "loop->..", "dangling->nowhere"});
    testutil::writeFile(t + "/single", "just a file");

    struct Case {
        const char* source;
        const char* target;
        bool ok;
        QStringList copy;
    };
    const Case cases[] = {
        {"single", "single copy", true, {"f =just a file"}},
        // A link to a file becomes the file; links to folders (a loop
        // included) and dangling links stay links, so nothing recurses.
        {"src",
         "dst",
         true,
         {"d empty", "d sub", "f a=1", "f fileLink=1", "f sub/b=2", "l dangling->nowhere",
          "l folderLink->" + t + "/other", "l loop->.."}},
        {"missing", "none", false, {"(missing)"}},
        // Never into itself.
        {"src", "src/sub/again", false, {"(missing)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(fileUtilsCopyFileOrFolder(t + "/" + c.source, t + "/" + c.target), c.ok);
        EXPECT_EQ(describe(t + "/" + c.target), c.copy);
    }
    // The source is untouched.
    EXPECT_EQ(describe(t + "/src").size(), 8);
}

TEST(FileUtilities, CopyGoesOnPastAFailedItem) {
    QTemporaryDir tmp;
    const QString t = tmp.path();
    build(t + "/src", {"a=1", "b=2", "c=3"});
    // This hook only decides whether a file's copy fails. An empty error code lets the real copy
    // go ahead, which is why "a" and "c" arrive with their contents although the hook copies
    // nothing.
    ScopedCopyFileHook failing([](const fs::path& from, const fs::path&) {
        return from.filename() == "b" ? std::make_error_code(std::errc::io_error) : std::error_code();
    });
    EXPECT_FALSE(fileUtilsCopyFileOrFolder(t + "/src", t + "/dst"));
    EXPECT_EQ(describe(t + "/dst"), (QStringList{"f a=1", "f c=3"}));
    EXPECT_EQ(describe(t + "/src"), (QStringList{"f a=1", "f b=2", "f c=3"}));
}

TEST(FileUtilities, Move) {
    struct Case {
        const char* name;
        bool crossDevice;
        const char* failCopyOf;  // a file whose copy fails
        bool targetExists;
        bool ok;
        QStringList target;
        QStringList source;
    };
    // The link is relative and is expected with its text unchanged after the move, whether the
    // tree was renamed or copied.
    const QStringList tree{"d sub", "f a=1", "f sub/b=2", "l link->.."};
    const QStringList old{"f old=stale"};
    const Case cases[] = {
        {"same file system", false, nullptr, false, true, tree, {"(missing)"}},
        {"same file system, target replaced", false, nullptr, true, true, tree, {"(missing)"}},
        {"across file systems", true, nullptr, false, true, tree, {"(missing)"}},
        {"across file systems, target replaced", true, nullptr, true, true, tree, {"(missing)"}},
        // A copy that fails part-way deletes nothing: source and old target stay.
        {"failed copy", true, "b", true, false, old, tree},
        {"failed copy, no target", true, "a", false, false, {"(missing)"}, tree},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir tmp;
        // The hooks are set only for cases that need them and end with the loop pass, so one
        // case's failures do not reach the next.
        std::optional<ScopedRenameHook> renames;
        std::optional<ScopedCopyFileHook> copies;
        const QString t = tmp.path();
        build(t + "/src", {"a=1", "sub/b=2", "link->.."});
        // The target's parent exists in every case; only targetExists decides whether "moved" is
        // already in it.
        build(t + "/dest", {});
        if (c.targetExists) build(t + "/dest/moved", {"old=stale"});
        const fs::path from = P(t + "/src"), to = P(t + "/dest/moved");
        int crossed = 0;
        if (c.crossDevice) {
            // The direct rename of the source reports another file system.
            renames.emplace([&](const fs::path& a, const fs::path& b) {
                std::error_code ec;
                // Only a rename that starts at the source is refused. Any other rename is really
                // carried out, so the move can still put things in place inside "dest".
                if (a == from) {
                    ++crossed;
                    return std::make_error_code(std::errc::cross_device_link);
                }
                fs::rename(a, b, ec);
                return ec;
            });
        }
        if (c.failCopyOf) {
            const std::string name = c.failCopyOf;
            // The name is captured by value because the local string dies at the end of this
            // block, while the hook is called later by the move.
            copies.emplace([name](const fs::path& a, const fs::path&) {
                return a.filename() == name ? std::make_error_code(std::errc::no_space_on_device) : std::error_code();
            });
        }
        EXPECT_EQ(fileUtilsMoveFileOrFolder(t + "/src", t + "/dest/moved"), c.ok);
        EXPECT_EQ(describe(t + "/dest/moved"), c.target);
        EXPECT_EQ(describe(t + "/src"), c.source);
        // Proves that the cross-device cases really met the refused rename, and that the others
        // never did; without it a hook that was bypassed would go unnoticed.
        EXPECT_EQ(crossed > 0, c.crossDevice);
        // No temporary copies are left beside the target.
        EXPECT_EQ(QDir(t + "/dest").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  c.target.first() == "(missing)" ? QStringList() : QStringList{"moved"});
    }
}

TEST(FileUtilities, MoveRefusesMissingSourceAndItsOwnInside) {
    QTemporaryDir tmp;
    const QString t = tmp.path();
    build(t + "/src", {"a=1"});
    EXPECT_FALSE(fileUtilsMoveFileOrFolder(t + "/missing", t + "/x"));
    EXPECT_FALSE(fileUtilsMoveFileOrFolder(t + "/src", t + "/src/inside"));
    // The unchanged listing also shows that no "inside" folder was started before the refusal.
    EXPECT_EQ(describe(t + "/src"), QStringList{"f a=1"});
}

TEST(FileUtilities, SaveTextAs) {
    platform::ScopedFakeDesktop desktop;
    QTemporaryDir tmp;
    const QString t = tmp.path();
    // The dialog's answer. The hook captures it by reference, so it must be set before each save;
    // an empty string stands for a cancelled dialog.
    QString chosen;
    QStringList asked;
    ScopedSaveDialog dialog([&](const QString& name, const QString& type) {
        asked << name + "|" + type;
        return chosen;
    });
    // A lone CR, a CR LF pair and a byte that is not valid UTF-8 by itself: any line-end
    // conversion or re-encoding on the way to the file would change these bytes.
    const QByteArray text = QByteArray("line one\rline two\r\n") + char(0xA9) + " raw bytes";

    // An existing longer file keeps exactly the new text.
    testutil::writeFile(t + "/msg.txt", QByteArray(200, 'x'));
    chosen = t + "/msg.txt";
    EXPECT_TRUE(fileUtilsSaveTextAs("", text, "mailastext"));
    EXPECT_EQ(testutil::readFile(t + "/msg.txt"), text);
    EXPECT_EQ(asked, QStringList{"|mailastext"});

    // A new file.
    chosen = t + "/new.txt";
    EXPECT_TRUE(fileUtilsSaveTextAs("default", text, "mailastext"));
    EXPECT_EQ(testutil::readFile(t + "/new.txt"), text);

    // Cancelled: nothing written, nothing shown.
    chosen.clear();
    EXPECT_FALSE(fileUtilsSaveTextAs("", text, "mailastext"));
    EXPECT_TRUE(desktop.fake.alerts.isEmpty());

    // Targets that cannot be written are reported by name and nothing is written.
    QDir().mkpath(t + "/a folder");
    // Two ways to fail: the path is itself a folder, and the parent folder does not exist. The
    // alert names only the last part, "a folder" or "file.txt".
    for (const QString& bad : {t + "/a folder", t + "/no such folder/file.txt"}) {
        SCOPED_TRACE(bad.toStdString());
        desktop.fake.alerts.clear();
        chosen = bad;
        EXPECT_FALSE(fileUtilsSaveTextAs("", text, "mailastext"));
        ASSERT_EQ(desktop.fake.alerts.size(), 1);
        EXPECT_EQ(desktop.fake.alerts[0],
                  "2:Couldn't open the file \"" + QFileInfo(bad).fileName() +
                      "\".  It might be locked, or in use by another application.  Try using a different file name.");
    }
    EXPECT_EQ(QDir(t + "/a folder").entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden), QStringList());
}

TEST(FileUtilities, ApplicationFile) {
    const QString app = fileUtilsGetApplicationFile();
    EXPECT_TRUE(QFileInfo(app).isExecutable());
    // Checked as well because a folder can also carry the execute permission.
    EXPECT_TRUE(QFileInfo(app).isFile());
}

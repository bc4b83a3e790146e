// Where the desktop icon of a file comes from. The program asks the installed
// provider for a file's icon at a pixel size; the application may install a
// provider of its own, and tests put a fixed one in their services.
#pragma once

#include <QHash>
#include <QImage>
#include <QString>

namespace platform {

class FileIconProvider {
public:
    virtual ~FileIconProvider() = default;
    // The icon of the file or folder at the path, as a square picture of the
    // given side in pixels (it may hold transparency). A null image when the
    // provider has none.
    virtual QImage fileIcon(const QString& path, int pixels) = 0;
    // A name every item with the same icon shares (its type), given whether
    // the item is a folder or a link to one, so that a caller listing many
    // files makes each picture once; "" when the provider can't tell.
    virtual QString iconKind(const QString& path, bool folder) {
        (void)path;
        (void)folder;
        return {};
    }
    // Whether iconKind may be asked on another thread while this one goes
    // on using the provider (a caller listing many files then asks ahead).
    virtual bool kindsOnAnyThread() const { return false; }
};

// The default provider: the desktop theme's icon for the item's MIME type
// (folders get the theme's folder icon); when the theme has none, a plain
// drawn page or folder shape, so every file has an icon. The type comes from
// the file's name alone (a file's content is never read for its icon, so a
// tree of thousands of files is listed quickly), and each type's picture is
// made once per size.
class ThemeFileIconProvider : public FileIconProvider {
public:
    QImage fileIcon(const QString& path, int pixels) override;
    QString iconKind(const QString& path, bool folder) override;
    // The type by name is all the kind takes, and the type database serves
    // any thread.
    bool kindsOnAnyThread() const override { return true; }
    // The MIME type name the icon is chosen by ("inode/directory" for a folder).
    static QString typeName(const QString& path);
    static QString iconKindOf(const QString& path, bool folder);

private:
    QHash<QString, QImage> pictures_;  // "<type name> <pixels>"
};

// The provider of the current services (platform/services.h).
FileIconProvider& fileIconProvider();

}  // namespace platform

// Where the desktop icon of a file comes from. The program asks the installed
// provider for a file's icon at a pixel size; the application may install a
// provider of its own, and tests put a fixed one in their services.
#pragma once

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
};

// The default provider: the desktop theme's icon for the item's MIME type
// (folders get the theme's folder icon); when the theme has none, a plain
// drawn page or folder shape, so every file has an icon.
class ThemeFileIconProvider : public FileIconProvider {
public:
    QImage fileIcon(const QString& path, int pixels) override;
};

// The provider of the current services (platform/services.h).
FileIconProvider& fileIconProvider();

}  // namespace platform

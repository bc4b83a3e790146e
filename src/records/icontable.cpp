#include "records/icontable.h"

#include <QHash>
#include <memory>
#include <vector>

namespace RLmessengerStuff {

namespace {

constexpr int kSide = 16;
constexpr int kDigits = kSide * kSide * 3 * 2;

struct Entry {
    QString text;
    QImage picture;
};

struct Table {
    QHash<QString, int32_t> pictureStorage;  // upper-case icon text to index
    std::vector<Entry> RLMpictureList;
};

std::unique_ptr<Table>& table() {
    static std::unique_ptr<Table> t;
    return t;
}

int hexValue(QChar c) {
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    return -1;
}

}  // namespace

bool isIconText(const QString& text) {
    if (text.size() != kDigits) return false;
    for (QChar c : text)
        if (hexValue(c) < 0) return false;
    return true;
}

QImage decodeIconPicture(const QString& iconText) {
    QImage picture(kSide, kSide, QImage::Format_RGB32);
    picture.fill(Qt::white);
    if (!isIconText(iconText)) return picture;
    int at = 0;
    auto byteAt = [&]() {
        const int v = hexValue(iconText[at]) * 16 + hexValue(iconText[at + 1]);
        at += 2;
        return v;
    };
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const int r = byteAt(), g = byteAt(), b = byteAt();
            picture.setPixel(x, y, qRgb(r, g, b));
        }
    return picture;
}

int32_t RLMpictureStore(const QString& iconText) {
    if (!table()) table() = std::make_unique<Table>();
    Table& t = *table();
    if (!isIconText(iconText)) return -1;
    const QString key = iconText.toUpper();
    auto it = t.pictureStorage.find(key);
    if (it != t.pictureStorage.end()) return *it;
    if (int(t.RLMpictureList.size()) >= RLMpictureLimit) return -1;
    t.RLMpictureList.push_back(Entry{iconText, decodeIconPicture(iconText)});
    const int32_t index = int32_t(t.RLMpictureList.size()) - 1;
    t.pictureStorage.insert(key, index);
    return index;
}

int32_t RLMpictureCount() { return table() ? int32_t(table()->RLMpictureList.size()) : 0; }

QImage RLMpicture(int32_t index) {
    if (index < 0 || index >= RLMpictureCount()) return QImage();
    return table()->RLMpictureList[size_t(index)].picture;
}

QString RLMpictureText(int32_t index) {
    if (index < 0 || index >= RLMpictureCount()) return QString();
    return table()->RLMpictureList[size_t(index)].text;
}

void resetPictureTableForTests() { table().reset(); }

}  // namespace RLmessengerStuff

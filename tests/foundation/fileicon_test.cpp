/*
 * Checks the text form of small icons and the fetching of a file's icon. A picture becomes 16 rows
 * of 16 pixels with six hex digits each, 1536 characters, and decoding turns such a text back into
 * a picture, with white made transparent. The last tests get icons through the platform's
 * services, first from a provider made here and then from the default one.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "foundation/fileiconutilities.h"
#include "platform/alerts.h"
#include "platform/icons.h"

using namespace fileIconUtilities;

namespace {
QImage filled(int side, QRgb c) {
    QImage img(side, side, QImage::Format_ARGB32);
    img.fill(c);
    return img;
}
}  // namespace

TEST(FileIconText, GoldenTexts) {
    EXPECT_EQ(encodeIcon(filled(16, qRgb(255, 255, 255))), QString(1536, 'F'));

    QImage red = filled(16, qRgb(0, 0, 0));
    red.setPixel(0, 0, qRgb(255, 0, 0));
    // The digits go red, green, blue: one pixel takes 6 characters and the other 255 take 1530.
    EXPECT_EQ(encodeIcon(red), "FF0000" + QString(1530, '0'));

    // Row-major placement: (15,0) at characters 91..96, (0,1) from 97 (1-based).
    QImage placed = filled(16, qRgb(0, 0, 0));
    placed.setPixel(15, 0, qRgb(0x12, 0x34, 0x56));
    placed.setPixel(0, 1, qRgb(0xAB, 0xCD, 0x0F));
    const QString t = encodeIcon(placed);
    ASSERT_EQ(t.size(), 1536);
    EXPECT_EQ(t.mid(90, 6), "123456");
    EXPECT_EQ(t.mid(96, 6), "ABCD0F");
    // Twelve digits were replaced and one of the new ones is itself a zero, which leaves 1525.
    EXPECT_EQ(t.count(QLatin1Char('0')), 1536 - 12 + 1);  // "ABCD0F" holds one zero
}

TEST(FileIconText, OnlyTheTopLeftSixteenAreEncoded) {
    QImage big = filled(32, qRgb(0, 0, 0));
    // Both red pixels lie just past the edge, one to the right and one below, so neither may show
    // in the text.
    big.setPixel(16, 0, qRgb(255, 0, 0));
    big.setPixel(0, 16, qRgb(255, 0, 0));
    EXPECT_EQ(encodeIcon(big), QString(1536, '0'));

    // A smaller picture's missing pixels count as white.
    const QString small = encodeIcon(filled(8, qRgb(0, 0, 0)));
    // A row is 96 digits: 8 black pixels give 48 zeros and the 8 missing ones 48 F's. Rows 8 to
    // 15, from character 768 on, are missing altogether.
    EXPECT_EQ(small.left(48), QString(48, '0'));
    EXPECT_EQ(small.mid(48, 48), QString(48, 'F'));
    EXPECT_EQ(small.mid(96 * 8), QString(96 * 8, 'F'));
}

TEST(FileIconText, WhiteDecodesTransparentAndRoundTrips) {
    const QImage white = decodeIcon(QString(1536, 'F'));
    ASSERT_EQ(white.size(), QSize(16, 16));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(qAlpha(white.pixel(x, y)), 0) << x << "," << y;
    EXPECT_EQ(encodeIcon(white), QString(1536, 'F'));

    // Every valid upper-case text comes back unchanged, white pixels included.
    QString mixed;
    const char* pixels[] = {"FFFFFF", "000000", "FF0000", "00FF00", "0000FF", "7F8081", "FFFFFE", "0A0B0C"};
    // Steps backwards through the eight colours and starts each row one colour further on: pixel 0
    // takes colour 0, pixel 1 colour 7 and pixel 16 colour 1. Neighbours differ both ways, so a
    // misplaced pixel shows.
    for (int i = 0; i < 256; ++i) mixed += QLatin1String(pixels[(i * 7 + i / 16) % 8]);
    EXPECT_EQ(encodeIcon(decodeIcon(mixed)), mixed);
    const QImage d = decodeIcon(mixed);
    EXPECT_EQ(qAlpha(d.pixel(0, 0)), 0);    // FFFFFF: transparent
    EXPECT_EQ(qAlpha(d.pixel(6, 0)), 255);  // FFFFFE: nearly white stays opaque
}

TEST(FileIconText, ShortLongAndOddTexts) {
    struct Case {
        const char* name;
        QString text;
        QRgb p0, p1, p2;  // the first three pixels after decoding
    };
    const QString longText = "123456" + QString(1530, 'F') + "000000EXTRA";
    // Missing digits count as zero, so short texts end in black. A pair keeps what came before its
    // first bad character: "1G G1 ZZ" splits into "1G", " G", "1 " and "ZZ", giving 1, 0, 1 for
    // the first pixel and 0 for the next red.
    const Case cases[] = {
        {"empty", "", qRgb(0, 0, 0), qRgb(0, 0, 0), qRgb(0, 0, 0)},
        {"one pixel", "FF0000", qRgb(255, 0, 0), qRgb(0, 0, 0), qRgb(0, 0, 0)},
        {"cut inside a pair", "FF00001", qRgb(255, 0, 0), qRgb(1, 0, 0), qRgb(0, 0, 0)},
        {"lower case", "ff00aa0b0c0d", qRgb(255, 0, 170), qRgb(11, 12, 13), qRgb(0, 0, 0)},
        {"mixed case", "Ff00aA0B0c0D", qRgb(255, 0, 170), qRgb(11, 12, 13), qRgb(0, 0, 0)},
        {"pair stops at a non-digit", "1G G1 ZZ", qRgb(1, 0, 1), qRgb(0, 0, 0), qRgb(0, 0, 0)},
        {"longer than 1536", longText, qRgb(0x12, 0x34, 0x56), qRgb(255, 255, 255), qRgb(255, 255, 255)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage img = decodeIcon(c.text);
        ASSERT_EQ(img.size(), QSize(16, 16));
        // Alpha is masked off because white decodes as transparent while qRgb is opaque; the
        // colour bits must still match.
        EXPECT_EQ(img.pixel(0, 0) & 0xFFFFFF, c.p0 & 0xFFFFFF);
        EXPECT_EQ(img.pixel(1, 0) & 0xFFFFFF, c.p1 & 0xFFFFFF);
        EXPECT_EQ(img.pixel(2, 0) & 0xFFFFFF, c.p2 & 0xFFFFFF);
        if (c.text.isEmpty()) {
            EXPECT_EQ(encodeIcon(img), QString(1536, '0'));
        }
    }
    // Characters after the 1536th are ignored; the last pixel is black.
    EXPECT_EQ(encodeIcon(decodeIcon(longText)), longText.left(1536));
    // Either letter case gives the same picture.
    const QString upper = encodeIcon(decodeIcon("ABCDEF0123456789abcdef"));
    EXPECT_EQ(upper, encodeIcon(decodeIcon("abcdef0123456789ABCDEF")));
    EXPECT_TRUE(upper.startsWith("ABCDEF0123456789ABCDEF"));
}

TEST(FileIconText, MissingPictureIsReported) {
    platform::ScopedFakeDesktop desktop;
    EXPECT_EQ(encodeIcon(nullptr), QString());
    EXPECT_EQ(encodeIcon(QImage()), QString());
    // One box for the null pointer and one for the null image; both calls return an empty text and
    // don't throw.
    ASSERT_EQ(desktop.fake.boxes.size(), 2);
    EXPECT_EQ(desktop.fake.boxes[0], "NilObjectException in fileIconUtilities.endodeIcon.picture:  ");
}

namespace {
// A red square whose top-left quarter is transparent.
class FixedIcons : public platform::FileIconProvider {
public:
    QImage fileIcon(const QString& path, int pixels) override {
        // Notes the size asked for, so the test can see how the size argument became pixels.
        asked << pixels;
        QImage img(pixels, pixels, QImage::Format_ARGB32);
        img.fill(qRgb(255, 0, 0));
        for (int y = 0; y < pixels / 2; ++y)
            for (int x = 0; x < pixels / 2; ++x) img.setPixel(x, y, qRgba(0, 0, 0, 0));
        return img;
    }
    QList<int> asked;
};
}  // namespace

TEST(FileIconCapture, DrawsTheProvidersIconOverWhite) {
    FixedIcons icons;
    // Copies the current services and replaces only the icon provider. The provider is declared
    // before the scope and so outlives it.
    platform::Services services = platform::services();
    services.icons = &icons;
    platform::ServicesScope scope(services);
    QTemporaryDir dir;
    const QString file = dir.filePath("a.txt");

    const QImage small = getFileIconAsPicture(file, 1);
    ASSERT_EQ(small.size(), QSize(16, 16));
    EXPECT_EQ(qAlpha(small.pixel(0, 0)), 0);  // white showing through: transparent
    EXPECT_EQ(small.pixel(15, 15), qRgb(255, 0, 0));
    QString expected;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) expected += (x < 8 && y < 8) ? "FFFFFF" : "FF0000";
    EXPECT_EQ(encodeIcon(small), expected);

    const QImage large = getFileIconAsPicture(file, 2);
    EXPECT_EQ(large.size(), QSize(32, 32));
    // Size 1 asks the provider for 16 pixels and size 2 for 32, with one request each.
    EXPECT_EQ(icons.asked, (QList<int>{16, 32}));

    // Sizes other than 1 and 2 give a null picture, not a nearest size.
    for (int size : {0, 3, -1}) EXPECT_TRUE(getFileIconAsPicture(file, size).isNull()) << size;
}

TEST(FileIconCapture, DefaultProviderGivesAnIconForFilesAndFolders) {
    QTemporaryDir dir;
    const QString file = dir.filePath("note.txt");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("hello");
    f.close();
    // The last path doesn't exist, and an icon is still expected for it.
    for (const QString& path : {file, dir.path(), dir.filePath("missing.pdf")}) {
        const QImage img = getFileIconAsPicture(path, 1);
        ASSERT_EQ(img.size(), QSize(16, 16)) << path.toStdString();
        // A text of nothing but F's would mean a blank picture, with no icon drawn.
        EXPECT_NE(encodeIcon(img), QString(1536, 'F')) << path.toStdString();
    }
}

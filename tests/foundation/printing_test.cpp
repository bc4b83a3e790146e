/*
 * Prints text documents to a PDF in a temporary folder and reads it back with the pdftotext
 * program, so that header and body are judged by where their words land on the page. The fixture
 * puts its own print dialogs and a fake clock in force, which lets a print run without a window
 * and with a known date. readPdf turns the program's output into pages of words with boxes,
 * measured in points. The last test prints nothing and checks the page setup in its text form.
 */
#include <gtest/gtest.h>

#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextDocument>

#include "foundation/printingutilities.h"
#include "platform/clock.h"

using namespace printingUtilities;

namespace {
// The print dialog sends the output to a PDF file; the page-setup dialog
// turns the page to landscape.
class PdfDialogs : public PrintDialogs {
public:
    explicit PdfDialogs(QString file) : file_(std::move(file)) {}
    bool pageSetup(QPrinter& printer) override {
        // Set before confirm is looked at, so a cancelled dialog still counts as shown.
        setupShown = true;
        if (!confirm) return false;
        printer.setPageOrientation(QPageLayout::Landscape);
        return true;
    }
    bool print(QPrinter& printer) override {
        // A refusal returns before the printer is given a file name, so no PDF may appear.
        if (!confirm) return false;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file_);
        return true;
    }
    bool confirm = true;
    bool setupShown = false;

private:
    QString file_;
};

struct Word {
    double xMin, yMin, xMax, yMax;
    QString text;
};
struct Page {
    double width = 0, height = 0;
    QList<Word> words;
    // Joins the words in the order pdftotext lists them. The header comes first on a page, which
    // lets the tests match it with patterns tied to the start of the text.
    QString text() const {
        QStringList t;
        for (const Word& w : words) t << w.text;
        return t.join(' ');
    }
};

// The words of every page with their boxes, as pdftotext finds them.
QList<Page> readPdf(const QString& pdf) {
    QProcess p;
    p.start("pdftotext", {"-bbox", pdf, "-"});
    // A failed EXPECT does not stop the function. If the program cannot be run the list comes out
    // empty, and the page count in the calling test fails as well.
    EXPECT_TRUE(p.waitForFinished(30000));
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    QList<Page> pages;
    static const QRegularExpression pageRe(R"re(<page width="([\d.]+)" height="([\d.]+)">)re");
    static const QRegularExpression wordRe(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    for (const QString& chunk : html.split("</page>")) {
        const auto pm = pageRe.match(chunk);
        // The split leaves a last piece after the final page that holds only closing markup; it
        // has no page tag and is passed over.
        if (!pm.hasMatch()) continue;
        Page page{pm.captured(1).toDouble(), pm.captured(2).toDouble(), {}};
        for (auto it = wordRe.globalMatch(chunk); it.hasNext();) {
            const auto m = it.next();
            page.words << Word{m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                               m.captured(4).toDouble(), m.captured(5)};
        }
        pages << page;
    }
    return pages;
}

const QString a4 = "size=A4;orientation=portrait;margins=36,36,36,36";
// Has to agree with the four margins in a4, because the expected positions are measured from it.
constexpr double margin = 36;

// The order of the members matters: pdf needs dir, dialogs needs pdf, and inForce needs dialogs.
// Destruction runs the other way, so the dialogs are taken out of force while they still exist.
struct PrintFixture : ::testing::Test {
    QTemporaryDir dir;
    QString pdf = dir.filePath("out.pdf");
    PdfDialogs dialogs{pdf};
    platform::ScopedFakeClock clock;  // printing takes its date from the clock
    ScopedPrintDialogs inForce{dialogs};
};

QTextDocument* numberedLines(int count) {
    auto* doc = new QTextDocument;
    QFont f("DejaVu Sans");
    f.setPointSize(12);
    doc->setDefaultFont(f);
    QStringList lines;
    for (int i = 1; i <= count; ++i) lines << QString("Line %1 of the body").arg(i, 3, 10, QChar('0'));
    doc->setPlainText(lines.join('\n'));
    return doc;
}

// The body line numbers on a page, in order.
QList<int> bodyNumbers(const Page& page) {
    // Takes the word after each Line as a number, so 007 gives 7. No header in these tests
    // contains that word, which keeps header numbers out. The loop ends one word early because it
    // looks at the word that follows.
    QList<int> out;
    for (int i = 0; i + 1 < page.words.size(); ++i)
        if (page.words[i].text == "Line") out << page.words[i + 1].text.toInt();
    return out;
}
}  // namespace

TEST_F(PrintFixture, ThreePagesWithNumberedHeadersAndNoLostLines) {
    std::unique_ptr<QTextDocument> doc(numberedLines(120));
    headerStyle style;
    style.font = "DejaVu Sans";
    style.size = 24;  // a tall header: the body must give up room for it
    style.italic = true;
    ASSERT_TRUE(printUtilsPrintEditField(*doc, a4, "Ann $2 Page: $3 of $3", &style, 1));

    const QList<Page> pages = readPdf(pdf);
    ASSERT_EQ(pages.size(), 3);
    QList<int> all;
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        const Page& page = pages[n - 1];
        // The header: date and time of the clock, this page's number, the second "$3" left alone.
        static const QRegularExpression start("^Ann 09:00:\\d\\d UTC Page: ");
        EXPECT_TRUE(start.match(page.text()).hasMatch()) << page.text().left(80).toStdString();
        EXPECT_TRUE(page.text().contains(QString("Page: %1 of $3").arg(n))) << page.text().left(120).toStdString();
        // Right-aligned, 20 in from the right edge of the printable area.
        double headerRight = 0;
        // Only the second $3 survives as text, and it ends the header, so its right edge is the
        // header's. If it is not found, the 0 fails the check below.
        for (const Word& w : page.words)
            if (w.text == "$3") headerRight = w.xMax;
        // An A4 page is about 595 points wide, so the edge is expected near 595 - 36 - 20 = 539.
        EXPECT_NEAR(headerRight, page.width - margin - 20, 3);
        // Every body line lies within the printable area.
        for (const Word& w : page.words) {
            EXPECT_LE(w.yMax, page.height - margin + 0.5) << w.text.toStdString();
            EXPECT_GE(w.yMin, margin - 0.5) << w.text.toStdString();
        }
        const QList<int> numbers = bodyNumbers(page);
        // A page with a header and hardly any body would also keep within the margins. Three pages
        // share 120 lines, so 20 each is a low floor.
        EXPECT_GE(numbers.size(), 20);
        all += numbers;
    }
    // Each line exactly once, in order, none lost at a page end.
    QList<int> expected;
    for (int i = 1; i <= 120; ++i) expected << i;
    EXPECT_EQ(all, expected);
}

TEST_F(PrintFixture, PlaceholdersAreFilledOnce) {
    std::unique_ptr<QTextDocument> doc(numberedLines(1));
    // $1 stands for the date, $2 for the time and $3 for the page number. Only the first of each
    // is replaced, so the second group must come out as typed.
    ASSERT_TRUE(printUtilsPrintEditField(*doc, a4, "$1 at $2 p$3 $3 $2 $1", nullptr, 0));
    const QList<Page> pages = readPdf(pdf);
    ASSERT_EQ(pages.size(), 1);
    static const QRegularExpression header(R"re(^Monday, 5 January 2026 at 09:00:\d\d UTC p1 \$3 \$2 \$1 Line 001)re");
    EXPECT_TRUE(header.match(pages[0].text()).hasMatch()) << pages[0].text().toStdString();
}

TEST_F(PrintFixture, EmptyTemplatePrintsNoHeaderAndTheBodyStartsAtForty) {
    std::unique_ptr<QTextDocument> doc(numberedLines(5));
    ASSERT_TRUE(printUtilsPrintEditField(*doc, a4, "", nullptr, 1));
    const QList<Page> pages = readPdf(pdf);
    ASSERT_EQ(pages.size(), 1);
    EXPECT_FALSE(pages[0].text().contains("Page"));
    ASSERT_FALSE(pages[0].words.isEmpty());
    EXPECT_EQ(pages[0].words[0].text, "Line");
    // With no header the body begins 40 below the top margin, which is 36 + 40 = 76 points down
    // the page.
    EXPECT_NEAR(pages[0].words[0].yMin, margin + 40, 4);
    EXPECT_NEAR(pages[0].words[0].xMin, margin, 2);
    EXPECT_EQ(bodyNumbers(pages[0]), (QList<int>{1, 2, 3, 4, 5}));
}

TEST_F(PrintFixture, HeaderAlignments) {
    std::unique_ptr<QTextDocument> doc(numberedLines(1));
    struct Case {
        int alignment;
        const char* where;
    };
    // 1 is right and 2 is centre; 0 is left, and so is a number with no meaning of its own, such
    // as 7.
    for (const Case& c : {Case{0, "left"}, Case{7, "left"}, Case{2, "centre"}, Case{1, "right"}}) {
        SCOPED_TRACE(c.alignment);
        ASSERT_TRUE(printUtilsPrintEditField(*doc, a4, "Head $3", nullptr, c.alignment));
        const QList<Page> pages = readPdf(pdf);
        ASSERT_EQ(pages.size(), 1);
        ASSERT_GE(pages[0].words.size(), 2);
        const Word& head = pages[0].words[0];
        const Word& number = pages[0].words[1];
        ASSERT_EQ(head.text, "Head");
        // The printable width, about 595 - 72 = 523 on A4. The inset of 20 applies to centred
        // headers too, so their middle lies near 36 + 261.5 - 20 = 277.5 and not at the middle of
        // the page.
        const double W = pages[0].width - 2 * margin;
        const QString where = c.where;
        if (where == "left") {
            EXPECT_NEAR(head.xMin, margin, 1.5);  // never pushed off the printable area
        }
        if (where == "right") {
            EXPECT_NEAR(number.xMax, margin + W - 20, 3);
        }
        if (where == "centre") {
            EXPECT_NEAR((head.xMin + number.xMax) / 2, margin + W / 2 - 20, 3);
        }
    }
}

TEST_F(PrintFixture, CancelledPrintWritesNothing) {
    // The print call uses this same object through inForce, so the change takes effect at once.
    dialogs.confirm = false;
    std::unique_ptr<QTextDocument> doc(numberedLines(3));
    EXPECT_FALSE(printUtilsPrintEditField(*doc, a4, "x", nullptr, 1));
    EXPECT_FALSE(QFile::exists(pdf));
}

TEST_F(PrintFixture, PageSetupText) {
    struct Case {
        QString text;
        bool ok;
        // Left empty where the written form is not compared, as for A5 and the refused texts.
        QString again;  // the text written back
    };
    const Case cases[] = {
        {a4, true, a4},
        {"size=Letter;orientation=landscape;margins=10,20,30,40", true,
         "size=Letter;orientation=landscape;margins=10,20,30,40"},
        {"size=300x400;margins=0,0,0,0", true, "size=300x400;orientation=portrait;margins=0,0,0,0"},
        {"size=A5", true, ""},
        {"size=nonsense", false, ""},
        {"margins=1,2,3", false, ""},
        {"garbage", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Each case gets a new layout, so one text cannot affect the next. Parts a text leaves out
        // keep these values, which is why the 300x400 row comes back as portrait.
        QPageLayout layout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(5, 5, 5, 5));
        EXPECT_EQ(loadPageSetupText(c.text, layout), c.ok);
        if (!c.again.isEmpty()) {
            EXPECT_EQ(pageSetupText(layout), c.again);
        }
        // A refused text must leave the page size as it was.
        if (!c.ok) {
            EXPECT_EQ(layout.pageSize().id(), QPageSize::A4);
        }
    }

    QString setup = a4;
    dialogs.confirm = false;
    EXPECT_FALSE(printUtilsGetPageSetupFromUser(setup));
    // Cancelling leaves the caller's text unchanged. Once confirmed, the dialog's turn to
    // landscape is written back, with size and margins kept.
    EXPECT_EQ(setup, a4);
    EXPECT_TRUE(dialogs.setupShown);
    dialogs.confirm = true;
    EXPECT_TRUE(printUtilsGetPageSetupFromUser(setup));
    EXPECT_EQ(setup, "size=A4;orientation=landscape;margins=36,36,36,36");
}

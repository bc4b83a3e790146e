/*
 * Applies, compares and searches text styles on real Qt widgets and a painter. A test usually lays
 * out text with embolden, applies a style, then selects a range and asks isSelectionThisStyle
 * about it. In a style, flag 0 sets or compares an attribute, 1 leaves it out and 2 toggles it.
 * Positions are those of the document, where a paragraph break counts as one character. The search
 * is also checked against a slow character walk kept here as the reference.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFontInfo>
#include <QListWidget>
#include <QPainter>
#include <QRandomGenerator>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

#include "foundation/list.h"
#include "settings/widgets/textattributesappliers.h"

using namespace textAttributesAppliers;

namespace {
// A style that compares and sets only the given attributes (every other flag 1).
TextAttributes only(std::initializer_list<const char*> attributes) {
    // The values stay at their defaults, so a caller sets the ones it wants afterwards. A name not
    // known below is silently skipped, and a style left with no attribute matches any text.
    TextAttributes t;
    t.boldFlags = t.fontFlags = t.italicFlags = t.sizeFlags = t.colorFlags = t.underlinedFlags = 1;
    for (const char* a : attributes) {
        const QString n(a);
        if (n == "bold") t.boldFlags = 0;
        if (n == "font") t.fontFlags = 0;
        if (n == "italic") t.italicFlags = 0;
        if (n == "size") t.sizeFlags = 0;
        if (n == "color") t.colorFlags = 0;
        if (n == "underline") t.underlinedFlags = 0;
    }
    return t;
}
TextAttributes boldOnly() {
    TextAttributes t = only({"bold"});
    t.bold = true;
    return t;
}

void select(QTextEdit& e, int start, int length) {
    // The range has to lie within the document, as Qt refuses a cursor position beyond its end.
    // Length 0 just places the cursor.
    QTextCursor c(e.document());
    c.setPosition(start);
    c.setPosition(start + length, QTextCursor::KeepAnchor);
    e.setTextCursor(c);
}

// Makes characters [start, start + length) bold.
void embolden(QTextEdit& e, int start, int length) {
    // Works on a cursor of its own, so the widget's selection stays where it is. Merging changes
    // the weight and keeps the other attributes.
    QTextCursor c(e.document());
    c.setPosition(start);
    c.setPosition(start + length, QTextCursor::KeepAnchor);
    QTextCharFormat f;
    f.setFontWeight(QFont::Bold);
    c.mergeCharFormat(f);
}

bool boldAt(QTextEdit& e, int position) {
    QTextCursor c(e.document());
    // Qt reports the format of the character before the cursor, so the cursor goes one place
    // behind the character asked about.
    c.setPosition(position + 1);
    return c.charFormat().font().bold();
}

// findStyle as the one-character walk does it, through selections.
void findStyleByCharacters(const TextAttributes& style, QTextEdit& e, int& start, int& length, int from) {
    // The walk moves the widget's real selection at every step, so the caller's cursor is kept and
    // put back at the end.
    const QTextCursor kept = e.textCursor();
    // The count includes the document's closing paragraph mark: "ABC" counts 4, so n is 3, the
    // position behind the last letter.
    const int n = e.document()->characterCount() - 1;
    for (int p = from;; ++p) {
        // Nothing found, or a start at or beyond the end: start becomes n and length keeps the
        // caller's value.
        if (p >= n) {
            start = n;
            break;
        }
        select(e, p, 1);
        if (!isSelectionThisStyle(style, &e)) continue;
        start = p;
        // Assumes the run reaches the end until a longer selection stops matching. In "ABCDEf"
        // with five bold letters the selection of k = 6 fails, so the run is 5; in "abcDEF" from 3
        // none fails and the run is 6 - 3 = 3.
        int run = n - p;
        for (int k = 2; p + k <= n; ++k) {
            select(e, p, k);
            if (!isSelectionThisStyle(style, &e)) {
                run = k - 1;
                break;
            }
        }
        length = run;
        break;
    }
    e.setTextCursor(kept);
}
}  // namespace

TEST(TextAttributesAppliers, DefaultStyleOnAWholeField) {
    QTextEdit e;
    e.setPlainText("Hello there\nsecond line");
    embolden(e, 0, 5);
    TextAttributes defaults;
    setEditFieldStyle(defaults, &e);
    // Styling the whole field has to change the document's default font as well as the characters
    // already there.
    EXPECT_EQ(e.document()->defaultFont().families().value(0), "Geneva");
    EXPECT_EQ(e.document()->defaultFont().pointSizeF(), 11.0);
    select(e, 0, e.document()->characterCount() - 1);
    EXPECT_TRUE(isSelectionThisStyle(defaults, &e));
    EXPECT_FALSE(boldAt(e, 0));
    // Text typed afterwards has it too.
    QTextCursor end = e.textCursor();
    end.movePosition(QTextCursor::End);
    e.setTextCursor(end);
    e.insertPlainText("typed");
    // Goes back over the 5 typed characters and the closing paragraph mark: 29 - 6 = 23, where
    // "typed" begins.
    select(e, e.document()->characterCount() - 6, 5);
    EXPECT_TRUE(isSelectionThisStyle(defaults, &e));
}

TEST(TextAttributesAppliers, AllFlagsKeepChangesNothingAndMatchesEverything) {
    QTextEdit e;
    e.setPlainText("mixed styles here");
    embolden(e, 2, 6);
    TextAttributes keep = only({});
    // These values differ from the text on purpose; with every flag at 1 none of them may be
    // applied or compared.
    keep.font = "Courier";
    keep.size = 30;
    keep.theColor = {255, 0, 0};
    keep.bold = keep.italic = keep.underlined = true;
    // Comparing the whole HTML catches a change to any attribute, not only to those named in the
    // style.
    const QString before = e.document()->toHtml();
    setEditFieldStyle(keep, &e);
    select(e, 1, 9);
    setEditFieldSelectionStyle(keep, &e);
    EXPECT_EQ(e.document()->toHtml(), before);
    // The ranges include an empty selection, ranges of mixed weight and one that ends at the last
    // character, 5 + 12 = 17.
    for (auto [s, l] : {std::pair{0, 0}, {0, 3}, {1, 9}, {5, 12}}) {
        select(e, s, l);
        EXPECT_TRUE(isSelectionThisStyle(keep, &e)) << s << "," << l;
    }
}

TEST(TextAttributesAppliers, ToggleTwiceLeavesTheSelectionAsItWas) {
    QTextEdit e;
    e.setPlainText("hello world");
    TextAttributes toggle = only({});
    toggle.boldFlags = 2;
    toggle.italicFlags = 2;
    select(e, 6, 5);
    setEditFieldSelectionStyle(toggle, &e);
    EXPECT_TRUE(boldAt(e, 6));
    EXPECT_TRUE(boldAt(e, 10));
    // Position 5 is the space just before the selected word, so the toggle must not spread to the
    // left.
    EXPECT_FALSE(boldAt(e, 5));
    setEditFieldSelectionStyle(toggle, &e);
    EXPECT_FALSE(boldAt(e, 6));
    EXPECT_FALSE(boldAt(e, 10));
    // A partly bold selection reads as not bold: the toggle makes all of it bold.
    embolden(e, 0, 2);
    select(e, 0, 5);
    setEditFieldSelectionStyle(toggle, &e);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(boldAt(e, i)) << i;
    EXPECT_EQ(e.textCursor().selectionStart(), 0);
    EXPECT_EQ(e.textCursor().selectionEnd(), 5);
}

TEST(TextAttributesAppliers, FindStyleRuns) {
    // The 77 in the expected lengths is the value the test puts in beforehand, so it means that
    // length was not touched. A search from inside a run starts there: from 2 in a run of 5, the
    // length is 3. In "aB\nCd" the paragraph break is not bold itself but does not end the run, so
    // positions 1 to 3 give length 3.
    struct Case {
        const char* what;
        QString text;
        std::vector<std::pair<int, int>> bold;
        int from, start, length;
    } cases[] = {
        {"a run ending the text", "abcDEF", {{3, 3}}, 0, 3, 3},
        {"a run short of the last character", "ABCDEf", {{0, 5}}, 0, 0, 5},
        {"from inside a run", "ABCDEf", {{0, 5}}, 2, 2, 3},
        {"the second run", "ABcDEf", {{0, 2}, {3, 2}}, 2, 3, 2},
        {"across a paragraph break", "aB\nCd", {{1, 1}, {3, 1}}, 0, 1, 3},
        {"none", "abcdef", {}, 0, 6, 77},
        {"from at the end", "ABC", {{0, 3}}, 3, 3, 77},
        {"from beyond the end", "ABC", {{0, 3}}, 9, 3, 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTextEdit e;
        e.setPlainText(c.text);
        for (auto [s, l] : c.bold) embolden(e, s, l);
        // Any selection would do; the last two checks need one to see that the search gives it
        // back unchanged.
        select(e, 1, 1);
        int start = -1, length = 77;
        findStyle(boldOnly(), &e, start, length, c.from);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(e.textCursor().selectionStart(), 1);
        EXPECT_EQ(e.textCursor().selectionEnd(), 2);
    }
}

TEST(TextAttributesAppliers, FindStyleAgreesWithTheCharacterWalk) {
    // The fixed seed gives the same texts on every run, so a reported round and position can be
    // reproduced.
    QRandomGenerator rng(7);
    for (int round = 0; round < 6; ++round) {
        QTextEdit e;
        QString text;
        for (int i = 0; i < 40; ++i) text += (rng.bounded(8) == 0) ? QChar('\n') : QChar('a' + rng.bounded(26));
        e.setPlainText(text);
        const int n = e.document()->characterCount() - 1;
        for (int i = 0; i < 8; ++i) {
            const int s = rng.bounded(n);
            // The length is cut at the end of the text, since a position beyond it would be
            // refused and nothing would become bold.
            embolden(e, s, std::min(n - s, 1 + int(rng.bounded(6))));
        }
        QTextCursor c(e.document());
        for (int i = 0; i < 5; ++i) {
            // These size changes fall across the bold runs, so a search for weight and size
            // together must stop where a search for weight alone goes on.
            const int s = rng.bounded(n);
            c.setPosition(s);
            c.setPosition(std::min(n, s + 3), QTextCursor::KeepAnchor);
            QTextCharFormat f;
            f.setFontPointSize(14);
            c.mergeCharFormat(f);
        }
        TextAttributes boldEleven = boldOnly();
        boldEleven.sizeFlags = 0;
        boldEleven.size = int(e.document()->defaultFont().pointSizeF());
        // The last style asks for bold at its default, which is off, so the runs between the bold
        // ones are searched too.
        for (const TextAttributes& style : {boldOnly(), boldEleven, only({"bold"})}) {
            // Goes one past n, to cover a start exactly at the end and one beyond it.
            for (int from = 0; from <= n + 1; ++from) {
                // Both searches start from the same -1, so the comparison also holds them to
                // leaving length alone when nothing is found.
                int s1 = -1, l1 = -1, s2 = -1, l2 = -1;
                findStyle(style, &e, s1, l1, from);
                findStyleByCharacters(style, e, s2, l2, from);
                ASSERT_EQ(s1, s2) << "round " << round << " from " << from;
                ASSERT_EQ(l1, l2) << "round " << round << " from " << from;
            }
        }
    }
}

TEST(TextAttributesAppliers, ReplaceKeepsTheSelection) {
    QTextEdit e;
    e.setPlainText("From: ann\nTo: bob\nbody text\nDate: now");
    // The three bold ranges are "From:", "To:" and "Date:"; the last starts at 10 + 8 + 10 = 28,
    // as each line's break counts too.
    for (auto [s, l] : {std::pair{0, 5}, {10, 3}, {28, 5}}) embolden(e, s, l);
    select(e, 20, 4);
    TextAttributes header = only({"italic", "color"});
    header.italic = true;
    header.theColor = {0, 0, 200};
    // Every bold run gets the header style. That style leaves weight out, so the runs stay bold
    // and gain only slant and colour.
    setEditFieldStyleReplace(header, &e, boldOnly());
    EXPECT_EQ(e.textCursor().selectionStart(), 20);
    EXPECT_EQ(e.textCursor().selectionEnd(), 24);
    for (auto [s, l] : {std::pair{0, 5}, {10, 3}, {28, 5}}) {
        select(e, s, l);
        EXPECT_TRUE(isSelectionThisStyle(header, &e)) << s;
        EXPECT_TRUE(isSelectionThisStyle(boldOnly(), &e)) << s;  // bold is kept
    }
    // The text between the first two labels, " ann" and its line break, must not have taken the
    // style.
    select(e, 5, 5);
    EXPECT_FALSE(isSelectionThisStyle(header, &e));

    // A style found nowhere changes nothing.
    TextAttributes underlined = only({"underline"});
    underlined.underlined = true;
    select(e, 3, 2);
    const QString before = e.document()->toHtml();
    setEditFieldStyleReplace(header, &e, underlined);
    EXPECT_EQ(e.document()->toHtml(), before);
    EXPECT_EQ(e.textCursor().selectionStart(), 3);
    EXPECT_EQ(e.textCursor().selectionEnd(), 5);
}

TEST(TextAttributesAppliers, WebLinks) {
    QTextEdit e;
    e.setPlainText("see http://example.com/a and mail bob@example.org now");
    select(e, 2, 1);
    TextAttributes link = only({"underline", "color"});
    link.underlined = true;
    link.theColor = {0, 0, 238};
    list positions;
    setEditFieldURLstyle(link, &e, 0, positions);
    ASSERT_EQ(positions.len(), 4);
    // Each link adds two numbers: its start, and one more than the position just behind it. The
    // first link is 20 characters long, so it gives 4 and 25.
    EXPECT_EQ(positions.get(0).toInt(), 4);
    EXPECT_EQ(positions.get(1).toInt(), 4 + 20 + 1);
    EXPECT_EQ(positions.get(2).toInt(), 34);
    EXPECT_EQ(positions.get(3).toInt(), 34 + 15 + 1);
    select(e, 4, 20);
    EXPECT_TRUE(isSelectionThisStyle(link, &e));
    select(e, 34, 15);
    EXPECT_TRUE(isSelectionThisStyle(link, &e));
    // The 10 characters between the links, " and mail ", must stay plain.
    select(e, 24, 10);
    EXPECT_FALSE(isSelectionThisStyle(link, &e));

    QTextEdit plain;
    plain.setPlainText("no links in here");
    // With no link in the text, the caller's list is left as it was rather than emptied.
    list kept{Value(int32_t(99))};
    setEditFieldURLstyle(link, &plain, 0, kept);
    EXPECT_EQ(kept.len(), 1);
}

TEST(TextAttributesAppliers, ListBoxAndDrawing) {
    QListWidget box;
    QFont start = box.font();
    // Starts out italic so that the toggle below has something to switch off; the toggle works
    // from the widget's current font.
    start.setItalic(true);
    box.setFont(start);
    TextAttributes t = only({"font", "size", "bold", "color"});
    t.font = "DejaVu Serif";
    t.size = 15;
    t.bold = true;
    t.theColor = {200, 0, 0};
    t.italicFlags = 2;
    setListBoxStyle(t, &box);
    EXPECT_EQ(box.font().families().value(0), "DejaVu Serif");
    EXPECT_EQ(box.font().pointSizeF(), 15.0);
    EXPECT_TRUE(box.font().bold());
    EXPECT_FALSE(box.font().italic());  // toggled

    QImage canvas(20, 20, QImage::Format_ARGB32);
    // The image is declared before the painter, so the painter is destroyed first, as Qt requires
    // of a painter and its device.
    QPainter p(&canvas);
    setGraphicsStyle(t, p);
    EXPECT_EQ(p.font().pointSizeF(), 15.0);
    EXPECT_EQ(p.pen().color(), QColor(200, 0, 0));
}

TEST(TextAttributesAppliers, Screenshot) {
    fontUtilities::installGenevaSubstitute();
    ASSERT_FALSE(QFont::substitutes("Geneva").isEmpty());
    // Qt hands substitute names back in lower case, while the font actually found is compared by
    // its real name. The second check therefore needs DejaVu Sans installed.
    EXPECT_EQ(QFont::substitutes("Geneva").first(), "dejavu sans");
    EXPECT_EQ(QFontInfo(QFont("Geneva")).family(), "DejaVu Sans");
    QTextEdit e;
    e.resize(420, 160);
    e.setPlainText(
        "From: ann\nSubject: lunch\n\nSee http://example.com/menu or write to bob@example.org.\nThe word missspelled "
        "is marked.");
    setEditFieldStyle(TextAttributes(), &e);
    TextAttributes header = only({"bold", "color"});
    header.bold = true;
    header.theColor = {30, 60, 140};
    for (auto [s, l] : {std::pair{0, 5}, {10, 8}}) {
        select(e, s, l);
        setEditFieldSelectionStyle(header, &e);
    }
    TextAttributes link = only({"underline", "color"});
    link.underlined = true;
    link.theColor = {0, 0, 238};
    list positions;
    setEditFieldURLstyle(link, &e, 0, positions);
    TextAttributes misspelled = only({"color", "underline"});
    misspelled.theColor = {200, 0, 0};
    misspelled.underlined = true;
    // The index in the plain text serves as a document position because each line break is one
    // character in both. The word has to be spelt as in the text above, and its length is 11.
    select(e, int(e.toPlainText().indexOf("missspelled")), 11);
    setEditFieldSelectionStyle(misspelled, &e);
    // Drops the selection so that its highlight does not cover the colours in the picture.
    select(e, 0, 0);
    e.show();
    // The picture lands beside the test program for viewing by eye; neither its content nor the
    // saving is checked.
    e.grab().save(QDir(QCoreApplication::applicationDirPath()).filePath("textattributes_field.png"));
}

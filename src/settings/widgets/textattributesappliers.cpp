/*
 * Turns a stored style's flags into Qt formats and fonts, and reads text back run by run to
 * compare or toggle it. Reading goes through walkRuns, which hands each run's visible style to
 * stateOf, findStyle and isSelectionThisStyle. Writing goes through formatFor, whose format holds
 * just the properties to change, so that merging it leaves the others as they were. Plain fonts
 * (the document's default, a list box's, a painter's) are changed by applyToFont instead. A toggle
 * depends on the state before the change, so that state is read before anything is written.
 */
#include "settings/widgets/textattributesappliers.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFragment>
#include <cmath>
#include <vector>

#include "foundation/list.h"
#include "foundation/stringutilities.h"
#include "platform/task.h"

namespace {

// One character's attributes as they show.
struct charStyle {
    QString family;
    double size = 0;
    QColor colour;
    bool bold = false, italic = false, underline = false;
};

// The state of a stretch of text for the toggles: true only when every
// character has the attribute.
struct toggleState {
    bool bold = true, italic = true, underline = true;
    void add(const charStyle& s) {
        bold = bold && s.bold;
        italic = italic && s.italic;
        underline = underline && s.underline;
    }
};

// The name asked for, not the font Qt draws with: text set in "Geneva" still answers "Geneva" when
// a substitute shows it, so matches can compare it with the stored name.
QString familyOf(const QFont& f) { return f.families().isEmpty() ? f.family() : f.families().first(); }

charStyle styleOf(const QTextCharFormat& format, const QTextEdit* field) {
    // A character format holds just what was set on it. The document's default font fills in the
    // rest, so text that was never styled reads as it shows.
    const QFont f = format.font().resolve(field->document()->defaultFont());
    charStyle s;
    s.family = familyOf(f);
    s.size = f.pointSizeF();
    s.colour = format.hasProperty(QTextFormat::ForegroundBrush) ? format.foreground().color()
                                                                : field->palette().color(QPalette::Text);
    s.bold = f.bold();
    s.italic = f.italic();
    s.underline = f.underline();
    return s;
}

// Only attributes whose flag is 0 are compared. A style with no such flag therefore matches any
// text.
bool matches(const TextAttributes& style, const charStyle& s) {
    if (style.fontFlags == 0 && s.family.compare(style.font, Qt::CaseInsensitive) != 0) return false;
    // Sizes are fractional in Qt and whole in the style, so they are compared with a small
    // tolerance: 12 matches 12.0 but not 12.5.
    if (style.sizeFlags == 0 && std::abs(s.size - double(style.size)) > 0.001) return false;
    if (style.colorFlags == 0 && (s.colour.red() != style.theColor.r || s.colour.green() != style.theColor.g ||
                                  s.colour.blue() != style.theColor.b))
        return false;
    if (style.underlinedFlags == 0 && s.underline != style.underlined) return false;
    if (style.boldFlags == 0 && s.bold != style.bold) return false;
    if (style.italicFlags == 0 && s.italic != style.italic) return false;
    return true;
}

// Qt counts the final paragraph's end as a character too; taking it off gives the last position a
// cursor can have.
int textLength(const QTextEdit* field) { return field->document()->characterCount() - 1; }

// Calls fn(start, length, style) for each run of one format, in text order,
// from the run holding position from, until fn answers false. A paragraph
// break is a run of one character with the style of the character before it.
template <class F>
void walkRuns(const QTextEdit* field, int from, F fn) {
    // Runs are given whole, so the first may start before from and the caller must clip it. For
    // "ab" and "c" in two paragraphs, the runs are 0 to 2, the break at 2, and 3 to 4. The last
    // paragraph's end is not given, which agrees with textLength, here 4.
    const QTextDocument* doc = field->document();
    for (QTextBlock b = doc->findBlock(from); b.isValid(); b = b.next()) {
        QTextCharFormat last = b.charFormat();
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            if (!frag.isValid()) continue;
            last = frag.charFormat();
            if (frag.position() + frag.length() <= from) continue;
            if (!fn(frag.position(), frag.length(), styleOf(last, field))) return;
        }
        if (b.next().isValid()) {
            const int breakAt = b.position() + b.length() - 1;
            if (breakAt >= from && !fn(breakAt, 1, styleOf(last, field))) return;
        }
    }
}

toggleState stateOf(const QTextEdit* field, int start, int end) {
    toggleState state;
    // An empty stretch has no runs and would leave all three states true, so the format at the
    // position stands for it.
    if (start >= end) {
        QTextCursor c(field->document());
        c.setPosition(start);
        state.add(styleOf(c.charFormat(), field));
        return state;
    }
    walkRuns(field, start, [&](int runStart, int, const charStyle& s) {
        // The end is exclusive: a run starting exactly there is outside. A run that only overlaps
        // the stretch counts as a whole.
        if (runStart >= end) return false;
        state.add(s);
        return true;
    });
    return state;
}

// The format that applies the style over text whose toggles read current.
QTextCharFormat formatFor(const TextAttributes& style, const toggleState& current) {
    // A property left unset here survives the merge, which is how the keep flag works. A toggle
    // over mixed text turns the attribute on: half bold reads as not bold, so all of it becomes
    // bold, and the next toggle clears it.
    QTextCharFormat f;
    if (style.fontFlags == 0) f.setFontFamilies(QStringList{style.font});
    if (style.sizeFlags == 0) f.setFontPointSize(double(style.size));
    if (style.colorFlags == 0) f.setForeground(QColor(style.theColor.r, style.theColor.g, style.theColor.b));
    if (style.underlinedFlags == 0) f.setFontUnderline(style.underlined);
    else if (style.underlinedFlags == 2) f.setFontUnderline(!current.underline);
    if (style.boldFlags == 0) f.setFontWeight(style.bold ? QFont::Bold : QFont::Normal);
    else if (style.boldFlags == 2) f.setFontWeight(current.bold ? QFont::Normal : QFont::Bold);
    if (style.italicFlags == 0) f.setFontItalic(style.italic);
    else if (style.italicFlags == 2) f.setFontItalic(!current.italic);
    return f;
}

bool togglesAny(const TextAttributes& style) {
    return style.underlinedFlags == 2 || style.boldFlags == 2 || style.italicFlags == 2;
}

// Applies the style to a stretch without touching the user's selection. Only
// a style that toggles reads the stretch's current state: reading it walks the
// paragraph's runs, which for thousands of links in one paragraph would make
// the whole pass quadratic.
void applyToRange(const TextAttributes& style, QTextEdit* field, QTextCursor& c, int start, int length) {
    c.setPosition(start);
    c.setPosition(start + length, QTextCursor::KeepAnchor);
    c.mergeCharFormat(formatFor(style, togglesAny(style) ? stateOf(field, start, start + length) : toggleState{}));
}

// Applies the style to a font (font, size, underline, bold, italic).
void applyToFont(const TextAttributes& style, QFont& f) {
    // Toggles flip the font's own state, so no toggleState is needed. A QFont has no colour; the
    // callers that want one set it themselves.
    if (style.fontFlags == 0) f.setFamilies(QStringList{style.font});
    if (style.sizeFlags == 0) f.setPointSizeF(double(style.size));
    if (style.underlinedFlags == 0) f.setUnderline(style.underlined);
    else if (style.underlinedFlags == 2) f.setUnderline(!f.underline());
    if (style.boldFlags == 0) f.setBold(style.bold);
    else if (style.boldFlags == 2) f.setBold(!f.bold());
    if (style.italicFlags == 0) f.setItalic(style.italic);
    else if (style.italicFlags == 2) f.setItalic(!f.italic());
}

// The text position (UTF-16) of a character count (code points), for the link finder's answers.
class characterPositions {
public:
    explicit characterPositions(const QString& text) {
        // Without surrogates both counts agree, so offsets_ stays empty and at answers its
        // argument. Otherwise it holds the UTF-16 start of each code point and then the text's
        // size. For "a", an emoji and "b" that is 0, 1, 3, 4: character 2 is at 3, and anything
        // past the end gives 4.
        bool surrogates = false;
        for (QChar c : text) surrogates = surrogates || c.isSurrogate();
        if (!surrogates) return;
        for (int i = 0; i < text.size(); ++i) {
            offsets_.push_back(i);
            if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ++i;
        }
        offsets_.push_back(int(text.size()));
    }
    int at(int character) const {
        if (offsets_.empty()) return character;
        return character < int(offsets_.size()) ? offsets_[size_t(character)] : offsets_.back();
    }

private:
    std::vector<int> offsets_;
};

}  // namespace

namespace textAttributesAppliers {

void setEditFieldStyle(const TextAttributes& style, QTextEdit* field) {
    QTextDocument* doc = field->document();
    QFont f = doc->defaultFont();
    // Taken from the default font before applyToFont changes it. Font and text then toggle to the
    // same value, even where parts of the text differ from the default.
    toggleState current;
    current.bold = f.bold();
    current.italic = f.italic();
    current.underline = f.underline();
    applyToFont(style, f);
    doc->setDefaultFont(f);
    if (style.colorFlags == 0) {
        QPalette p = field->palette();
        p.setColor(QPalette::Text, QColor(style.theColor.r, style.theColor.g, style.theColor.b));
        field->setPalette(p);
    }
    const QTextCharFormat format = formatFor(style, current);
    QTextCursor all(doc);
    all.select(QTextCursor::Document);
    all.mergeCharFormat(format);
    // With a selection, this call would format the selected text, which the merge above has
    // already done. Without one, it sets the style of text typed next.
    if (!field->textCursor().hasSelection()) field->mergeCurrentCharFormat(format);
}

void setEditFieldSelectionStyle(const TextAttributes& style, QTextEdit* field) {
    const QTextCursor c = field->textCursor();
    field->mergeCurrentCharFormat(formatFor(style, stateOf(field, c.selectionStart(), c.selectionEnd())));
}

void setEditFieldURLstyle(const TextAttributes& style, QTextEdit* field, int offset, list& positions) {
    const QString text = field->toPlainText();
    const characterPositions where(text);
    stringUtilities::urlFinder links(text);
    // One edit block, so the document lays out the changed paragraphs once
    // rather than after every link.
    QTextCursor c(field->document());
    c.beginEditBlock();
    // Closes the edit block on every way out of the function, an exception included; an open block
    // would hold back the document's layout.
    struct blockEnd {
        QTextCursor& c;
        ~blockEnd() { c.endEditBlock(); }
    } end{c};
    int q = 0;
    for (;;) {
        int start = q, length = 0;
        if (!links.next(start, length)) break;
        // The finder counts code points and the cursor UTF-16 units, so both ends are converted
        // separately; converting the length alone would miss surrogate pairs inside the link.
        const int from = where.at(start), to = where.at(start + length);
        applyToRange(style, field, c, offset + from, to - from);
        q = start + length;
        // With offset 0, a link covering positions 4 to 13 has to at 14 and appends 4 and 15.
        positions.append(Value(int32_t(offset + from)));
        positions.append(Value(int32_t(offset + to + 1)));
        platform::syncYield();
    }
}

void setEditFieldStyleReplace(const TextAttributes& style, QTextEdit* field, const TextAttributes& old) {
    int from = 0;
    for (;;) {
        int start = 0, length = 0;
        findStyle(old, field, start, length, from);
        // Moves past the stretch whether or not its new style still matches old. Without this, a
        // replacement that still matches would be found again without end.
        from = start + length;
        // findStyle reports no match by setting start to the text's length.
        if (start >= textLength(field)) break;
        QTextCursor c(field->document());
        applyToRange(style, field, c, start, length);
        platform::syncYield();
    }
}

void findStyle(const TextAttributes& style, QTextEdit* field, int& start, int& length, int from) {
    const int end = textLength(field);
    if (from < 0) from = 0;
    if (from >= end) {
        start = end;
        return;
    }
    int found = -1, runEnd = 0;
    walkRuns(field, from, [&](int runStart, int runLength, const charStyle& s) {
        const bool ok = matches(style, s);
        if (found < 0) {
            if (ok) {
                // The run holding from may begin before it. With a matching run 0 to 10 and from
                // 4, the answer is start 4 and length 6.
                found = std::max(runStart, from);
                runEnd = runStart + runLength;
            }
            platform::syncYield();
            return true;
        }
        if (!ok) return false;
        // Neighbouring runs that match are joined, even if they differ in attributes the style
        // doesn't compare. If only the font is compared, a bold run 0 to 5 and a plain one 5 to 9
        // in that font give length 9.
        runEnd = runStart + runLength;
        return true;
    });
    if (found < 0) {
        start = end;
        return;
    }
    start = found;
    length = std::min(runEnd, end) - found;
}

bool isSelectionThisStyle(const TextAttributes& style, QTextEdit* field) {
    const QTextCursor c = field->textCursor();
    const int s = c.selectionStart(), e = c.selectionEnd();
    // With nothing selected there is no run to compare, so the format at the cursor decides.
    if (s == e) return matches(style, styleOf(c.charFormat(), field));
    bool all = true;
    walkRuns(field, s, [&](int runStart, int, const charStyle& st) {
        if (runStart >= e) return false;
        all = matches(style, st);
        // Answering false at the first mismatch ends the walk with all still false.
        return all;
    });
    return all;
}

void setListBoxStyle(const TextAttributes& style, QAbstractItemView* listBox) {
    // Changing a copy of the present font carries over what the style keeps, and gives the toggles
    // a state to flip.
    QFont f = listBox->font();
    applyToFont(style, f);
    listBox->setFont(f);
}

void setGraphicsStyle(const TextAttributes& style, QPainter& painter) {
    QFont f = painter.font();
    applyToFont(style, f);
    painter.setFont(f);
    if (style.colorFlags == 0) painter.setPen(QColor(style.theColor.r, style.theColor.g, style.theColor.b));
}

}  // namespace textAttributesAppliers

namespace fontUtilities {

const QStringList& genevaSubstitutes() {
    // Built on the first call and kept for the program's life, so the returned reference stays
    // valid.
    static const QStringList fonts{QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"),
                                   QStringLiteral("Noto Sans"), QStringLiteral("FreeSans")};
    return fonts;
}

// Works at the level of font lookup, so documents and styles go on holding the name "Geneva".
void installGenevaSubstitute() { QFont::insertSubstitutions(QStringLiteral("Geneva"), genevaSubstitutes()); }

}  // namespace fontUtilities

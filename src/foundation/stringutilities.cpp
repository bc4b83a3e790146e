/*
 * Splits and joins delimited text, finds and opens links, runs regular expressions and formats
 * numbers and dates. Link positions go in and out as characters (code points) while Qt counts
 * UTF-16 units, so urlFinder converts at both ends and keeps a cursor and one remembered match per
 * pattern between calls. stringUtilitiesShowURL opens only what urlToOpen lets through.
 */
#include "foundation/stringutilities.h"

#include <QLocale>
#include <QRegularExpression>
#include <cmath>

#include "foundation/assertions.h"
#include "foundation/errors.h"
#include "platform/alerts.h"
#include "platform/clock.h"
#include "platform/task.h"

namespace stringUtilities {

QString integerToString(int32_t n) { return QString::number(n); }

QString doubleToString(double x) {
    if (!std::isfinite(x)) return QStringLiteral("0");
    double r = std::round(x);
    // Catches negative zero too: -0.4 rounds to it and must come out without a sign.
    if (r == 0) return QStringLiteral("0");
    return QString::number(r, 'f', 0);
}

Dictionary splitToDictionaryKeys(const QString& text, const QString& separator) {
    Dictionary d;
    QString rest = text;
    // An empty separator is found at position 0 every time, so the loop would never end; the whole
    // text then becomes the one key.
    if (!separator.isEmpty()) {
        for (;;) {
            const qsizetype at = rest.indexOf(separator);
            if (at < 0) break;
            d.set(rest.left(at), Value(true));
            rest = rest.mid(at + separator.size());
            platform::syncYield();
        }
    }
    // The remainder is set even when empty: with a comma as separator, "a,b," sets a, b and the
    // empty key.
    d.set(rest, Value(true));
    return d;
}

// Nothing is escaped. For splitToDictionary to read the text back, keys must hold neither
// separator and values must not hold the item separator.
QString joinDictionary(const Dictionary& dict, const QString& pairSeparator, const QString& itemSeparator) {
    QString out;
    for (int i = 0; i < dict.size(); ++i) {
        if (i > 0) out += itemSeparator;
        out += dict.keyAt(i) + pairSeparator + dict.valueAt(i).toString();
        platform::syncYield();
    }
    return out;
}

bool splitPair(const QString& text, QString& key, QString& value, const QString& separator) {
    // The first separator divides, so with "=" the text "a=b=c" gives key a and value b=c. Without
    // one, key and value keep what they held.
    const qsizetype at = separator.isEmpty() ? -1 : text.indexOf(separator);
    if (at < 0) return false;
    key = text.left(at);
    value = text.mid(at + separator.size());
    return true;
}

Dictionary splitToDictionary(const QString& text, const QString& pairSeparator, const QString& itemSeparator) {
    Dictionary d;
    QString rest = text;
    QString k, v;
    if (!itemSeparator.isEmpty()) {
        for (;;) {
            const qsizetype at = rest.indexOf(itemSeparator);
            if (at < 0) break;
            // Items without the pair separator are dropped: with "=" and ";", "a=1;b;c=2;" sets a
            // and c, and the trailing ";" adds nothing.
            if (splitPair(rest.left(at), k, v, pairSeparator)) d.set(k, Value(v));
            rest = rest.mid(at + itemSeparator.size());
            platform::syncYield();
        }
    }
    if (splitPair(rest, k, v, pairSeparator)) d.set(k, Value(v));
    return d;
}

namespace {
// Character (code point) positions versus UTF-16 positions of a QString.
int charCount(const QString& s, qsizetype from, qsizetype to) {
    int c = 0;
    // A surrogate pair counts once: a letter, a character stored as a pair and another letter are
    // 4 units but 3 characters. A high surrogate at the end of the range counts alone.
    for (qsizetype i = from; i < to; ++c) i += (s[i].isHighSurrogate() && i + 1 < to) ? 2 : 1;
    return c;
}
const QRegularExpression& linkPattern(int which) {
    static const QRegularExpression web(
        QStringLiteral(R"(\b((http|ftp|https):\/\/[\w]+(.[\w]+)([\w\-\.,@?^=%&:/~\+#]*[\w\-\@?^=%&/~\+#])?))"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression www(QStringLiteral(R"(\b(www\.\S+[a-z]))"),
                                        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression mail(
        QStringLiteral(R"(\b((mailto+:)*[A-Za-z0-9][\w-]*@[A-Za-z0-9][\.\w-]*\.[A-Za-z]{2,}))"),
        QRegularExpression::CaseInsensitiveOption);
    return which == 0 ? web : which == 1 ? www : mail;
}
}  // namespace

urlFinder::urlFinder(const QString& text)
    : text_(text),
      // The subject is checked once here rather than at every search (a
      // check walks the whole rest of the text).
      matchOptions_(text.isValidUtf16() ? QRegularExpression::DontCheckSubjectStringMatchOption
                                        : QRegularExpression::NoMatchOption) {}

qsizetype urlFinder::toUtf16(int chars) {
    // The cursor runs on from the last call's place and starts over only for an earlier position.
    // It steps over whole surrogate pairs, and a position past the end gives the text's size.
    if (chars < cursorChars_) cursorChars_ = 0, cursorUtf16_ = 0;
    while (cursorChars_ < chars && cursorUtf16_ < text_.size()) {
        cursorUtf16_ += (text_[cursorUtf16_].isHighSurrogate() && cursorUtf16_ + 1 < text_.size()) ? 2 : 1;
        ++cursorChars_;
    }
    return cursorUtf16_;
}

bool urlFinder::next(int& start, int& length) {
    if (start < 0) start = 0;
    const qsizetype from = toUtf16(start);
    // The rest of the text as its own subject, without a copy: a link may
    // begin right at the search start whatever precedes it.
    const QString rest = QString::fromRawData(text_.constData() + from, text_.size() - from);
    qsizetype bestAt = -1, bestLen = 0;
    for (int p = 0; p < 3; ++p) {
        Found& f = found_[p];
        const QRegularExpression& re = linkPattern(p);
        // An answer of -1 is kept as well, so a pattern without further links isn't searched
        // through the rest again. Successive starts must not go backwards, as a remembered answer
        // isn't searched afresh for an earlier one.
        if (!f.searched || (f.at >= 0 && f.at < from)) {
            // Search afresh from here; the answer holds for later starts too.
            const QRegularExpressionMatch m = re.match(rest, 0, QRegularExpression::NormalMatch, matchOptions_);
            f.searched = true;
            f.from = from;
            f.at = m.hasMatch() ? from + m.capturedStart(0) : -1;
            f.length = m.hasMatch() ? m.capturedLength(0) : 0;
        } else if (f.from < from) {
            // The earlier answer still holds beyond the start; only a link
            // beginning exactly at the new start can come before it.
            const QRegularExpressionMatch m = re.match(rest, 0, QRegularExpression::NormalMatch,
                                                       matchOptions_ | QRegularExpression::AnchorAtOffsetMatchOption);
            if (m.hasMatch()) {
                f.from = from;
                f.at = from;
                f.length = m.capturedLength(0);
            }
        }
        // On a tie the earlier pattern wins, in the order web, www, mail.
        if (f.at >= 0 && (bestAt < 0 || f.at < bestAt)) {
            bestAt = f.at;
            bestLen = f.length;
        }
    }
    if (bestAt < 0) return false;
    start += charCount(text_, from, bestAt);
    length = charCount(text_, bestAt, bestAt + bestLen);
    return true;
}

bool findURL(const QString& text, int& start, int& length) { return urlFinder(text).next(start, length); }

QString stringClone(const QString& text) {
    // The detour through a longer string gives the result a buffer of its own instead of one
    // shared with text.
    QString copy(" " + text);
    return copy.mid(1);
}

void stringToUTF8(Value& text) {
    if (!text.isText()) return;
    const uint32_t enc = text.textEncoding();
    if (enc == platform::encodings::None) {
        text.setTextEncoding(platform::encodings::UTF8);
    } else if (enc != platform::encodings::UTF8) {
        text = Value::fromBytes(platform::toUTF8(text.textBytes(), enc), platform::encodings::UTF8);
    }
}

QString urlToOpen(const QString& text) {
    static const QRegularExpression bare(QStringLiteral(
        R"(^[A-Za-z0-9](([_\.\-]?[a-zA-Z0-9]+)*)@([A-Za-z0-9]+)(([\.\-]?[a-zA-Z0-9]+)*)\.([A-Za-z]{2,})$)"));
    // Only an explicit web, ftp or mail address opens: a "www." word becomes
    // an http address, a bare e-mail address a mailto one, anything else
    // (another scheme, a file or a program) opens nothing.
    if (bare.match(text).hasMatch()) return "mailto:" + text;
    if (text.startsWith(QStringLiteral("www."), Qt::CaseInsensitive)) return "http://" + text;
    static const QRegularExpression allowed(QStringLiteral(R"(^(https?://|ftp://|mailto:)\S)"),
                                            QRegularExpression::CaseInsensitiveOption);
    if (allowed.match(text).hasMatch()) return text;
    return QString();
}

void stringUtilitiesShowURL(const QString& text) {
    const QString url = urlToOpen(text);
    if (!url.isEmpty()) platform::desktop().openURL(url);
}

}  // namespace stringUtilities

namespace RegExStuff {

std::optional<QStringList> REsearch(const QString& text, const QString& pattern) {
    QRegularExpression re(pattern, QRegularExpression::DotMatchesEverythingOption);
    if (!re.isValid()) {
        assertionStuff::assert_(false, "bad RE pattern: " + pattern);
        return std::nullopt;
    }
    QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch()) return std::nullopt;
    return m.capturedTexts();
}

void REreplace(QString& text, const QString& pattern, const QString& replacement) {
    // Unlike in REsearch, a dot stops at a line break here, and a bad pattern throws instead of
    // giving nothing.
    QRegularExpression re(pattern);
    if (!re.isValid()) throw RegExException("bad pattern: " + pattern.toStdString());
    QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch()) return;
    // Expand \0..\9 in the replacement.
    QString rep;
    for (qsizetype i = 0; i < replacement.size(); ++i) {
        // One digit is read, so "\12" means group 1 followed by a 2. A group that captured nothing
        // adds nothing, and a backslash before anything else is copied.
        if (replacement[i] == '\\' && i + 1 < replacement.size() && replacement[i + 1].isDigit()) {
            rep += m.captured(replacement[i + 1].digitValue());
            ++i;
        } else {
            rep += replacement[i];
        }
    }
    text.replace(m.capturedStart(0), m.capturedLength(0), rep);
}

}  // namespace RegExStuff

namespace dateUtilities {

QString dateToString(double seconds, bool longForm) {
    const QDateTime t = seconds == 0 ? platform::theClock().now() : platform::dateTimeOfTotalSeconds(seconds);
    // The time part is in the long format whichever form is asked for; longForm changes the date
    // alone.
    QLocale loc;
    return loc.toString(t.date(), longForm ? QLocale::LongFormat : QLocale::ShortFormat) + " " +
           loc.toString(t.time(), QLocale::LongFormat);
}

}  // namespace dateUtilities

randomGetter::randomGetter() : theRandom(std::random_device{}()) {}

int randomGetter::getRandom(int high, int low) {
    // The distribution requires that low is not above high. After the swap the limits may come in
    // either order: getRandom(1, 6) still draws from 1 to 6.
    if (high < low) std::swap(high, low);
    std::uniform_int_distribution<int> d(low, high);
    return d(theRandom);
}

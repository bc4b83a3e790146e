// Small text routines shared by the whole program.
#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <random>

#include "foundation/value.h"

namespace stringUtilities {
// Decimal, "-" before negatives, no grouping.
QString integerToString(int32_t n);
// The whole-number part only, no fraction, no grouping; zero is "0".
QString doubleToString(double x);

Dictionary splitToDictionaryKeys(const QString& text, const QString& separator);
QString joinDictionary(const Dictionary& dict, const QString& pairSeparator, const QString& itemSeparator);
Dictionary splitToDictionary(const QString& text, const QString& pairSeparator, const QString& itemSeparator);
bool splitPair(const QString& text, QString& key, QString& value, const QString& separator);
// Finds the earliest link at or after start (characters); sets start and length.
bool findURL(const QString& text, int& start, int& length);
// Walks the links of one text front to back: next finds what findURL finds
// for the same start, but remembers each pattern's next match, so a long
// text with many links is walked in about one pass instead of one per link.
class urlFinder {
public:
    explicit urlFinder(const QString& text);
    bool next(int& start, int& length);

private:
    qsizetype toUtf16(int chars);
    struct Found {
        bool searched = false;
        qsizetype from = 0;  // the start it was searched from (UTF-16)
        qsizetype at = -1;   // its match (UTF-16), -1 for none
        qsizetype length = 0;
    };
    const QString text_;
    const QRegularExpression::MatchOptions matchOptions_;
    Found found_[3];
    int cursorChars_ = 0;
    qsizetype cursorUtf16_ = 0;
};
QString stringClone(const QString& text);
// Leaves a text value in UTF-8: declares undeclared bytes UTF-8, converts others.
void stringToUTF8(Value& text);
// Opens a link; a bare e-mail address gets "mailto:" in front, a "www."
// word "http://"; only http, https, ftp and mailto addresses open.
void stringUtilitiesShowURL(const QString& text);
// What stringUtilitiesShowURL would open; empty when nothing may open.
QString urlToOpen(const QString& text);
}  // namespace stringUtilities

namespace RegExStuff {
// The first match with dot-matches-all: each sub-expression's text by number,
// 0 the whole match; none on no match or a pattern the engine rejects.
std::optional<QStringList> REsearch(const QString& text, const QString& pattern);
// Replaces the first match; "\1" in the replacement is the first sub-expression.
void REreplace(QString& text, const QString& pattern, const QString& replacement);
}  // namespace RegExStuff

namespace dateUtilities {
// Display text of a moment given as total seconds since 1904; 0 means now.
QString dateToString(double seconds, bool longForm);
}  // namespace dateUtilities

class randomGetter {
public:
    randomGetter();
    // A random whole number from low to high, both included.
    int getRandom(int high, int low);
    std::mt19937 theRandom;
};

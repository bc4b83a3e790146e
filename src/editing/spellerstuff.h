// The spell checker's word data, shared by every spelling field: the word
// list "dictionary" (read once, never written), its per-letter index, the
// user's own words "user words" (changed from the spelling menu, saved at
// once) and the colour of the marks.
//
// One SpellerStuff is built by the application and handed to each engine;
// nothing here is process-wide.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/slicebudget.h"
#include "platform/casedict.h"
#include "platform/clock.h"
#include "platform/task.h"

class SpellerStuff {
public:
    SpellerStuff() = default;
    SpellerStuff(const SpellerStuff&) = delete;
    SpellerStuff& operator=(const SpellerStuff&) = delete;

    // The user words: a set whose keys compare ignoring letter case (the
    // values are all 1); the key keeps the spelling it was first added with.
    platform::CaseDict<int> gWordUser;
    // Number of words in the list; 0 until a list has been loaded whole.
    int gWordListLength = 0;
    // Slot 0 is the empty string; the words are in slots 1 .. gWordListLength.
    std::vector<QString> gWordList;
    // The lower-case form of each slot, which the search navigates by.
    std::vector<QString> gWordListLower;
    // Entry 0 is 0, entry k (A = 1 .. Z = 26) the first slot of letter k,
    // entry 27 gWordListLength. A letter that begins no word has an empty
    // section: its entry is where its words would be (the next letter's
    // start, or gWordListLength + 1 past the end). Empty until loaded.
    std::vector<int> gWordListLetterIndex;
    // The "user words" file; empty when there is no data folder, in which case
    // the user words live in memory only.
    QString userDictionaryFile;
    // The colour of the marks of misspelled words.
    QColor gIncorrectColor = QColor(200, 0, 200);

    // The word characters: a to z in either case and the apostrophe.
    static bool isWordChar(QChar c) {
        const char16_t u = c.unicode();
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '\'';
    }
    // The start of the word that touches pos from the left, or pos itself.
    static int findWordStart(const QString& text, int pos);
    // The end of the word that touches pos from the right, or pos itself.
    static int findWordEnd(const QString& text, int pos);
    // 1 .. 26 for a letter of either case, 0 for any other character.
    static int letterPosition(QChar c) {
        const char16_t u = c.unicode();
        if (u >= 'a' && u <= 'z') return u - 'a' + 1;
        if (u >= 'A' && u <= 'Z') return u - 'A' + 1;
        return 0;
    }

    // The file of that name in the folder; empty when the folder is empty or
    // does not exist (no file is then read or written).
    static QString spellerGetDictionaryFile(const QString& name, const QString& folder);

    // Everything at once, without yielding: empties the user words, loads the
    // word list from "dictionary" in the dictionary folder and the user words
    // from "user words" in the user folder, and sets the mark colour.
    void spellerInitGlobal(const QString& dictionaryFolder, const QString& userFolder, const QColor& color);
    // The same in slices of the clock's bounded budget, yielding in between.
    // The SpellerStuff must outlive the task.
    platform::Task spellerInitGlobalInSlices(QString dictionaryFolder, QString userFolder, QColor color,
                                             const platform::Clock& clock, std::function<void()> done = {});

    void spellerLoadDictionary(const QString& file);
    void spellerLoadUser(const QString& file);

    // Adds the word (one entry whatever its case) and saves; false when the
    // save failed (the word is kept in memory).
    bool spellerAddToUser(const QString& word);
    // Removes the word and saves; false when the save failed.
    bool spellerRemoveFromUser(const QString& word);
    // Rewrites "user words" whole and atomically, UTF-8, one word per LF line,
    // private to the user. True when written or when there is no file to
    // write; false when the write failed and the old file was kept.
    bool spellerSaveUserWords();

    bool spellerIsLoaded() const { return gWordListLength > 0; }

    // Told the word whenever a user word is added or removed, so that the
    // engines can forget their verdicts on it.
    int addUserWordListener(std::function<void(const QString&)> listener);
    void removeUserWordListener(int id);

    // Reads a word file a piece at a time (so no slice waits for the whole
    // file): splits it on CR, LF or CRLF and decodes each line as UTF-8.
    class WordFileReader {
    public:
        // Lines of the bytes.
        explicit WordFileReader(QByteArray bytes);
        // Lines of the file; no lines when it can't be opened or read.
        static WordFileReader open(const QString& path);
        bool atEnd();
        QString readLine();
        // The file's size in bytes (the bytes' size), for sizing the list.
        qint64 size() const { return size_; }

    private:
        WordFileReader() = default;
        // Reads the next piece of the file; false at its end.
        bool more();
        std::shared_ptr<QFile> file_;
        QByteArray bytes_;
        qsizetype pos_ = 0;
        qint64 size_ = 0;
    };

    // The word list being loaded; it is installed whole when the file ends, so
    // the list reads as not loaded until then.
    class DictionaryLoad {
    public:
        DictionaryLoad(SpellerStuff& stuff, const QString& file);
        // Reads lines until the slice is spent; false when the load is done.
        bool step(SliceBudget& budget);

    private:
        void finish();
        SpellerStuff& stuff_;
        WordFileReader reader_;
        std::vector<QString> words_;
        std::vector<QString> lower_;
        std::vector<int> index_;
        int expected_ = 2;
        bool done_ = false;
    };

    // The user words being loaded, added one line at a time.
    class UserLoad {
    public:
        UserLoad(SpellerStuff& stuff, const QString& file);
        bool step(SliceBudget& budget);

    private:
        SpellerStuff& stuff_;
        WordFileReader reader_;
    };

private:
    void tellListeners(const QString& word);
    std::map<int, std::function<void(const QString&)>> listeners_;
    int nextListener_ = 1;
};

#include "editing/spellerstuff.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/files.h"

int SpellerStuff::findWordStart(const QString& text, int pos) {
    pos = std::clamp(pos, 0, int(text.size()));
    while (pos > 0 && isWordChar(text.at(pos - 1))) --pos;
    return pos;
}

int SpellerStuff::findWordEnd(const QString& text, int pos) {
    pos = std::clamp(pos, 0, int(text.size()));
    while (pos < text.size() && isWordChar(text.at(pos))) ++pos;
    return pos;
}

QString SpellerStuff::spellerGetDictionaryFile(const QString& name, const QString& folder) {
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return QString();
    return QDir(folder).filePath(name);
}

// ---- reading word files ----

SpellerStuff::WordFileReader::WordFileReader(QByteArray bytes) : bytes_(std::move(bytes)), size_(bytes_.size()) {}

SpellerStuff::WordFileReader SpellerStuff::WordFileReader::open(const QString& path) {
    WordFileReader r;
    if (path.isEmpty()) return r;
    auto f = std::make_shared<QFile>(path);
    if (!f->open(QIODevice::ReadOnly)) return r;
    r.size_ = f->size();
    r.file_ = std::move(f);
    return r;
}

bool SpellerStuff::WordFileReader::more() {
    if (!file_) return false;
    constexpr qint64 piece = 64 * 1024;
    const QByteArray next = file_->read(piece);
    if (next.isEmpty()) {
        file_.reset();  // the end, or a read error: what was read is kept
        return false;
    }
    bytes_.remove(0, pos_);
    pos_ = 0;
    bytes_ += next;
    return true;
}

bool SpellerStuff::WordFileReader::atEnd() {
    while (pos_ >= bytes_.size())
        if (!more()) return true;
    return false;
}

QString SpellerStuff::WordFileReader::readLine() {
    qsizetype end = pos_;
    for (;;) {
        while (end < bytes_.size() && bytes_[end] != '\n' && bytes_[end] != '\r') ++end;
        // A whole line, and for a CR the byte after it, must be at hand.
        const bool whole = end + 1 < bytes_.size() || (end < bytes_.size() && bytes_[end] == '\n');
        if (whole || !file_) break;
        const qsizetype done = end - pos_;
        if (!more()) break;
        end = pos_ + done;
    }
    const qsizetype n = bytes_.size();
    QString line = QString::fromUtf8(bytes_.constData() + pos_, end - pos_);
    // CR, LF or CRLF ends a line.
    if (end < n && bytes_[end] == '\r') {
        ++end;
        if (end < n && bytes_[end] == '\n') ++end;
    } else if (end < n) {
        ++end;
    }
    pos_ = end;
    return line;
}

// ---- the word list ----

SpellerStuff::DictionaryLoad::DictionaryLoad(SpellerStuff& stuff, const QString& file)
    : stuff_(stuff), reader_(WordFileReader::open(file)) {
    // Room for every line at once, estimated from the file's size (a word
    // and its line end take 9.6 bytes on average in the shipped list):
    // growing a list of a hundred thousand words would hold the event loop
    // for one long slice.
    const size_t lines = size_t(reader_.size() / 7) + 16;
    words_.reserve(lines);
    lower_.reserve(lines);
    words_.emplace_back();
    lower_.emplace_back();
    index_ = {0, 1};
}

bool SpellerStuff::DictionaryLoad::step(SliceBudget& budget) {
    if (done_) return false;
    while (!reader_.atEnd()) {
        QString word = reader_.readLine();
        const int slot = int(words_.size());
        const int letter = word.isEmpty() ? 0 : letterPosition(word.at(0));
        // Every letter up to this word's own gets its first slot; a letter
        // passed over (no word begins with it) gets an empty section here.
        while (expected_ <= 26 && letter >= expected_) {
            index_.push_back(slot);
            ++expected_;
        }
        lower_.push_back(word.toLower());
        words_.push_back(std::move(word));
        if (budget.spend() && !reader_.atEnd()) return true;
    }
    finish();
    return false;
}

void SpellerStuff::DictionaryLoad::finish() {
    if (done_) return;
    done_ = true;
    const int length = int(words_.size()) - 1;
    while (expected_ <= 26) {
        index_.push_back(length + 1);
        ++expected_;
    }
    index_.push_back(length);
    stuff_.gWordList = std::move(words_);
    stuff_.gWordListLower = std::move(lower_);
    stuff_.gWordListLetterIndex = std::move(index_);
    stuff_.gWordListLength = length;
}

void SpellerStuff::spellerLoadDictionary(const QString& file) {
    DictionaryLoad load(*this, file);
    platform::RealClock clock;
    SliceBudget budget = SliceBudget::unbounded(clock);
    while (load.step(budget)) {
    }
}

// ---- the user words ----

SpellerStuff::UserLoad::UserLoad(SpellerStuff& stuff, const QString& file)
    : stuff_(stuff), reader_(WordFileReader::open(file)) {}

bool SpellerStuff::UserLoad::step(SliceBudget& budget) {
    while (!reader_.atEnd()) {
        const QString word = reader_.readLine();
        if (!word.isEmpty()) stuff_.gWordUser.set(word, 1);
        if (budget.spend()) return !reader_.atEnd();
    }
    return false;
}

void SpellerStuff::spellerLoadUser(const QString& file) {
    UserLoad load(*this, file);
    platform::RealClock clock;
    SliceBudget budget = SliceBudget::unbounded(clock);
    while (load.step(budget)) {
    }
}

bool SpellerStuff::spellerAddToUser(const QString& word) {
    gWordUser.set(word, 1);
    tellListeners(word);
    return spellerSaveUserWords();
}

bool SpellerStuff::spellerRemoveFromUser(const QString& word) {
    gWordUser.remove(word);
    tellListeners(word);
    return spellerSaveUserWords();
}

bool SpellerStuff::spellerSaveUserWords() {
    if (userDictionaryFile.isEmpty()) return true;
    QByteArray bytes;
    for (const auto& e : gWordUser) {
        bytes += e.key.toUtf8();
        bytes += '\n';
    }
    // One call writes the whole file, so two saves never interleave, and a
    // failed write leaves the old file as it was.
    return platform::writePrivateFileAtomic(userDictionaryFile, bytes);
}

// ---- start-up ----

void SpellerStuff::spellerInitGlobal(const QString& dictionaryFolder, const QString& userFolder, const QColor& color) {
    gWordUser.clear();
    userDictionaryFile = spellerGetDictionaryFile(QStringLiteral("user words"), userFolder);
    spellerLoadDictionary(spellerGetDictionaryFile(QStringLiteral("dictionary"), dictionaryFolder));
    spellerLoadUser(userDictionaryFile);
    gIncorrectColor = color;
}

platform::Task SpellerStuff::spellerInitGlobalInSlices(QString dictionaryFolder, QString userFolder, QColor color,
                                                       const platform::Clock& clock, std::function<void()> done) {
    // The loading runs between events, from the loop's next turn on.
    co_await platform::yield();
    gWordUser.clear();
    userDictionaryFile = spellerGetDictionaryFile(QStringLiteral("user words"), userFolder);
    SliceBudget budget(clock);
    {
        DictionaryLoad load(*this, spellerGetDictionaryFile(QStringLiteral("dictionary"), dictionaryFolder));
        while (load.step(budget)) {
            co_await platform::yield();
            budget.begin();
        }
    }
    {
        UserLoad load(*this, userDictionaryFile);
        while (load.step(budget)) {
            co_await platform::yield();
            budget.begin();
        }
    }
    gIncorrectColor = color;
    if (done) done();
}

// ---- listeners ----

int SpellerStuff::addUserWordListener(std::function<void(const QString&)> listener) {
    const int id = nextListener_++;
    listeners_[id] = std::move(listener);
    return id;
}

void SpellerStuff::removeUserWordListener(int id) { listeners_.erase(id); }

void SpellerStuff::tellListeners(const QString& word) {
    auto copy = listeners_;
    for (auto& [id, f] : copy) f(word);
}

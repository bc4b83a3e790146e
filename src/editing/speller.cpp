#include "editing/speller.h"

#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

#include "editing/spellercorrectionstarter.h"
#include "editing/spellercorrectorthread.h"
#include "editing/spellermarkertimer.h"
#include "editing/spellerundoermenuhandler.h"
#include "foundation/betastuff.h"

speller::speller(SpellerStuff& stuff, platform::Desktop& desktop, platform::Clock& clock, QWidget* parent,
                 contextMenuPresenter* presenter)
    : editFieldUndoableTextEdit(desktop, clock, parent, presenter), stuff_(stuff) {
    connect(this, &QTextEdit::textChanged, this, betaStuff::guarded("speller.TextChange", [this] { onTextChanged(); }));
    connect(this, &QTextEdit::cursorPositionChanged, this,
            betaStuff::guarded("speller.SelChange", [this] { onSelectionChanged(); }));
    connect(this, &QTextEdit::selectionChanged, this,
            betaStuff::guarded("speller.SelChange", [this] { onSelectionChanged(); }));
}

speller::~speller() {
    // The widget's own teardown may still change its document: nothing of
    // the spelling part is reached from there.
    disconnect(this, nullptr, this, nullptr);
    // A running pass refers to this field: it is dropped with it.
    if (corrector) corrector->task.cancel();
    if (correctionStarter) correctionStarter->close();
}

void speller::initialize(std::shared_ptr<undoer> u) {
    myUndoer = std::move(u);
    myMenuHandler = std::make_unique<spellerUndoerMenuHandler>(*this);
    engine = SpellerCorrectionEngine::create(stuff_, clock());
    marker = std::make_unique<SpellerMarkerTimer>(*this, clock());
    correctionStarter = std::make_unique<SpellerCorrectionStarter>(*this, clock());
}

// ---- marks ----

void speller::setMarkFormat(int32_t start, int32_t length, const QColor& color, bool underline) {
    const int end = std::max(0, document()->characterCount() - 1);
    const int from = std::clamp(int(start), 0, end);
    const int to = std::clamp(int(start + length), from, end);
    if (from == to) return;
    QTextCursor c(document());
    c.setPosition(from);
    c.setPosition(to, QTextCursor::KeepAnchor);
    QTextCharFormat f;
    f.setForeground(color);
    f.setFontUnderline(underline);
    // Marks are not edits: they raise no text change.
    ++formatOnly_;
    c.mergeCharFormat(f);
    --formatOnly_;
}

void speller::clearMarkStyle(int32_t start, int32_t length) { setMarkFormat(start, length, QColor(0, 0, 0), false); }

void speller::clearMarkStyle() { clearMarkStyle(selStart(), selLength()); }

void speller::markWord(int32_t start, int32_t length) { setMarkFormat(start, length, stuff_.gIncorrectColor, true); }

void speller::markMisspelledWords(const std::vector<int32_t>& ranges, int32_t offset, int32_t length) {
    clearMarkStyle(offset, length);
    for (size_t i = 0; i + 1 < ranges.size(); i += 2) markWord(ranges[i] + offset, ranges[i + 1]);
}

// ---- checking ----

void speller::autoSpell(bool on) {
    if (!stuff_.spellerIsLoaded() || on == autoSpelling) return;
    autoSpelling = on;
    if (!on) {
        // Every mark goes, and with it any other colour; the selection stays.
        clearMarkStyle(0, int32_t(text().size()));
        if (correctionStarter) correctionStarter->stop();
    } else {
        uncorrectedStart = 0;
        // What was typed while checking was off (or before the word list was
        // read) is unchecked text: it counts as changed now.
        lastTextChange = std::max(clock().ticks(), lastSpellCheck + 1);
        // Turned on while the field has the focus (the word list read after
        // the window opened): the starter runs as if the focus came now, so
        // what was typed meanwhile is checked once the typing pauses.
        if (hasFocus() && correctionStarter) correctionStarter->start();
    }
}

void speller::forceFullSpellCorrection() {
    uncorrectedStart = 0;
    startSpellCorrector(int32_t(text().size()));
}

void speller::recheckFromSelStart() {
    uncorrectedStart = selStart();
    startSpellCorrector(int32_t(text().size()));
}

void speller::startSpellCorrector(int32_t endPos) {
    // The pass needs the engine and the marker, which the field gets when it opens.
    open();
    if (corrector) return;
    corrector = std::make_shared<SpellerCorrectorThread>(*this);
    auto running = corrector;
    running->correct(endPos);
}

bool speller::fillCorrections(QString& suggestions, bool& canAdd, bool& canRemove) {
    open();
    const QString w = selText();
    if (w.isEmpty()) return false;
    for (QChar c : w)
        if (!SpellerStuff::isWordChar(c)) return false;
    auto cached = engine->corrections.constFind(w);
    suggestions = cached != engine->corrections.constEnd() ? *cached : engine->spellCheck(w);
    canAdd = !engine->wordVerify(w);
    canRemove = stuff_.gWordUser.contains(w);
    return true;
}

// ---- events ----

bool speller::keyDown(const QString& key) {
    if (onKeyDown && onKeyDown(key)) return true;
    if (autoSpelling) {
        const bool w = key.size() == 1 && SpellerStuff::isWordChar(key.at(0));
        if (wasWordChar && !w) doSpellCheck = true;
        wasWordChar = w;
    }
    return false;
}

void speller::handleTextChange() {
    if (onTextChange) onTextChange();
    if (!autoSpelling) return;
    const QString t = text();
    const int32_t n = int32_t(t.size());
    if (std::abs(n - lastLen) > 2) {
        startSpellCorrector(n);
    } else if (doSpellCheck) {
        startSpellCorrector(int32_t(SpellerStuff::findWordEnd(t, selStart())));
        doSpellCheck = false;
    }
    lastLen = n;
    lastTextChange = clock().ticks();
    if (correctionStarter) correctionStarter->textChanged();
}

void speller::doSelChange() {
    if (onSelChange) onSelChange();
    if (!autoSpelling) return;
    const int32_t m = std::min(int32_t(selStart()), currentPosition);
    if (m < uncorrectedStart) uncorrectedStart = int32_t(SpellerStuff::findWordStart(text(), m));
    currentPosition = selStart();
}

void speller::doSelectAll() {
    editFieldUndoableTextEdit::doSelectAll();
    doSelChange();
}

void speller::handleGotFocus() {
    if (onGotFocus) onGotFocus();
    if (autoSpelling && correctionStarter) correctionStarter->start();
}

void speller::handleLostFocus() {
    if (autoSpelling && correctionStarter) correctionStarter->stop();
    if (onLostFocus) onLostFocus();
}

void speller::handleClose() {
    if (correctionStarter) correctionStarter->close();
}

// ---- the platform's events ----

void speller::focusInEvent(QFocusEvent* e) {
    editFieldUndoableTextEdit::focusInEvent(e);
    betaStuff::guard(QStringLiteral("speller.GotFocus"), [&] { handleGotFocus(); });
}

void speller::focusOutEvent(QFocusEvent* e) {
    editFieldUndoableTextEdit::focusOutEvent(e);
    betaStuff::guard(QStringLiteral("speller.LostFocus"), [&] { handleLostFocus(); });
}

void speller::onTextChanged() {
    if (formatOnly_) return;
    const QString t = text();
    if (t == seenText_) return;  // a change of format only
    seenText_ = t;
    handleTextChange();
}

void speller::onSelectionChanged() {
    const int32_t start = selStart(), length = selLength();
    if (start == seenSelStart_ && length == seenSelLength_) return;
    seenSelStart_ = start;
    seenSelLength_ = length;
    doSelChange();
}

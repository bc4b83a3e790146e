#include "editing/speller.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include "editing/spellercorrectionstarter.h"
#include "editing/spellercorrectorthread.h"
#include "editing/spellermarkertimer.h"
#include "editing/spellerundoermenuhandler.h"

speller::speller(SpellerStuff& stuff, platform::Clock& clock, QWidget* parent)
    : QTextEdit(parent), stuff_(stuff), clock_(clock) {
    setAcceptRichText(false);
    // Undo belongs to the field's own undo manager, never to the document:
    // the marks are character formats and must not become undo steps.
    document()->setUndoRedoEnabled(false);
    connect(this, &QTextEdit::textChanged, this, &speller::onTextChanged);
    connect(this, &QTextEdit::cursorPositionChanged, this, &speller::onSelectionChanged);
    connect(this, &QTextEdit::selectionChanged, this, &speller::onSelectionChanged);
}

speller::~speller() {
    // A running pass refers to this field: it is dropped with it.
    if (corrector) corrector->task.cancel();
    if (correctionStarter) correctionStarter->close();
}

void speller::initialize() {
    myMenuHandler = std::make_unique<spellerUndoerMenuHandler>(*this);
    engine = SpellerCorrectionEngine::create(stuff_, clock_);
    marker = std::make_unique<SpellerMarkerTimer>(*this, clock_);
    correctionStarter = std::make_unique<SpellerCorrectionStarter>(*this, clock_);
}

// ---- field access ----

QString speller::fieldText() const { return document()->toPlainText(); }

int32_t speller::selStart() const { return int32_t(textCursor().selectionStart()); }

int32_t speller::selLength() const {
    const QTextCursor c = textCursor();
    return int32_t(c.selectionEnd() - c.selectionStart());
}

QString speller::selText() const { return fieldText().mid(selStart(), selLength()); }

void speller::setSelection(int32_t start, int32_t length) {
    QTextCursor c(document());
    const int end = int(fieldText().size());
    c.setPosition(std::clamp(int(start), 0, end));
    c.setPosition(std::clamp(int(start + length), 0, end), QTextCursor::KeepAnchor);
    setTextCursor(c);
}

void speller::setMarkFormat(int32_t start, int32_t length, const QColor& color, bool underline) {
    const int end = int(fieldText().size());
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

void speller::insertText(const QString& text, bool forceNew) {
    QTextCursor c = textCursor();
    c.beginEditBlock();
    c.insertText(text);
    c.endEditBlock();
    setTextCursor(c);
}

// ---- marks ----

void speller::clearMarkStyle(int32_t start, int32_t length) { setMarkFormat(start, length, QColor(0, 0, 0), false); }

void speller::clearMarkStyle() { clearMarkStyle(selStart(), selLength()); }

void speller::markWord(int32_t start, int32_t length) {
    setMarkFormat(start, length, stuff_.gIncorrectColor, true);
}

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
        clearMarkStyle(0, int32_t(fieldText().size()));
    } else {
        uncorrectedStart = 0;
    }
}

void speller::forceFullSpellCorrection() {
    uncorrectedStart = 0;
    startSpellCorrector(int32_t(fieldText().size()));
}

void speller::recheckFromSelStart() {
    uncorrectedStart = selStart();
    startSpellCorrector(int32_t(fieldText().size()));
}

void speller::startSpellCorrector(int32_t endPos) {
    if (corrector) return;
    corrector = std::make_shared<SpellerCorrectorThread>(*this);
    auto running = corrector;
    running->correct(endPos);
}

bool speller::fillCorrections(QString& suggestions, bool& canAdd, bool& canRemove) {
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

bool speller::handleKeyDown(const QString& key) {
    if (keyDown && keyDown(key)) return true;
    if (autoSpelling) {
        const bool w = key.size() == 1 && SpellerStuff::isWordChar(key.at(0));
        if (wasWordChar && !w) doSpellCheck = true;
        wasWordChar = w;
    }
    return false;
}

void speller::handleTextChange() {
    if (textChange) textChange();
    if (!autoSpelling) return;
    const QString text = fieldText();
    const int32_t n = int32_t(text.size());
    if (std::abs(n - lastLen) > 2) {
        startSpellCorrector(n);
    } else if (doSpellCheck) {
        startSpellCorrector(int32_t(SpellerStuff::findWordEnd(text, selStart())));
        doSpellCheck = false;
    }
    lastLen = n;
    lastTextChange = clock_.ticks();
}

void speller::doSelChange() {
    if (selChange) selChange();
    if (!autoSpelling) return;
    const int32_t m = std::min(selStart(), currentPosition);
    if (m < uncorrectedStart) uncorrectedStart = int32_t(SpellerStuff::findWordStart(fieldText(), m));
    currentPosition = selStart();
}

void speller::doSelectAll() {
    selectAll();
    doSelChange();
}

void speller::handleGotFocus() {
    if (gotFocus) gotFocus();
    if (autoSpelling && correctionStarter) correctionStarter->start();
}

void speller::handleLostFocus() {
    if (autoSpelling && correctionStarter) correctionStarter->stop();
    if (lostFocus) lostFocus();
}

void speller::handleClose() {
    if (correctionStarter) correctionStarter->close();
}

// ---- the platform's events ----

void speller::keyPressEvent(QKeyEvent* e) {
    if (handleKeyDown(e->text())) {
        e->accept();
        return;
    }
    QTextEdit::keyPressEvent(e);
}

void speller::focusInEvent(QFocusEvent* e) {
    QTextEdit::focusInEvent(e);
    handleGotFocus();
}

void speller::focusOutEvent(QFocusEvent* e) {
    QTextEdit::focusOutEvent(e);
    handleLostFocus();
}

void speller::contextMenuEvent(QContextMenuEvent* e) {
    if (!myMenuHandler) return QTextEdit::contextMenuEvent(e);
    // The word under the pointer is selected first, unless the click is in
    // the selection.
    const int at = cursorForPosition(e->pos()).position();
    if (selLength() == 0 || at < selStart() || at > selStart() + selLength()) {
        const QString text = fieldText();
        const int from = SpellerStuff::findWordStart(text, at);
        setSelection(from, SpellerStuff::findWordEnd(text, at) - from);
    }
    myMenuHandler->displayMenu(e->globalPos());
}

void speller::onTextChanged() {
    if (formatOnly_) return;
    const QString text = fieldText();
    if (text == seenText_) return;  // a change of format only
    seenText_ = text;
    handleTextChange();
}

void speller::onSelectionChanged() {
    const int32_t start = selStart(), length = selLength();
    if (start == seenSelStart_ && length == seenSelLength_) return;
    seenSelStart_ = start;
    seenSelLength_ = length;
    doSelChange();
}

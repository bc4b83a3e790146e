// The compose field with live spell checking: while live checking is on, the
// words of its text are checked in the background as the user types and each
// misspelled word is underlined in the mark colour; a contextual click on a
// word offers its suggestions and adds it to or removes it from the user's
// words (spellerUndoerMenuHandler).
//
// The field reaches its text only through the few "field access" methods
// below (text, selection, character formats, one undoable insertion); they
// are what the spell checker needs of the undoable edit field it extends.
#pragma once

#include <QColor>
#include <QString>
#include <QTextEdit>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "editing/spellercorrectionengine.h"
#include "editing/spellerstuff.h"
#include "platform/clock.h"

class SpellerCorrectionStarter;
class SpellerCorrectorThread;
class SpellerMarkerTimer;
class spellerUndoerMenuHandler;

class speller : public QTextEdit {
    Q_OBJECT
public:
    // The word data and the clock must outlive the field.
    speller(SpellerStuff& stuff, platform::Clock& clock, QWidget* parent = nullptr);
    ~speller() override;

    // Makes the engine, the marker, the starter (stopped) and the menu handler.
    virtual void initialize();

    // ---- state ----
    int32_t currentPosition = 0;
    bool autoSpelling = false;
    int32_t uncorrectedStart = 0;
    int64_t lastTextChange = 0;
    int64_t lastSpellCheck = 0;
    int32_t lastLen = 0;
    bool wasWordChar = false;
    bool doSpellCheck = false;
    std::unique_ptr<SpellerMarkerTimer> marker;
    std::shared_ptr<SpellerCorrectionEngine> engine;
    std::unique_ptr<SpellerCorrectionStarter> correctionStarter;
    std::shared_ptr<SpellerCorrectorThread> corrector;
    std::unique_ptr<spellerUndoerMenuHandler> myMenuHandler;

    // ---- operations ----
    // The data of the spelling part of the contextual menu; false (and the
    // outputs untouched) unless the selection is one run of word characters.
    virtual bool fillCorrections(QString& suggestions, bool& canAdd, bool& canRemove);
    // Live checking on or off; nothing happens before a word list is loaded.
    virtual void autoSpell(bool on);
    virtual void recheckFromSelStart();
    virtual void forceFullSpellCorrection();
    // Starts a check pass from the unchecked-start mark up to endPos, unless
    // one is running (the request is then dropped).
    virtual void startSpellCorrector(int32_t endPos);
    // Applies one check result: the span loses its marks, then each
    // (start, length) pair, relative to offset, is marked.
    virtual void markMisspelledWords(const std::vector<int32_t>& ranges, int32_t offset, int32_t length);
    virtual void doSelChange();
    virtual void doSelectAll();
    // Black and no underline for the characters, or for the selection.
    virtual void clearMarkStyle(int32_t start, int32_t length);
    virtual void clearMarkStyle();
    // Underline in the mark colour.
    virtual void markWord(int32_t start, int32_t length);

    // ---- handlers of the field's events ----
    // A key that reaches the field; true when the window consumed it.
    virtual bool handleKeyDown(const QString& key);
    virtual void handleTextChange();
    virtual void handleGotFocus();
    virtual void handleLostFocus();
    virtual void handleClose();

    // ---- events raised to the window, each optional ----
    std::function<void()> textChange;
    std::function<void()> selChange;
    std::function<bool(const QString&)> keyDown;
    std::function<void()> gotFocus;
    std::function<void()> lostFocus;

    // ---- field access ----
    virtual QString fieldText() const;
    virtual int32_t selStart() const;
    virtual int32_t selLength() const;
    virtual QString selText() const;
    virtual void setSelection(int32_t start, int32_t length);
    // Sets the colour and the underline of the characters; changes no text
    // and raises no text change.
    virtual void setMarkFormat(int32_t start, int32_t length, const QColor& color, bool underline);
    // Replaces the selection as one undoable step, never merged with typing
    // (the undoable field's insertion; here a plain insertion).
    virtual void insertText(const QString& text, bool forceNew);

    SpellerStuff& stuff() const { return stuff_; }
    platform::Clock& clock() const { return clock_; }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    void onTextChanged();
    void onSelectionChanged();
    SpellerStuff& stuff_;
    platform::Clock& clock_;
    QString seenText_;
    int32_t seenSelStart_ = 0;
    int32_t seenSelLength_ = 0;
    int formatOnly_ = 0;
};

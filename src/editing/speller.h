// The compose field with live spell checking: the multi-line undoable field
// (editFieldUndoableTextEdit) whose words, while live checking is on, are
// checked in the background as the user types, each misspelled word
// underlined in the mark colour. A contextual click on a word offers its
// suggestions and adds it to or removes it from the user's words
// (spellerUndoerMenuHandler); a suggestion chosen replaces the word as one
// step of the field's undo history.
//
// The field's text, selection and insertion are the undoable field's; marks
// are character formats, which are neither text changes nor undo steps.
#pragma once

#include <QColor>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "editing/editfieldundoabletextedit.h"
#include "editing/spellercorrectionengine.h"
#include "editing/spellerstuff.h"
#include "platform/clock.h"

class SpellerCorrectionStarter;
class SpellerCorrectorThread;
class SpellerMarkerTimer;

class speller : public editFieldUndoableTextEdit {
    Q_OBJECT
public:
    // The word data, the desktop and the clock must outlive the field. The
    // presenter shows the contextual menu; nullptr uses a QMenu.
    speller(SpellerStuff& stuff, platform::Desktop& desktop, platform::Clock& clock, QWidget* parent = nullptr,
            contextMenuPresenter* presenter = nullptr);
    ~speller() override;

    // Stores the undo manager, then makes the spelling menu handler, the
    // engine, the marker and the starter (stopped). Called by open().
    void initialize(std::shared_ptr<undoer> u) override;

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
    // The whole text selected, then the selection bookkeeping.
    void doSelectAll() override;
    // Black and no underline for the characters, or for the selection.
    virtual void clearMarkStyle(int32_t start, int32_t length);
    virtual void clearMarkStyle();
    // Underline in the mark colour.
    virtual void markWord(int32_t start, int32_t length);
    // Sets the colour and the underline of the characters; changes no text,
    // raises no text change and records no undo step.
    virtual void setMarkFormat(int32_t start, int32_t length, const QColor& color, bool underline);

    // ---- handlers of the field's events ----
    // The base's key routing raises this first for every key: the window's
    // onKeyDown may consume the key; otherwise the live checking notes
    // whether the key ended a word, and the base inserts or deletes it.
    bool keyDown(const QString& key) override;
    virtual void handleTextChange();
    virtual void handleGotFocus();
    virtual void handleLostFocus();
    virtual void handleClose();

    // ---- events raised to the window, each optional (besides the base's
    // onKeyDown, onCommandKey and onOpen) ----
    std::function<void()> onTextChange;
    std::function<void()> onSelChange;
    std::function<void()> onGotFocus;
    std::function<void()> onLostFocus;

    SpellerStuff& stuff() const { return stuff_; }

protected:
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void onTextChanged();
    void onSelectionChanged();
    SpellerStuff& stuff_;
    QString seenText_;
    int32_t seenSelStart_ = 0;
    int32_t seenSelLength_ = 0;
    int formatOnly_ = 0;
};

// An undoable single-line field that refuses the characters its value cannot
// hold: keys, pastes, drops and composed text alike, each refused whole with
// a beep. A Command key that the field leaves alone first checks the whole
// text and empties the field when it fails (text set by the program).
#pragma once

#include "editing/characterfilter.h"
#include "editing/editfieldundoablelineedit.h"

class editFieldUndoableKeyChecker : public editFieldUndoableLineEdit {
    Q_OBJECT
public:
    editFieldUndoableKeyChecker(platform::Desktop& desktop, platform::Clock& clock, QWidget* parent = nullptr,
                                contextMenuPresenter* presenter = nullptr);

    // Allow mode (exclude false) or exclude mode, with the characters; called
    // once by the window that opens the field.
    virtual void init(bool exclude, const QString& characters);
    // Pastes the clipboard's text when it passes; true when the clipboard held text.
    virtual bool doPasteChecked();
    void doPaste() override { doPasteChecked(); }
    bool handleKeyDown(const QString& key) override;
    // A key that fails the check is consumed here (the window sees no keyDown).
    bool keyDown(const QString& key) override;
    bool textOk(const QString& text) { return filter_.textOk(text); }
    const characterFilter& filter() const { return filter_; }

protected:
    bool editPaste() override { return doPasteChecked(); }
    bool acceptsText(const QString& text) override { return textOk(text); }

private:
    characterFilter filter_;
};

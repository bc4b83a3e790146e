// A text field in memory, for the undo manager and its actions.
#pragma once

#include <algorithm>

#include "editing/undoabletextfield.h"

// Keeps a text and a selection in plain members, with no widget behind them, so that history code
// can run against it. Replacing swaps the selected range for the new text and leaves the caret
// behind it with nothing selected.
class FakeField : public undoableTextField {
public:
    explicit FakeField(QString t = {}) : text_(std::move(t)) { start_ = int(text_.size()); }
    QString text() const override { return text_; }
    int selStart() const override { return start_; }
    int selLength() const override { return length_; }
    void setSelection(int start, int length) override {
        // The start is clamped first because the length's limit depends on it: in five characters,
        // start 3 and length 9 become 3 and 2.
        start_ = std::clamp(start, 0, int(text_.size()));
        length_ = std::clamp(length, 0, int(text_.size()) - start_);
    }
    void replaceSelection(const QString& s) override {
        text_.replace(start_, length_, s);
        start_ += int(s.size());
        length_ = 0;
    }
    bool readOnly() const override { return false; }
    bool multiLine() const override { return true; }
    void refresh() override { ++refreshes; }

    int refreshes = 0;

private:
    QString text_;
    int start_ = 0;
    int length_ = 0;
};

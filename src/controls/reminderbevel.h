// The reminder delay pop-up button: fixed delays, calendar choices and
// "Custom…"; the choice becomes an absolute time in reminderDelay (total
// seconds, naive local wall clock; 0 is no reminder), the chosen entry gets
// the check mark and the icon turns from the plain clock to the set clock.
//
// It is the application's bevel pop-up button: its Menu is an HCMenu of one
// ConItem per entry, shown under the button through the menu back end on a
// press; the chosen menu arrives at Event_Change. The check marks are the
// entries' Checked flags, so the native menu shows them whenever it is built.
#pragma once

#include <QImage>
#include <QStringList>
#include <functional>

#include "menus/bevelpopup.h"
#include "platform/datevalue.h"

namespace menus {
class MenuBackend;
}
namespace platform {
class Clock;
}

namespace controls {

namespace reminderChoices {
constexpr int fixedCount = 26;  // entries 0..25
constexpr int separatorIndex = 26;
constexpr int customIndex = 27;
constexpr int entryCount = 28;
// The menu's texts in order, separator ("-") and "Custom…" included.
QStringList menuTexts();
// The reminder time, in total seconds, of fixed entry index (0..25) chosen at
// now; 0 for any other index.
double timeFor(int index, const platform::DateValue& now);
}  // namespace reminderChoices

struct reminderPictures {
    QImage clock;    // no reminder set
    QImage clockon;  // a reminder set
};

// The reminder delay dialog: shows over parent, sets when and returns true
// when the user confirms, returns false when the user cancels.
using reminderDelayDialog = std::function<bool(double& when, QWidget* parent)>;

class reminderBevel : public bevelPopUp {
    Q_OBJECT
public:
    // The back end shows the menu (the desktop's QMenu presenter, or a
    // recording one in tests); it outlives the button.
    reminderBevel(platform::Clock& clock, menus::MenuBackend& backend, reminderPictures pictures,
                  reminderDelayDialog custom, QWidget* parent = nullptr);

    double reminderDelay = 0;

    // Builds the menu, shows the plain clock and raises Open; the owner calls
    // it once, after construction and geometry.
    void open();
    // The choice made in the menu (nullptr or SelectedItem -1: none).
    void Event_Change(HCMenu* menu);
    // A choice by the entry's index; -1, the separator or an index out of
    // range change nothing.
    void Event_Change(int selectedItem);

    // The check mark of the entry at index.
    bool itemChecked(int index) const;
    // Clears every check mark (the owner's reset after sending).
    void UncheckAll();
    const reminderPictures& pictures() const { return pictures_; }

signals:
    void changed();
    // A choice took effect: a fixed delay, or "Custom…" confirmed.
    void completed(double when);

private:
    platform::Clock& clock_;
    menus::MenuBackend& backend_;
    reminderPictures pictures_;
    reminderDelayDialog custom_;
};

}  // namespace controls

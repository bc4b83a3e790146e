// The reminder delay pop-up button: fixed delays, calendar choices and
// "Custom…"; the choice becomes an absolute time in reminderDelay (total
// seconds, naive local wall clock; 0 is no reminder), the chosen entry gets
// the check mark and the icon turns from the plain clock to the set clock.
//
// The button is a QToolButton showing a QMenu under itself on a press. The menu's model
// is kept here (texts, check marks) and choices arrive at Event_Change as the
// chosen entry's index (-1: dismissed), so the class can move onto the
// application's pop-up bevel button without changing its logic.
#pragma once

#include <QPixmap>
#include <QStringList>
#include <QToolButton>
#include <functional>
#include <vector>

#include "platform/datevalue.h"

class QMenu;

namespace platform {
class Clock;
}

namespace controls {

namespace reminderChoices {
constexpr int fixedCount = 26;     // entries 0..25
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
    QPixmap clock;    // no reminder set
    QPixmap clockon;  // a reminder set
};

// The reminder delay dialog: shows over parent, sets when and returns true
// when the user confirms, returns false when the user cancels.
using reminderDelayDialog = std::function<bool(double& when, QWidget* parent)>;

class reminderBevel : public QToolButton {
    Q_OBJECT
public:
    reminderBevel(platform::Clock& clock, reminderPictures pictures, reminderDelayDialog custom,
                  QWidget* parent = nullptr);

    double reminderDelay = 0;

    // Builds the menu and shows the plain clock; the owner calls it once.
    void open();
    // A choice from the menu: the entry's index, -1 when nothing was chosen.
    void Event_Change(int selectedItem);

    // The menu's check marks.
    bool isChecked(int index) const;
    void UncheckAll();
    // The picture shown on the button.
    const QPixmap& iconPicture() const { return icon_; }
    void setIconPicture(const QPixmap& p);
    const reminderPictures& pictures() const { return pictures_; }
    QMenu* Menu() const { return menu_; }

signals:
    void Open();
    void changed();
    // A choice took effect: a fixed delay, or "Custom…" confirmed.
    void completed(double when);

protected:
    void mousePressEvent(QMouseEvent* e) override;

private:
    void applyChecks();

    platform::Clock& clock_;
    reminderPictures pictures_;
    reminderDelayDialog custom_;
    QMenu* menu_ = nullptr;
    std::vector<bool> checks_;
    QPixmap icon_;
};

}  // namespace controls

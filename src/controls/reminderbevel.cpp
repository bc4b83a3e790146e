/*
 * Builds the list of reminder entries and turns a chosen entry into an absolute time. open fills
 * the menu from menuTexts; a choice arrives through the Change signal, is reduced to its index,
 * and that index selects the calculation in timeFor or the custom dialog. The result lands in
 * reminderDelay before the check mark, the icon and the signals follow, so listeners read the new
 * value.
 */
#include "controls/reminderbevel.h"

#include "foundation/betastuff.h"
#include "platform/clock.h"
#include "platform/task.h"

namespace controls {

namespace reminderChoices {

// The order is a contract: timeFor computes by position, and separatorIndex and customIndex count
// on exactly 26 texts before the separator. A text added or moved here needs the same change
// there.
QStringList menuTexts() {
    // The fixed entries, one string split at carriage returns.
    static const QString fixed = QStringLiteral(
        "In 5 Minutes\rIn 10 Minutes\rIn 15 Minutes\rIn 30 Minutes\rIn 1 Hour\rIn 2 Hours\r"
        "In 6 Hours\rIn 12 Hours\rIn 24 Hours\rTomorrow at 8:00 am\rTomorrow at noon\r"
        "In 2 Days\rIn 3 Days\rIn 4 Days\rIn 5 Days\rIn 6 Days\rIn 7 Days\rNext Monday\r"
        "Next Tuesday\rNext Wednesday\rNext Thursday\rNext Friday\rNext Saturday\rNext Sunday\r"
        "One Month From Now\rOn the First of Next Month");
    QStringList texts = fixed.split(QLatin1Char('\r'));
    texts << QStringLiteral("-") << QStringLiteral("Custom\u2026");
    return texts;
}

// Entries 0 to 8 add plain seconds; the others change calendar fields, and 11 to 25 keep the time
// of day. Next Monday (17) chosen on Wednesday the 10th gives 10 - 4 + 9, the 15th, with Sunday as
// day 1.
double timeFor(int index, const platform::DateValue& now) {
    static const int seconds[] = {300, 600, 900, 1800, 3600, 7200, 21600, 43200, 86400};
    platform::DateValue d = now;
    if (index >= 0 && index <= 8) return d.totalSeconds() + seconds[index];
    if (index == 9 || index == 10) {
        d.setDay(d.day() + 1);
        d.setHour(index == 9 ? 8 : 12);
        d.setMinute(0);
        d.setSecond(0);
    } else if (index >= 11 && index <= 16) {
        d.setDay(d.day() + index - 9);  // In 2 Days .. In 7 Days
    } else if (index >= 17 && index <= 23) {
        // Monday (+9) .. Sunday (+15) of the Sunday-to-Saturday week after this one.
        d.setDay(d.day() - d.dayOfWeek() + index - 8);
    } else if (index == 24) {
        d.setMonth(d.month() + 1);  // a day the month lacks carries on
    } else if (index == 25) {
        // The day goes to 1 before the month advances; on January 31 the other order would first
        // make a February 31, which carries on into March.
        d.setDay(1);
        d.setMonth(d.month() + 1);
    } else {
        return 0;
    }
    return d.totalSeconds();
}

}  // namespace reminderChoices

reminderBevel::reminderBevel(platform::Clock& clock, menus::MenuBackend& backend, reminderPictures pictures,
                             reminderDelayDialog custom, QWidget* parent)
    : bevelPopUp(parent), clock_(clock), backend_(backend), pictures_(std::move(pictures)), custom_(std::move(custom)) {
    connect(this, &bevelPopUp::Change, this,
            betaStuff::guarded("reminderBevel.Change", [this](HCMenu* menu) { Event_Change(menu); }));
}

void reminderBevel::open() {
    setIcon(pictures_.clock);
    Menu = std::make_shared<HCMenu>(backend_);
    const QStringList texts = reminderChoices::menuTexts();
    for (int i = 0; i < texts.size(); ++i) {
        Menu->append(texts[i]);
        if (i < reminderChoices::fixedCount) platform::syncYield();
    }
    markOpenRaised();
    emit Open();
}

void reminderBevel::Event_Change(HCMenu* menu) {
    if (!menu || menu->SelectedItem == -1) return;
    Event_Change(int(menu->SelectedItem));
}

void reminderBevel::Event_Change(int selectedItem) {
    if (!Menu || selectedItem < 0 || size_t(selectedItem) >= Menu->Items.size() ||
        selectedItem == reminderChoices::separatorIndex)
        return;
    bool done = false;
    if (selectedItem == reminderChoices::customIndex) {
        double when = 0;
        if (custom_ && custom_(when, window())) {
            reminderDelay = when;
            done = true;
        }
    } else {
        // The clock is read at the moment of the choice, so the delay counts from then and not
        // from when the menu was built.
        reminderDelay = reminderChoices::timeFor(selectedItem, platform::DateValue(clock_.now()));
        done = true;
    }
    if (reminderDelay > 0) {
        // The old mark goes first, so at most one entry is checked.
        UncheckAll();
        Menu->Items[size_t(selectedItem)]->Checked = true;
        setIcon(pictures_.clockon);
    }
    // changed is raised even when the custom dialog was cancelled; completed only when this choice
    // set a time.
    emit changed();
    if (done) emit completed(reminderDelay);
}

bool reminderBevel::itemChecked(int index) const {
    return Menu && index >= 0 && size_t(index) < Menu->Items.size() && Menu->Items[size_t(index)]->Checked;
}

// Touches the check marks only: reminderDelay and the icon stay as they are.
void reminderBevel::UncheckAll() {
    if (Menu) Menu->UncheckAll();
}

}  // namespace controls

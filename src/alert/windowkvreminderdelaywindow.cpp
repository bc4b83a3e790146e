/*
 * Asks for the moment of a reminder, either as a delay from now or as a date and time, and hands
 * it back in seconds. run builds the dialog on the stack and calls init, which goes through
 * preset, the modal loop and finish in that order. preset loads the last choice from the
 * preferences, and finish writes the new one back in the same text form. While the dialog is open,
 * each change of input leads to updateEnables, which keeps OK disabled until the input gives a
 * time after now. The member ok carries the outcome from the OK button to finish and to the
 * caller.
 */
#include "alert/windowkvreminderdelaywindow.h"

#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>

#include "controls/datething.h"
#include "controls/datetimearrows.h"
#include "controls/timething.h"
#include "editing/editfieldundoablekeychecker.h"
#include "foundation/betastuff.h"
#include "platform/clock.h"
#include "platform/datevalue.h"
#include "platform/widgets/controlnames.h"
#include "settings/kvprefs.h"

namespace {
// The stored form of a delay is "d", the amount, a dot and the index in deltaUnit_pop: here 1 and
// index 2, one day.
const QString fallbackDefault = QStringLiteral("d1.2");
}

// prefs must not be null, since preset and finish use it unchecked. The clock is kept by reference
// and must outlive the dialog.
WindowKVreminderDelayWindow::WindowKVreminderDelayWindow(preferencesPtr prefs, platform::Desktop& desktop,
                                                         platform::Clock& clock, QWidget* parent)
    : QDialog(parent), prefs_(std::move(prefs)), clock_(clock) {
    setWindowTitle("Reminder");
    setFixedSize(274, 180);
    // The desktop's own font: its size matches the 12-point text the layout was drawn for.
    const QFont f = font();

    ok_but = new QPushButton("OK", this);
    ok_but->setObjectName("ok_but");
    ok_but->setDefault(true);
    ok_but->setGeometry(185, 140, 69, 20);
    cancel_but = new QPushButton("Cancel", this);
    cancel_but->setObjectName("cancel_but");
    cancel_but->setAutoDefault(false);
    cancel_but->setGeometry(104, 140, 69, 20);
    absoulte_rad = new QRadioButton("Send reminder at:", this);
    absoulte_rad->setObjectName("absoulte_rad");
    absoulte_rad->setGeometry(21, 78, 168, 20);
    delta_rad = new QRadioButton("Send reminder after:", this);
    delta_rad->setObjectName("delta_rad");
    delta_rad->setGeometry(20, 19, 168, 20);
    // The delay is the starting mode, so preset has to touch the radio buttons only for a stored
    // absolute time. No signal is connected yet, so nothing runs here.
    delta_rad->setChecked(true);
    dateTimeArrows1 = new controls::dateTimeArrows(this);
    dateTimeArrows1->setGeometry(127, 105, 13, 23);
    deltaUnit_pop = new QComboBox(this);
    deltaUnit_pop->setObjectName("deltaUnit_pop");
    // The order is part of the stored format: the index is saved in the preferences and passed to
    // KVprefs::timeUnitsToSeconds. Moving an entry would change the meaning of saved delays.
    deltaUnit_pop->addItems({"Minutes", "Hours", "Days", "Weeks"});
    deltaUnit_pop->setGeometry(85, 46, 103, 20);
    timeThing1 = new controls::timeThing(desktop, clock, this);
    timeThing1->setObjectName("timeThing1");
    timeThing1->setGeometry(42, 105, 82, 22);
    dateTimeArrows2 = new controls::dateTimeArrows(this);
    dateTimeArrows2->setGeometry(241, 105, 13, 23);
    dateThing1 = new controls::dateThing(desktop, clock, this);
    dateThing1->setObjectName("dateThing1");
    dateThing1->setGeometry(154, 105, 85, 22);
    deltaVal_txt = new editFieldUndoableKeyChecker(desktop, clock, this);
    deltaVal_txt->setObjectName("deltaVal_txt");
    platform::nameControls({{dateTimeArrows1, "dateTimeArrows1", QStringLiteral("Time up or down")},
                            {dateTimeArrows2, "dateTimeArrows2", QStringLiteral("Date up or down")},
                            {deltaUnit_pop, "deltaUnit_pop", QStringLiteral("Unit")},
                            {timeThing1, "timeThing1", QStringLiteral("Time")},
                            {dateThing1, "dateThing1", QStringLiteral("Date")},
                            {deltaVal_txt, "deltaVal_txt", QStringLiteral("Send reminder after")}});
    deltaVal_txt->setGeometry(42, 45, 35, 20);
    for (QWidget* w : std::initializer_list<QWidget*>{ok_but, cancel_but, absoulte_rad, delta_rad, deltaUnit_pop,
                                                      timeThing1, dateThing1, deltaVal_txt})
        w->setFont(f);
    // Tab order as listed.
    setTabOrder(ok_but, cancel_but);
    setTabOrder(cancel_but, absoulte_rad);
    setTabOrder(absoulte_rad, delta_rad);
    setTabOrder(delta_rad, deltaUnit_pop);
    setTabOrder(deltaUnit_pop, timeThing1);
    setTabOrder(timeThing1, dateThing1);
    setTabOrder(dateThing1, deltaVal_txt);

    timeThing1->open();
    dateThing1->open();
    dateTimeArrows1->attachTo(timeThing1);
    dateTimeArrows2->attachTo(dateThing1);
    deltaVal_txt->init(false, "0123456789");

    // Cancel and Escape go through reject and leave ok alone, so finish can tell them from a
    // confirmed choice.
    connect(ok_but, &QPushButton::clicked, this, betaStuff::guarded("WindowKVreminderDelayWindow.ok_but", [this] {
                ok = true;
                hide();
                done(QDialog::Accepted);
            }));
    connect(cancel_but, &QPushButton::clicked, this, &QDialog::reject);
    // One connection covers both radio buttons: they share a parent and exclude each other, so
    // switching either way toggles this one.
    connect(absoulte_rad, &QRadioButton::toggled, this,
            betaStuff::guarded("WindowKVreminderDelayWindow.absoulte_rad", [this] { updateEnables(); }));
    connect(deltaVal_txt, &QLineEdit::textChanged, this,
            betaStuff::guarded("WindowKVreminderDelayWindow.deltaVal_txt", [this] { updateEnables(); }));
    connect(deltaUnit_pop, &QComboBox::currentIndexChanged, this,
            betaStuff::guarded("WindowKVreminderDelayWindow.deltaUnit_pop", [this] { updateEnables(); }));
    connect(timeThing1, &controls::dateTimeThing::valueChanged, this,
            betaStuff::guarded("WindowKVreminderDelayWindow.timeThing1", [this] { updateEnables(); }));
    connect(dateThing1, &controls::dateTimeThing::valueChanged, this,
            betaStuff::guarded("WindowKVreminderDelayWindow.dateThing1", [this] { updateEnables(); }));
}

bool WindowKVreminderDelayWindow::run(preferencesPtr prefs, platform::Desktop& desktop, platform::Clock& clock,
                                      double& when, QWidget* parent) {
    // The top-level window is taken as parent because init makes the dialog modal to that window.
    WindowKVreminderDelayWindow dialog(std::move(prefs), desktop, clock, parent ? parent->window() : nullptr);
    return dialog.init(when);
}

// A stored text that does not start with "d", an empty one included, selects the absolute mode and
// is read as seconds to add to now. Text that is no number counts as 0 and gives the present
// moment.
void WindowKVreminderDelayWindow::preset() {
    platform::DateValue moment(clock_.now());
    QString stored = prefs_->get(defaultKey).toString();
    if (stored.startsWith('d')) {
        // Only the dialog writes this form; anything it would not write opens as the default.
        const qsizetype dot = stored.indexOf('.');
        // A missing dot, a unit that is no whole number, or one outside 0 to 3 falls back to the
        // default. For "d15.1" the dot is at 3, so the amount is "15" and the unit 1, Hours.
        bool unitOk = false;
        const int unit = dot < 0 ? -1 : stored.mid(dot + 1).toInt(&unitOk);
        if (dot < 0 || !unitOk || unit < 0 || unit > 3) stored = fallbackDefault;
        const qsizetype at = stored.indexOf('.');
        // The qualified call runs QLineEdit's own setText; textChanged still fires when the text
        // differs.
        deltaVal_txt->QLineEdit::setText(stored.mid(1, at - 1));
        deltaUnit_pop->setCurrentIndex(stored.mid(at + 1).toInt());
    } else {
        absoulte_rad->setChecked(true);
        moment.setTotalSeconds(moment.totalSeconds() + stored.toDouble());
    }
    dateThing1->fillWithSpecifiedInfo(moment);
    timeThing1->fillWithSpecifiedInfo(moment);
    // Signals during the filling may have run this with half the fields set; this call settles the
    // state from the final values.
    updateEnables();
}

// Starts from now and lays the two fields over it. The seconds are dropped, so the result falls on
// a full minute.
double WindowKVreminderDelayWindow::enteredMoment() const {
    platform::DateValue d(clock_.now());
    dateThing1->getDate(d);
    timeThing1->getTime(d);
    d.setSecond(0);
    return d.totalSeconds();
}

void WindowKVreminderDelayWindow::updateEnables() {
    const bool after = delta_rad->isChecked();
    deltaVal_txt->setEnabled(after);
    deltaUnit_pop->setEnabled(after);
    dateThing1->setEnabled(!after);
    timeThing1->setEnabled(!after);
    dateTimeArrows1->setEnabled(!after);
    dateTimeArrows2->setEnabled(!after);
    // An empty amount converts to 0 and so disables OK, just as a typed 0 does. An absolute time
    // must be strictly later than now: at 10:15:30 the entry 10:15 means 10:15:00 and is refused,
    // while 10:16 is accepted.
    if (after) ok_but->setEnabled(deltaVal_txt->text().toDouble() > 0);
    else ok_but->setEnabled(enteredMoment() > clock_.totalSeconds());
}

// Without a confirmed choice, neither when nor the stored preference changes.
void WindowKVreminderDelayWindow::finish(double& when) {
    if (!ok) return;
    QString text;
    if (delta_rad->isChecked()) {
        const int unit = deltaUnit_pop->currentIndex();
        // The delay counts from the moment of confirming, not from when the dialog opened. An
        // amount of 3 with Hours adds three times the seconds of unit 1 and is stored as "d3.1".
        when = clock_.totalSeconds() + deltaVal_txt->text().toDouble() * KVprefs::timeUnitsToSeconds(unit);
        text = "d" + deltaVal_txt->text() + "." + QString::number(unit);
    } else {
        when = enteredMoment();
        // Only the mode is remembered, not the chosen time: "0" makes the next preset open in
        // absolute mode at the then current moment.
        text = "0";
    }
    prefs_->set(defaultKey, Value(text));
    (void)prefs_->save();  // a failed write is logged by the store; memory keeps the values for the next save
}

bool WindowKVreminderDelayWindow::init(double& when) {
    preset();
    // Must come before exec, which keeps a modality already set and picks one itself only if there
    // is none.
    setWindowModality(parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    exec();
    finish(when);
    close();
    return ok;
}

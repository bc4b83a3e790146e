#include "controls/reminderbevel.h"

#include <QMenu>
#include <QMouseEvent>

#include "platform/clock.h"
#include "platform/task.h"

namespace controls {

namespace reminderChoices {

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
        d.setDay(1);
        d.setMonth(d.month() + 1);
    } else {
        return 0;
    }
    return d.totalSeconds();
}

}  // namespace reminderChoices

reminderBevel::reminderBevel(platform::Clock& clock, reminderPictures pictures,
                             reminderDelayDialog custom, QWidget* parent)
    : QToolButton(parent), clock_(clock), pictures_(std::move(pictures)), custom_(std::move(custom)) {
    setToolButtonStyle(Qt::ToolButtonIconOnly);
}

void reminderBevel::setIconPicture(const QPixmap& p) {
    icon_ = p;
    setIcon(QIcon(p));
    if (!p.isNull()) setIconSize(p.deviceIndependentSize().toSize());
}

void reminderBevel::open() {
    setIconPicture(pictures_.clock);
    delete menu_;
    menu_ = new QMenu(this);
    checks_.clear();
    const QStringList texts = reminderChoices::menuTexts();
    for (int i = 0; i < texts.size(); ++i) {
        if (texts[i] == QStringLiteral("-"))
            menu_->addSeparator();
        else
            menu_->addAction(texts[i]);
        checks_.push_back(false);
        if (i < reminderChoices::fixedCount) platform::syncYield();
    }
    connect(menu_, &QMenu::triggered, this,
            [this](QAction* a) { Event_Change(int(menu_->actions().indexOf(a))); });
    connect(menu_, &QMenu::aboutToHide, this, [this] { setDown(false); });
    emit Open();
}

void reminderBevel::mousePressEvent(QMouseEvent* e) {
    // The menu opens under the button without a nested event loop; a choice
    // arrives through the menu's triggered signal, a dismissal changes nothing.
    if (e->button() != Qt::LeftButton || !menu_) {
        QToolButton::mousePressEvent(e);
        return;
    }
    setDown(true);
    menu_->popup(mapToGlobal(QPoint(0, height())));
    e->accept();
}

void reminderBevel::Event_Change(int selectedItem) {
    if (selectedItem < 0 || selectedItem >= int(checks_.size()) ||
        selectedItem == reminderChoices::separatorIndex) {
        applyChecks();  // undo any toggling of the menu's own
        return;
    }
    bool done = false;
    if (selectedItem == reminderChoices::customIndex) {
        double when = 0;
        if (custom_ && custom_(when, window())) {
            reminderDelay = when;
            done = true;
        }
    } else {
        reminderDelay =
            reminderChoices::timeFor(selectedItem, platform::DateValue(clock_.now()));
        done = true;
    }
    if (reminderDelay > 0) {
        UncheckAll();
        checks_[size_t(selectedItem)] = true;
        setIconPicture(pictures_.clockon);
    }
    applyChecks();
    emit changed();
    if (done) emit completed(reminderDelay);
}

bool reminderBevel::isChecked(int index) const {
    return index >= 0 && index < int(checks_.size()) && checks_[size_t(index)];
}

void reminderBevel::UncheckAll() {
    std::fill(checks_.begin(), checks_.end(), false);
    applyChecks();
}

void reminderBevel::applyChecks() {
    if (!menu_) return;
    const QList<QAction*> actions = menu_->actions();
    for (int i = 0; i < actions.size() && i < int(checks_.size()); ++i) {
        if (actions[i]->isSeparator()) continue;
        // Only the checked entry is checkable, so unchecked ones show no empty box.
        actions[i]->setCheckable(checks_[size_t(i)]);
        actions[i]->setChecked(checks_[size_t(i)]);
    }
}

}  // namespace controls

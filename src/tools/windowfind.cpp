/*
 * Asks for a search text and two options in a modal dialog. init fills the controls from the
 * caller's text and the preferences, runs the dialog, and on OK stores the options and hands the
 * text back. The buttons only hide the dialog; the ok flag tells init which one ended it, so it is
 * cleared before each run.
 */
#include "tools/windowfind.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/betastuff.h"
#include "platform/widgets/controlnames.h"

namespace tools {

WindowFind::WindowFind(preferencesPtr prefs, QWidget* parent) : QDialog(parent), prefs_(std::move(prefs)) {
    setWindowTitle(QStringLiteral("Find"));
    setModal(true);
    resize(349, 109);
    setMinimumSize(64, 64);
    auto* label = new QLabel(QStringLiteral("Search For:"), this);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    find_txt = new QLineEdit(this);
    match_case_chk = new QCheckBox(QStringLiteral("Match Text Case"), this);
    subjects_only_chk = new QCheckBox(QStringLiteral("Search Subjects Only"), this);
    cancel_but = new QPushButton(QStringLiteral("Cancel"), this);
    ok_but = new QPushButton(QStringLiteral("OK"), this);
    platform::nameControls({{find_txt, "find_txt", QStringLiteral("Search For")},
                            {match_case_chk, "match_case_chk"},
                            {subjects_only_chk, "subjects_only_chk"},
                            {cancel_but, "cancel_but"},
                            {ok_but, "ok_but"}});
    ok_but->setDefault(true);
    ok_but->setAutoDefault(true);

    auto* top = new QHBoxLayout;
    top->addWidget(label);
    top->addWidget(find_txt, 1);
    auto* lower = new QGridLayout;
    lower->addWidget(match_case_chk, 0, 0);
    lower->addWidget(subjects_only_chk, 1, 0);
    lower->setColumnStretch(1, 1);
    lower->addWidget(cancel_but, 1, 2);
    lower->addWidget(ok_but, 1, 3);
    auto* all = new QVBoxLayout(this);
    all->addLayout(top);
    all->addLayout(lower);
    all->addStretch();
    setTabOrder(find_txt, match_case_chk);
    setTabOrder(match_case_chk, subjects_only_chk);
    setTabOrder(subjects_only_chk, ok_but);
    setTabOrder(ok_but, cancel_but);

    connect(find_txt, &QLineEdit::textChanged, this,
            betaStuff::guarded("WindowFind.find_txt", [this] { buttonEnabled(); }));
    // Hiding a modal dialog ends its exec(), so ok has to be set before hide() for init to see it.
    connect(ok_but, &QPushButton::clicked, this, betaStuff::guarded("WindowFind.ok_but", [this] {
                ok = true;
                hide();
            }));
    // Cancel leaves ok as init set it, false; the caller's text and the preferences then stay
    // untouched.
    connect(cancel_but, &QPushButton::clicked, this, &QWidget::hide);
}

void WindowFind::buttonEnabled() { ok_but->setEnabled(!find_txt->text().isEmpty()); }

void WindowFind::fill(const QString& searchText) {
    find_txt->setText(searchText);
    find_txt->selectAll();
    find_txt->setFocus(Qt::OtherFocusReason);
    // setText sends no signal when the text doesn't change, as with an empty search in a new
    // dialog, so the OK button is set by hand.
    buttonEnabled();
    match_case_chk->setChecked(prefs_->get(QStringLiteral("findMatchCase")).toBool());
    subjects_only_chk->setChecked(prefs_->get(QStringLiteral("findSubjectsOnly")).toBool());
}

void WindowFind::storeOptions() {
    bool changed = false;
    const std::pair<const char*, QCheckBox*> options[] = {{"findMatchCase", match_case_chk},
                                                          {"findSubjectsOnly", subjects_only_chk}};
    for (const auto& [key, box] : options) {
        // Comparing with the stored value first avoids a write to disk when neither box was
        // changed.
        if (prefs_->get(QString::fromLatin1(key)).toBool() != box->isChecked()) {
            prefs_->set(QString::fromLatin1(key), Value(box->isChecked()));
            changed = true;
        }
    }
    if (changed)
        (void)prefs_->save();  // a failed write is logged by the store; memory keeps the values for the next save
}

// searchText is both the starting text and the result. OK is disabled for an empty field, so a
// true result comes with some text.
bool WindowFind::init(QString& searchText) {
    fill(searchText);
    ok = false;
    exec();
    if (ok) {
        storeOptions();
        searchText = find_txt->text();
    }
    close();
    return ok;
}

}  // namespace tools

#include "prefswindows/windowprefconfirm.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "foundation/betastuff.h"
#include "platform/widgets/controlnames.h"

WindowPrefConfirm::WindowPrefConfirm(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Confirm"));
    setWindowModality(Qt::ApplicationModal);
    message_txt = new QLabel(this);
    message_txt->setTextFormat(Qt::PlainText);
    dontshow_chk = new QCheckBox(tr("Don't show again"), this);
    cancel_but = new QPushButton(tr("Cancel"), this);
    ok_but = new QPushButton(tr("OK"), this);
    platform::nameControls({{message_txt, "message_txt", tr("Message")},
                            {dontshow_chk, "dontshow_chk"},
                            {cancel_but, "cancel_but"},
                            {ok_but, "ok_but"}});
    for (auto* b : {cancel_but, ok_but}) {
        b->setMinimumWidth(69);
        b->setAutoDefault(false);
    }
    ok_but->setDefault(true);
    auto* row = new QHBoxLayout;
    row->addWidget(dontshow_chk);
    row->addStretch(1);
    row->addWidget(cancel_but);
    row->addSpacing(6);
    row->addWidget(ok_but);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(20, 20, 20, 20);
    v->addWidget(message_txt);
    v->addStretch(1);
    v->addLayout(row);
    resize(461, 107);
    connect(ok_but, &QPushButton::clicked, this, betaStuff::guarded("WindowPrefConfirm.ok_but", [this] {
                ok = true;
                accept();
            }));
    connect(cancel_but, &QPushButton::clicked, this, &QDialog::reject);
}

void WindowPrefConfirm::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

bool WindowPrefConfirm::confirm(preferences& prefs, const QString& prefKey, const QString& message, QWidget* parent) {
    // The parent is not used for placing: the question is application-modal.
    (void)parent;
    WindowPrefConfirm dialog;
    dialog.message_txt->setText(message);
    // The whole question shows: the dialog grows with it.
    dialog.resize(dialog.sizeHint().expandedTo(QSize(461, 107)));
    dialog.exec();
    const bool answer = dialog.ok;
    // The question was answered all the same: a choice not to ask again that
    // could not be saved holds until quit (the store-write listener told it).
    if (answer && dialog.dontshow_chk->isChecked()) (void)prefs.setSave(prefKey, Value(false));
    return answer;
}

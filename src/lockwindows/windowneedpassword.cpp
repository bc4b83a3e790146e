/*
 * Builds a small modal notice from an icon, a fixed sentence and two buttons, and turns the way it
 * ends into a bool. The init method clears ok, blocks in exec() and then returns ok, which the OK
 * button's handler sets just before closing. Both buttons end the dialog through close(), so the
 * answer travels in ok and not in the dialog's result code.
 */
#include "lockwindows/windowneedpassword.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "foundation/betastuff.h"
#include "platform/widgets/controlnames.h"

WindowNeedPassword::WindowNeedPassword(const QPixmap& logo, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Kavimo"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    setModal(true);
    cancel_but = new QPushButton(QStringLiteral("Cancel"), this);
    ok_but = new QPushButton(QStringLiteral("OK"), this);
    ok_but->setDefault(true);
    ok_but->setAutoDefault(false);
    // Without autoDefault, focus on Cancel does not make it the default button, so Return stays
    // with OK.
    cancel_but->setAutoDefault(false);
    platform::nameControls({{cancel_but, "cancel_but"}, {ok_but, "ok_but"}});
    Canvas1 = new QLabel(this);
    Canvas1->setFixedSize(64, 64);
    Canvas1->setPixmap(logo.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    StaticText1 = new QLabel(QStringLiteral("Please set up a password to use this feature"), this);
    StaticText1->setWordWrap(true);
    StaticText1->setMinimumWidth(168);
    for (QWidget* w :
         {static_cast<QWidget*>(cancel_but), static_cast<QWidget*>(ok_but), static_cast<QWidget*>(StaticText1)}) {
        QFont f = w->font();
        f.setPointSize(12);
        w->setFont(f);
    }
    auto* top = new QHBoxLayout;
    top->addWidget(Canvas1, 0, Qt::AlignTop);
    top->addSpacing(22);
    top->addWidget(StaticText1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel_but);
    buttons->addSpacing(8);
    buttons->addWidget(ok_but);
    auto* all = new QVBoxLayout(this);
    all->setContentsMargins(20, 11, 20, 14);
    all->addLayout(top);
    all->addLayout(buttons);
    resize(sizeHint().expandedTo(QSize(299, 123)));
    setTabOrder(cancel_but, ok_but);

    connect(ok_but, &QPushButton::clicked, this, betaStuff::guarded("WindowNeedPassword.ok_but", [this] {
                ok = true;
                close();
            }));
    connect(cancel_but, &QPushButton::clicked, this, &QWidget::close);
}

bool WindowNeedPassword::init() {
    // A true left from an earlier showing would make a later Cancel answer true.
    ok = false;
    exec();
    return ok;
}

void WindowNeedPassword::keyPressEvent(QKeyEvent* e) {
    // No button is the cancel button.
    if (e->key() == Qt::Key_Escape) {
        // QDialog would reject the dialog on Escape; accepting the key without passing it on keeps
        // the notice open.
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

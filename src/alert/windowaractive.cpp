/*
 * Shows a fixed-size notice for one named auto reply and ends that reply when the notice closes.
 * create allocates the window and runs Constructor, which binds the window state if a store is
 * given, fills the title and text through setup, and shows the result. From then on the line edit
 * is the sole holder of the text that replyText returns; nothing here writes it back to the store.
 * The button and the title bar both end in closeEvent, which clears the active name in the
 * application object.
 */
#include "alert/windowaractive.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "alert/alerthost.h"
#include "foundation/betastuff.h"
#include "platform/alerts.h"
#include "settings/rlautoreplies.h"

// app and desktop are kept as references, so both must outlive the window. autoReplies may be
// null: setup and enable test it before use.
WindowARactive::WindowARactive(alertApplication& app, std::shared_ptr<RLautoReplies> autoReplies,
                               platform::Desktop& desktop, QWidget* parent)
    : winStateWindow(parent), app_(app), autoReplies_(std::move(autoReplies)), desktop_(desktop) {
    // Set before the window is shown, because Qt hides a visible window when its flags change. No
    // maximize hint is listed, which suits the fixed size below.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMinimizeButtonHint);
    setWindowTitle("Kavimo AutoReply");
    setFixedSize(466, 165);
    // The desktop's own font: its size matches the 12-point text the layout was drawn for.
    const QFont f = font();
    titleText = new QLabel(this);
    titleText->setObjectName("titleText");
    titleText->setGeometry(20, 14, 426, 20);
    reply = new QLineEdit(this);
    reply->setObjectName("reply");
    reply->setAccessibleName(QStringLiteral("AutoReply text"));
    reply->setGeometry(20, 46, 426, 67);
    reply->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    PushButton1 = new QPushButton("Deactivate AutoReply", this);
    PushButton1->setObjectName("PushButton1");
    // In a dialog, Return would press an auto-default button, and pressing this one ends the
    // automatic reply.
    PushButton1->setAutoDefault(false);
    PushButton1->setGeometry(293, 125, 153, 20);
    for (QWidget* w : std::initializer_list<QWidget*>{titleText, reply, PushButton1}) w->setFont(f);
    connect(PushButton1, &QPushButton::clicked, this,
            betaStuff::guarded("WindowARactive.PushButton1", [this] { PushButton1_Action(); }));
}

WindowARactive* WindowARactive::create(alertApplication& app, std::shared_ptr<RLautoReplies> autoReplies,
                                       platform::Desktop& desktop, preferencesPtr winStates, const QString& name) {
    auto* w = new WindowARactive(app, std::move(autoReplies), desktop);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->Constructor(std::move(winStates), name);
    return w;
}

void WindowARactive::Constructor(preferencesPtr winStates, const QString& name) {
    if (winStates) initWinState(std::move(winStates), stateKey);
    setup(name);
    show();
}

// The name is both the lookup key and the text put in for $1: "Holiday" gives "The Holiday
// AutoReply is currently active". Without a store the field starts empty.
void WindowARactive::setup(const QString& name) {
    QString title = QStringLiteral("The $1 AutoReply is currently active");
    title.replace("$1", name);
    titleText->setText(title);
    reply->setText(autoReplies_ ? autoReplies_->get(name).toString() : QString());
    reply->setCursorPosition(int(reply->text().size()));
}

QString WindowARactive::replyText() const { return reply->text(); }

void WindowARactive::PushButton1_Action() { close(); }

void WindowARactive::closeEvent(QCloseEvent* e) {
    betaStuff::guard(QStringLiteral("WindowARactive.Event_Close"), [this] { app_.setAutoReplyActive(QString()); });
    // Accepting lets the close go through; for a window made by create, Qt then deletes the
    // object.
    e->accept();
}

void WindowARactive::enable(Menu& bar) {
    for (const char* off : {"AppleAbout", "EditPaste", "EditSelectAll", "EditPrefs", "EditNamePassword",
                            "EditNetworking", "EditGroups", "EditFlickbacks", "EditUsers", "FilePageSetup"})
        bar.enable(QString::fromLatin1(off), false);
    bar.enable("appHideLock", true);
    if (autoReplies_) autoReplies_->unenableMenuItems();
    bar.enableMenuEntries("theWindowMenu", false);
    // These come after the calls that switch entries off, so the help commands end up enabled.
    for (const char* on : {"HelpLocal", "HelpBKWwebsite", "HelpDownloadPDF", "HelpNewVersion", "HelpSupport"})
        bar.enable(QString::fromLatin1(on), true);
    const Qt::KeyboardModifiers held = desktop_.keyboardModifiers();
    // Both keys must be down: Alt with Control gives "optionQ", either one alone gives "Q". The
    // keys are read only when enable runs, so a later press shows up at the next call.
    const bool both = (held & Qt::AltModifier) && (held & Qt::ControlModifier);
    bar.setCommandKey("FileQuit", both ? "optionQ" : "Q");
}

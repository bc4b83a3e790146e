#include "foundation/widgets/winstatewindow.h"

#include <QEvent>
#include <QLayout>

#include "foundation/betastuff.h"
#include "foundation/logger.h"
#include "platform/widgets/placement.h"

winStateWindow::winStateWindow(QWidget* parent) : QWidget(parent) {}

winStateWindow::~winStateWindow() {
    try {
        flushSave();
    } catch (...) {
        appLog(3, QStringLiteral("winStateWindow"), QStringLiteral("window states not saved at close"));
    }
}

namespace {
// Tells the embedded state window of its frame's moves (a frame's move
// leaves the widget inside it where it is).
class frameMoves : public QObject {
public:
    explicit frameMoves(winStateWindow& w) : w_(w) {}
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Move)
            betaStuff::guard(QStringLiteral("winStateWindow.Event_Moved"), [this] { w_.Event_Moved(); });
        return false;
    }

private:
    winStateWindow& w_;
};
}  // namespace

void winStateWindow::initWinState(preferencesPtr store, const QString& key) {
    if (window() != this && !frameWatch_) {
        frameWatch_ = std::make_unique<frameMoves>(*this);
        window()->installEventFilter(frameWatch_.get());
    }
    initializingWinStates = true;
    winStates = std::move(store);
    myStateName = key;
    // A value that is not a record (a retired layout reads as none) is treated as missing.
    myState = winStates->get(key).as<::windowState>();
    if (myState && !sanityCheck()) {
        myState->setWindowState(*this, ignoreSize, false);
        initializingWinStates = false;
        return;
    }
    makeNewWindowState();
    if (window() == this && !storeAtOnce && !testAttribute(Qt::WA_Moved)) {
        // Stored once the window has its first place: a record of a window
        // never shown holds no place the user chose.
        unplaced_ = true;
        initializingWinStates = false;
        return;
    }
    winStates->set_(key, Value(myState));
    (void)winStates
        ->save();  // a failed write is logged (level 3); memory holds the whole file, written again at the next save
    initializingWinStates = false;
}

void winStateWindow::makeNewWindowState() { myState = std::make_shared<::windowState>(*this); }

bool winStateWindow::sanityCheck() { return myState->top() < screenUtilities::mainAvailableTop(); }

void winStateWindow::Event_Moved() {
    if (initializingWinStates || !myState) return;
    if (Moved()) return;
    if (myState->top() == winTop() && myState->left() == winLeft()) return;
    myState->setTop(winTop());
    myState->setLeft(winLeft());
    scheduleSave();
}

void winStateWindow::Event_Resized() {
    Resized();
    if (initializingWinStates || !myState) return;
    const ::windowState before = *myState;
    myState->setStateFromWindow(*this);
    if (before.top() == myState->top() && before.left() == myState->left() && before.height() == myState->height() &&
        before.width() == myState->width() && before.visible() == myState->visible())
        return;
    scheduleSave();
}

void winStateWindow::scheduleSave() {
    if (!saveTimer_) {
        saveTimer_ = platform::theClock().createTimer();
        saveTimer_->setHandler([this] {
            if (winStates)
                (void)winStates
                    ->save();  // a failed write is logged by the store; memory keeps the positions for the next save
        });
    }
    if (!saveTimer_->isActive()) saveTimer_->start(saveDelayMs, platform::Timer::Mode::Single);
}

bool winStateWindow::savePending() const { return saveTimer_ && saveTimer_->isActive(); }

void winStateWindow::flushSave() {
    if (!savePending()) return;
    saveTimer_->stop();
    if (winStates) (void)winStates->save();  // a failure is logged by the store
}

void winStateWindow::setWinTop(int32_t top) {
    changeGeometry([top](QRect& g) { g.moveTop(top); });
}
void winStateWindow::setWinLeft(int32_t left) {
    changeGeometry([left](QRect& g) { g.moveLeft(left); });
}
void winStateWindow::setWinHeight(int32_t height) {
    changeGeometry([height](QRect& g) { g.setHeight(height); });
}
void winStateWindow::setWinWidth(int32_t width) {
    changeGeometry([width](QRect& g) { g.setWidth(width); });
}

void winStateWindow::changeGeometry(const std::function<void(QRect&)>& change) {
    QWidget* w = window();
    QRect g = w->geometry();
    change(g);
    w->setGeometry(g);
    // A frame that is not shown yet lays this widget out at once, so that
    // what follows the restore sees the new size.
    if (w != this && w->layout()) w->layout()->activate();
}

void winStateWindow::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (!unplaced_ || !myState || !winStates) return;
    betaStuff::guard(QStringLiteral("winStateWindow.showEvent"), [this] {
        unplaced_ = false;
        // An owner that placed the window (an alert's cascade) keeps its place.
        firstOpening();
        if (!testAttribute(Qt::WA_Moved)) platform::placeUnplaced(*this);
        const bool visible = myState->visible();
        myState->setStateFromWindow(*this);
        myState->setVisible(visible);
        winStates->set_(myStateName, Value(myState));
        scheduleSave();
    });
}

void winStateWindow::moveEvent(QMoveEvent* e) {
    QWidget::moveEvent(e);
    betaStuff::guard(QStringLiteral("winStateWindow.Event_Moved"), [this] { Event_Moved(); });
}

void winStateWindow::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    betaStuff::guard(QStringLiteral("winStateWindow.Event_Resized"), [this] { Event_Resized(); });
}

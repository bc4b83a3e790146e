#include "foundation/widgets/winstatewindow.h"

#include "foundation/betastuff.h"
#include "foundation/logger.h"

winStateWindow::winStateWindow(QWidget* parent) : QWidget(parent) {}

winStateWindow::~winStateWindow() {
    try {
        flushSave();
    } catch (...) {
        appLog(3, QStringLiteral("winStateWindow"), QStringLiteral("window states not saved at close"));
    }
}

void winStateWindow::initWinState(preferencesPtr store, const QString& key) {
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
    winStates->set_(key, Value(myState));
    (void)winStates->save();  // a failed write is logged (level 3); memory holds the whole file, written again at the next save
    initializingWinStates = false;
}

void winStateWindow::makeNewWindowState() { myState = std::make_shared<::windowState>(*this); }

bool winStateWindow::sanityCheck() { return myState->top < screenUtilities::mainAvailableTop(); }

void winStateWindow::Event_Moved() {
    if (initializingWinStates || !myState) return;
    if (Moved()) return;
    if (myState->top == winTop() && myState->left == winLeft()) return;
    myState->top = winTop();
    myState->left = winLeft();
    scheduleSave();
}

void winStateWindow::Event_Resized() {
    Resized();
    if (initializingWinStates || !myState) return;
    const ::windowState before = *myState;
    myState->setStateFromWindow(*this);
    if (before.top == myState->top && before.left == myState->left && before.height == myState->height &&
        before.width == myState->width && before.visible == myState->visible)
        return;
    scheduleSave();
}

void winStateWindow::scheduleSave() {
    if (!saveTimer_) {
        saveTimer_ = platform::theClock().createTimer();
        saveTimer_->setHandler([this] {
            if (winStates) winStates->save();
        });
    }
    if (!saveTimer_->isActive()) saveTimer_->start(saveDelayMs, platform::Timer::Mode::Single);
}

bool winStateWindow::savePending() const { return saveTimer_ && saveTimer_->isActive(); }

void winStateWindow::flushSave() {
    if (!savePending()) return;
    saveTimer_->stop();
    if (winStates) winStates->save();
}

void winStateWindow::setWinTop(int32_t top) { changeGeometry([top](QRect& g) { g.moveTop(top); }); }
void winStateWindow::setWinLeft(int32_t left) { changeGeometry([left](QRect& g) { g.moveLeft(left); }); }
void winStateWindow::setWinHeight(int32_t height) { changeGeometry([height](QRect& g) { g.setHeight(height); }); }
void winStateWindow::setWinWidth(int32_t width) { changeGeometry([width](QRect& g) { g.setWidth(width); }); }

void winStateWindow::changeGeometry(const std::function<void(QRect&)>& change) {
    QRect g = geometry();
    change(g);
    setGeometry(g);
}

void winStateWindow::moveEvent(QMoveEvent* e) {
    QWidget::moveEvent(e);
    betaStuff::guard(QStringLiteral("winStateWindow.Event_Moved"), [this] { Event_Moved(); });
}

void winStateWindow::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    betaStuff::guard(QStringLiteral("winStateWindow.Event_Resized"), [this] { Event_Resized(); });
}

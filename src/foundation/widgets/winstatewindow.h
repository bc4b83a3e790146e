// The base of the application's long-lived windows: the window reopens where
// the user left it. Its record lives in the window-state store under the
// window's key; moves and resizes update the record and save the store.
//
// Made in two steps so that a subclass's makeNewWindowState and sanityCheck
// take part: construct the window (a subclass sets ignoreSize in its
// constructor when it keeps its designed size), then initWinState(store, key);
// make<W>() does both.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

#include "foundation/preferences.h"
#include "foundation/windowstate.h"
#include "platform/clock.h"

class winStateWindow : public QWidget, public stateWindow {
public:
    explicit winStateWindow(QWidget* parent = nullptr);
    ~winStateWindow() override;

    template <class W, class... A>
    static std::unique_ptr<W> make(preferencesPtr store, const QString& key, A&&... args) {
        auto w = std::make_unique<W>(std::forward<A>(args)...);
        w->initWinState(std::move(store), key);
        return w;
    }

    // Restores the window from its record, or makes, stores and saves a new
    // record when there is none (or no usable one, or sanityCheck says so).
    // A window of its own (not one held in a frame) with no record and no
    // place given by its maker has no place yet: its new record is stored
    // once it is first shown, where platform::placeUnplaced put it.
    void initWinState(preferencesPtr store, const QString& key);
    // True while the window waits for its first place.
    bool unplaced() const { return unplaced_; }
    // A new record of the window as it is now.
    virtual void makeNewWindowState();
    // The window's first opening with no record, before it is placed: a
    // window may take a size that suits what it shows.
    virtual void firstOpening() {}
    // True when the stored record must be replaced: its top lies above the
    // main screen's available top.
    virtual bool sanityCheck();

    // The window was moved: records top and left (unless a Moved handler took it).
    void Event_Moved();
    // The window was resized: records the whole geometry and visibility.
    void Event_Resized();
    // Raised to subclasses; Moved returning true means the move is dealt with.
    virtual bool Moved() { return false; }
    virtual void Resized() {}

    // The store is saved once for a run of moves and resizes: at most once
    // per this span while the user drags.
    static constexpr int64_t saveDelayMs = 500;
    bool savePending() const;
    // Saves now when a save is pending.
    void flushSave();

    preferencesPtr winStates;
    QString myStateName;
    windowStatePtr myState;
    bool initializingWinStates = false;
    bool ignoreSize = false;
    // The record is stored at once, place or none: the window's frame, not
    // this window, is placed (the main window, held in the program's frame).
    bool storeAtOnce = false;

    // stateWindow: the content area's geometry of the window the user sees:
    // this one, or the top-level window that holds it (a frame that adds a
    // menu bar), whose moves are then recorded too.
    int32_t winTop() const override { return window()->geometry().y(); }
    int32_t winLeft() const override { return window()->geometry().x(); }
    int32_t winHeight() const override { return window()->geometry().height(); }
    int32_t winWidth() const override { return window()->geometry().width(); }
    bool winVisible() const override { return window()->isVisible(); }
    int32_t winMinHeight() const override { return window()->minimumHeight(); }
    int32_t winMinWidth() const override { return window()->minimumWidth(); }
    void setWinTop(int32_t top) override;
    void setWinLeft(int32_t left) override;
    void setWinHeight(int32_t height) override;
    void setWinWidth(int32_t width) override;
    void setWinVisible(bool visible) override { window()->setVisible(visible); }

protected:
    // A window shown for the first time without a record and not moved by
    // its owner goes where placeUnplaced puts it.
    void showEvent(QShowEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void scheduleSave();
    bool unplaced_ = false;
    void changeGeometry(const std::function<void(QRect&)>& change);
    std::unique_ptr<platform::Timer> saveTimer_;
    // Watches the holding frame's moves while this widget is embedded.
    std::unique_ptr<QObject> frameWatch_;
};

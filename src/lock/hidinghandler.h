// The base of the hiding handler: the one object that decides what happens
// to the application's windows when it is hidden, locked or unlocked. The
// base only shows a window when asked; the lock's own handler derives from it.
#pragma once

#include <QWidget>

#include "foundation/preferences.h"

class hidingHandler : public prefsClient {
public:
    hidingHandler() = default;
    ~hidingHandler() override = default;

    void prefChanged(const QString& key, const Value& newValue, const Value& oldValue) override {}
    virtual void setRLonly(bool flag) {}
    // Brings back every window that hiding took out of sight.
    virtual void showHidingWindows() {}
    // Shows the window and brings it to the front (a subclass first brings it
    // back, where it was, when hiding took it out of sight).
    virtual void showWindow(QWidget* window);
};

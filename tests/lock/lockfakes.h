// Fakes around the hiding handler: the desktop, the alerts, the prompt and
// the main window, with a small identity store in a temporary folder.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QWidget>
#include <map>
#include <memory>

#include "foundation/preferences.h"
#include "lock/kvhidinghandler.h"

namespace locktest {

// Records what the code under test asks for and answers from plain fields that a test sets
// beforehand. The desktop fake hides and shows real widgets and remembers which ones it hid; the
// alert fake reports a close to the handler before the widget closes; the prompt fake gives out
// scripted answers in order. The alert and prompt fakes hold a plain handler pointer that the test
// fills in once the handler exists, and they skip their handler step while it is null.
inline QString screenshot(QWidget& w, const QString& name) {
    const QString dir = QCoreApplication::applicationDirPath() + "/screenshots";
    QDir().mkpath(dir);
    const QString path = dir + "/lock_" + name + ".png";
    w.grab().save(path);
    return path;
}

struct FakeDesktop : lock::hidingDesktop {
    std::vector<QPointer<QWidget>> order;  // front to back
    bool appVisible = true;
    QWidget* active = nullptr;
    QStringList calls;
    std::vector<QWidget*> windows() const override {
        std::vector<QWidget*> out;
        // A QPointer turns null when its widget is destroyed, so windows deleted during a test
        // drop out here.
        for (const auto& p : order)
            if (p) out.push_back(p.data());
        return out;
    }
    processRef frontProcess() const override { return std::nullopt; }
    // As the program's own: a window alone comes forward while the others
    // stay hidden with the program; all of them come back with it.
    std::vector<QPointer<QWidget>> hiddenWithApp;
    void bringAppToFront(QWidget* w) override {
        calls << (w ? "front:" + w->objectName() : QStringLiteral("front:all"));
        // This path leaves appVisible false and keeps hiddenWithApp, so a later call with null
        // still brings the other windows back.
        if (w && !appVisible) {
            w->show();
            return;
        }
        appVisible = true;
        for (const auto& p : hiddenWithApp)
            if (p) p->show();
        hiddenWithApp.clear();
    }
    void bringProcessToFront(const processRef&) override { calls << "process"; }
    void hideApp() override {
        calls << "hide";
        // A repeated hide is logged but changes nothing: a window shown alone in the meantime
        // stays shown.
        if (!appVisible) return;
        appVisible = false;
        for (QWidget* w : windows())
            if (w->isVisible()) {
                // Windows already hidden are not recorded, so they don't reappear when the program
                // comes back.
                hiddenWithApp.emplace_back(w);
                w->hide();
            }
    }
    bool isAppVisible() const override { return appVisible; }
    bool isWindowActive(QWidget* w) const override { return w && w == active; }
    void bringVisibleWindowsForward() override { calls << "forward"; }
    void clearTrayMark() override { calls << "tray"; }
};

struct FakeAlerts : lock::alertWindows {
    std::map<QWidget*, bool> placed;  // the alerts, with their topLeftSet
    lock::KVhidingHandler* handler = nullptr;
    int closeAllCalls = 0;
    bool isAlert(QWidget* w) const override { return placed.count(w) != 0; }
    bool topLeftSet(QWidget* w) const override {
        auto it = placed.find(w);
        return it != placed.end() && it->second;
    }
    // Also adds a widget that was unknown so far, which makes isAlert true for it.
    void setTopLeftSet(QWidget* w) override { placed[w] = true; }
    void closeAlert(QWidget* w) override {
        // The alert's close event tells the handler, as the real one does.
        if (handler) handler->WindowAlertClosing(w, false, false);
        w->close();
    }
    void closeAllAlerts() override {
        closeAllCalls++;
        // The pointers are copied first, so the loop doesn't walk the map while closeAlert calls
        // into the handler.
        std::vector<QWidget*> all;
        for (auto& [w, set] : placed) all.push_back(w);
        for (QWidget* w : all) closeAlert(w);
    }
};

struct FakePrompt : lock::passwordPrompt {
    QWidget window;
    std::vector<bool> answers;
    QStringList asked;  // the hashes asked with
    std::vector<int> statesSeen;
    lock::KVhidingHandler* handler = nullptr;
    bool checkPassword(const QString& hash) override {
        asked << hash;
        if (handler) statesSeen.push_back(handler->hideState);
        // A used-up script refuses: with {false, true} the second call is accepted, the first and
        // third are not.
        if (answers.empty()) return false;
        const bool a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
    QWidget* promptWindow() override { return &window; }
};

struct FakeMain : lock::mainWindowInfo {
    QWidget* w = nullptr;
    bool wasActivated = true;
    QWidget* window() override { return w; }
    bool activated() const override { return wasActivated; }
};

inline std::shared_ptr<preferences> makeIdentity(const QString& folder) {
    auto defaults = std::make_shared<aHash>();
    defaults->set("onLaunchOnce", Value(false));
    defaults->set("onHiding", Value(false));
    return preferences::make(folder, defaults, "identity", "prefs", "");
}

}  // namespace locktest

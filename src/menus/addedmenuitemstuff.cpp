/*
 * Builds the Window menu and the changing head of the File menu, and carries out their entries.
 * The Window menu is filled from a table whose type strings decide what an entry does when chosen.
 * The File head, "Close" and a separator, is thrown away and rebuilt around the frontmost visible
 * window, both when its own entries are enabled and from a hook on the menu bar.
 */
#include "menus/addedmenuitemstuff.h"

#include <QMenu>

#include "platform/widgets/windowdeclares.h"
#include "platform/widgets/windowregistry.h"

namespace addedMenuItemStuff {

namespace {
// The File builder's own entries; anything above them is the head.
constexpr int builtFileEntries = 5;
}  // namespace

QWidget* getFrontmostVisibleWindow(const ServicesPtr& s) {
    return s && s->windows ? s->windows->frontmostVisible() : nullptr;
}

// A frameless window has none, whatever else is set. With customized hints only an explicit close
// button counts; other windows are taken to have one. The window must not be null.
bool hasCloseBox(const QWidget* w) {
    const Qt::WindowFlags f = w->windowFlags();
    if (f & Qt::FramelessWindowHint) return false;
    if (f & Qt::CustomizeWindowHint) return bool(f & Qt::WindowCloseButtonHint);
    return true;
}

// Appends without clearing, so a second call on the same menu would double the entries. The type
// strings must match those compared in windowMenuItem::Action.
void windowMenuSetUp(const ServicesPtr& s) {
    QMenu* menu = s->bar->menuNamed(QStringLiteral("theWindowMenu"));
    if (!menu) return;
    struct Row {
        const char* caption;
        const char* type;
        const char* key;
    } rows[] = {
        {"Minimize", "minimize", "M"},
        {"Zoom", "zoom", ""},
        {"-", "", ""},
        {"Main Window", "WindowMain", ""},
        {"Log Window", "WindowLog", "L"},
        {"-", "", ""},
        {"Bring All To Front", "bringAllToFront", ""},
    };
    for (const Row& r : rows) {
        auto* entry = new windowMenuItem(QString::fromLatin1(r.caption), s, menu);
        entry->setType(QString::fromLatin1(r.type));
        entry->setShortcutText(QString::fromLatin1(r.key));
        s->bar->appendEntry(menu, entry);
    }
}

void fileMenuSetup(const ServicesPtr& s) {
    Menu* bar = s->bar;
    QMenu* file = bar->menuNamed(QStringLiteral("theFileMenu"));
    if (!file) return;
    while (file->actions().size() > builtFileEntries) bar->removeEntryAt(file, 0);
    QWidget* front = getFrontmostVisibleWindow(s);
    if (front) {
        auto* close = new fileMenuItem(QStringLiteral("Close"), s, file);
        close->setShortcutText(QStringLiteral("W"));
        close->setEnabled(hasCloseBox(front));
        bar->insertEntry(file, 0, close);
        bar->insertEntry(file, 1, new fileMenuItem(QStringLiteral("-"), s, file));
    }
    // Once no window was visible the head, and with it the only hook that
    // rebuilds it, is gone: the bar rebuilds a missing head at every refresh,
    // so "Close" comes back when a window is visible again.
    if (!bar->property("kavimoFileHead").toBool()) {
        // Marks the bar so that repeated rebuilds add the hook only once.
        bar->setProperty("kavimoFileHead", true);
        // The hook stays with the bar, so it holds the services and the menu weakly and does
        // nothing once either is gone.
        std::weak_ptr<const Services> weak = s;
        bar->addEnableHook([weak, file = QPointer<QMenu>(file)] {
            auto services = weak.lock();
            // Five entries or fewer means the head is missing; with it there are seven, and the
            // hook leaves the menu alone.
            if (services && file && file->actions().size() <= builtFileEntries) fileMenuSetup(services);
        });
    }
}

}  // namespace addedMenuItemStuff

windowMenuItem::windowMenuItem(const QString& caption, addedMenuItemStuff::ServicesPtr services, QObject* parent)
    : MenuItem(QString(), caption, parent), services_(std::move(services)) {}

bool windowMenuItem::Action() {
    const auto& s = services_;
    if (type == QLatin1String("minimize")) {
        // Without a visible window there is nothing to minimize or zoom.
        windowDeclares::SetWindowCollapsed(addedMenuItemStuff::getFrontmostVisibleWindow(s));
    } else if (type == QLatin1String("zoom")) {
        windowDeclares::setCarbonWindowZoomed(addedMenuItemStuff::getFrontmostVisibleWindow(s));
    } else if (type == QLatin1String("bringAllToFront")) {
        // Hidden windows are shown first, so that the step after it can bring them forward with
        // the others.
        if (s->hiding) s->hiding->showHidingWindows();
        if (s->windows) windowDeclares::bringVisibleCarbonWindowsForward(*s->windows, s->raise);
        if (s->bringAppToFront) s->bringAppToFront();
    } else if (type == QLatin1String("WindowLog") || type == QLatin1String("WindowMain")) {
        const auto& which = type == QLatin1String("WindowLog") ? s->logWindow : s->mainWindow;
        QWidget* w = which ? which() : nullptr;
        if (s->hiding && w) s->hiding->showWindow(w);
    }
    return false;
}

fileMenuItem::fileMenuItem(const QString& caption, addedMenuItemStuff::ServicesPtr services, QObject* parent)
    : MenuItem(QString(), caption, parent), services_(std::move(services)) {}

void fileMenuItem::EnableMenu() {
    // Replaces the head, this entry among it; keep the services alive meanwhile.
    const auto services = services_;
    // This entry may be deleted by the call, so no member may be used after it.
    addedMenuItemStuff::fileMenuSetup(services);
}

bool fileMenuItem::Action() {
    // The head's separator is of this class too, and must not close a window.
    if (isSeparator()) return false;
    if (QWidget* w = addedMenuItemStuff::getFrontmostVisibleWindow(services_)) w->close();
    return false;
}

// The list editors' test host: real stores in a temporary folder, a fake
// desktop, clock and screen, three known users, and screenshots saved
// beside the test binary.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include "builtin/builtinresources.h"
#include "editors/editorservices.h"
#include "foundation/serializable.h"
#include "platform/alerts.h"
#include "platform/clock.h"
#include "platform/screengrabber.h"
#include "settings/settingsinterfaces.h"
#include "settings/widgets/armenuitem.h"

namespace editorstest {

// Reads stored templates back (the application registers its makers at start-up).
class TemplateFactory : public serializableFactory {
public:
    // Answers only for the template tag, with an empty template for the reader to fill; another
    // tag gives null.
    SerializablePtr serializableFactoryNew(const QString& tag) override {
        return tag == KVtemplate::typeTag ? KVtemplate::makeEmpty() : nullptr;
    }
};

// Creates the folder on first use; a later shot under the same name replaces the earlier one.
inline QString saveShot(QWidget* w, const QString& name) {
    const QString dir = QCoreApplication::applicationDirPath() + "/screenshots";
    QDir().mkpath(dir);
    const QString path = dir + "/" + name + ".png";
    w->grab().save(path);
    return path;
}

// The visible top-level window of a kind (the last one shown), or none.
template <class W>
W* openWindow() {
    // Stays null when no such window is visible. A dialog that was closed but is still waiting for
    // its deferred deletion is hidden, and so is passed over.
    W* found = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = dynamic_cast<W*>(w); t && t->isVisible()) found = t;
    return found;
}

// Counts the groups pop-up rebuilds that storing the groups asks of the main window.
class countingMainWindow : public settingsMainWindow {
public:
    void iconsSetup() override {}
    int iconsSelected() override { return 0; }
    void iconsSetSelected(int, bool) override {}
    void iconsSetSelected_(int) override {}
    int outBoxKeyStrokes() override { return 0; }
    void clearOutBoxToCurrentTemplate() override {}
    void fillTemplateMenu() override { templateMenus++; }
    void refreshGroups() override { groupRefreshes++; }
    // Counts since construction or since a test last set it to 0.
    int groupRefreshes = 0;
    int templateMenus = 0;
};

// Builds the whole environment anew for each test, so nothing stored by one test reaches another.
class EditorsTest : public ::testing::Test {
protected:
    // The order matters: the template factory is registered before the stores open, so that stored
    // templates can be read, and the menu has its fixed entries before the auto replies are given
    // it.
    EditorsTest() {
        SerializableStuff::RegisterSerializableFactory(KVtemplate::typeTag, std::make_shared<TemplateFactory>());
        autoRepliesMenuBar.addSeparator();
        autoRepliesMenuBar.addAction("&Edit...");
        openStores();
    }
    // Windows left open are closed and their pending deletions carried out here, while the stores
    // and services they use still exist; the members go only after this body. The menu is spared
    // because it is a member and not a test's window.
    ~EditorsTest() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w != &autoRepliesMenuBar) w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Opens each store on the same temporary folder. The services come last because they are put
    // together from the stores just made, in the order of the struct's fields.
    void openStores() {
        winStates = preferences::make(dir.path(), std::make_shared<aHash>(), "windowStates", "prefs", "");
        flickbacks = KVflickbacks::create(dir.path());
        autoReplies = RLautoReplies::create(dir.path(), &autoRepliesMenu, [] { return QString(); });
        templates = KVtemplates::create(dir.path(), pictures, [this]() -> settingsMainWindow* { return &mainWindow; });
        groups = KVgroups::create(dir.path(), [this]() -> settingsMainWindow* { return &mainWindow; });
        services = std::make_unique<editors::editorServices>(
            editors::editorServices{desktop,
                                    clock,
                                    pictures,
                                    grabber,
                                    winStates,
                                    flickbacks,
                                    autoReplies,
                                    templates,
                                    groups,
                                    [this](bool includeHidden) { return includeHidden ? users + hiddenUsers : users; },
                                    {}});
    }

    // The menu's item texts, separators as "-".
    QStringList menuTexts() const {
        QStringList out;
        for (QAction* a : autoRepliesMenuBar.actions()) out << (a->isSeparator() ? QString("-") : a->text());
        return out;
    }

    // Declared first and therefore destroyed last, so the folder outlives the stores that work in
    // it.
    QTemporaryDir dir;
    platform::FakeDesktop desktop;
    platform::FakeClock clock;
    builtin::builtinResources pictures;
    platform::FakeScreenGrabber grabber;
    countingMainWindow mainWindow;
    QMenu autoRepliesMenuBar;
    // Takes the address of the menu above, which must stay declared before it.
    qtAutoRepliesMenu autoRepliesMenu{&autoRepliesMenuBar, [](const QString&) {}};
    QStringList users{"Ann Lee", "Bob Stone", "Cy Wu"};
    // Empty by default. The services read both lists at each call, so a test may fill this one
    // after the fixture is built, before it opens an editor.
    QStringList hiddenUsers;
    preferencesPtr winStates;
    KVflickbacksPtr flickbacks;
    RLautoRepliesPtr autoReplies;
    KVtemplatesPtr templates;
    KVgroupsPtr groups;
    std::unique_ptr<editors::editorServices> services;
    // Keeps track of which editors are open: its pointer to an editor is null again once that
    // window has closed.
    editors::openEditors open;
};

}  // namespace editorstest

// A real destination list on temporary files, in virtual time, with the
// recipients controllers, the recipients area and their services faked.
#pragma once

#include <QCoreApplication>

#include "controls/doubleclickutilities.h"
#include "widgets/kvdestslistboxhandler.h"
#include "widgets/recipientsarea.h"
#include "menus/menubackend.h"
#include "node/listfixture.h"
#include "platform/alerts.h"
#include "settings/kvgroups.h"

// The window side of the groups store: forwards refreshGroups to the area.
struct GroupsWindow : settingsMainWindow {
    // Inert answers to the window's other calls: nothing counts as selected or typed, so only
    // refreshGroups leaves a trace.
    void iconsSetup() override {}
    int iconsSelected() override { return 0; }
    void iconsSetSelected(int, bool) override {}
    void iconsSetSelected_(int) override {}
    int outBoxKeyStrokes() override { return 0; }
    void clearOutBoxToCurrentTemplate() override {}
    void fillTemplateMenu() override {}
    void refreshGroups() override {
        refreshes++;
        // The pointer is null until makeArea and again from TearDown on; a refresh in those times
        // is counted but goes nowhere.
        if (area) area->refreshGroups();
    }
    recipientsArea* area = nullptr;
    int refreshes = 0;
};

class RecipientsTest : public ListTest {
protected:
    void SetUp() override {
        ListTest::SetUp();
        l->unregisterDestinationStatusClient(&client);
        ASSERT_TRUE(groupsDir.isValid());
        groups = KVgroups::create(groupsDir.path(), [this]() -> settingsMainWindow* { return &groupsWindow; });
    }
    // The borrowed pointer is cleared before the area dies, so a late refreshGroups can't reach a
    // deleted object. The area and both handlers then go before the base fixture takes down the
    // list they were built on.
    void TearDown() override {
        groupsWindow.area = nullptr;
        area.reset();
        kv.reset();
        rl.reset();
        ListTest::TearDown();
    }
    // Known users, all on line unless named in offline.
    void users(const QStringList& names, const QStringList& offline = {}) {
        // The counter gives each name of one call its own address, with a last number from 1 to
        // 250: i = 2 ends in 0.3, i = 249 in 0.250, i = 250 in 1.1. A second call starts at 2
        // again and so reuses addresses. The offline names must match in letter case.
        int i = 2;
        for (const QString& n : names)
            hello(n, QString("10.0.%1.%2").arg(i / 250).arg(i % 250 + 1), !offline.contains(n)), ++i;
    }
    void hide(const QString& name) { l->changeData(name, "h", "1", ""); }
    void makeRL(bool showOnOff = false, bool byLast = false) {
        rl = RLdestsListBoxHandler::make(box, l, showOnOff, byLast);
    }
    void makeKV() {
        kv = KVdestsListBoxHandler::make(box, l, &button, desktop, groups);
        kv->clearAllSelections();
    }
    recipientsServices services() {
        // Filled by position, so the order must follow the struct's fields; the tenth is left at
        // its default. The lambdas read the fixture when called, so a test may flip sendEnabled
        // after makeArea.
        return recipientsServices{desktop,
                                  doubleClicks,
                                  menus,
                                  l,
                                  groups,
                                  [this] { inactivityResets++; },
                                  [this] { editGroups++; },
                                  [this] { return sendEnabled; },
                                  [this](const QString& kind) { sent << kind; },
                                  {},
                                  [this] { enables++; }};
    }
    void makeArea() {
        area = std::make_unique<recipientsArea>(services());
        groupsWindow.area = area.get();
    }
    // The state texts of every row, as "name:text" joined by ",", chosen rows marked "*".
    static QString rowsOf(RLdestsListBoxHandler& h) {
        QStringList out;
        // A row without state text gets no colon: Ann unchosen and Bob chosen give "Ann,Bob*".
        for (const destRow& r : h.model().rows())
            out << r.name + (r.stateText.isEmpty() ? QString() : ":" + r.stateText) + (r.chosen ? "*" : "");
        return out.join(",");
    }
    // The rows the view's selection holds, by name.
    static QString viewSelection(RLdestsListBoxHandler& h) {
        QStringList out;
        auto* sm = h.theList().selectionModel();
        // Asks the view, not the rows' chosen flags, so a test can check that the two agree. A row
        // counts only when its whole width is selected.
        for (int r = 0; r < h.model().size(); ++r)
            if (sm->isRowSelected(r, {})) out << h.model().row(r).name;
        return out.join(";");
    }
    // Runs the refreshes that wait for the next turn; the fake clock stays where it is.
    static void turn() { QCoreApplication::processEvents(); }
    void setGroups(const QList<QPair<QString, QString>>& g, bool merge = false) {
        aHash h;
        for (const auto& [name, members] : g) h.set(name, Value(members));
        EXPECT_TRUE(groups->setAllGroups(h, merge));
    }
    static QString shotPath(const QString& name) { return QCoreApplication::applicationDirPath() + "/" + name; }

    QTemporaryDir groupsDir;
    platform::FakeDesktop desktop;
    doubleClickUtilities doubleClicks{clock.fake, [] { return int32_t(30); }};
    menus::RecordingMenuBackend menus;
    GroupsWindow groupsWindow;
    KVgroupsPtr groups;
    // Members die in reverse order, so the handlers and the area declared below never outlive the
    // box and button they use.
    controls::destsListBox box;
    bevelPopUp button;
    std::unique_ptr<RLdestsListBoxHandler> rl;
    std::unique_ptr<KVdestsListBoxHandler> kv;
    std::unique_ptr<recipientsArea> area;
    bool sendEnabled = true;
    QStringList sent;
    int inactivityResets = 0, editGroups = 0, enables = 0;
};

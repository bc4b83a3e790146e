/*
 * Runs HCMenu through the presenter that shows it as real QMenus. Open blocks while the menu is
 * up, so the user's part is prepared beforehand as a Script, whose timer fires during that wait,
 * finds the popup and sends it keys. The last test puts its own function in place of the
 * presenter's exec and inspects the finished QMenu there. The QMenus last only until Open returns,
 * so whatever is checked later must be copied out in time.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include "menus/hcmenu.h"
#include "menus/qmenupresenter.h"
#include "screenshots.h"

using menus::QMenuPresenter;

namespace {

// Plays the user's part: each step runs, in order, once it answers true
// (it is tried again every few milliseconds until then).
class Script : public QObject {
public:
    // The steps hold references to the test's locals, so a Script has to be declared after them
    // and be destroyed first.
    explicit Script(std::vector<std::function<bool()>> steps) : steps_(std::move(steps)) {
        connect(&timer_, &QTimer::timeout, this, [this] {
            // At most one step advances per tick, so a popup opened by one step gets time to
            // appear before the next looks for it.
            if (next_ < steps_.size() && steps_[next_]()) ++next_;
            if (next_ == steps_.size()) timer_.stop();
        });
        timer_.start(5);
    }
    // Tells a script that ran to its end from an Open that returned early.
    bool done() const { return next_ == steps_.size(); }

private:
    std::vector<std::function<bool()>> steps_;
    size_t next_ = 0;
    QTimer timer_;
};

// Passing the root menu makes a step wait for the sub-menu, as the root is the active popup until
// that one is up. Null means not there yet, and the step answers false to be tried again.
QMenu* popupOtherThan(QMenu* other = nullptr) {
    auto* p = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    return p && p != other && p->isVisible() ? p : nullptr;
}

}  // namespace

TEST(QMenuPresenter, ScriptedSubMenuChoice) {
    QMenuPresenter presenter;
    HCMenu root(presenter);
    root.append("First");
    auto sub = std::make_shared<HCMenu>(presenter);
    sub->append("X");
    sub->append("Y");
    ConItem& more = root.append("More");
    more.Hierarchical = true;
    more.HierMenu = sub;
    // Shared by both steps: the first finds the root, the second needs it to tell the sub-menu
    // apart.
    QMenu* rootMenu = nullptr;
    Script user({
        [&] {
            rootMenu = popupOtherThan();
            if (!rootMenu) return false;
            rootMenu->setActiveAction(rootMenu->actions()[1]);
            QTest::keyClick(rootMenu, Qt::Key_Right);
            return true;
        },
        [&] {
            QMenu* s = popupOtherThan(rootMenu);
            if (!s) return false;
            saveScreenshot(*s, "presenter_submenu");
            s->setActiveAction(s->actions()[1]);
            QTest::keyClick(s, Qt::Key_Return);
            return true;
        },
    });
    HCMenu* r = root.Open(100, 100);
    EXPECT_TRUE(user.done());
    ASSERT_EQ(r, sub.get());
    EXPECT_EQ(r->SelectedItem, 1);
    EXPECT_EQ(presenter.qmenu(1), nullptr);  // all disposed
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(QMenuPresenter, HelpItemAnswersMinusOne) {
    QMenuPresenter presenter;
    HCMenu root(presenter);
    root.UseHelp = true;
    root.HelpString = "Help on editing";
    root.append("Cut");
    root.append("Copy");
    QString helpText;
    Script user({[&] {
        QMenu* p = popupOtherThan();
        if (!p) return false;
        // Copied while the menu is up, because the action is gone once Open returns. The help
        // entry stands last, after the menu's own.
        helpText = p->actions().last()->text();
        p->setActiveAction(p->actions().last());
        QTest::keyClick(p, Qt::Key_Return);
        return true;
    }});
    HCMenu* r = root.Open(50, 60);
    ASSERT_EQ(r, &root);
    EXPECT_EQ(r->SelectedItem, -1);
    EXPECT_EQ(helpText, "Help on editing");

    // Dismissed: nil.
    Script away({[&] {
        QMenu* p = popupOtherThan();
        if (!p) return false;
        QTest::keyClick(p, Qt::Key_Escape);
        return true;
    }});
    EXPECT_EQ(root.Open(50, 60), nullptr);
}

TEST(QMenuPresenter, EntriesMapToActions) {
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(Qt::red);
    std::vector<int> iconsAsked;
    // Notes each id asked for, so the final check shows that the one entry with an IconID caused a
    // single request.
    QMenuPresenter presenter([&](int id) {
        iconsAsked.push_back(id);
        return QIcon(QPixmap::fromImage(red));
    });
    HCMenu m(presenter);
    // Qt reads a single & as the mark for a mnemonic, so it has to arrive doubled in the action's
    // text.
    ConItem& bold = m.append("Bold & italic");
    bold.Style = "bold italic underline";
    ConItem& checked = m.append("Checked");
    checked.Checked = true;
    ConItem& unmarked = m.append("No mark");
    unmarked.Checked = true;
    // An empty mark wins over Checked, and the action must show as not checked.
    unmarked.Mark = "";
    m.append("-");
    ConItem& keyed = m.append("Keyed");
    // The key is shown in upper case, and Ctrl is added to the modifier given: Ctrl+Shift+X.
    keyed.commandKey = "x";
    keyed.commandKeyModifiers = menus::modShift;
    m.append("Off").Enabled = false;
    ConItem& icon = m.append("Icon");
    icon.IconID = 300;
    ConItem& coloured = m.append("");
    coloured.FontColor = QColor(200, 0, 0);
    ConItem& parent = m.append("Sub");
    parent.Hierarchical = true;
    parent.HierMenu = std::make_shared<HCMenu>(presenter);
    parent.HierMenu->append("Inner");

    bool shown = false;
    presenter.exec = [&](QMenu* menu, QPoint, QAction* at) -> QAction* {
        // The tree exists only while the menu is up.
        shown = true;
        const QList<QAction*> actions = menu->actions();
        EXPECT_EQ(at, actions.value(0));
        saveScreenshot(*menu, "presenter_entries");
        EXPECT_EQ(actions.size(), 9);
        // ASSERT cannot be used in a function that returns a value, so the size is tested again to
        // protect the indexing below.
        if (actions.size() != 9) return nullptr;
        EXPECT_EQ(actions[0]->text(), "Bold && italic");
        EXPECT_TRUE(actions[0]->font().bold());
        EXPECT_TRUE(actions[0]->font().italic());
        EXPECT_TRUE(actions[0]->font().underline());
        EXPECT_TRUE(actions[1]->isChecked());
        EXPECT_FALSE(actions[2]->isChecked());
        EXPECT_TRUE(actions[3]->isSeparator());
        EXPECT_EQ(actions[4]->text(), "Keyed\tCtrl+Shift+X");
        EXPECT_TRUE(actions[4]->shortcut().isEmpty());  // shown, not live
        EXPECT_FALSE(actions[5]->isEnabled());
        EXPECT_FALSE(actions[6]->icon().isNull());
        EXPECT_EQ(actions[7]->text(), " ");
        EXPECT_NE(actions[8]->menu(), nullptr);
        if (actions[8]->menu()) {
            EXPECT_EQ(actions[8]->menu()->actions().value(0)->text(), "Inner");
        }
        // Null is the answer for a dismissed menu, and Open passes it on as null.
        return nullptr;
    };
    EXPECT_EQ(m.Open(0, 0), nullptr);
    // The checks sit inside exec, so without this the test would pass if exec were not called at
    // all.
    EXPECT_TRUE(shown);
    EXPECT_EQ(iconsAsked, std::vector<int>{300});
}

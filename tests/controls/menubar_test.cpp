// The lists and the date field under the application's menu bar: the bar's
// Edit entries and their keys reach the focused control through the bar's
// own routing and enabling.
#include <QClipboard>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "controls/datething.h"
#include "controls/selectalllists.h"
#include "controlstest.h"
#include "menus/menu.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// A window holding one control, with the bar's menus attached and its keys watched.
template <class Control>
struct BarHost {
    template <class... Args>
    explicit BarHost(Args&&... args) {
        control = new Control(std::forward<Args>(args)..., &window);
        (new QVBoxLayout(&window))->addWidget(control);
        window.resize(320, 140);
        bar = Menu::create(desktop);
        bar->watchShortcuts(qApp);
        bar->attachWindow(&window);
    }
    bool showFocused() {
        if (!controlstest::showActive(&window)) return false;
        control->setFocus();
        return QApplication::focusWidget() == control;
    }
    bool on(const char* name) {
        bar->refresh(Qt::NoModifier);
        return bar->item(name)->isEnabled();
    }
    platform::FakeDesktop desktop;
    QWidget window;
    Control* control = nullptr;
    std::unique_ptr<Menu> bar;
};

std::unique_ptr<QStandardItemModel> rows(int n) {
    auto m = std::make_unique<QStandardItemModel>(n, 2);
    for (int r = 0; r < n; ++r) m->setItem(r, 0, new QStandardItem(QStringLiteral("User %1").arg(r + 1)));
    return m;
}

}  // namespace

TEST(ListsUnderTheBar, CtrlASelectsEveryRowThroughTheBar) {
    BarHost<controls::ListBoxSelectAllable> h;
    auto m = rows(6);
    h.control->setModel(m.get());
    ASSERT_TRUE(h.showFocused());
    int fired = 0;
    QObject::connect(h.bar->item("EditSelectAll"), &QAction::triggered, [&] { ++fired; });
    EXPECT_TRUE(h.on("EditSelectAll"));
    QTest::keyClick(h.control, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(h.control->selectionModel()->selectedRows().size(), 6);
    // Ignored: the entry is off and the key selects nothing.
    h.control->clearSelection();
    h.control->ignoreSelectAll = true;
    EXPECT_FALSE(h.on("EditSelectAll"));
    QTest::keyClick(h.control, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(h.control->selectionModel()->selectedRows().isEmpty());
    // An empty list leaves it off too.
    h.control->ignoreSelectAll = false;
    auto none = rows(0);
    h.control->setModel(none.get());
    EXPECT_FALSE(h.on("EditSelectAll"));
}

TEST(ListsUnderTheBar, TheRecipientsListHandsSelectAllToItsOwner) {
    BarHost<controls::destsListBox> h;
    auto m = rows(3);
    h.control->setModel(m.get());
    ASSERT_TRUE(h.showFocused());
    int owner = 0, program = 0;
    QObject::connect(h.control, &controls::destsListBox::doSelectAll, [&] { ++owner; });
    // The list reports Select All as not handled: it goes on to the program.
    h.bar->addHandler("EditSelectAll", [&] {
        ++program;
        return true;
    });
    QTest::keyClick(h.control, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(owner, 1);
    EXPECT_EQ(program, 1);
    EXPECT_TRUE(h.control->selectionModel()->selectedRows().isEmpty());
}

TEST(DateFieldUnderTheBar, UndoRedoCopyAndPasteThroughTheBar) {
    platform::FakeClock clock(QDateTime(QDate(2004, 3, 15), QTime(10, 0)));
    platform::FakeDesktop fieldDesktop;
    BarHost<controls::dateThing> h(fieldDesktop, clock);
    h.control->open();
    ASSERT_TRUE(h.showFocused());
    h.control->highlightField(0);
    EXPECT_FALSE(h.on("EditUndo"));
    EXPECT_FALSE(h.on("EditRedo"));
    QTest::keyClick(h.control, Qt::Key_2);
    const QString typed = h.control->text();
    ASSERT_NE(typed, h.control->lastText);
    EXPECT_TRUE(h.on("EditUndo"));
    QTest::keyClick(h.control, Qt::Key_Z, Qt::ControlModifier);
    const QString before = h.control->text();
    EXPECT_NE(before, typed);
    EXPECT_FALSE(h.on("EditUndo"));
    EXPECT_TRUE(h.on("EditRedo"));
    QTest::keyClick(h.control, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(h.control->text(), typed);
    EXPECT_FALSE(h.on("EditRedo"));

    // Copy takes the whole text, whatever sub-field is selected.
    QClipboard* cb = QGuiApplication::clipboard();
    cb->setText("x");
    h.control->highlightField(1);
    h.bar->refresh(Qt::NoModifier);
    h.bar->item("EditCopy")->trigger();
    EXPECT_EQ(cb->text(), typed);

    // Paste only over the whole text.
    cb->setText(before);
    EXPECT_FALSE(h.on("EditPaste"));
    h.control->highlightField(5);
    EXPECT_TRUE(h.on("EditPaste"));
    QTest::keyClick(h.control, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(h.control->text(), before);
    EXPECT_EQ(fieldDesktop.beeps, 0);
}

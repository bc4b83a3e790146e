// Control names: the object name and the accessible name a test driver and a
// screen reader find a control by, and the checker the window tests use.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include "common/testutil.h"
#include "platform/widgets/controlnames.h"

TEST(ControlNames, CaptionsWithoutTheShortcutMark) {
    struct Case {
        QString text;
        QString spoken;
    };
    const Case cases[] = {
        {"&Save As...", "Save As..."},
        {"C&opy", "Copy"},
        {"Fish && Chips", "Fish & Chips"},
        {"OK", "OK"},
        {" Days ", "Days"},
        {"&", "&"},
        {"", ""},
    };
    for (const Case& c : cases) {
        QPushButton b(c.text);
        EXPECT_EQ(platform::captionOf(&b), c.spoken) << c.text.toStdString();
    }
    QLabel l("User &Name:");
    EXPECT_EQ(platform::captionOf(&l), "User Name:");
    QGroupBox g("&Options");
    EXPECT_EQ(platform::captionOf(&g), "Options");
    QLineEdit e;
    EXPECT_EQ(platform::captionOf(&e), "");
}

TEST(ControlNames, NamesGivenOrTakenFromTheCaption) {
    QDialog d;
    auto* ok = new QPushButton("&OK", &d);
    auto* field = new QLineEdit(&d);
    auto* box = new QCheckBox("Sound", &d);
    auto* bare = new QLineEdit(&d);
    platform::nameControls({{ok, "OK_but"}, {field, "name_txt", "User Name"}, {box, "sound_chk"}, {bare, "bare_txt"}});
    auto spoken = [](QWidget* w) { return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name); };
    EXPECT_EQ(ok->objectName(), "OK_but");
    EXPECT_EQ(spoken(ok), "OK");
    EXPECT_EQ(field->objectName(), "name_txt");
    EXPECT_EQ(spoken(field), "User Name");
    EXPECT_EQ(spoken(box), "Sound");
    // A caption that changes later is what is spoken.
    box->setText("Loud &sound");
    EXPECT_EQ(spoken(box), "Loud sound");
    // Without a caption or a given name the object name is spoken.
    EXPECT_EQ(spoken(bare), "bare_txt");
}

TEST(ControlNames, TheCheckerFindsUnnamedControlsOnTabPagesButNotQtsInnerParts) {
    QDialog d;
    d.setObjectName("dialog");
    auto* tabs = new QTabWidget(&d);
    auto* page = new QWidget;
    auto* inner = new QPushButton("Inner", page);
    tabs->addTab(page, "Page");
    auto* label = new QLabel("just text", &d);
    auto* field = new QLineEdit(&d);
    auto* other = new QDialog(&d);  // a window of its own
    new QPushButton("elsewhere", other);
    EXPECT_EQ(testutil::unnamedControls(&d), "QTabWidget '' ''; QPushButton '' 'Inner'; QLineEdit '' ''");

    platform::nameControls({{tabs, "tabs", "Settings"}, {inner, "inner_but"}, {field, "field_txt", "Field"}});
    EXPECT_EQ(testutil::unnamedControls(&d), "");
    field->setAccessibleName(QString());
    EXPECT_EQ(testutil::unnamedControls(&d), "QLineEdit 'field_txt' ''");
    // A field is spoken by its buddy label too.
    label->setText("&Field:");
    label->setBuddy(field);
    EXPECT_EQ(testutil::unnamedControls(&d), "");
}

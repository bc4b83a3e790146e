// The main window with its compose side on a real destination list, real
// groups, templates and folder stores in temporary folders, the application
// faked: every send is recorded with its arguments.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "builtin/builtinresources.h"
#include "editing/speller.h"
#include "editors/templatestrip.h"
#include "editing/spellerstuff.h"
#include "mainwindow/fakeservices.h"
#include "widgets/kvdestslistboxhandler.h"
#include "widgets/recipientsarea.h"
#include "mainwindow/windowmain.h"
#include "mainwindow/named.h"
#include "menus/bevelpopup.h"
#include "menus/menubackend.h"
#include "node/listfixture.h"
#include "platform/alerts.h"
#include "records/rlattacher.h"
#include "settings/kvfolders.h"
#include "settings/kvgroups.h"
#include "settings/kvtemplate.h"
#include "settings/kvtemplates.h"

namespace composetest {

// Puts a real main window on stores in temporary folders and gives it a fake application, so that
// a test can work the widgets and then read what was asked of the application. SetUp creates the
// stores and announces the users, makeWindow() hands everything to a new window, and TearDown
// destroys that window before the base fixture cleans up. Each send becomes one record, in order
// of sending, while searches and confirmations are answered from fields that the test sets.
struct sentMessage {
    QString kind, text;
    QStringList to;
    std::shared_ptr<RLattacher> attacher;
    QString inReplyTo;
    bool icon = false;
    double delay = 0;
    QString cc, bcc, priority;
};

struct composeApp : mainwindowtest::fakeServices {
    void send(sendRequest r) override {
        // The values are matched to sentMessage by position. Several neighbours are strings, so
        // reordering the fields there would still compile and quietly mix them up. The attacher is
        // moved out of the request, and the icon is reduced to whether there was one.
        sends.push_back({r.kind, r.text, r.recipients, std::move(r.attacher), r.inReplyTo, r.icon != nullptr, r.sendAt,
                         r.ccNames, r.bccNames, r.priority});
    }
    std::shared_ptr<RLdestinationList> destinations() override { return list; }
    QString myName() override { return me; }
    void resetInactivity() override { ++activity; }
    void doEditTemplates() override { ++editTemplates; }
    // A search, when the test hands one.
    std::unique_ptr<mainwindow::messageFind> newFind(const QString& text, mainwindow::WindowMain&) override {
        // Without a maker the window gets null, meaning no search object.
        return makeFind ? makeFind(text) : nullptr;
    }
    std::function<std::unique_ptr<mainwindow::messageFind>(const QString&)> makeFind;
    // The question with "Don't show again": recorded and answered from the script.
    bool confirm(const QString& key, const QString& text) override {
        confirms << key + ":" + text;
        // The preference is written only when the box is ticked and the answer is yes; a refusal
        // is never remembered.
        if (confirmDontShowAgain && confirmAnswer) prefs[key] = "false";
        return confirmAnswer;
    }

    std::vector<sentMessage> sends;
    std::shared_ptr<RLdestinationList> list;
    QString me = "Me";
    int activity = 0, editTemplates = 0;
    bool confirmAnswer = true, confirmDontShowAgain = false;
    QStringList confirms;
};

class ComposeTest : public ListTest {
protected:
    void SetUp() override {
        ListTest::SetUp();
        l->unregisterDestinationStatusClient(&client);
        // A failed assertion in SetUp makes GoogleTest skip the test body, so no test runs on
        // folders that could not be created.
        ASSERT_TRUE(stores.isValid());
        ASSERT_TRUE(files.isValid());
        // Looks at w anew on each call: the stores are created before the window, so until
        // makeWindow() runs, and again after TearDown resets w, the answer is null.
        auto locator = [this]() -> settingsMainWindow* { return w ? &w->compose().settingsSide() : nullptr; };
        app.list = l;
        app.groupsStore = KVgroups::create(stores.path(), locator);
        app.templatesStore = KVtemplates::create(stores.path(), pictures, locator);
        app.foldersStore = KVfolders::create(stores.path(), clock.fake);
        app.prefs["trashOptions"] = "720";
        users({"Ann", "Bea", "Bob", "Cy", "Me"});
        turn();
    }
    void TearDown() override {
        // The window works on the list and services held by the fixture, so it goes before the
        // base class takes its part down.
        w.reset();
        ListTest::TearDown();
    }
    void users(const QStringList& names) {
        int i = 2;
        // The last part of the address counts up from 2 in the order of the names, so Ann gets 2
        // and Me gets 6. A second call would start at 2 again and reuse addresses.
        for (const QString& n : names) hello(n, QString("10.0.0.%1").arg(i++));
    }
    void makeWindow() {
        mainwindow::composeHooks hooks;
        // The lambda holds this and reads openAnswer when the dialog is asked for, so a test may
        // set the answer after the window was made.
        hooks.openFile = [this](QWidget*) {
            ++openDialogs;
            return openAnswer;
        };
        hooks.clip = *pictures.clip();
        hooks.folder = *pictures.folder();
        hooks.well = well;
        hooks.strip = editors::makeTemplateStrip;
        mainwindow::windowMainServices services{desktop,
                                                clock.fake,
                                                app,
                                                backend,
                                                spelling,
                                                {},
                                                controls::reminderPictures{*pictures.clock(), *pictures.clockon()},
                                                [](double&, QWidget*) { return false; }};
        services.hooks = hooks;
        w = std::make_unique<mainwindow::WindowMain>(std::move(services));
        w->resize(700, 435);
        w->show();
        turn();
    }
    static void turn() { QCoreApplication::processEvents(); }
    // Goes through w, so it may be used only after makeWindow().
    KVdestsListBoxHandler& dests() { return *w->recipients().destsHandler(); }
    void setTemplates(const QList<QPair<QString, std::shared_ptr<KVtemplate>>>& list) {
        aHash all;
        QStringList order;
        for (const auto& [name, t] : list) {
            all.set(name, Value(t));
            order << name;
        }
        // The key "_" holds the names in their order, joined by tabs, as in "Mail", tab, "Phone".
        // The tests that pick a template by digit or index rely on that order, and a name with a
        // tab in it would be split.
        all.set("_", Value(order.join('\t')));
        EXPECT_TRUE(app.templatesStore->setAll(all));
    }
    void setGroups(const QList<QPair<QString, QString>>& g) {
        aHash h;
        // Members are one string separated by semicolons, as in "Ann;Bea". Unlike the templates,
        // no order of the groups is stored.
        for (const auto& [name, members] : g) h.set(name, Value(members));
        EXPECT_TRUE(app.groupsStore->setAllGroups(h, false));
    }
    // A file of the given text in the temporary folder.
    QString file(const QString& relative, const QByteArray& bytes = "x") {
        const QString path = files.path() + "/" + relative;
        // Creates the parent folders too, so a relative path such as "Three/1" works without
        // calling folder() first.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // The file is closed when f goes out of scope, so the bytes are on disk by the time the
        // caller gets the path.
        f.write(bytes);
        return path;
    }
    QString folder(const QString& relative) {
        const QString path = files.path() + "/" + relative;
        QDir().mkpath(path);
        return path;
    }
    void type(const QString& text) {
        w->compose().outBox()->setFocus();
        // Sends a key press and release for each character, so the field's own key handling and
        // its stroke count take part, which setting the text directly would bypass.
        QTest::keyClicks(w->compose().outBox(), text);
    }
    static QString shotPath(const QString& name) {
        // Beside the test program and not in a temporary folder, so the pictures are still there
        // after the run.
        const QString dir = QCoreApplication::applicationDirPath() + "/screenshots";
        QDir().mkpath(dir);
        return dir + "/" + name;
    }

    QTemporaryDir stores, files;
    builtin::builtinResources pictures;
    platform::FakeDesktop desktop;
    composeApp app;
    menus::RecordingMenuBackend backend;
    SpellerStuff spelling;
    // Null outside the span from makeWindow() to TearDown. It is declared after the desktop,
    // application, menus and speller that it is given, so it would be destroyed before them even
    // without the reset.
    std::unique_ptr<mainwindow::WindowMain> w;
    // The toolbar well's maker, when a test has one.
    std::shared_ptr<mainwindow::mainWellMaker> well;
    QString openAnswer;
    int openDialogs = 0;
};

}  // namespace composetest

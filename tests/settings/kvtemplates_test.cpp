/*
 * Exercises message templates on two levels: the text form of a single KVtemplate, and the
 * KVtemplates store with its order list, icons and link to the main window. The fixture registers
 * a factory for the template tag, then opens a store in a temporary folder with a fake window that
 * records the calls made on it. Tests change the list through loadFromListBox, applyChanges,
 * setAll or nameChange, then look at the store, at the recorded calls, and often at a second store
 * opened on the same file.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "builtin/builtinresources.h"
#include "common/testutil.h"
#include "foundation/fileiconutilities.h"
#include "foundation/storetestutil.h"
#include "settings/kvtemplates.h"
#include "settingstestutil.h"

using settingstest::FakeMainWindow;
using settingstest::Rows;

namespace {
// Reading a store file back needs this to turn a tagged object line into a KVtemplate, so SetUp
// registers it before the first open.
class TemplateFactory : public serializableFactory {
public:
    SerializablePtr serializableFactoryNew(const QString& tag) override {
        return tag == KVtemplate::typeTag ? KVtemplate::makeEmpty() : nullptr;
    }
};

class Listener : public prefsClient {
public:
    void prefChanged(const QString& key, const Value&, const Value&) override { calls << key; }
    QStringList calls;
};

// An icon with a recognisable pattern.
QImage patternIcon() {
    // Red follows x and green follows y, so an encoder that swaps rows and columns or colour
    // channels gives a different text. The largest values are 15 * 16 = 240 and 30 * 8 = 240,
    // which fit a colour byte.
    QImage img(16, 16, QImage::Format_RGB32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) img.setPixel(x, y, qRgb(x * 16, y * 16, (x + y) * 8));
    return img;
}

class KVtemplatesTest : public ::testing::Test {
protected:
    void SetUp() override {
        SerializableStuff::RegisterSerializableFactory(KVtemplate::typeTag, std::make_shared<TemplateFactory>());
        // Asks for the size at each call, so the count follows later changes of the list. The null
        // check covers calls that come while store is still being created.
        window.iconCount = [this] { return store ? int(store->getTemplatesList().size()) : 0; };
        store = open();
    }
    // The window is looked up through the lambda at each request, not once here, so a test can
    // clear windowExists after the store was opened. A second call gives a store that starts from
    // what the first has saved.
    KVtemplatesPtr open() {
        return KVtemplates::create(dir.path(), pictures,
                                   [this]() -> settingsMainWindow* { return windowExists ? &window : nullptr; });
    }
    // The editor's rows for the store's current list, in a new order.
    Rows rowsFor(const QStringList& names) {
        // Each name must be a template in the store at this moment, because the result of as is
        // used without a check. Call it before the list is replaced.
        Rows rows;
        for (const QString& n : names)
            rows.rows.append({n, QString::fromUtf8(store->get(n).as<KVtemplate>()->serialize())});
        return rows;
    }

    QTemporaryDir dir;
    builtin::builtinResources pictures;
    FakeMainWindow window;
    bool windowExists = true;
    // Declared last, so it is destroyed first, while the folder, pictures and window it was
    // created with still exist.
    KVtemplatesPtr store;
};
}  // namespace

TEST(KVtemplate, TextForm) {
    // Holds each character that needs care: a lone CR is written as it is, a CR LF becomes a
    // backslash and an n, and a backslash is doubled. The text can then be split into lines at CR
    // LF without cutting the body.
    const QString body = QString("line one") + QChar(13) + "line two\r\nthree \\ four";
    KVtemplate plain(body, "ann;bob", "", QImage());
    const QByteArray plainText = "sline one\rline two\\nthree \\\\ four\r\nsann;bob\r\ns\r\n";
    EXPECT_EQ(testutil::visible(plain.serialize()), testutil::visible(plainText));
    EXPECT_EQ(plain.type(), "template");

    KVtemplate withIcon("Subject: ", "", "All", patternIcon());
    const QByteArray iconText = fileIconUtilities::encodeIcon(patternIcon()).toLatin1();
    // 16 * 16 pixels with six hexadecimal digits each make 1536. The icon text comes last and has
    // no line end of its own.
    ASSERT_EQ(iconText.size(), 1536);
    EXPECT_EQ(withIcon.serialize(), "sSubject: \r\ns\r\nsAll\r\n" + iconText);
    // As an object line of a store file.
    EXPECT_EQ(testutil::visible(SerializableStuff::serializeToString(
                  Value(std::make_shared<KVtemplate>("Subject: ", "", "", QImage())))),
              testutil::visible("otemplate.sSubject: \\ns\\ns\\n\r\n"));

    for (KVtemplate* t : {&plain, &withIcon}) {
        KVtemplate back;
        // Starts with a picture so that reading a template without an icon must clear it;
        // otherwise the old one would survive unseen.
        back.picture = patternIcon();
        ASSERT_TRUE(back.unserialize(t->serialize()));
        EXPECT_EQ(back.body, t->body);
        EXPECT_EQ(back.destinations, t->destinations);
        EXPECT_EQ(back.group, t->group);
        EXPECT_EQ(back.picture.isNull(), t->picture.isNull());
        if (!t->picture.isNull()) {
            EXPECT_EQ(fileIconUtilities::encodeIcon(back.picture).toLatin1(), iconText);
        }
    }
}

TEST(KVtemplate, OnlyAWholeIconTextGivesAPicture) {
    storetest::LogCapture log;
    const QByteArray head = "sbody\r\nsann\r\ns\r\n";
    const QByteArray icon = fileIconUtilities::encodeIcon(patternIcon()).toLatin1();
    // The picture is all or nothing: exactly 1536 hexadecimal digits in either case, with at most
    // one CR LF after them. Anything else is logged and gives no picture, while an absent icon is
    // normal and stays out of the log. In each case unserialize still returns true and keeps the
    // three text fields.
    struct Case {
        const char* what;
        QByteArray tail;
        bool picture;
        bool logged;
    } cases[] = {
        {"none", "", false, false},
        {"whole", icon, true, false},
        {"whole with CR LF", icon + "\r\n", true, false},
        {"lower case", icon.toLower(), true, false},
        {"one digit short", icon.left(1535), false, true},
        {"one digit over", icon + "0", false, true},
        {"a few digits", "FFFFFF", false, true},
        {"not hexadecimal", icon.left(1535) + "G", false, true},
        {"more after the line end", icon + "\r\nFF", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.text.clear();
        KVtemplate t;
        EXPECT_TRUE(t.unserialize(head + c.tail));
        EXPECT_EQ(t.body, "body");
        EXPECT_EQ(t.destinations, "ann");
        EXPECT_EQ(!t.picture.isNull(), c.picture);
        EXPECT_EQ(log.has("KVtemplate.unserialize"), c.logged);
    }
    // Fewer than three lines: what is there is read, no picture.
    KVtemplate shortOne;
    EXPECT_TRUE(shortOne.unserialize("sonly\r\n"));
    EXPECT_EQ(shortOne.body, "only");
    EXPECT_TRUE(shortOne.group.isEmpty());
}

TEST_F(KVtemplatesTest, DefaultsAndLookups) {
    EXPECT_EQ(store->file, dir.filePath("templates"));
    EXPECT_EQ(store->getTemplatesList(), QStringList({"Mail", "Phone", "Broadcast"}));
    EXPECT_EQ(store->getDefaultTemplate(), "Mail");
    auto phone = store->get("Phone").as<KVtemplate>();
    ASSERT_TRUE(phone);
    EXPECT_EQ(phone->body.size(), 46);
    EXPECT_EQ(phone->body.count(QChar(13)), 3);
    EXPECT_EQ(store->get("Broadcast").as<KVtemplate>()->group, "All");
    EXPECT_EQ(store->get("Broadcast").as<KVtemplate>()->body, "Message To All: ");
    // An empty name asks for the first template in the order, which is Mail here.
    EXPECT_EQ(store->get("").as<KVtemplate>()->body, "Subject: ");
    EXPECT_EQ(store->getTemplateIndex("Broadcast"), 2);
    EXPECT_EQ(store->getTemplateIndex("broadcast"), 2);
    EXPECT_EQ(store->getTemplateIndex("Nope"), -1);
    EXPECT_EQ(store->getNthTemplateName(1), "Phone");
    EXPECT_EQ(store->getNthTemplateName(3), "");
    EXPECT_EQ(store->getNthTemplateName(-1), "");

    // The icons are the built-in pictures, also after the file is read back.
    auto reopened = open();
    const QList<QImage> icons = reopened->getTemplatesIcons();
    ASSERT_EQ(icons.size(), 3);
    EXPECT_EQ(fileIconUtilities::encodeIcon(icons[0]), fileIconUtilities::encodeIcon(*pictures.iconMail()));
    EXPECT_EQ(fileIconUtilities::encodeIcon(icons[1]), fileIconUtilities::encodeIcon(*pictures.iconPhone()));
    EXPECT_EQ(fileIconUtilities::encodeIcon(icons[2]), fileIconUtilities::encodeIcon(*pictures.iconBugle()));

    // A template without an icon, and an order name without a template, show the mail icon.
    EXPECT_TRUE(reopened->loadFromListBox(Rows{{"Plain", "sHi\r\ns\r\ns\r\n"}}));
    // Two names in the order but only one template behind them. There must still be one icon per
    // name, so that icons and names keep the same index.
    reopened->set("_", Value("Plain\tMissing"));
    const QList<QImage> plainIcons = reopened->getTemplatesIcons();
    ASSERT_EQ(plainIcons.size(), 2);
    for (const QImage& icon : plainIcons)
        EXPECT_EQ(fileIconUtilities::encodeIcon(icon), fileIconUtilities::encodeIcon(*pictures.iconMail()));
}

TEST_F(KVtemplatesTest, UpdateMenuFollowsTheSelectedTemplate) {
    // The selection follows the template's name, not its index: Mail moves from 0 to 2, and the
    // selection goes with it. If that template is gone, the first one is selected. Once something
    // was typed, the compose area must be left alone, so changeAction and refill are skipped,
    // though the selected index is still corrected. With no template left there is nothing to fill
    // in, so setSelected 0 comes without changeAction.
    struct Case {
        const char* what;
        int selectedBefore;
        QStringList newOrder;
        int keyStrokes;
        int selectedAfter;
        QStringList calls;
    } cases[] = {
        {"moved from 0 to 2",
         0,
         {"Phone", "Broadcast", "Mail"},
         0,
         2,
         {"iconsSetup", "setSelected 2", "changeAction", "fillTemplateMenu"}},
        {"moved, compose area typed in", 0, {"Phone", "Broadcast", "Mail"}, 3, 2, {"iconsSetup", "fillTemplateMenu"}},
        {"selected one deleted",
         1,
         {"Mail", "Broadcast"},
         0,
         0,
         {"iconsSetup", "setSelected 0", "changeAction", "fillTemplateMenu"}},
        {"unchanged place, not typed in",
         1,
         {"Mail", "Phone", "Broadcast"},
         0,
         1,
         {"iconsSetup", "refill", "fillTemplateMenu"}},
        {"unchanged place, typed in", 1, {"Mail", "Phone", "Broadcast"}, 5, 1, {"iconsSetup", "fillTemplateMenu"}},
        {"every template deleted", 2, {}, 0, 0, {"iconsSetup", "setSelected 0", "fillTemplateMenu"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new store per case brings back the default templates that an earlier case deleted.
        // Without it rowsFor would find no Phone after the case that drops it.
        store = KVtemplates::create(dir.path(), pictures, [this]() -> settingsMainWindow* { return &window; });
        EXPECT_TRUE(store->loadFromListBox(rowsFor({"Mail", "Phone", "Broadcast"})));
        window.iconsSetup();
        window.selected = c.selectedBefore;
        window.keyStrokes = c.keyStrokes;
        // Index 1 means Phone only in the old order, so the selected name has to be worked out
        // before the new list takes over.
        EXPECT_TRUE(store->loadFromListBox(rowsFor(c.newOrder)));
        // Drops what the setup above has recorded, leaving only the calls of updateMenu to
        // compare.
        window.calls.clear();
        store->updateMenu();
        EXPECT_EQ(window.selected, c.selectedAfter);
        EXPECT_EQ(window.calls, c.calls);
    }
}

TEST_F(KVtemplatesTest, NoMainWindowYet) {
    windowExists = false;
    store->curTemplate = "Phone";
    EXPECT_TRUE(store->loadFromListBox(rowsFor({"Mail", "Phone"})));
    // Without a window there is no selection to read, so the remembered name must stay as it was.
    EXPECT_EQ(store->curTemplate, "Phone");
    store->updateMenu();
    EXPECT_TRUE(window.calls.isEmpty());
}

TEST_F(KVtemplatesTest, ApplyChangesMergesThenUpdatesTheMenu) {
    aHash incoming;
    incoming.set("Fax", Value(std::make_shared<KVtemplate>("Fax: ", "", "", QImage())));
    incoming.set("_", Value("Fax"));
    EXPECT_TRUE(store->applyChanges(incoming));
    EXPECT_EQ(store->getTemplatesList(), QStringList({"Fax", "Mail", "Phone", "Broadcast"}));
    ASSERT_FALSE(window.calls.isEmpty());
    EXPECT_EQ(window.calls.first(), "iconsSetup");
    EXPECT_EQ(window.calls.last(), "fillTemplateMenu");
    // The file holds the merged list.
    EXPECT_EQ(open()->getTemplatesList(), QStringList({"Fax", "Mail", "Phone", "Broadcast"}));
}

TEST_F(KVtemplatesTest, SetAllReplacesWithoutTellingAnyone) {
    storetest::WriteCounter writes;
    Listener l;
    store->registerPrefClient(&l, "Mail");
    aHash all;
    all.set("Mail", Value(std::make_shared<KVtemplate>("new", "", "", QImage())));
    all.set("_", Value("Mail"));
    EXPECT_TRUE(store->setAll(all));
    EXPECT_TRUE(l.calls.isEmpty());
    EXPECT_EQ(writes.count(store->file), 1);
    // Mail and the order key, which counts as an entry too; the other templates are gone.
    EXPECT_EQ(store->len(), 2);
    EXPECT_TRUE(window.calls.isEmpty());
    EXPECT_EQ(open()->get("Mail").as<KVtemplate>()->body, "new");
}

TEST_F(KVtemplatesTest, NameChangeReplacesOneRecipient) {
    aHash all;
    // Names are compared whole between semicolons, so bobby is not touched. Only the first match
    // in a template changes, turning bob;bob into rob;bob, and a group of the same name stays.
    // Outside is missing from the order but is updated as well, so the search has to cover the
    // whole store.
    all.set("Team", Value(std::make_shared<KVtemplate>("t", "ann;bob;cy", "bob", QImage())));
    all.set("Solo", Value(std::make_shared<KVtemplate>("s", "dee", "", QImage())));
    all.set("Twice", Value(std::make_shared<KVtemplate>("w", "bob;bob", "", QImage())));
    all.set("Outside", Value(std::make_shared<KVtemplate>("o", "bobby;bob", "", QImage())));
    all.set("_", Value("Team\tSolo\tTwice"));
    EXPECT_TRUE(store->setAll(all));
    Listener l;
    for (const char* k : {"Team", "Solo", "Twice", "Outside", "_"}) store->registerPrefClient(&l, k);
    storetest::WriteCounter writes;

    store->nameChange("bob", "rob");
    EXPECT_EQ(store->get("Team").as<KVtemplate>()->destinations, "ann;rob;cy");
    EXPECT_EQ(store->get("Team").as<KVtemplate>()->group, "bob");
    EXPECT_EQ(store->get("Solo").as<KVtemplate>()->destinations, "dee");
    EXPECT_EQ(store->get("Twice").as<KVtemplate>()->destinations, "rob;bob");
    EXPECT_EQ(store->get("Outside").as<KVtemplate>()->destinations, "bobby;rob");
    // Only templates that really changed are reported, in store order; neither Solo nor the order
    // key is.
    EXPECT_EQ(l.calls, QStringList({"Team", "Twice", "Outside"}));
    // The new names are in memory only; nameChange itself does not save them.
    EXPECT_EQ(writes.count(store->file), 0);

    l.calls.clear();
    store->nameChange("zed", "zoe");
    EXPECT_TRUE(l.calls.isEmpty());
}

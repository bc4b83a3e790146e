// Building outgoing user messages: the keys, the text's encoding, the
// attachment bundle and its encoding by the recipients' platforms.
#include <QDir>

#include "common/testutil.h"
#include "nodefixture.h"
#include "records/rlattacher.h"

namespace {
listPtr names(const QStringList& n) { return listUtilities::fromStrings(n); }
}  // namespace

// A null attacher and one without files have to give the same message, so both go through the same
// checks: the basic keys are set and the three attachment keys are left undefined, not set to
// empty values.
TEST_F(NodeTest, MakeIDMessageWithoutAttachments) {
    RLattacher empty;
    // The cast gives both elements one pointer type, without which the braced list has no type to
    // deduce.
    for (RLattacher* attacher : {static_cast<RLattacher*>(nullptr), &empty}) {
        auto m = node->makeIDMessage("id7", *names({"ann", "bob"}), Value("Hello"), attacher);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->get("type").toString(), "msg");
        EXPECT_EQ(m->get("from").toString(), "Me");
        EXPECT_EQ(m->get("to").toString(), "ann;bob");
        EXPECT_EQ(m->get("id").toString(), "id7");
        EXPECT_EQ(m->get("text").toString(), "Hello");
        EXPECT_EQ(m->get("encoding").toInt(), int(platform::encodings::UTF8));
        // Comparing doubles exactly works because the fixture's fake clock does not run on by
        // itself.
        EXPECT_EQ(m->get("date").toDouble(), now());
        for (const char* key : {"attachmentNames", "encsCat", "encs"}) EXPECT_FALSE(m->defined(key)) << key;
    }
    // With no recipients "to" is left out altogether, and text marked as having no encoding leaves
    // out "encoding".
    auto bare = node->makeIDMessage("id8", list(), Value::fromBytes("raw", platform::encodings::None), nullptr);
    EXPECT_FALSE(bare->defined("to"));
    EXPECT_FALSE(bare->defined("encoding"));
}

TEST_F(NodeTest, PlatformDestsMatchTheFirstThreeLetters) {
    known("b", "10.0.0.2", true, "", "mac-carb102");
    known("c", "10.0.0.3", true, "", "");
    known("d", "10.0.0.4", false, "", "MACintosh");
    // "a" was never added and "c" has an empty platform, so only "b" is left.
    EXPECT_EQ(node->getPlatformDests("mac", *names({"a", "b", "c"})), "b");
    // Letter case and availability do not matter: "MACintosh" matches although "d" is off line.
    // The answer follows the order of the names asked for, not that of the list.
    EXPECT_EQ(node->getPlatformDests("mac-anything", *names({"d", "b"})), "d;b");
    // An empty platform finds users whose platform is empty; it is no wildcard.
    EXPECT_EQ(node->getPlatformDests("", *names({"b", "c"})), "c");
    EXPECT_EQ(node->getPlatformDests("mac", list()), "");
}

TEST_F(NodeTest, MakeIDMessageBundlesForTheRecipientsPlatforms) {
    const QString file = QDir(dir.path()).filePath("notes.txt");
    testutil::writeFile(file, "some notes");
    known("macuser", "10.0.0.2", true, "", "mac-carb102");
    known("linuxuser", "10.0.0.3", true, "", "");
    // One recipient on a "mac" platform is enough for "macbin", even beside others and with the
    // name in another letter case. An unknown name counts as no such platform.
    const std::pair<QStringList, QString> cases[] = {
        {{"linuxuser"}, "none"},
        {{"linuxuser", "MACUSER"}, "macbin"},
        {{"unknown"}, "none"},
    };
    for (const auto& [to, encoding] : cases) {
        SCOPED_TRACE(to.join(";").toStdString());
        RLattacher attacher;
        attacher.add(file);
        auto m = node->makeIDMessage("id9", *names(to), Value("see attached"), &attacher);
        EXPECT_EQ(m->get("attachmentNames").toString(), "notes.txt");
        auto catalog = m->get("encsCat").as<attachmentsCatalog>();
        ASSERT_TRUE(catalog);
        EXPECT_EQ(catalog->text("encoding0"), encoding);
        auto bundle = m->get("encs").as<FileRef>();
        ASSERT_TRUE(bundle);
        EXPECT_EQ(QFileInfo(bundle->path()).absolutePath(), QDir(params().attachmentsFolder).absolutePath());
        EXPECT_TRUE(m->hasAttachments());
    }
}

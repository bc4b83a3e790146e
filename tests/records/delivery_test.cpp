// The delivery record: construction, per-destination states and logs, the
// status text and the stored form with its reader.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <random>

#include "common/testutil.h"
#include "foundation/stringutilities.h"
#include "platform/clock.h"
#include "records/icontable.h"
#include "records/recordstest.h"
#include "records/rlenvelopedelivery.h"
#include "records/rlmessage.h"

using recordstest::NodeScope;
using testutil::visible;

namespace {

// Added to the record's date, or to its delay when it has one, to get the return date: 1000 +
// 259200 = 260200.
constexpr double kPeriod = 259200;

listPtr names(const QStringList& n) { return listUtilities::fromStrings(n); }

// The same names fill both list arguments, and the subject is fixed because the stored form spells
// it out.
std::shared_ptr<RLenvelopeDelivery> makeRecord(RLmessage& m, const QStringList& dests) {
    return std::make_shared<RLenvelopeDelivery>(m, "subj", *names(dests), *names(dests), kPeriod);
}

// A QMap is sorted by key, so comparing two of these doesn't depend on the order in which
// destinations were added.
QMap<QString, int> statesOf(RLenvelopeDelivery& d) {
    QMap<QString, int> out;
    for (int i = 0; i < d.state->len(); ++i) out[d.state->nthKey(i)] = d.state->nthValue(i).toInt();
    return out;
}

// Expected log lines are built from this text before the operations run, so it must not change
// between the two moments.
QString now() { return dateUtilities::dateToString(0, false); }

}  // namespace

class DeliveryTest : public ::testing::Test {
protected:
    // Construction follows the order of declaration: the clock is faked before anything else is
    // made, and scope must come before message, which takes its node.
    platform::ScopedFakeClock clock;
    NodeScope scope;
    RLmessage message{"msg", scope.node, "ann;bob", 1000.0};
    RLmessengerStuff::ScopedPictureTable pictures;
    void SetUp() override { message.set("id", Value("7")); }
};

TEST_F(DeliveryTest, ConstructedFromAMessage) {
    auto d = makeRecord(message, {"ann", "bob"});
    EXPECT_EQ(d->id, "7");
    EXPECT_EQ(d->status, deliveryStatus::sending);
    EXPECT_EQ(d->folderID, 2);
    EXPECT_TRUE(d->sentByMe);
    // Names are joined with a comma and a space here, although the message got its recipients with
    // a semicolon between them.
    EXPECT_EQ(d->who, "ann, bob");
    EXPECT_EQ(d->date, 1000.0);
    EXPECT_EQ(d->returnDate, 1000.0 + kPeriod);
    EXPECT_EQ(d->delay, 0.0);
    // -1 stands for no enclosures and, in the next line, for no icon; a message with a bundle
    // gives 0 enclosures below.
    EXPECT_EQ(d->enclosures, -1);
    EXPECT_EQ(d->iconIndex, -1);
    EXPECT_EQ(statesOf(*d), (QMap<QString, int>{{"ann", 0}, {"bob", 0}}));
    EXPECT_TRUE(d->serialize().endsWith("\t0"));

    // A delay changes the status and the start of the return period: 5000 + 259200 = 264200. The
    // record's own date stays at 1000.
    message.set("Mdelay", Value(5000.0));
    message.set("priority", Value("1"));
    message.set("encs", Value(std::make_shared<FileRef>(scope.dir.filePath("3"))));
    auto delayed = makeRecord(message, {"ann"});
    EXPECT_EQ(delayed->status, deliveryStatus::delayed);
    EXPECT_EQ(delayed->delay, 5000.0);
    EXPECT_EQ(delayed->returnDate, 5000.0 + kPeriod);
    EXPECT_EQ(delayed->date, 1000.0);
    EXPECT_EQ(delayed->enclosures, 0);
    EXPECT_EQ(delayed->flags, "1");
}

TEST_F(DeliveryTest, StatesAndLogs) {
    auto d = makeRecord(message, {"ann", "bob", "cy"});
    d->setState("bob", RLenvelopeDelivery::stateInProgress);
    EXPECT_TRUE(d->isMessageInProgress());
    // In progress falls back to pending; the destination keeps its entry.
    d->clearInProgress();
    EXPECT_FALSE(d->isMessageInProgress());
    EXPECT_TRUE(d->isMessagePending("bob"));

    // Each operation, the states after it, and the log line it adds.
    struct Step {
        // The steps build on each other, so their order matters. The numbers are 0 pending, 1
        // delivered, 2 aborted and 3 in progress. A failure puts ann back from 3 to 0. The abort
        // turns both pending bob and in-progress cy into 2 but leaves delivered ann at 1. A
        // failure for the unknown zed writes a log and adds no state.
        std::function<void()> op;
        QMap<QString, int> states;
        QString name, logLine;
    } steps[] = {
        {[&] { d->setState("ann", 3); }, {{"ann", 3}, {"bob", 0}, {"cy", 0}}, "", ""},
        {[&] { d->deliveryFailed("ann", "refused"); },
         {{"ann", 0}, {"bob", 0}, {"cy", 0}},
         "ann",
         "Delivery attempt to ann failed on " + now() + " (refused)"},
        {[&] { d->deliveryFailed("bob", "timeout"); },  // pending stays pending
         {{"ann", 0}, {"bob", 0}, {"cy", 0}},
         "bob",
         "Delivery attempt to bob failed on " + now() + " (timeout)"},
        {[&] { d->deliveredTo("ann", "Delivered to $1 on $2"); },
         {{"ann", 1}, {"bob", 0}, {"cy", 0}},
         "ann",
         "Delivered to ann on " + now()},
        {[&] { d->setState("cy", 3); }, {{"ann", 1}, {"bob", 0}, {"cy", 3}}, "", ""},
        {[&] { d->deliveryAbort("delivery aborted by user"); },
         {{"ann", 1}, {"bob", 2}, {"cy", 2}},
         "cy",
         "Delivery to cy aborted on " + now() + " (delivery aborted by user)"},
        {[&] { d->deliveryFailed("zed", "x"); },
         {{"ann", 1}, {"bob", 2}, {"cy", 2}},
         "zed",
         "Delivery attempt to zed failed on " + now() + " (x)"},
    };
    for (auto& s : steps) {
        const int logsBefore = scope.log.lines.size();
        s.op();
        EXPECT_EQ(statesOf(*d), s.states);
        // An empty name marks a step that only sets a state, for which no log line is checked.
        if (!s.name.isEmpty()) {
            // A destination's log grows by appending, so only its end is compared: ann already has
            // a failure line when the delivery line arrives.
            EXPECT_TRUE(d->delivery->get(s.name).toString().endsWith(s.logLine + "\r")) << s.logLine.toStdString();
            // Must stop the test on failure, since last() needs a list that isn't empty.
            ASSERT_GT(scope.log.lines.size(), logsBefore);
            EXPECT_TRUE(scope.log.lines.last().startsWith("6|RLenvelopeDelivery|"));
        }
    }
    // With ann delivered and the others aborted, nothing is left to deliver, so the flag is false
    // and the list is empty. The string form differs: it still names the aborted destinations.
    EXPECT_FALSE(d->isMessageNotDelvered());
    EXPECT_EQ(d->getUndeliveredListAsString(), "bob, cy");
    EXPECT_EQ(d->getUndeliveredList()->len(), 0);
    // ann's log holds both of its lines, each ending in CR.
    EXPECT_EQ(d->delivery->get("ann").toString().count('\r'), 2);

    // Clearing a state drops the destination from the states but keeps its log.
    d->clearState("cy");
    EXPECT_FALSE(d->state->defined("cy"));
    EXPECT_TRUE(d->delivery->defined("cy"));
    d->clearState("nobody");
    // A name without a state isn't pending, even though pending is the number 0.
    EXPECT_FALSE(d->isMessagePending("nobody"));
}

TEST_F(DeliveryTest, DeliveredToEveryDestination) {
    auto d = makeRecord(message, {"ann", "bob"});
    d->deliveredTo("ann", "Delivered to $1 on $2");
    // One pending destination is enough to make the whole message count as undelivered.
    EXPECT_TRUE(d->isMessageNotDelvered());
    EXPECT_EQ(listUtilities::toStrings(*d->getUndeliveredList()), QStringList{"bob"});
    d->deliveredTo("bob", "Delivered to $1 on $2");
    EXPECT_FALSE(d->isMessageNotDelvered());
    EXPECT_EQ(d->getUndeliveredListAsString(), "");
}

TEST_F(DeliveryTest, StatusText) {
    auto d = makeRecord(message, {"ann", "bob"});
    // setState writes no log, so the text consists of the state lines alone. They come in the
    // order pending, delivered, aborted, in progress, with a CR between them, and a state that no
    // destination has gets no line.
    d->setState("ann", 1);
    EXPECT_EQ(visible(d->getDeliveryStatusAsString().toUtf8()),
              visible("Delivery pending to: bob\rMessage delivered to: ann"));
    d->setState("cy", 0);
    d->setState("dee", 3);
    d->setState("eve", 2);
    EXPECT_EQ(visible(d->getDeliveryStatusAsString().toUtf8()),
              visible("Delivery pending to: bob; cy\rMessage delivered to: ann\rDelivery aborted to: eve\r"
                      "Message in progress to: dee"));
    // A delivery log is placed ahead of the state lines, and bob leaves the pending line, which
    // then starts with cy.
    d->deliveredTo("bob", "Delivered to $1 on $2");
    EXPECT_TRUE(
        d->getDeliveryStatusAsString().startsWith("Delivered to bob on " + now() + "\rDelivery pending to: cy"));

    RLenvelopeDelivery empty;
    EXPECT_EQ(empty.getDeliveryStatusAsString(), "");
}

TEST_F(DeliveryTest, StoredFormGolden) {
    auto d = makeRecord(message, {"ann", "bob"});
    d->folderAfterSend = 2;
    d->deliveredTo("ann", "Delivered to $1 on $2");
    // The envelope's values stand before the %|% mark, each ended by CR LF. After it, tabs
    // separate return date, states, logs, folder and delay. In states and logs the line feed after
    // each item is stored as a backslash and an n, while the CR that ends a log line stays as it
    // is. The letters i and s tell integers from strings, so ann's state 1 becomes i1.
    const QByteArray want =
        "s7\r\nf1000\r\ni2\r\nssubj\r\nsann, bob\r\ns10\r\nbt\r\ni-1\r\ns\r\n"
        "%|%260200\t"
        "ann\\ni1\\nbob\\ni0\\n\t"
        "ann\\nsDelivered to ann on " +
        now().toUtf8() +
        "\r\\n\t"
        "2\t0";
    const QByteArray stored = d->serialize();
    EXPECT_EQ(visible(stored), visible(want));

    RLenvelopeDelivery back;
    ASSERT_TRUE(back.unserialize(stored));
    // Writing the read record again must give the same bytes, which also covers fields that have
    // no check of their own here.
    EXPECT_EQ(back.serialize(), stored);
    EXPECT_EQ(back.returnDate, 260200.0);
    EXPECT_EQ(back.folderAfterSend, 2);
    EXPECT_EQ(back.delay, 0.0);
    EXPECT_EQ(back.status, deliveryStatus::sending);
    EXPECT_EQ(statesOf(back), statesOf(*d));
    // statesOf converts with toInt and could hide a state that was read as a string, so the kind
    // is checked separately.
    EXPECT_EQ(back.state->get("ann").kind(), Value::Integer);
}

TEST_F(DeliveryTest, StoredFormWithIconAndDelay) {
    // Six characters repeated 256 times make 1536, stored straight after the last envelope value
    // and before the mark.
    const QString icon = QStringLiteral("0A0B0C").repeated(256);
    message.set("Micon", Value(icon));
    message.set("Mdelay", Value(4000.0));
    auto d = makeRecord(message, {"ann"});
    const QByteArray stored = d->serialize();
    // The return date counts from the delay: 4000 + 259200 = 263200.
    EXPECT_TRUE(stored.contains("s\r\n" + icon.toUtf8() + "%|%263200\t")) << visible(stored).toStdString();
    EXPECT_TRUE(stored.endsWith("\t0\t4000"));
    RLenvelopeDelivery back;
    ASSERT_TRUE(back.unserialize(stored));
    EXPECT_EQ(back.iconIndex, d->iconIndex);
    EXPECT_EQ(back.delay, 4000.0);
    // A delay other than 0 reads back as delayed, whereas the 0 in the golden text reads back as
    // sending.
    EXPECT_EQ(back.status, deliveryStatus::delayed);
}

TEST_F(DeliveryTest, MalformedStoredTextsAreRejected) {
    auto d = makeRecord(message, {"ann"});
    const QByteArray good = d->serialize();
    ASSERT_TRUE(good.endsWith("\t0\t0"));
    // Drops the four bytes of folder and delay with their tabs, so that the cases can put on
    // endings of their own.
    const QByteArray body = good.left(good.size() - 4);
    struct Case {
        const char* what;
        // The folder must be a single digit between tabs and the delay needs at least one digit.
        // The mark must be present, with four tabs after it; the short text has only two.
        QByteArray text;
    } cases[] = {
        {"two-digit folder", body + "\t12\t0"}, {"empty delay", body + "\t2\t"},
        {"letter as folder", body + "\tx\t0"},  {"no mark", QByteArray(good).replace("%|%", "%%")},
        {"too few fields", "s1\r\n%|%5\t2\t0"}, {"empty", ""},
    };
    for (const auto& c : cases) {
        RLenvelopeDelivery r;
        // Values set beforehand show whether a failed read has changed part of the record.
        r.id = "before";
        r.setState("keep", 3);
        EXPECT_FALSE(r.unserialize(c.text)) << c.what;
        EXPECT_EQ(r.id, "before") << c.what;
        EXPECT_EQ(statesOf(r), (QMap<QString, int>{{"keep", 3}})) << c.what;
    }
    // Text after the delay digits is ignored.
    RLenvelopeDelivery r;
    EXPECT_TRUE(r.unserialize(body + "\t3\t42junk"));
    EXPECT_EQ(r.folderAfterSend, 3);
    EXPECT_EQ(r.delay, 42.0);
}

TEST_F(DeliveryTest, ReasonsFromPeersCannotCorruptTheStoredForm) {
    auto d = makeRecord(message, {"ann", "bob"});
    d->folderAfterSend = 2;
    d->setState("bob", 3);
    // Holds what the stored form itself uses: tabs, CR LF, backslashes, the mark, and an ending
    // that looks like a folder and a delay. Tabs come back as spaces because they separate fields;
    // the rest must survive unchanged.
    const QString reason = "bad\tthing\r\nsecond \\ line \\\\n %|% \t1\t2";
    d->deliveryFailed("bob", reason);
    d->deliveredTo("ann", "Delivered to $1 on $2");
    // A destination's name is a key in the states and gets the same treatment of tabs.
    d->setState("tab\tname", 3);

    RLenvelopeDelivery back;
    ASSERT_TRUE(back.unserialize(d->serialize()));
    EXPECT_EQ(statesOf(back), (QMap<QString, int>{{"ann", 1}, {"bob", 0}, {"tab name", 3}}));
    QString wantLog = d->delivery->get("bob").toString();
    wantLog.replace('\t', ' ');
    EXPECT_EQ(back.delivery->get("bob").toString(), wantLog);
    EXPECT_TRUE(wantLog.contains("\r\nsecond \\ line \\\\n %|%"));
    EXPECT_EQ(back.delivery->get("ann").toString(), d->delivery->get("ann").toString());
    EXPECT_EQ(back.folderAfterSend, 2);
    EXPECT_EQ(back.delay, 0.0);
    EXPECT_EQ(back.returnDate, d->returnDate);
    EXPECT_EQ(back.who, "ann, bob");
    EXPECT_EQ(back.serialize(),
              d->serialize().replace("tab\tname", "tab name").replace('\t' + QByteArray("thing"), " thing"));
}

TEST(DeliveryStoredFormTest, ReaderAgreesWithTheGreedyPattern) {
    // The pattern is the reference for splitStoredForm. Being greedy, it splits at the last mark
    // that still has enough tabs after it, and surplus tabs go to the return date: x%|%1 2 3 4 5 6
    // 7, with tabs for the spaces, gives return date "1 2 3", state 4, delivery 5, folder 6 and
    // delay 7. The dot must match line ends too, since the envelope contains them.
    const QRegularExpression pattern(QStringLiteral("(.*)%\\|%(.*)\t(.*)\t(.*)\t([0-9])\t([0-9]+)"),
                                     QRegularExpression::DotMatchesEverythingOption);
    int matched = 0;
    auto check = [&](const QByteArray& text) {
        const auto parts = RLenvelopeDelivery::splitStoredForm(text);
        // Latin-1 maps each byte to one character and back, so the captures can be compared byte
        // by byte.
        const auto m = pattern.match(QString::fromLatin1(text));
        matched += m.hasMatch() ? 1 : 0;
        ASSERT_EQ(parts.has_value(), m.hasMatch()) << visible(text).toStdString();
        if (!parts) return;
        EXPECT_EQ(parts->envelope, m.captured(1).toLatin1()) << visible(text).toStdString();
        EXPECT_EQ(parts->returnDate, m.captured(2).toLatin1()) << visible(text).toStdString();
        EXPECT_EQ(parts->state, m.captured(3).toLatin1()) << visible(text).toStdString();
        EXPECT_EQ(parts->delivery, m.captured(4).toLatin1()) << visible(text).toStdString();
        EXPECT_EQ(QByteArray(1, parts->folderAfterSend), m.captured(5).toLatin1()) << visible(text).toStdString();
        EXPECT_EQ(parts->delay, m.captured(6).toLatin1()) << visible(text).toStdString();
    };
    for (const QByteArray& t :
         {QByteArray("e%|%1\ts\td\t2\t0"), QByteArray("e%|%a%|%1\ts\td\t2\t0"), QByteArray("%|%\t\t\t1\t2"),
          QByteArray("x%|%1\t2\t3\t4\t5\t6\t7"), QByteArray("%|%1\ts\t%|%d\t2\t0\t3\t4x"), QByteArray("%|%\t\t\t1\t")})
        check(t);

    // Random texts made of the pieces the stored form is built from.
    std::mt19937 rng(5);
    // The last two pieces are ready-made endings, without which few random texts would match.
    const char* pieces[] = {"a", "\t", "%|%", "%", "|", "1", "9", "\r\n", "\t1\t2", "\t0"};
    for (int i = 0; i < 20000; ++i) {
        QByteArray t;
        const int count = int(rng() % 14);
        for (int k = 0; k < count; ++k) t += pieces[rng() % std::size(pieces)];
        check(t);
        // ASSERT leaves only the lambda, so the loop has to look for a failure itself.
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_GT(matched, 500);  // the random texts reach the interesting cases
}

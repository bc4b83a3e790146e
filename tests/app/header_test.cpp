/*
 * Checks the texts made for an incoming or sent message: the key of its notification setting and
 * the header shown above it. The header tests pass a set of sources (own name, envelope lookup,
 * locale and optionally kept date texts) to one function that builds the header from them and the
 * message's fields. Expected texts are mostly written out; the zone-free time form is instead
 * checked against a regular expression, and kept dates against a header made without them.
 */
#include <gtest/gtest.h>

#include <QHash>
#include <QRegularExpression>

#include "desk/messageheader.h"
#include "app/notifykey.h"
#include "records/rlenvelopedelivery.h"

using messageHeader::headerSources;
using messageHeader::makeMessageHeader;
using messageHeader::withoutTimeZone;

TEST(NotifyKey, EveryKindAndPriority) {
    struct Case {
        const char* kind;
        const char* priority;
        QString key;
    };
    // The kind is matched without regard to case, and a priority without a key of its own falls
    // back to the plain key. The keys must match to the letter: "notifymail1" has a small m, and
    // the key for alerts of priority 3 ends in a carriage return.
    const Case cases[] = {
        {"mail", "", "notifyMail"},
        {"mail", "1", "notifymail1"},
        {"mail", "2", "notifyMail2"},
        {"mail", "3", "notifyMail3"},
        {"mail", "4", "notifyMail"},
        {"MAIL", "2", "notifyMail2"},
        {"ret", "", "notifyMail"},
        {"ret", "1", "notifymail1"},
        {"ret", "3", "notifyMail3"},
        {"alert", "", "notifyAlert"},
        {"alert", "1", "notifyAlert1"},
        {"alert", "2", "notifyAlert2"},
        {"alert", "3", "notifyAlert3\r"},
        {"Alert", "x", "notifyAlert"},
        {"rr", "1", ""},
        {"ctrl", "", ""},
        {"", "", ""},
        {"memo", "2", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(notifyKeys::getNotifyKey(c.kind, c.priority), c.key) << c.kind << "/" << c.priority;
    // "notifyAlert3" has 12 characters and the carriage return is the 13th; these two checks keep
    // it from being trimmed away unnoticed.
    EXPECT_EQ(notifyKeys::getNotifyKey("alert", "3").size(), 13);
    EXPECT_EQ(notifyKeys::getNotifyKey("alert", "3").back(), QChar(13));
}

namespace {
struct HeaderFixture {
    QHash<QString, std::shared_ptr<RLenvelope>> store;
    headerSources sources() {
        headerSources s;
        s.ownName = [] { return QStringLiteral("Ann"); };
        // The lookup refers to this fixture, which must therefore outlive the sources it hands
        // out. An id that is not in the store gives a null pointer.
        s.envelope = [this](const QString& id) { return store.value(id); };
        // A fixed locale keeps the expected date texts the same on every machine.
        s.locale = QLocale(QLocale::English, QLocale::UnitedStates);
        return s;
    }
};
}  // namespace

TEST(MessageHeader, Table) {
    HeaderFixture f;
    const QDateTime when(QDate(2026, 3, 4), QTime(14, 5, 6));
    struct Case {
        const char* what;
        QString kind, from, to, cc, bcc;
        QDateTime date;
        bool shortDate;
        QString attachments, expected;
    };
    // Lines of a header are separated by a carriage return, and empty fields leave no line. The
    // bcc line depends on the sender: it appears for "ann", which equals the own name "Ann" apart
    // from case, and is left out for Bob. One attachment or several is decided by a comma in the
    // text, so the single name "x,y" gets the plural form.
    const Case cases[] = {
        {"no date", "mail", "Bob", "", "", "", {}, false, "", "Mail From: Bob"},
        {"short date", "alert", "Bob", "", "", "", when, true, "", "Flick From: Bob at 2:05:06 PM 3/4/26"},
        {"long date", "mail", "Bob", "", "", "", when, false, "",
         "Mail From: Bob at 2:05:06 PM Wednesday, March 4, 2026"},
        {"unknown kind", "memo", "x", "", "", "", {}, false, "", " From: x"},
        {"kinds", "RET", "x", "", "", "", {}, false, "", "Return Mail From: x"},
        {"receipt", "rr", "x", "", "", "", {}, false, "", "Return Reciept From: x"},
        {"control", "ctrl", "x", "", "", "", {}, false, "", "Control message From: x"},
        {"to and cc", "mail", "Bob", "Ann;Cy", "Dee", "", {}, false, "", "Mail From: Bob\rTo: Ann;Cy\rcc: Dee"},
        {"bcc hidden from another sender", "mail", "Bob", "Ann", "", "Eve", {}, false, "", "Mail From: Bob\rTo: Ann"},
        {"bcc on one's own copy", "mail", "ann", "Bob", "", "Eve", {}, false, "", "Mail From: ann\rTo: Bob\rbcc:  Eve"},
        {"one attachment", "mail", "Bob", "", "", "", {}, false, "a.txt", "Mail From: Bob\rAttachment: a.txt"},
        {"several attachments",
         "mail",
         "Bob",
         "",
         "",
         "",
         {},
         false,
         "a.txt, b.png",
         "Mail From: Bob\rAttachments:  a.txt, b.png"},
        {"a comma in one name counts as several",
         "mail",
         "Bob",
         "",
         "",
         "",
         {},
         false,
         "x,y",
         "Mail From: Bob\rAttachments:  x,y"},
        {"placeholders in a name stay as typed", "mail", "$3 $2 $1", "", "", "", {}, false, "", "Mail From: $3 $2 $1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            makeMessageHeader(f.sources(), "", c.kind, c.from, c.to, c.cc, c.bcc, c.date, c.shortDate, c.attachments)
                .toStdU16String(),
            c.expected.toStdU16String())
            << c.what;
    // A "$3" in the sender's name is not replaced by the date either.
    EXPECT_EQ(makeMessageHeader(f.sources(), "", "mail", "$3", "", "", "", when, true, ""),
              QString("Mail From: $3 at 2:05:06 PM 3/4/26"));
}

// The time form without its zone is what removing every match of the
// pattern "\\s*t+" and trimming gives, on forms of every shape.
TEST(MessageHeader, TimeFormWithoutZoneAsThePattern) {
    // The forms put the zone at the start, in the middle, at the end and right after the seconds.
    // "a t b  tt c" becomes "a b c", since the blanks before each zone go with it. A quoted t is
    // removed like any other, and the non-breaking spaces must be treated just as the pattern and
    // the trimming treat them.
    const QString forms[] = {
        "h:mm:ss AP t",
        "HH:mm:ss tttt",
        "t HH:mm",
        "HH:mm:sst",
        "HH 't' mm",
        "  \t t  h:mm  tt x",
        QString::fromUtf8("h:mm:ss\u202fAP\u00a0t"),
        QString::fromUtf8("h:mm\u00a0tt"),
        QString::fromUtf8("HH:mm\u00a0t x"),
        "ttt",
        "",
        " ",
        "a t b  tt c",
        "HH:mm:ss\r\nt",
        "hh.mm.ss t\v",
    };
    for (const QString& form : forms) {
        QString expected = form;
        expected.remove(QRegularExpression(QStringLiteral("\\s*t+")));
        EXPECT_EQ(withoutTimeZone(form).toStdU16String(), expected.trimmed().toStdU16String()) << form.toStdString();
    }
    // The same comparison on the long time forms that Qt really gives, in which scripts and the
    // zone's place differ.
    for (const QLocale& l : {QLocale::c(), QLocale(QLocale::English), QLocale(QLocale::German),
                             QLocale(QLocale::Japanese), QLocale(QLocale::Persian), QLocale(QLocale::Chinese)}) {
        QString expected = l.timeFormat(QLocale::LongFormat);
        expected.remove(QRegularExpression(QStringLiteral("\\s*t+")));
        EXPECT_EQ(withoutTimeZone(l.timeFormat(QLocale::LongFormat)), expected.trimmed()) << l.name().toStdString();
    }
}

TEST(MessageHeader, DeliveryNotesOnlyForSentMail) {
    HeaderFixture f;
    auto sent = std::make_shared<RLenvelopeDelivery>();
    sent->initialize();
    sent->setState("Bob", RLenvelopeDelivery::stateDelivered);
    sent->setState("Cy", RLenvelopeDelivery::statePending);
    f.store["7"] = sent;
    f.store["8"] = std::make_shared<RLenvelope>("8", "Bob", 0, "hi", 1, false);
    // Id 7 leads to an envelope with delivery states, so its status text follows the last line of
    // the header.
    EXPECT_EQ(makeMessageHeader(f.sources(), "7", "mail", "Ann", "Bob;Cy", "", "", {}, false, ""),
              QString("Mail From: Ann\rTo: Bob;Cy\r") + sent->getDeliveryStatusAsString());
    // The expected header above is built from this same text, so its content has to be checked
    // separately.
    EXPECT_TRUE(sent->getDeliveryStatusAsString().contains("Message delivered to: Bob"));
    // Id 8 is in the store but is a plain envelope, and id 99 below is not there at all; both give
    // a header without delivery notes.
    EXPECT_EQ(makeMessageHeader(f.sources(), "8", "mail", "Bob", "Ann", "", "", {}, false, ""),
              QString("Mail From: Bob\rTo: Ann"));
    EXPECT_EQ(makeMessageHeader(f.sources(), "99", "mail", "Bob", "", "", "", {}, false, ""),
              QString("Mail From: Bob"));
}

// Kept date texts give the header made without them, on days met again and
// in both date forms, and follow a change of locale.
TEST(MessageHeader, KeptDatesGiveTheSameHeader) {
    HeaderFixture f;
    // Declared outside the loops so that texts kept for one locale are still there when the next
    // begins. US English comes first and last, which also tests the way back.
    messageHeader::headerDates kept;
    const QDateTime base(QDate(2026, 3, 4), QTime(14, 5, 6));
    for (const QLocale& locale : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German),
                                  QLocale(QLocale::Japanese), QLocale(QLocale::English, QLocale::UnitedStates)}) {
        for (int i = 0; i < 40; ++i) {
            // A step is 10 hours, 18 minutes and 31 seconds, so the 40 times spread over about 17
            // days with two or three on most of them: a day's text is both made and used again.
            const QDateTime when = base.addSecs(i * 37'111);  // days met once and again, times of all shapes
            for (const bool shortDate : {false, true}) {
                headerSources plain = f.sources();
                plain.locale = locale;
                headerSources withKept = plain;
                // The only difference between the two sets of sources, so a difference in the
                // header can come only from the kept texts.
                withKept.dates = &kept;
                EXPECT_EQ(makeMessageHeader(withKept, "", "mail", "Bob", "Ann", "", "", when, shortDate, ""),
                          makeMessageHeader(plain, "", "mail", "Bob", "Ann", "", "", when, shortDate, ""))
                    << locale.name().toStdString() << " " << i;
            }
        }
    }
}

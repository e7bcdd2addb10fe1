/*
 * Checks mails on their own and the mailbox that holds them. Incoming JSON is read leniently into
 * a mail or into nothing, and the tests compare what is written back. Mailbox operations return a
 * new mailbox, or nullopt when nothing would change, and leave the original as it was. Deleting
 * leaves a tombstone id that keeps the same mail from being received again. Both the mails and the
 * tombstones are capped, at 200 and 300.
 */
#include "core/json.h"
#include "domain/mail/mailbox_data.h"
#include "support/test_main.h"

using namespace vellora;

namespace {

// The view takes its length from the terminating null, so the text must be null-terminated.
Json parse(const char *text)
{
    return json::parse(QByteArrayView(text));
}

// The mail as the reader takes it, written back; "none" when there is no mail.
QString readBack(const char *text)
{
    // Writing the mail back shows which fields were recognised and in what form, so one text
    // comparison covers id, category, times, content and key order.
    const std::optional<MailMessage> mail = MailMessage::fromJson(parse(text));
    return mail ? json::toCompactText(mail->toJson()) : QStringLiteral("none");
}

// A read mail gets a read time one minute after its creation; a later test expects exactly that
// value to survive.
MailMessage mail(const QString &id, const DateTime &createdAt, bool read = false)
{
    MailMessage made;
    made.id = id;
    made.createdAt = createdAt;
    made.title = QStringLiteral("Title ") + id;
    if (read)
        made.readAt = createdAt.addSeconds(60);
    return made;
}

// `count` mails a minute apart, "m0" the oldest.
QList<MailMessage> mails(int count, const std::function<bool(int)> &read)
{
    // The list comes out oldest first, the reverse of mailbox order, so the tests sort it before
    // trimming or storing it.
    QList<MailMessage> list;
    const DateTime start = DateTime::local(2026, 3, 1, 8, 0);
    for (int i = 0; i < count; ++i)
        list.append(mail(QStringLiteral("m%1").arg(i), start.addSeconds(60 * i), read(i)));
    return list;
}

QStringList idsOf(const QList<MailMessage> &list)
{
    QStringList ids;
    for (const MailMessage &message : list)
        ids.append(message.id);
    return ids;
}

} // namespace

class MailboxTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Rows give the incoming JSON and the expected rewritten text, or "none" when no mail can be
    // made from it.
    void readsMails_data()
    {
        QTest::addColumn<QByteArray>("input");
        // In the first row 1700000000000 milliseconds is 22:13:20 UTC on 14 November, hence
        // 06:13:20 on the 15th in the expected text.
        QTest::addColumn<QString>("expected");
        // The tests run in Asia/Shanghai: an integer time is that moment as a local time.
        QTest::newRow("trimmed id, integer time, title only")
            << QByteArray(R"({"id":"  m1 ","createdAt":1700000000000,"title":"Hi"})")
            << QStringLiteral(R"({"id":"m1","category":"system","createdAt":"2023-11-15T06:13:20.000","title":"Hi"})");
        // The first id key with a non-null value decides. The number under id is not usable, and
        // the reader does not go on to mailId.
        QTest::newRow("a number under id beside a text mailId")
            << QByteArray(R"({"id":7,"mailId":"m2","createdAt":"2026-03-01T08:00:00Z","title":"x"})")
            << QStringLiteral("none");
        // A blank between date and time is accepted. The Z is kept as UTC in the output, where a
        // time without one stays local.
        QTest::newRow("mailId alone, created_at, content")
            << QByteArray(R"({"mailId":"m2","created_at":"2026-03-01 08:00:00Z","content":" Body "})")
            << QStringLiteral(
                   R"({"id":"m2","category":"system","createdAt":"2026-03-01T08:00:00.000Z","body":"Body"})");
        // Null counts as absent, so the search goes on to the next id key, unlike with the number
        // above.
        QTest::newRow("null id falls through to messageId")
            << QByteArray(R"({"id":null,"messageId":"m3","publishedAt":"2026-03-01T08:00:00","title":"t"})")
            << QStringLiteral(R"({"id":"m3","category":"system","createdAt":"2026-03-01T08:00:00.000","title":"t"})");
        QTest::newRow("a creation time that is no date")
            << QByteArray(R"({"id":"m","createdAt":"soon","title":"t"})") << QStringLiteral("none");
        // The same rule as for ids: a createdAt that is present but unreadable ends the search,
        // and without a creation time there is no mail.
        QTest::newRow("an unreadable createdAt is not replaced by created_at")
            << QByteArray(R"({"id":"m","createdAt":"soon","created_at":"2026-03-01T08:00:00Z","title":"t"})")
            << QStringLiteral("none");
        // A mail needs a title, a body or a known template; an unknown template does not count as
        // content.
        QTest::newRow("only an unknown template")
            << QByteArray(R"({"id":"m","createdAt":0,"template":"welcome"})") << QStringLiteral("none");
        // The title is enough to keep the mail, and the unknown template is dropped from it.
        QTest::newRow("unknown template with a title")
            << QByteArray(R"({"id":"m","createdAt":0,"template":"welcome","title":"t"})")
            << QStringLiteral(R"({"id":"m","category":"system","createdAt":"1970-01-01T08:00:00.000","title":"t"})");
        // The template name is trimmed but the parameter values are not. The category stays
        // "system" when none is given, even though this template maps to the account category.
        QTest::newRow("known template, category from it untouched")
            << QByteArray(R"({"id":"m","createdAt":0,"template":" accountSignedIn ","params":{"account":" a "}})")
            << QStringLiteral(R"({"id":"m","category":"system","createdAt":"1970-01-01T08:00:00.000",)"
                              R"("template":"accountSignedIn","params":{"account":" a "}})");
        // Category names are matched with their case, and an unknown one falls back to "system".
        // Blanks around a name are removed first, as the next row shows.
        QTest::newRow("category with a capital letter")
            << QByteArray(R"({"id":"m","createdAt":0,"title":"t","category":"Account"})")
            << QStringLiteral(R"({"id":"m","category":"system","createdAt":"1970-01-01T08:00:00.000","title":"t"})");
        QTest::newRow("category with blanks around it")
            << QByteArray(R"({"id":"m","createdAt":0,"title":"t","category":" account "})")
            << QStringLiteral(R"({"id":"m","category":"account","createdAt":"1970-01-01T08:00:00.000","title":"t"})");
        // Parameter values become text and a null one is left out. The keys come back sorted by
        // name: b, n, r.
        QTest::newRow("params of a number, a truth value and a null")
            << QByteArray(R"({"id":"m","createdAt":0,"title":"t","params":{"n":3,"b":false,"z":null,"r":1.5}})")
            << QStringLiteral(R"({"id":"m","category":"system","createdAt":"1970-01-01T08:00:00.000",)"
                              R"("params":{"b":"false","n":"3","r":"1.5"},"title":"t"})");
        // A title of blanks is the same as no title, so nothing is left to show.
        QTest::newRow("a blank title and no body")
            << QByteArray(R"({"id":"m","createdAt":0,"title":"  "})") << QStringLiteral("none");
        QTest::newRow("read time as read_at")
            << QByteArray(R"({"id":"m","createdAt":0,"title":"t","read_at":"2026-03-01T08:00:00Z"})")
            << QStringLiteral(R"({"id":"m","category":"system","createdAt":"1970-01-01T08:00:00.000","title":"t",)"
                              R"("readAt":"2026-03-01T08:00:00.000Z"})");
        // Beyond the representable range: no time, so no mail, and a read time leaves the mail unread.
        QTest::newRow("creation time out of range")
            << QByteArray(R"({"id":"m","createdAt":8640000000000001,"title":"t"})") << QStringLiteral("none");
        // Close to the lowest signed 64-bit value: scaling it to a finer unit before testing the
        // range would overflow.
        QTest::newRow("creation time far out of range")
            << QByteArray(R"({"id":"m","createdAt":-9223372036854775807,"title":"t"})") << QStringLiteral("none");
        // 2^64 - 1 does not fit a signed 64-bit integer. Only the read time is lost, and the mail
        // itself is kept as unread.
        QTest::newRow("read time out of range")
            << QByteArray(R"({"id":"m","createdAt":0,"title":"t","readAt":18446744073709551615})")
            << QStringLiteral(R"({"id":"m","category":"system","createdAt":"1970-01-01T08:00:00.000","title":"t"})");
        QTest::newRow("not an object") << QByteArray(R"(["m"])") << QStringLiteral("none");
    }

    void readsMails()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, expected);
        QCOMPARE(readBack(input.constData()), expected);
    }

    // The account is trimmed before it goes into the id, so " u1 " and "u1" share one. A blank
    // account drops the last part together with its colon.
    void localIdsAreStablePerAccount()
    {
        QCOMPARE(MailMessage::localId(QStringLiteral(" u1 "), SystemMailTemplate::accountSignedIn),
                 QStringLiteral("local:accountSignedIn:u1"));
        QCOMPARE(MailMessage::localId(QStringLiteral("  "), SystemMailTemplate::accountSignedIn),
                 QStringLiteral("local:accountSignedIn"));
        QCOMPARE(mailCategoryForTemplate(SystemMailTemplate::accountSignedIn), MailCategory::account);
    }

    // Two mails share a time, and "b" comes before "a" there, so the order does not depend on the
    // order of arrival.
    void ordersNewestFirstAndLargerIdOnTies()
    {
        const DateTime at = DateTime::local(2026, 3, 1, 8, 0);
        const QList<MailMessage> sorted =
            sortedMailbox({mail(QStringLiteral("a"), at), mail(QStringLiteral("old"), at.addSeconds(-1)),
                           mail(QStringLiteral("b"), at), mail(QStringLiteral("new"), at.addSeconds(1))});
        QCOMPARE(idsOf(sorted),
                 (QStringList{QStringLiteral("new"), QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("old")}));
    }

    void capsDropReadMailsFirst()
    {
        // 201 mails, only the oldest unread: the oldest read one goes.
        QList<MailMessage> kept = trimmedMailbox(sortedMailbox(mails(201, [](int i) { return i != 0; })));
        // One of the 201 has to go. "m0" is the oldest but unread, so it stays in last place and
        // "m1", the oldest read mail, is dropped.
        QCOMPARE(kept.size(), 200);
        QCOMPARE(kept.constLast().id, QStringLiteral("m0"));
        QVERIFY(!idsOf(kept).contains(QStringLiteral("m1")));

        // 250 unread: the 50 oldest go.
        kept = trimmedMailbox(sortedMailbox(mails(250, [](int) { return false; })));
        // With no read mails to give up, age decides: "m0" to "m49" go and "m50" is the oldest
        // left.
        QCOMPARE(kept.size(), 200);
        QCOMPARE(kept.constLast().id, QStringLiteral("m50"));

        // 200 read, one newer arrives: it is in, the oldest read one is out.
        const MailboxData full{sortedMailbox(mails(200, [](int) { return true; })), {}};
        // Receiving applies the cap itself: 201 mails become 200, and "m0" makes room for the new
        // one.
        const std::optional<MailboxData> next =
            full.receiveAll({mail(QStringLiteral("fresh"), DateTime::local(2026, 4, 1, 8, 0))});
        QVERIFY(next);
        QCOMPARE(next->messages.size(), 200);
        QCOMPARE(next->messages.constFirst().id, QStringLiteral("fresh"));
        QCOMPARE(next->messages.constLast().id, QStringLiteral("m1"));
    }

    void receivingSkipsKnownAndRepeatedIds()
    {
        const DateTime at = DateTime::local(2026, 3, 1, 8, 0);
        const MailboxData data{{mail(QStringLiteral("a"), at)}, {}};
        // A known id is skipped even with a later creation time; a stored mail is not updated by
        // receiving it again.
        QVERIFY(!data.receiveAll({mail(QStringLiteral("a"), at.addSeconds(5))}));
        // Within one batch the first mail with an id wins, so the stored time is `at` and not nine
        // seconds later.
        const std::optional<MailboxData> next =
            data.receiveAll({mail(QStringLiteral("b"), at), mail(QStringLiteral("b"), at.addSeconds(9))});
        QVERIFY(next);
        QCOMPARE(idsOf(next->messages), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
        QCOMPARE(next->messages.constFirst().createdAt, at);
    }

    void tombstonesBlockUntil300LaterDeletions()
    {
        const DateTime at = DateTime::local(2026, 3, 1, 8, 0);
        // Dereferencing the result is valid only when the call changed something. It does
        // throughout this test, because each id received is new and each id deleted is present.
        MailboxData data = *MailboxData{}.receiveAll({mail(QStringLiteral("x"), at)});
        data = *data.deleteMails({QStringLiteral("x")});
        QCOMPARE(data.deletedIds, QStringList{QStringLiteral("x")});
        // The mail is gone from the list, but its tombstone still keeps it from coming back.
        QVERIFY(!data.receiveAll({mail(QStringLiteral("x"), at)}));

        // With "x" this makes 300 tombstones, exactly the cap, so "x" is still blocked after the
        // loop.
        for (int i = 0; i < 299; ++i) {
            const QString id = QStringLiteral("y%1").arg(i);
            data = *data.receiveAll({mail(id, at)});
            data = *data.deleteMails({id});
        }
        QCOMPARE(data.deletedIds.size(), 300);
        QVERIFY(!data.receiveAll({mail(QStringLiteral("x"), at)}));
        // The 301st deletion pushes out the oldest tombstone. "x" is forgotten and "y0" becomes
        // the first, after which "x" can be received again.
        data = *data.receiveAll({mail(QStringLiteral("last"), at)});
        data = *data.deleteMails({QStringLiteral("last")});
        QCOMPARE(data.deletedIds.size(), 300);
        QCOMPARE(data.deletedIds.constFirst(), QStringLiteral("y0"));
        const std::optional<MailboxData> back = data.receiveAll({mail(QStringLiteral("x"), at)});
        QVERIFY(back);
        QCOMPARE(idsOf(back->messages), QStringList{QStringLiteral("x")});
    }

    void changesThatChangeNothingSaySo()
    {
        const DateTime at = DateTime::local(2026, 3, 1, 8, 0);
        // "r" was read one minute after `at`, and "u" is unread. Every call below starts from this
        // same mailbox, since none of them modifies it.
        const MailboxData data{{mail(QStringLiteral("r"), at, true), mail(QStringLiteral("u"), at)}, {}};
        // Unknown ids leave no tombstones; otherwise the mailbox would have changed and the result
        // would not be nullopt.
        QVERIFY(!data.deleteMails({QStringLiteral("gone"), QStringLiteral("missing")}));
        QVERIFY(!data.deleteMails({}));
        QVERIFY(!data.markRead(QStringLiteral("gone"), true, at));
        // Already read: the first read time stays.
        QVERIFY(!data.markRead(QStringLiteral("r"), true, at.addDays(3)));
        QVERIFY(!data.markRead(QStringLiteral("u"), false, at));
        // Clearing read mails needs at least one read mail, and marking all as read needs at least
        // one unread.
        const MailboxData unreadOnly{{mail(QStringLiteral("u"), at)}, {}};
        QVERIFY(!unreadOnly.clearRead());
        const MailboxData readOnly{{mail(QStringLiteral("r"), at, true)}, {}};
        QVERIFY(!readOnly.markAllRead(at));

        // Marking a mail unread removes its read time altogether.
        const std::optional<MailboxData> unread = data.markRead(QStringLiteral("r"), false, at);
        QVERIFY(unread && !unread->byId(QStringLiteral("r"))->readAt);
        const std::optional<MailboxData> all = data.markAllRead(at.addDays(1));
        QVERIFY(all);
        QCOMPARE(all->unreadCount(), 0);
        // Marking all as read fills in only missing read times: "r" keeps its first one and "u"
        // gets the new one.
        QCOMPARE(all->byId(QStringLiteral("r"))->readAt, at.addSeconds(60));
        QCOMPARE(all->byId(QStringLiteral("u"))->readAt, at.addDays(1));

        // Two of three ids present: two go, two tombstones.
        const std::optional<MailboxData> deleted =
            data.deleteMails({QStringLiteral("r"), QStringLiteral("u"), QStringLiteral("gone")});
        QVERIFY(deleted && deleted->isEmpty());
        // "gone" was not in the mailbox and gets no tombstone, although it was in the request.
        QCOMPARE(deleted->deletedIds, (QStringList{QStringLiteral("r"), QStringLiteral("u")}));
        const std::optional<MailboxData> cleared = data.clearRead();
        QVERIFY(cleared);
        QCOMPARE(idsOf(cleared->messages), QStringList{QStringLiteral("u")});
        // Clearing read mails counts as deleting them, so they too are blocked from being received
        // again.
        QCOMPARE(cleared->deletedIds, QStringList{QStringLiteral("r")});
    }

    void readsAndWritesTheStoredForm()
    {
        // Out-of-range times among good mails: those mails are skipped, the rest load.
        qsizetype skipped = 0;
        // "bad" has no usable creation time and 7 is no object, which makes two skipped. "c" loses
        // only its out-of-range read time and loads as unread.
        const MailboxData data = MailboxData::fromJson(
            parse(R"({"messages":[{"id":"a","createdAt":"2026-03-01T08:00:00","title":"A"},)"
                  R"({"id":"bad","createdAt":9000000000000000,"title":"B"},)"
                  R"({"id":"c","createdAt":"2026-03-02T08:00:00","title":"C","readAt":-9000000000000000},7],)"
                  R"("deletedIds":[" d ","",3,"e"]})"),
            &skipped);
        QCOMPARE(skipped, 2);
        // Stored mails are put in mailbox order on reading, so the newer "c" comes before "a"
        // whatever their order in the text.
        QCOMPARE(idsOf(data.messages), (QStringList{QStringLiteral("c"), QStringLiteral("a")}));
        QCOMPARE(data.unreadCount(), 2);
        // Tombstone ids are trimmed, and the empty and the non-text entry are dropped.
        QCOMPARE(data.deletedIds, (QStringList{QStringLiteral("d"), QStringLiteral("e")}));
        // A wrong kind at the top level or for either list gives an empty mailbox instead of a
        // failure.
        QCOMPARE(MailboxData::fromJson(parse(R"([1])")), MailboxData{});
        QCOMPARE(MailboxData::fromJson(parse(R"({"messages":{},"deletedIds":"x"})")), MailboxData{});

        // Tombstones are stored even when no mails are left, since losing them would let deleted
        // mails return.
        const MailboxData tombstonesOnly{{}, {QStringLiteral("x")}};
        QCOMPARE(json::toCompactText(tombstonesOnly.toJson()), QStringLiteral(R"({"messages":[],"deletedIds":["x"]})"));
        // Reading cleans the data up, so what was read once survives being written and read again
        // unchanged.
        QCOMPARE(MailboxData::fromJson(data.toJson()), data);
    }
};

// As in any source file that defines a Q_OBJECT class, the moc output has to follow the class,
// because it refers to its members.
VELLORA_TEST_MAIN_CORE(MailboxTest)
#include "mailbox_test.moc"

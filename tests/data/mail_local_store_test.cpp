/*
 * Checks how a mailbox is stored as one JSON text per owner, with an in-memory preferences store
 * and a fake clock in place of the real ones. Each test builds its own stores, so no state passes
 * between tests, and drives the save and load coroutines to their end with test::await. Content
 * that cannot be read must turn up unchanged under a second key made of the main key plus
 * ".unreadable." and a suffix, which asideKeys finds by scanning the stored values.
 */
#include "core/json.h"
#include "data/local/mail_local_store.h"
#include "data/preferences/memory_preferences_store.h"
#include "support/coro.h"
#include "support/fake_clock.h"
#include "support/test_main.h"

using namespace vellora;
using namespace Qt::StringLiterals;

// The data table holds its cells as QVariant, so the preference variant has to be known to the
// meta-type system.
Q_DECLARE_METATYPE(vellora::PrefValue)

namespace {

const QString kKey = u"mail.v1.u1"_s;

QStringList asideKeys(const MemoryPreferencesStore &preferences)
{
    QStringList keys;
    for (auto it = preferences.values().cbegin(); it != preferences.values().cend(); ++it) {
        if (it.key().startsWith(kKey + u".unreadable."_s))
            keys.append(it.key());
    }
    return keys;
}

} // namespace

class MailLocalStoreTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void savesPerOwnerAndRemovesAnEmptyMailbox()
    {
        MemoryPreferencesStore preferences;
        test::FakeClock clock;
        MailLocalStore store(preferences, clock);
        QCOMPARE(MailLocalStore::blobKey(u"u1"_s), kKey);

        MailMessage mail;
        mail.id = u"m1"_s;
        mail.createdAt = DateTime::utc(2026, 3, 1, 8);
        mail.title = u"Hello"_s;
        const MailboxData data{{mail}, {u"gone"_s}};
        test::await(store.save(u"u1"_s, data));
        QCOMPARE(test::await(store.load(u"u1"_s)), data);
        QCOMPARE(test::await(store.load(u"u2"_s)), MailboxData{});

        // Tombstones alone are kept; nothing at all removes the key.
        test::await(store.save(u"u1"_s, MailboxData{{}, {u"gone"_s}}));
        // The exact text pins the key order and shows that an empty message list is still written
        // out when tombstones exist.
        QCOMPARE(preferences.value(kKey), std::optional<PrefValue>(uR"({"messages":[],"deletedIds":["gone"]})"_s));
        test::await(store.save(u"u1"_s, MailboxData{}));
        QVERIFY(!preferences.value(kKey));
    }

    void keepsWhatItCannotReadAside_data()
    {
        QTest::addColumn<PrefValue>("stored");
        QTest::addColumn<int>("loaded");
        QTest::newRow("not JSON") << PrefValue(u"{not json"_s) << 0;
        QTest::newRow("not an object") << PrefValue(u"[1,2]"_s) << 0;
        QTest::newRow("not text") << PrefValue(qint64(3)) << 0;
        // The bad time costs only mail "b": "a" still loads, so one message is expected, yet the
        // whole text is kept aside.
        QTest::newRow("one mail with an out-of-range time")
            << PrefValue(uR"({"messages":[{"id":"a","createdAt":"2026-03-01T08:00:00Z","title":"A"},)"
                         uR"({"id":"b","createdAt":8640000000000001,"title":"B"}]})"_s)
            << 1;
    }

    void keepsWhatItCannotReadAside()
    {
        QFETCH(PrefValue, stored);
        QFETCH(int, loaded);
        MemoryPreferencesStore preferences({{kKey, stored}});
        test::FakeClock clock;
        MailLocalStore store(preferences, clock);
        QCOMPARE(test::await(store.load(u"u1"_s)).messages.size(), loaded);
        const QStringList aside = asideKeys(preferences);
        QCOMPARE(aside.size(), 1);
        // The copy has to equal the stored value in type as well as content, so the number 3 stays
        // a qint64.
        QCOMPARE(preferences.value(aside.constFirst()), std::optional<PrefValue>(stored));
        // A second load reuses the copy.
        test::await(store.load(u"u1"_s));
        QCOMPARE(asideKeys(preferences).size(), 1);
    }

    void readsMissingAndEmptyAsEmptyWithoutCopies()
    {
        MemoryPreferencesStore preferences({{kKey, u""_s}});
        test::FakeClock clock;
        MailLocalStore store(preferences, clock);
        QCOMPARE(test::await(store.load(u"u1"_s)), MailboxData{});
        QCOMPARE(test::await(store.load(u"nobody"_s)), MailboxData{});
        // Loading here must leave no trace: neither a copy aside nor a rewrite of the main key.
        QVERIFY(preferences.writeLog().isEmpty());
    }
};

VELLORA_TEST_MAIN_CORE(MailLocalStoreTest)
#include "mail_local_store_test.moc"

#include "core/list_icons.h"
#include "support/test_main.h"

#include <QSet>

using namespace vellora;

// QTest columns and QFETCH need their types known to the meta-type system, and the tables below
// use these as column types.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(DateTime)

class ListIconsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listIconIdsNormalize_data()
    {
        QTest::addColumn<std::optional<QString>>("id");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << std::optional<QString>() << "list_alt";
        QTest::newRow("empty") << std::optional<QString>("") << "list_alt";
        QTest::newRow("outside the table") << std::optional<QString>("unicorn") << "list_alt";
        // Ids are compared with their letter case, so "Rocket" is unknown and gets the fallback.
        QTest::newRow("other letter case") << std::optional<QString>("Rocket") << "list_alt";
        QTest::newRow("rocket") << std::optional<QString>("rocket") << "rocket";
        QTest::newRow("last entry") << std::optional<QString>("celebration") << "celebration";
    }

    void listIconIdsNormalize()
    {
        QFETCH(std::optional<QString>, id);
        QFETCH(QString, expected);
        QCOMPARE(TodoListIcons::normalize(id), expected);
        // An id counts as known exactly when normalizing leaves it unchanged. With "unicorn" the
        // expected id is "list_alt", the two differ, and isKnown must say false.
        QCOMPARE(TodoListIcons::isKnown(id), id == std::optional(expected));
        // Looking up the raw id must lead to the same icon as looking up the normalized one, so
        // callers need not normalize first.
        QCOMPARE(QString::fromLatin1(TodoListIcons::dataFor(id).name),
                 QString::fromLatin1(TodoListIcons::dataFor(expected).name));
    }

    void listIconTable()
    {
        const QList<TodoListIcon> &icons = TodoListIcons::all();
        QCOMPARE(icons.size(), 40);
        QCOMPARE(icons.first().id, QStringLiteral("list_alt"));
        // The first primaryCount entries form a leading group, and this pins its last one.
        // Inserting or moving an icon before it shifts the group's end.
        QCOMPARE(icons.at(TodoListIcons::primaryCount - 1).id, QStringLiteral("lightbulb"));
        QCOMPARE(icons.at(37).id, QStringLiteral("gamepad"));
        // The id and the glyph name are separate: "gamepad" is drawn with
        // "sports_esports_outlined", so one can't be used in place of the other.
        QCOMPARE(QString::fromLatin1(icons.at(37).icon.name), QStringLiteral("sports_esports_outlined"));
        QCOMPARE(QString::fromLatin1(TodoListIcons::dataFor(QStringLiteral("nope")).name),
                 QStringLiteral("list_alt_outlined"));
        QSet<QString> ids;
        QSet<char16_t> glyphs;
        for (const TodoListIcon &icon : icons) {
            ids.insert(icon.id);
            glyphs.insert(icon.icon.codepoint);
        }
        QCOMPARE(ids.size(), 40);
        // No two entries may share a glyph, or they would look the same while having different
        // ids.
        QCOMPARE(glyphs.size(), 40);
    }

    void avatarIdsNormalize()
    {
        QCOMPARE(ProfileAvatarId::all().size(), 25);
        QCOMPARE(ProfileAvatarId::all().first(), QStringLiteral("brand"));
        QCOMPARE(ProfileAvatarId::all().last(), QStringLiteral("gift"));
        // Each listed id must come back unchanged; one that fell back to "brand" would show the
        // wrong avatar.
        for (const QString &id : ProfileAvatarId::all())
            QCOMPARE(ProfileAvatarId::normalize(id), id);
        QCOMPARE(ProfileAvatarId::normalize(QStringLiteral("Sun")), QStringLiteral("brand"));
        QCOMPARE(ProfileAvatarId::normalize(QString()), QStringLiteral("brand"));
        QCOMPARE(ProfileAvatarId::normalize(std::nullopt), QStringLiteral("brand"));
        QCOMPARE(QString::fromLatin1(profileAvatarIcon(QStringLiteral("moon")).name),
                 QStringLiteral("nightlight_round"));
        QCOMPARE(QString::fromLatin1(profileAvatarIcon(QStringLiteral("gift")).name), QStringLiteral("card_giftcard"));
        // The sun avatar and the daytime icon must stay the same picture.
        QCOMPARE(profileAvatarIcon(QStringLiteral("sun")), daytimeAvatarIcon());
    }

    void daytimeHours_data()
    {
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("minute");
        QTest::addColumn<bool>("day");
        // The start hour belongs to the day and the end hour doesn't: 06:00 is day, 18:00 is
        // night.
        QTest::newRow("05:59") << 5 << 59 << false;
        QTest::newRow("06:00") << 6 << 0 << true;
        QTest::newRow("17:59") << 17 << 59 << true;
        QTest::newRow("18:00") << 18 << 0 << false;
        QTest::newRow("00:00") << 0 << 0 << false;
    }

    void daytimeHours()
    {
        QFETCH(int, hour);
        QFETCH(int, minute);
        QFETCH(bool, day);
        QCOMPARE(isDaytimeProfileAvatar(DateTime::local(2026, 3, 14, hour, minute)), day);
        // A UTC value is judged by its local hour (Shanghai is UTC+8).
        QCOMPARE(isDaytimeProfileAvatar(DateTime::local(2026, 3, 14, hour, minute).toUtc()), day);
    }

    void nextSwitch_data()
    {
        QTest::addColumn<DateTime>("now");
        QTest::addColumn<DateTime>("expected");
        // The switch is set one second past the hour, so that by then the hour check has surely
        // changed over.
        QTest::newRow("17:59:30") << DateTime::local(2026, 3, 14, 17, 59, 30) << DateTime::local(2026, 3, 14, 18, 0, 1);
        QTest::newRow("23:00") << DateTime::local(2026, 3, 14, 23) << DateTime::local(2026, 3, 15, 6, 0, 1);
        QTest::newRow("03:00") << DateTime::local(2026, 3, 14, 3) << DateTime::local(2026, 3, 14, 6, 0, 1);
        // At exactly 06:00 the day has already begun, so the next switch is the evening one and
        // not 06:00:01.
        QTest::newRow("exactly 06:00") << DateTime::local(2026, 3, 14, 6) << DateTime::local(2026, 3, 14, 18, 0, 1);
        // Half a second past 18:00 it is already night. Although 18:00:01 is still ahead, the
        // answer is the next morning.
        QTest::newRow("18:00:00.5") << DateTime::local(2026, 3, 14, 18, 0, 0, 500)
                                    << DateTime::local(2026, 3, 15, 6, 0, 1);
        // Going to the next day must carry into the next month: 31 March leads to 1 April.
        QTest::newRow("month end") << DateTime::local(2026, 3, 31, 20) << DateTime::local(2026, 4, 1, 6, 0, 1);
    }

    void nextSwitch()
    {
        QFETCH(DateTime, now);
        QFETCH(DateTime, expected);
        QCOMPARE(nextProfileAvatarSwitch(now), expected);
    }
};

VELLORA_TEST_MAIN_CORE(ListIconsTest)
#include "list_icons_test.moc"

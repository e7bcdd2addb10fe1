/*
 * Checks that the avatar icons exist in the icon font, that an id leads to a fixed avatar or to
 * one that follows the time of day, and that the second kind changes at 6 and 18 o'clock. The
 * avatar reads a FakeClock handed to it, so the tests set the time and look at the timer's
 * interval instead of waiting for hours. To make a change happen, the clock is moved first and the
 * timer is then started again with no delay.
 */
#include "support/fake_clock.h"
#include "support/test_main.h"
#include "ui/profile_avatar.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QTimer>

using namespace vellora;

namespace {

QTimer *switchTimer(TimedProfileAvatar *avatar)
{
    return avatar->findChild<QTimer *>(QStringLiteral("avatar-switch-timer"));
}

} // namespace

class ProfileAvatarTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A wrong code point would draw an empty box or another icon.
    void everyGlyphIsInTheIconFont()
    {
        const QFont font = materialIconFont(24);
        // QFontInfo names the font really in use. If the icon font did not load, Qt would quietly
        // take another one, and the glyph checks below would say nothing about the icons.
        QCOMPARE(QFontInfo(font).family(), QString::fromLatin1(MaterialIcon::fontFamily));
        const QFontMetrics metrics(font);
        for (const TodoListIcon &icon : TodoListIcons::all())
            QVERIFY2(metrics.inFont(QChar(icon.icon.codepoint)), icon.icon.name);
        for (const QString &id : ProfileAvatarId::all())
            QVERIFY2(metrics.inFont(QChar(profileAvatarIcon(id).codepoint)), qPrintable(id));
        QVERIFY(metrics.inFont(QChar(nighttimeAvatarIcon().codepoint)));
    }

    void idsChooseTheAvatar()
    {
        test::FakeClock clock(DateTime::local(2026, 3, 14, 9));
        const AppPalette palette = AppPalette::forId(AppColorSchemeId::qinghe);
        QWidget parent;
        // Ids that name no fixed avatar, such as "unknown", give the timed one instead of failing.
        for (const char *timed : {"brand", "Sun", "", "unknown"}) {
            auto *avatar = buildProfileAvatar(QString::fromLatin1(timed), palette, 40, clock, &parent);
            QVERIFY2(qobject_cast<TimedProfileAvatar *>(avatar), timed);
        }
        auto *coffee = buildProfileAvatar(QStringLiteral("coffee"), palette, 44, clock, &parent, 20);
        QVERIFY(!qobject_cast<TimedProfileAvatar *>(coffee));
        QCOMPARE(QString::fromLatin1(coffee->icon().name), QStringLiteral("local_cafe_outlined"));
        QCOMPARE(coffee->size(), QSize(44, 44));
    }

    void defaultAvatarSwitchesAtSixAndEighteen()
    {
        test::FakeClock clock(DateTime::local(2026, 3, 14, 17, 59, 30));
        TimedProfileAvatar avatar(AppPalette::forId(AppColorSchemeId::qinghe), 40, 22, clock);
        QTimer *timer = switchTimer(&avatar);
        QVERIFY(timer && timer->isActive());
        QVERIFY(avatar.isDay());
        QCOMPARE(avatar.icon(), daytimeAvatarIcon());
        // 30 s to the hour and one more to land safely past it: 31 s.
        QCOMPARE(timer->interval(), 31000); // 18:00:01

        // The timer fires at 18:00:01 (started again at once instead of waiting 31 s).
        clock.set(DateTime::local(2026, 3, 14, 18, 0, 1));
        timer->start(0);
        QTRY_VERIFY(!avatar.isDay());
        QCOMPARE(avatar.icon(), nighttimeAvatarIcon());
        QVERIFY(timer->isActive());
        // The interval was 0 a moment ago, so this value shows that the timer was set anew on
        // firing.
        QCOMPARE(timer->interval(), 12 * 3600 * 1000); // 06:00:01 next day

        clock.set(DateTime::local(2026, 3, 15, 6, 0, 1));
        timer->start(0);
        QTRY_VERIFY(avatar.isDay());
    }

    void lateEveningWaitsForTheNextMorning()
    {
        test::FakeClock clock(DateTime::local(2026, 3, 14, 23));
        TimedProfileAvatar avatar(AppPalette::forId(AppColorSchemeId::night), 40, 22, clock);
        QVERIFY(!avatar.isDay());
        // From 23:00 to 06:00 is 7 hours, plus the one second: 25,201 s.
        QCOMPARE(switchTimer(&avatar)->interval(), (7 * 3600 + 1) * 1000);
    }

    void anotherClockIsReadAgain()
    {
        // Both clocks are declared before the avatar, so they outlive it.
        test::FakeClock day(DateTime::local(2026, 3, 14, 12));
        test::FakeClock night(DateTime::local(2026, 3, 14, 2));
        TimedProfileAvatar avatar(AppPalette::forId(AppColorSchemeId::qinghe), 40, 22, day);
        QVERIFY(avatar.isDay());
        avatar.setClock(night);
        QVERIFY(!avatar.isDay());
        // No event has run since setClock(), so the call itself reads the new clock and sets the
        // timer: 4 hours from 02:00 to 06:00, plus a second.
        QCOMPARE(switchTimer(&avatar)->interval(), (4 * 3600 + 1) * 1000);
    }
};

VELLORA_TEST_MAIN(ProfileAvatarTest)
#include "profile_avatar_test.moc"

// The mood avatar sheet over a real settings controller on SQLite preferences: which avatars show,
// which is marked, and the expanded flag across choices and openings.
#include "appearance_fixture.h"
#include "core/list_icons.h"
#include "features/appearance/mood_avatar_picker.h"
#include "support/test_main.h"

using namespace vellora;
using namespace vellora::test;
using namespace Qt::StringLiterals;

namespace {

// The sheet opened over the window's first page, left open while the test drives it.
struct SheetRig
{
    explicit SheetRig(AppearanceFixture &fixture)
        : f(fixture)
    {
        auto showing = [](AppearanceFixture *fx) -> QCoro::Task<bool> {
            co_await showMoodAvatarPickerSheet(fx->window.firstPage, fx->settings->appearance(), fx->clock);
            co_return true;
        };
        closed = std::make_unique<Started<bool>>(start(showing(&f)));
        if (!QTest::qWaitFor([this] { return f.topName() == u"mood-avatar-sheet"_s && f.top()->isVisible(); }))
            qFatal("the mood sheet did not open");
        picker = f.find<MoodAvatarPicker>(u"mood-avatar-picker"_s);
    }

    void close()
    {
        QTest::keyClick(f.top(), Qt::Key_Escape);
        if (!QTest::qWaitFor([this] { return closed->done(); }))
            qFatal("the mood sheet did not close");
    }

    QStringList shownIds() const
    {
        QStringList ids;
        for (const QString &id : ProfileAvatarId::all()) {
            if (picker->chip(id)->isVisible())
                ids.append(id);
        }
        return ids;
    }
    QStringList markedIds() const
    {
        QStringList ids;
        for (const QString &id : ProfileAvatarId::all()) {
            if (picker->chip(id)->isChecked())
                ids.append(id);
        }
        return ids;
    }

    AppearanceFixture &f;
    std::unique_ptr<Started<bool>> closed;
    MoodAvatarPicker *picker = nullptr;
};

} // namespace

class MoodAvatarPickerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Collapsed unless the current avatar is one of the twenty hidden ones.
    void theSheetOpensExpandedOnlyForAHiddenAvatar_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("expanded");
        QTest::newRow("brand") << u"brand"_s << false;
        QTest::newRow("rain, the fifth") << u"rain"_s << false;
        QTest::newRow("leaf, the sixth") << u"leaf"_s << true;
        QTest::newRow("gift, the last") << u"gift"_s << true;
    }
    void theSheetOpensExpandedOnlyForAHiddenAvatar()
    {
        QFETCH(QString, current);
        QFETCH(bool, expanded);
        AppearanceFixture f(true, {{QString(SettingsKeys::profileAvatarId), PrefValue(current)}});
        SheetRig rig(f);
        QCOMPARE(rig.picker->isExpanded(), expanded);
        QCOMPARE(rig.markedIds(), QStringList{current});
        const QStringList all = ProfileAvatarId::all();
        QCOMPARE(rig.shownIds(), expanded ? all : all.mid(0, 5));
        auto *more = f.find<QAbstractButton>(u"mood-avatar-more"_s);
        QVERIFY(more->isVisible());
        QCOMPARE(more->accessibleName(), expanded ? u"收起"_s : u"更多心情"_s);
    }

    // An id that is no avatar starts collapsed with nothing marked.
    void anUnknownIdStartsCollapsed()
    {
        FakeClock clock;
        MoodAvatarPicker picker(u"volcano"_s, clock, true);
        QVERIFY(!picker.isExpanded());
        for (const QString &id : ProfileAvatarId::all())
            QVERIFY(!picker.chip(id)->isChecked());
    }

    // A choice is stored at once, the sheet stays open and keeps its expanded flag; the next
    // opening works the flag out again from the stored avatar.
    void choicesKeepTheSheetOpenAndTheFlag()
    {
        AppearanceFixture f;
        {
            SheetRig rig(f);
            QVERIFY(!rig.picker->isExpanded());
            f.click(u"mood-avatar-sun"_s);
            QCOMPARE(f.settings->profileAvatarId(), u"sun"_s);
            QCOMPARE(f.stored(SettingsKeys::profileAvatarId), PrefValue(u"sun"_s));
            QCOMPARE(f.topName(), u"mood-avatar-sheet"_s);
            QCOMPARE(rig.markedIds(), QStringList{u"sun"_s});
            QVERIFY(!rig.picker->isExpanded());

            // Tapping the marked one again stores nothing new.
            f.store.clearWrites();
            f.click(u"mood-avatar-sun"_s);
            QCOMPARE(f.store.writes(), QStringList());

            // By keyboard: the more tile, then a chip of the twenty.
            auto *more = f.find<QAbstractButton>(u"mood-avatar-more"_s);
            more->setFocus(Qt::TabFocusReason);
            QTest::keyClick(more, Qt::Key_Space);
            QVERIFY(rig.picker->isExpanded());
            QTRY_VERIFY(rig.picker->chip(u"gift"_s)->isVisible());
            rig.picker->chip(u"gift"_s)->setFocus(Qt::TabFocusReason);
            QTest::keyClick(rig.picker->chip(u"gift"_s), Qt::Key_Return);
            QTRY_COMPARE(f.settings->profileAvatarId(), u"gift"_s);
            QVERIFY(rig.picker->isExpanded());
            QCOMPARE(rig.markedIds(), QStringList{u"gift"_s});
            rig.close();
        }
        QCOMPARE(f.stored(SettingsKeys::profileAvatarId), PrefValue(u"gift"_s));
        SheetRig again(f);
        QVERIFY(again.picker->isExpanded());
        QCOMPARE(again.markedIds(), QStringList{u"gift"_s});
        QCOMPARE(again.picker->chip(u"brand"_s)->accessibleName(), u"随时间变化"_s);
        QCOMPARE(again.picker->chip(u"gift"_s)->accessibleName(), u"礼物"_s);
    }
};

VELLORA_TEST_MAIN(MoodAvatarPickerTest)
#include "mood_avatar_picker_test.moc"

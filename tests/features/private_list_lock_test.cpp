/*
 * Drives the passcode prompts of private lists through a real window: one sets a new passcode, the
 * other checks an entry against a list's stored hash. A test starts the prompt as a task, types
 * and clicks in the dialog on top, then waits for the task's result: the digits or nothing when
 * setting, true or false when verifying. A verified list can be remembered in the fixture's
 * unlocks, and the fixture's owner string decides whose unlocks count.
 */
#include "features/lists/private_list_lock.h"
#include "features/lists_fixture.h"
#include "support/test_main.h"

#include <QLabel>

#include <algorithm>

using namespace vellora;
using test::ListsFixture;

// addColumn and QFETCH carry cells as meta types, so the optional hash column needs its type
// declared, and outside any namespace.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// The list carries the hash and not the passcode, so two calls with the same id and different
// passcodes give lists that differ in their hash alone.
TodoCategory privateList(const QString &id, const QString &passcode)
{
    TodoCategory list;
    list.id = id;
    list.name = QStringLiteral("日记");
    list.passwordHash = hashCategoryPassword(passcode);
    return list;
}

// Needs a passcode dialog to be open, since the found field is used without a null check.
QString fieldText(const ListsFixture &f)
{
    return f.find<QLineEdit>(QStringLiteral("private-password-field"))->text();
}

QString errorLine(const ListsFixture &f)
{
    return f.find<QLabel>(QStringLiteral("field-error"))->text();
}

} // namespace

// Each test builds its own fixture, so owner and remembered unlocks do not leak from one test into
// the next.
class PrivateListLockTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // "kept" is what the field holds after typing and "accepted" whether Enter then closes the
    // dialog; "123" is kept in full and still refused.
    void aNewPasscodeHasFourToTenAsciiDigits_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("3 digits") << "123"
                                  << "123" << false;
        QTest::newRow("4 digits") << "1234"
                                  << "1234" << true;
        QTest::newRow("10 digits") << "1234567890"
                                   << "1234567890" << true;
        // The extra digit is dropped without an error: the first ten stay and are accepted.
        QTest::newRow("an 11th digit is not taken") << "12345678901"
                                                    << "1234567890" << true;
        QTest::newRow("letters are not taken") << "12ab34"
                                               << "1234" << true;
        // Unicode counts these as decimal digits too, so a filter built on QChar::isDigit would
        // let them in. The field must stay empty, which then fails the minimum length.
        QTest::newRow("full-width digits are not taken") << "１２３４５"
                                                         << "" << false;
        QTest::newRow("other scripts' digits are not taken") << "١٢٣٤"
                                                             << "" << false;
    }

    void aNewPasscodeHasFourToTenAsciiDigits()
    {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        QFETCH(bool, accepted);
        ListsFixture f;
        auto asked = test::start(showSetPrivatePasswordDialog(f.window.firstPage));
        QCOMPARE(f.topName(), QStringLiteral("private-password-dialog"));
        auto *field = f.find<QLineEdit>(QStringLiteral("private-password-field"));
        // The dialog focuses its field by itself; focus may arrive a few events later, hence the
        // retry.
        QTRY_VERIFY(field->hasFocus());
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        // QTest types Latin-1 only; other characters arrive as an input method would commit them.
        const bool latin = std::all_of(typed.cbegin(), typed.cend(), [](QChar c) { return c.unicode() < 128; });
        if (latin)
            QTest::keyClicks(field, typed);
        else
            field->insert(typed);
        // Compared before Enter, which shows that the filter works on input and not at
        // confirmation.
        QCOMPARE(field->text(), kept);
        // Enter confirms like the button.
        QTest::keyClick(field, Qt::Key_Return);
        if (accepted) {
            QTRY_VERIFY(asked.done());
            QCOMPARE(asked.value(), std::optional(kept));
            return;
        }
        // The refusal leaves the dialog open and its task pending, so the test has to cancel it.
        // Cancelling yields no value, which differs from an empty passcode.
        QCOMPARE(errorLine(f), QStringLiteral("密码至少 4 位数字"));
        QVERIFY(!asked.done());
        f.click(QStringLiteral("private-password-cancel"));
        QTRY_VERIFY(asked.done());
        QCOMPARE(asked.value(), std::nullopt);
    }

    void pastedTextKeepsItsAsciiDigitsOnly()
    {
        ListsFixture f;
        auto asked = test::start(showSetPrivatePasswordDialog(f.window.firstPage));
        auto *field = f.find<QLineEdit>(QStringLiteral("private-password-field"));
        // The text holds thirteen ASCII digits, 1234569012345. The full-width pair is skipped, not
        // converted, and the limit of ten cuts off the last 345.
        field->insert(QStringLiteral("pin: 12 34-56 ７８ 9012345"));
        QCOMPARE(field->text(), QStringLiteral("1234569012"));
        // Ten valid digits are in the field, yet leaving without confirming returns nothing.
        f.window.navigator->maybePop();
        QTRY_VERIFY(asked.done());
        QCOMPARE(asked.value(), std::nullopt);
    }

    void theSetPromptSaysTruthfullyWhatIsStored_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("message");
        QTest::newRow("zh") << true << "至少 4 位数字，仅保存密码的哈希值";
        QTest::newRow("en") << false << "At least 4 digits. Only a hash of the passcode is stored.";
    }

    void theSetPromptSaysTruthfullyWhatIsStored()
    {
        QFETCH(bool, chinese);
        QFETCH(QString, message);
        ListsFixture f(chinese);
        auto asked = test::start(showSetPrivatePasswordDialog(f.window.firstPage));
        const QString shown = f.find<QLabel>(QStringLiteral("private-password-message"))->text();
        QCOMPARE(shown, message);
        // The exact comparison above already fixes the text; these two also fail if the expected
        // text in the table is ever changed to claim encryption. Both words are checked in both
        // languages.
        QVERIFY(!shown.contains(QStringLiteral("encrypt"), Qt::CaseInsensitive));
        QVERIFY(!shown.contains(QStringLiteral("加密")));
        QCOMPARE(f.find<QLabel>(QStringLiteral("dialog-title"))->text(),
                 chinese ? QStringLiteral("设置密码") : QStringLiteral("Set Passcode"));
        // Setting a passcode has nothing to remember.
        QVERIFY(!f.top()->findChild<QWidget *>(QStringLiteral("private-password-remember")));
        f.window.navigator->maybePop();
        QTRY_VERIFY(asked.done());
    }

    void aListWithoutAPasscodeOpensWithoutAPrompt_data()
    {
        QTest::addColumn<std::optional<QString>>("hash");
        QTest::newRow("no hash") << std::optional<QString>();
        // An optional that holds an empty string is not the same as no optional, but both must
        // count as having no passcode.
        QTest::newRow("empty hash") << std::optional<QString>(QString());
    }

    void aListWithoutAPasscodeOpensWithoutAPrompt()
    {
        QFETCH(std::optional<QString>, hash);
        ListsFixture f;
        TodoCategory list = privateList(QStringLiteral("legacy_日记"), QStringLiteral("1234"));
        // Replaces the real hash made by the helper, so the row's value alone decides.
        list.passwordHash = hash;
        // Nobody answers a dialog here, so the wait can end with true only when no prompt needs an
        // answer. The depth of 1 then shows that no route was left on the first page.
        QVERIFY(test::await(verifyPrivateCategoryPassword(f.window.firstPage, f.unlocks, list)));
        QCOMPARE(f.window.navigator->depth(), 1);
    }

    void verifyingComparesTheHashOfAnyEntry()
    {
        ListsFixture f(false);
        const TodoCategory list = privateList(QStringLiteral("legacy_日记"), QStringLiteral("2468"));
        auto verified = test::start(verifyPrivateCategoryPassword(f.window.firstPage, f.unlocks, list));
        QCOMPARE(f.find<QLabel>(QStringLiteral("private-password-message"))->text(),
                 QStringLiteral("\"日记\" is a private list"));
        // Even an empty entry is checked; a wrong one stays in the field.
        f.click(QStringLiteral("private-password-confirm"));
        QCOMPARE(errorLine(f), QStringLiteral("Incorrect passcode"));
        QTest::keyClicks(f.find<QLineEdit>(QStringLiteral("private-password-field")), QStringLiteral("246"));
        f.click(QStringLiteral("private-password-confirm"));
        // Three digits get the same message as an empty entry: verifying reports a mismatch and no
        // minimum length, unlike the prompt that sets a passcode.
        QCOMPARE(errorLine(f), QStringLiteral("Incorrect passcode"));
        QCOMPARE(fieldText(f), QStringLiteral("246"));
        QVERIFY(!verified.done());

        // "246" is still in the field, so the new entry has to replace it; appended, it would read
        // 2462468 and be refused.
        f.enterPasscode(QStringLiteral("2468"));
        QTRY_VERIFY(verified.done());
        QVERIFY(verified.value());
        // Not remembered: the next use asks again, and cancelling refuses.
        auto again = test::start(verifyPrivateCategoryPassword(f.window.firstPage, f.unlocks, list));
        QTRY_COMPARE(f.topName(), QStringLiteral("private-password-dialog"));
        f.click(QStringLiteral("private-password-cancel"));
        QTRY_VERIFY(again.done());
        QVERIFY(!again.value());
    }

    // Walks one remembered unlock through a changed hash, another owner and back. The steps build
    // on each other, so their order matters.
    void rememberingHoldsForTheSameOwnerAndPasscodeOnly()
    {
        ListsFixture f;
        const TodoCategory list = privateList(QStringLiteral("legacy_日记"), QStringLiteral("1234"));
        auto first = test::start(verifyPrivateCategoryPassword(f.window.firstPage, f.unlocks, list));
        // Ticked before the passcode goes in, because a correct entry closes the dialog.
        f.click(QStringLiteral("private-password-remember"));
        f.enterPasscode(QStringLiteral("1234"));
        QTRY_VERIFY(first.done());
        QVERIFY(first.value());

        // The rest of the run asks nothing for this list.
        QVERIFY(test::await(verifyPrivateCategoryPassword(f.window.firstPage, f.unlocks, list)));
        QCOMPARE(f.window.navigator->depth(), 1);

        // Recreated under the same id, or changed on another device: another passcode asks again.
        const TodoCategory changed = privateList(list.id, QStringLiteral("9999"));
        auto afterChange = test::start(verifyPrivateCategoryPassword(f.window.firstPage, f.unlocks, changed));
        QTRY_COMPARE(f.topName(), QStringLiteral("private-password-dialog"));
        // The old passcode was remembered for this id, but the hash is now that of 9999, so it is
        // refused like any wrong entry.
        f.enterPasscode(QStringLiteral("1234"));
        QCOMPARE(errorLine(f), QStringLiteral("密码不正确"));
        // Remember is not clicked this time. The unlock kept for the first passcode stays as it
        // was, and the last check of this test relies on that.
        f.enterPasscode(QStringLiteral("9999"));
        QTRY_VERIFY(afterChange.done());
        QVERIFY(afterChange.value());

        // Another account's list with the same id and passcode asks again.
        f.owner = QStringLiteral("user-b");
        // Uses the first list again, with its original hash, so the owner is the one thing that
        // differs from the remembered unlock.
        auto otherOwner = test::start(verifyPrivateCategoryPassword(f.window.firstPage, f.unlocks, list));
        QTRY_COMPARE(f.topName(), QStringLiteral("private-password-dialog"));
        f.click(QStringLiteral("private-password-cancel"));
        QTRY_VERIFY(otherOwner.done());
        QVERIFY(!otherOwner.value());

        // Back with the first account, its unlock still holds.
        f.owner = QStringLiteral("user-a");
        QVERIFY(test::await(verifyPrivateCategoryPassword(f.window.firstPage, f.unlocks, list)));
    }

    void anUnlockDuringAnOwnerSwitchIsNotRemembered()
    {
        ListsFixture f;
        const TodoCategory list = privateList(QStringLiteral("legacy_日记"), QStringLiteral("1234"));
        auto verified = test::start(verifyPrivateCategoryPassword(f.window.firstPage, f.unlocks, list));
        f.click(QStringLiteral("private-password-remember"));
        // The switch falls between opening the prompt and answering it: asked under one owner,
        // answered under another.
        f.owner = QStringLiteral("user-b");
        f.enterPasscode(QStringLiteral("1234"));
        QTRY_VERIFY(verified.done());
        QVERIFY(verified.value());
        // The entry was right, so verifying succeeds, but the unlock is stored for neither owner.
        // Both are checked, since storing it under either would be wrong.
        QVERIFY(!f.unlocks.isUnlocked(list));
        f.owner = QStringLiteral("user-a");
        QVERIFY(!f.unlocks.isUnlocked(list));
    }

    void screenshotOfThePasscodePrompt()
    {
        {
            // The inner block destroys this window before the night one is built.
            ListsFixture f(true, {720, 560});
            const TodoCategory list = privateList(QStringLiteral("legacy_日记"), QStringLiteral("1234"));
            auto verified = test::start(verifyPrivateCategoryPassword(f.window.firstPage, f.unlocks, list));
            f.click(QStringLiteral("private-password-remember"));
            // Two digits and a confirm bring up the error line, so one picture shows the ticked
            // box, a partly filled field and the error.
            QTest::keyClicks(f.find<QLineEdit>(QStringLiteral("private-password-field")), QStringLiteral("12"));
            f.click(QStringLiteral("private-password-confirm"));
            f.saveScreenshot(QStringLiteral("passcode-verify-zh"));
            f.window.navigator->maybePop();
            // The task is finished before the block ends, while the list and the fixture it was
            // given still exist.
            QTRY_VERIFY(verified.done());
        }

        ListsFixture night(false, {720, 560});
        night.theme.setPalette(AppPalette::forId(AppColorSchemeId::night), false);
        auto asked = test::start(showSetPrivatePasswordDialog(night.window.firstPage));
        // Six digits are long enough and are not confirmed, so this picture shows a filled field
        // without an error.
        QTest::keyClicks(night.find<QLineEdit>(QStringLiteral("private-password-field")), QStringLiteral("123456"));
        night.saveScreenshot(QStringLiteral("passcode-set-en-night"));
        night.window.navigator->maybePop();
        QTRY_VERIFY(asked.done());
    }
};

VELLORA_TEST_MAIN(PrivateListLockTest)
#include "private_list_lock_test.moc"

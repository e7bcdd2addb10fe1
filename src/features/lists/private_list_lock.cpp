/*
 * Asks for a numeric passcode through one dialog with two uses: checking the passcode of a private
 * list and choosing a new one. A `verify` callback in the options selects the checking mode, and
 * with it the type of value the dialog closes with. The two coroutines at the end fill in the
 * options, wait for the dialog and turn its answer into their own result. The checking one also
 * compares the owner before and after the wait before it remembers an unlock.
 */
#include "features/lists/private_list_lock.h"

#include "application/state/private_list_unlocks.h"
#include "core/text.h"
#include "ui/switch_button.h"
#include "ui/text_fields.h"
#include "ui/theme_manager.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QValidator>

#include <memory>

namespace vellora {

namespace {

// Keeps the ASCII digits of whatever is typed or pasted, at most `limit` of them: letters,
// full-width and other script digits never reach the field.
class AsciiDigitsValidator final : public QValidator
{
public:
    AsciiDigitsValidator(int limit, QObject *parent)
        : QValidator(parent)
        , m_limit(limit)
    {}

    // Rewrites the input in place and accepts the result, so a mixed paste is filtered instead of
    // refused. The cursor becomes the number of kept digits before its old position: "1a2b3" with
    // the cursor at 4 turns into "123" with the cursor at 2. An empty field is acceptable too, so
    // Return still reaches submit().
    State validate(QString &input, int &position) const override
    {
        QString digits;
        int cursor = 0;
        for (qsizetype i = 0; i < input.size(); ++i) {
            const QChar c = input[i];
            // Digits past the limit are dropped from the end: with a limit of 10, a paste of 12
            // digits keeps the first ten.
            if (c < u'0' || c > u'9' || digits.size() >= m_limit)
                continue;
            digits.append(c);
            if (i < position)
                ++cursor;
        }
        input = digits;
        position = cursor;
        return Acceptable;
    }

private:
    int m_limit;
};

} // namespace

// The base class is initialised first, so `options.title` is read before `options` is moved. The
// body must use m_options, since the parameter is moved from by then.
PrivatePasswordDialog::PrivatePasswordDialog(bool chinese, Options options, QWidget *parent)
    : DialogFrame(options.title, parent)
    , m_chinese(chinese)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("private-password-dialog"));
    auto *message = new QLabel(m_options.message, this);
    message->setObjectName(QStringLiteral("private-password-message"));
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    setStyleRole(message, StyleRole::muted);
    // Rounded to whole pixels: a text scale of 1.25 gives 16.25, so 16px.
    message->setStyleSheet(QStringLiteral("font-size: %1px;").arg(qRound(13 * currentTextScale())));
    body()->addWidget(message);

    auto *field = new TextField(zhEn(m_chinese, u"请输入数字密码", u"Enter numeric passcode"));
    field->setObjectName(QStringLiteral("private-password-field"));
    field->setValidator(new AsciiDigitsValidator(kMaximumDigits, field));
    field->setEchoMode(QLineEdit::Password);
    field->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
    field->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    m_field = field;
    // Never squeezed when the error line appears under it.
    field->setMinimumHeight(field->sizeHint().height());
    m_frame = new FieldFrame(QString(), field, this);
    body()->addWidget(m_frame);
    connect(field, &QLineEdit::returnPressed, this, &PrivatePasswordDialog::submit);

    // Without showRemember no switch is built and m_remember stays null, as in set mode.
    if (m_options.showRemember) {
        m_remember = new Switch(
            zhEn(m_chinese, u"本次运行不再需要输入密码", u"No passcode needed for the rest of this session"), this);
        m_remember->setObjectName(QStringLiteral("private-password-remember"));
        // The dialog passes each new value on and reports nothing about it when it closes, so the
        // caller has to keep the last one.
        connect(m_remember, &QAbstractButton::toggled, this, [this](bool checked) {
            if (m_options.onRememberChanged)
                m_options.onRememberChanged(checked);
        });
        body()->addWidget(m_remember);
    }

    QPushButton *cancel = addAction(zhEn(m_chinese, u"取消", u"Cancel"), QStringLiteral("private-password-cancel"));
    QPushButton *confirm =
        addAction(m_options.confirmLabel, QStringLiteral("private-password-confirm"), DialogFrame::ActionStyle::filled);
    connect(cancel, &QPushButton::clicked, this, [this] { dismiss(); });
    connect(confirm, &QPushButton::clicked, this, &PrivatePasswordDialog::submit);
    field->setFocus();
}

QString PrivatePasswordDialog::errorText() const
{
    return m_frame->errorText();
}

// Reached from Return and from the confirm button. The type given to closeWith() has to match the
// caller's showDialog<T>: bool when `verify` is set, QString otherwise. A rejected entry sets the
// error text and leaves the dialog open for another try.
void PrivatePasswordDialog::submit()
{
    const QString entry = trimText(m_field->text());
    if (m_options.verify) {
        // Any entry, even an empty one, is checked: a mismatch is simply wrong.
        if (m_options.verify(entry)) {
            closeWith(true);
            return;
        }
        m_frame->setErrorText(zhEn(m_chinese, u"密码不正确", u"Incorrect passcode"));
        return;
    }
    // Only the lower bound is tested, because the validator already caps the field at
    // kMaximumDigits. Three digits give the error, four close the dialog. The entry stays a
    // string, so leading zeros count and are kept.
    if (entry.size() >= kMinimumDigits) {
        closeWith(entry);
        return;
    }
    m_frame->setErrorText(zhEn(m_chinese, u"密码至少 4 位数字", u"Passcode must be at least 4 digits"));
}

// `list` is taken by value so that its name and hash survive the wait. `unlocks` is a reference
// and is used only before the wait; after it, the tracked pointer `memory` takes over.
QCoro::Task<bool> verifyPrivateCategoryPassword(QWidget *from, PrivateListUnlocks &unlocks, TodoCategory list)
{
    if (!list.isPrivate())
        co_return true;
    if (unlocks.isUnlocked(list))
        co_return true;
    QPointer<PrivateListUnlocks> memory(&unlocks);
    // The unlock belongs to the owner whose list was shown; a switch while asking remembers nothing.
    const QString owner = unlocks.currentOwner();
    const bool chinese = kitChinese(from);
    // Shared between this coroutine and the callback stored in the dialog, so the flag stays valid
    // whichever of them ends first.
    auto remember = std::make_shared<bool>(false);
    // Reading `*list.passwordHash` relies on the isPrivate() check above: a list that passes it
    // must carry a hash.
    PrivatePasswordDialog::Options options{
        .title = zhEn(chinese, u"输入密码", u"Enter Passcode"),
        .confirmLabel = zhEn(chinese, u"确定", u"OK"),
        .message = chinese ? QStringLiteral("「%1」是私密清单").arg(list.name)
                           : QStringLiteral("\"%1\" is a private list").arg(list.name),
        .verify = [hash = *list.passwordHash](const QString &entry) { return hashCategoryPassword(entry) == hash; },
        .showRemember = true,
        .onRememberChanged = [remember](bool value) { *remember = value; },
    };
    auto *dialog = new PrivatePasswordDialog(chinese, std::move(options));
    auto task = showDialog<bool>(from, dialog);
    const std::optional<bool> answer = co_await std::move(task);
    const bool unlocked = answer.value_or(false);
    // When the owner changed or the unlock store is gone, the result is still true for this one
    // use; just the remembering is left out.
    if (unlocked && *remember && memory && memory->currentOwner() == owner)
        memory->remember(list);
    co_return unlocked;
}

QCoro::Task<std::optional<QString>> showSetPrivatePasswordDialog(QWidget *from)
{
    const bool chinese = kitChinese(from);
    // With no `verify`, submit() takes the length check and closes with the digits themselves.
    PrivatePasswordDialog::Options options{
        .title = zhEn(chinese, u"设置密码", u"Set Passcode"),
        .confirmLabel = zhEn(chinese, u"确定", u"OK"),
        // Only the unsalted SHA-256 of the digits is stored and synced; it is not encryption.
        .message = zhEn(chinese, u"至少 4 位数字，仅保存密码的哈希值",
                        u"At least 4 digits. Only a hash of the passcode is stored."),
    };
    auto *dialog = new PrivatePasswordDialog(chinese, std::move(options));
    auto task = showDialog<QString>(from, dialog);
    co_return co_await std::move(task);
}

} // namespace vellora

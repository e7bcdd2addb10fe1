#pragma once

#include "domain/todo/todo_category.h"
#include "ui/dialogs.h"

#include <QCoroTask>

#include <QString>

#include <functional>
#include <optional>

class QLineEdit;

namespace vellora {

class FieldFrame;
class PrivateListUnlocks;
class Switch;

// The gate before opening, sharing, printing or deleting a private list and before turning its
// privacy off: true at once for a list that is not private or that `unlocks` remembers (same
// owner, same passcode hash); otherwise the passcode prompt, true when the right passcode was
// confirmed. With "no passcode for the rest of this session" ticked, the list is remembered.
// Cancel and dismissal give false. The texts follow the navigator's language.
QCoro::Task<bool> verifyPrivateCategoryPassword(QWidget *from, PrivateListUnlocks &unlocks, TodoCategory list);

// Asks for a new passcode (4 to 10 digits): the digits, or none when cancelled or dismissed. The
// caller stores only hashCategoryPassword of them.
QCoro::Task<std::optional<QString>> showSetPrivatePasswordDialog(QWidget *from);

// The passcode prompt of both uses. In verify mode (`verify` given) it closes with true once the
// check accepts the entry; in set mode with the digits once there are at least four. The field
// takes ASCII digits only, at most ten, obscured.
class PrivatePasswordDialog final : public DialogFrame
{
    Q_OBJECT

public:
    static constexpr int kMinimumDigits = 4;
    static constexpr int kMaximumDigits = 10;

    struct Options
    {
        QString title;
        QString confirmLabel;
        QString message;
        // Present in verify mode.
        std::function<bool(const QString &entry)> verify = {};
        bool showRemember = false;
        // Told every new value of the remember box.
        std::function<void(bool)> onRememberChanged = {};
    };

    PrivatePasswordDialog(bool chinese, Options options, QWidget *parent = nullptr);

    QLineEdit *field() const { return m_field; }
    QString errorText() const;

private:
    void submit();

    bool m_chinese;
    Options m_options;
    QLineEdit *m_field;
    FieldFrame *m_frame;
    Switch *m_remember = nullptr;
};

} // namespace vellora

/*
 * Builds the questions that a to-do list page asks before it changes data: deleting a to-do,
 * naming a group and deleting a group. Each function is a coroutine that sets up its widgets and
 * texts, starts the dialog over the given widget and awaits the answer. The two hand-built dialogs
 * finish through closeWith() with a value or through dismiss() without one, and the type given to
 * showDialog matches the value closeWith() passes. Nothing is deleted or renamed here; the caller
 * acts on the returned answer.
 */
#include "features/lists/todo_list_page_dialogs.h"

#include "core/text.h"
#include "domain/todo/todo_list_group.h"
#include "features/lists/todo_list_page_model.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"
#include "ui/text_fields.h"
#include "ui/theme_manager.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace vellora {

// Uses a bool dialog: Delete closes it with true and Cancel with false. The state of the box
// travels outside that result, in a shared flag, and is handed on only with a confirmed deletion,
// so ticking the box and then cancelling changes nothing.
QCoro::Task<std::optional<TodoDeleteConfirmation>> showTodoDeleteConfirmDialog(QWidget *from)
{
    const bool chinese = kitChinese(from);
    auto *frame = new DialogFrame(zhEn(chinese, u"删除待办", u"Delete Todo"));
    frame->setObjectName(QStringLiteral("todo-delete-dialog"));
    auto *message = new QLabel(
        zhEn(chinese, u"确定删除这条待办吗？删除后不可恢复。", u"Delete this todo? This cannot be undone."), frame);
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    frame->body()->addWidget(message);
    auto *skip = new QCheckBox(zhEn(chinese, u"下次不再提示", u"Don't ask again"), frame);
    skip->setObjectName(QStringLiteral("todo-delete-skip"));
    frame->body()->addWidget(skip);
    QPushButton *cancel = frame->addAction(zhEn(chinese, u"取消", u"Cancel"), QStringLiteral("todo-delete-cancel"));
    QPushButton *remove = frame->addAction(zhEn(chinese, u"删除", u"Delete"), QStringLiteral("todo-delete-confirm"),
                                           DialogFrame::ActionStyle::destructive);
    QObject::connect(cancel, &QPushButton::clicked, frame, [frame] { frame->closeWith(false); });
    QObject::connect(remove, &QPushButton::clicked, frame, [frame] { frame->closeWith(true); });
    remove->setFocus();

    // The box as it is when the dialog closes (the dialog is gone once the await returns).
    auto skipNextTime = std::make_shared<bool>(false);
    QObject::connect(skip, &QCheckBox::toggled, frame, [skipNextTime](bool on) { *skipNextTime = on; });
    // QCoro tasks start running when called, so the buttons and the box are connected before this
    // point.
    auto task = showDialog<bool>(from, frame);
    const std::optional<bool> answer = co_await std::move(task);
    // A dismissed dialog yields no value and Cancel yields false; value_or turns both into "not
    // confirmed".
    if (!answer.value_or(false))
        co_return std::nullopt;
    co_return TodoDeleteConfirmation{.skipNextTime = *skipNextTime};
}

QCoro::Task<std::optional<QString>> showTodoGroupNameDialog(QWidget *from, QString title, QString initialName)
{
    const bool chinese = kitChinese(from);
    auto *frame = new DialogFrame(title);
    frame->setObjectName(QStringLiteral("todo-group-name-dialog"));
    auto *field = new TextField(zhEn(chinese, u"输入分组名称", u"Enter group name"), frame);
    field->setObjectName(QStringLiteral("group-name-field"));
    // The limit alone is not enough, since it cannot refuse a blank name; submit still normalizes
    // the text. The error message spells out the number 40 itself, so it has to be kept in step
    // with kNameMaxLength.
    field->setLengthLimit(static_cast<int>(TodoListGroup::kNameMaxLength));
    field->setText(initialName);
    frame->body()->addWidget(field);
    auto *error = new QLabel(frame);
    error->setObjectName(QStringLiteral("group-name-error"));
    error->setTextFormat(Qt::PlainText);
    error->setWordWrap(true);
    setStyleRole(error, StyleRole::error);
    error->hide();
    frame->body()->addWidget(error);
    QPushButton *cancel = frame->addAction(zhEn(chinese, u"取消", u"Cancel"), QStringLiteral("group-name-cancel"));
    QPushButton *ok = frame->addAction(zhEn(chinese, u"确定", u"OK"), QStringLiteral("group-name-ok"),
                                       DialogFrame::ActionStyle::filled);
    // Cancel dismisses instead of closing with a value, because any QString passed to closeWith()
    // would reach the caller as an accepted name.
    QObject::connect(cancel, &QPushButton::clicked, frame, [frame] { frame->dismiss(); });
    // Shared by the OK button and the Enter key. It captures copies of the pointers, not
    // references to locals, and both connections use the frame as context, so they end with it.
    auto submit = [frame, field, error, chinese] {
        const std::optional<QString> name = TodoListGroup::normalizeName(field->text());
        if (!name) {
            error->setText(zhEn(chinese, u"分组名称不能为空且不能超过 40 个字符",
                                u"Group name can't be empty or longer than 40 characters"));
            error->show();
            return;
        }
        // Hands back the normalized name, not the raw text of the field.
        frame->closeWith(*name);
    };
    QObject::connect(ok, &QPushButton::clicked, frame, submit);
    QObject::connect(field, &QLineEdit::returnPressed, frame, submit);
    field->setFocus();

    auto task = showDialog<QString>(from, frame);
    co_return co_await std::move(task);
}

// The count only selects and fills the wording through deleteGroupMessage: zero gives the plain
// question, any other number the one about to-dos moving to the default group.
QCoro::Task<bool> confirmDeleteTodoGroup(QWidget *from, QString name, qsizetype count)
{
    const bool chinese = kitChinese(from);
    YesNoQuestion question{
        .title = zhEn(chinese, u"删除分组？", u"Delete group?"),
        .message = deleteGroupMessage(name, count, chinese),
        .yesText = zhEn(chinese, u"删除", u"Delete"),
        .noText = zhEn(chinese, u"取消", u"Cancel"),
        .destructive = true,
        .yesKey = QStringLiteral("group-delete-confirm"),
        .noKey = QStringLiteral("group-delete-cancel"),
    };
    auto task = askYesNo(from, question);
    co_return co_await std::move(task);
}

} // namespace vellora

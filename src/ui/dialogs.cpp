/*
 * Builds the common dialog content and the yes/no question that uses it. A DialogFrame stacks a
 * title, a body for the caller and a row of buttons in one column. askYesNo fills such a frame,
 * connects both buttons to closeWith and passes the frame to showDialog, then waits for that task.
 * The answer comes back as an optional, so a dialog that ends without a button press still gives a
 * plain false.
 */
#include "ui/dialogs.h"

#include "ui/theme_manager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vellora {

DialogFrame::DialogFrame(const QString &title, QWidget *parent)
    : Page(parent)
    , m_title(new QLabel(title, this))
    , m_body(new QVBoxLayout)
    , m_actions(new QHBoxLayout)
{
    setObjectName(QStringLiteral("dialog-frame"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 18);
    column->setSpacing(16);
    m_title->setObjectName(QStringLiteral("dialog-title"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    setStyleRole(m_title, StyleRole::title);
    m_title->setVisible(!title.isEmpty());
    column->addWidget(m_title);
    m_body->setSpacing(12);
    // The stretch of 1 gives the body the spare height, which holds the title at the top and the
    // buttons at the bottom.
    column->addLayout(m_body, 1);
    m_actions->setSpacing(8);
    // This stretch comes before the buttons, so the ones addAction appends later gather at the
    // right.
    m_actions->addStretch(1);
    column->addLayout(m_actions);
}

void DialogFrame::setTitle(const QString &title)
{
    m_title->setText(title);
    m_title->setVisible(!title.isEmpty());
}

QPushButton *DialogFrame::addAction(const QString &text, const QString &objectName, ActionStyle style)
{
    auto *button = new QPushButton(text, this);
    button->setObjectName(objectName);
    button->setAccessibleName(text);
    button->setCursor(Qt::PointingHandCursor);
    switch (style) {
    case ActionStyle::text:
        setStyleRole(button, StyleRole::textButton);
        break;
    case ActionStyle::destructive:
        setStyleRole(button, StyleRole::textButton);
        button->setStyleSheet(QStringLiteral("color: rgb(%1, %2, %3);")
                                  .arg(qRed(appErrorColor))
                                  .arg(qGreen(appErrorColor))
                                  .arg(qBlue(appErrorColor)));
        break;
    case ActionStyle::filled:
        break;
    }
    m_actions->addWidget(button);
    return button;
}

// The question is taken by value because the coroutine reads it from its own frame, whatever the
// caller does with the original.
QCoro::Task<bool> askYesNo(QWidget *from, YesNoQuestion question)
{
    const bool chinese = kitChinese(from);
    auto *frame = new DialogFrame(question.title);
    // Replaces the name the constructor set, so a lookup by objectName has to use the dialogKey.
    frame->setObjectName(question.dialogKey);
    if (!question.message.isEmpty()) {
        auto *message = new QLabel(question.message, frame);
        message->setObjectName(QStringLiteral("dialog-message"));
        message->setTextFormat(Qt::PlainText);
        message->setWordWrap(true);
        frame->body()->addWidget(message);
    }
    const QString noText =
        question.noText.isEmpty() ? (chinese ? QStringLiteral("取消") : QStringLiteral("Cancel")) : question.noText;
    const QString yesText =
        question.yesText.isEmpty() ? (chinese ? QStringLiteral("确定") : QStringLiteral("OK")) : question.yesText;
    QPushButton *no = frame->addAction(noText, question.noKey);
    DialogFrame::ActionStyle yesStyle = DialogFrame::ActionStyle::text;
    if (question.destructive)
        yesStyle = DialogFrame::ActionStyle::destructive;
    else if (question.filled)
        yesStyle = DialogFrame::ActionStyle::filled;
    QPushButton *yes = frame->addAction(yesText, question.yesKey, yesStyle);
    // addAction takes one style and destructive wins over filled above, so a question with both
    // flags gets its filled look here, replacing the sheet that only coloured the text.
    if (question.destructive && question.filled)
        yes->setStyleSheet(
            QStringLiteral("QPushButton { background-color: rgb(%1, %2, %3); color: white; border: none; }")
                .arg(qRed(appErrorColor))
                .arg(qGreen(appErrorColor))
                .arg(qBlue(appErrorColor)));
    QObject::connect(no, &QPushButton::clicked, frame, [frame] { frame->closeWith(false); });
    QObject::connect(yes, &QPushButton::clicked, frame, [frame] { frame->closeWith(true); });
    yes->setFocus();

    // The named local outlives the suspension, so the task does not hang on the lifetime of a
    // temporary.
    auto task = showDialog<bool>(from, frame);
    const std::optional<bool> answer = co_await std::move(task);
    co_return answer.value_or(false);
}

} // namespace vellora

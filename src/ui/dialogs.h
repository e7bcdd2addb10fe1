#pragma once

#include "ui/sheets.h"

#include <QCoroTask>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vellora {

// The usual dialog content: a title, a body the caller fills and a row of action buttons at the
// bottom right. Open it with showDialog() and close it from the buttons:
//
//     auto *frame = new DialogFrame(zhEn(chinese, "重命名分组", "Rename Group"));
//     frame->body()->addWidget(field);
//     auto *save = frame->addAction(zhEn(chinese, "保存", "Save"), "group-name-save");
//     connect(save, &QPushButton::clicked, frame, [frame, field] { frame->closeWith(field->text()); });
//     auto name = co_await showDialog<QString>(this, frame);
class DialogFrame : public Page
{
    Q_OBJECT

public:
    enum class ActionStyle { text, filled, destructive };

    explicit DialogFrame(const QString &title = {}, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QLabel *titleLabel() const { return m_title; }
    QVBoxLayout *body() const { return m_body; }
    // A button in the action row (in the order added) with its text as accessible name.
    QPushButton *addAction(const QString &text, const QString &objectName, ActionStyle style = ActionStyle::text);

private:
    QLabel *m_title;
    QVBoxLayout *m_body;
    QHBoxLayout *m_actions;
};

struct YesNoQuestion
{
    QString title = {};
    QString message = {};
    // "确定" / "OK" and "取消" / "Cancel" when empty.
    QString yesText = {};
    QString noText = {};
    // The confirming button in the error colour (deleting, discarding).
    bool destructive = false;
    QString yesKey = QStringLiteral("dialog-yes");
    QString noKey = QStringLiteral("dialog-no");
    // The confirming button filled, the usual look of a confirmation the screen recommends; a
    // destructive one is then filled in the error colour with white text.
    bool filled = false;
    // The dialog's objectName.
    QString dialogKey = QStringLiteral("yes-no-dialog");
};

// A yes/no dialog: true from the confirming button, false from the cancelling one, and false when
// it is dismissed (back, a tap outside, the route removed).
QCoro::Task<bool> askYesNo(QWidget *from, YesNoQuestion question);

} // namespace vellora

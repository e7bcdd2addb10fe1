#pragma once

#include "domain/mail/mail_message.h"
#include "ui/route.h"

class QLabel;
class QPushButton;

namespace vellora {

struct MailDetailTexts
{
    QString categoryLabel{};
    QString time{};
    QString title{};
    QString body{};
    bool chinese = true;
};

// The content of a mail's detail sheet ("mailbox-detail-sheet"): category and time, the title,
// the selectable body, and two buttons that close the sheet with kToggleRead or kDelete.
class MailDetailSheet final : public Page
{
    Q_OBJECT

public:
    static constexpr QStringView kToggleRead = u"toggleRead";
    static constexpr QStringView kDelete = u"delete";

    MailDetailSheet(const MailMessage &mail, const MailDetailTexts &texts, QWidget *parent = nullptr);

    QPushButton *toggleReadButton() const { return m_toggleRead; }

private:
    QPushButton *m_toggleRead;
};

} // namespace vellora

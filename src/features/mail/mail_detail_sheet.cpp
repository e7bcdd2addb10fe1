/*
 * Builds the content of a mail's detail sheet from texts that are already localized. The
 * constructor does the whole layout, and each of the two buttons closes the sheet with a string;
 * the sheet changes no mail itself, so whoever opened it must act on the result. A small scroll
 * area class fits the body's height to its text.
 */
#include "features/mail/mail_detail_sheet.h"

#include "core/text.h"
#include "features/mail/mail_copy.h"
#include "ui/icon_button.h"
#include "ui/theme_manager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vellora {

namespace {

// As high as the body needs (the sheet caps it); scrolls beyond.
class BodyScroll final : public QScrollArea
{
public:
    explicit BodyScroll(QLabel *body)
        : m_body(body)
    {
        // The scroll area takes ownership of the label here, so the raw pointer that sizeHint()
        // uses stays valid as long as the scroll area exists.
        setWidget(body);
        // Lets the label follow the viewport's width, which its word wrap depends on since there
        // is no horizontal scroll bar.
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget, QScrollArea > QWidget > QWidget "
                                     "{ background: transparent; }"));
    }

    QSize sizeHint() const override
    {
        // The height follows from the width through the label's word wrap. At 350 wide, text that
        // needs 60 gives 350 x 60 and text that needs 900 gives 350 x 480, with the rest scrolled.
        // A viewport narrower than 280 is measured as 280.
        const int width = std::max(viewport()->width(), 280);
        return {width, std::min(m_body->heightForWidth(width), 480)};
    }

private:
    QLabel *m_body;
};

} // namespace

MailDetailSheet::MailDetailSheet(const MailMessage &mail, const MailDetailTexts &texts, QWidget *parent)
    : Page(parent)
    , m_toggleRead(new QPushButton(mail.isRead() ? zhEn(texts.chinese, u"标记为未读", u"Mark as unread")
                                                 : zhEn(texts.chinese, u"标记为已读", u"Mark as read"),
                                   this))
{
    setObjectName(QStringLiteral("mailbox-detail-sheet"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 4, 20, 16);
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new GlyphMark(mailCategoryIcon(mail.category), 18, this));
    auto *category = new QLabel(texts.categoryLabel, this);
    category->setObjectName(QStringLiteral("mailbox-detail-category"));
    category->setTextFormat(Qt::PlainText);
    setStyleRole(category, StyleRole::muted);
    header->addWidget(category);
    header->addStretch(1);
    auto *time = new QLabel(texts.time, this);
    time->setObjectName(QStringLiteral("mailbox-detail-time"));
    time->setTextFormat(Qt::PlainText);
    setStyleRole(time, StyleRole::muted);
    header->addWidget(time);
    column->addLayout(header);

    auto *title = new QLabel(texts.title, this);
    title->setObjectName(QStringLiteral("mailbox-detail-title"));
    // Mail text is shown literally: without this, QLabel would guess the format and could render
    // text that looks like markup.
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    QFont titleFont = fontOfSize(font(), 18);
    titleFont.setBold(true);
    title->setFont(titleFont);
    column->addWidget(title);

    auto *body = new QLabel(texts.body);
    body->setObjectName(QStringLiteral("mailbox-detail-body"));
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    body->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Must come after the interaction flags, because setting keyboard selection changes the
    // label's focus policy to click only. Strong focus lets the Tab key reach the body too.
    body->setFocusPolicy(Qt::StrongFocus);
    body->setAccessibleName(texts.body);
    body->setFont(fontOfSize(font(), 15));
    body->setVisible(!texts.body.isEmpty());
    column->addWidget(new BodyScroll(body), 1);

    auto *buttons = new QHBoxLayout;
    m_toggleRead->setObjectName(QStringLiteral("mailbox-detail-toggle-read"));
    m_toggleRead->setAccessibleName(m_toggleRead->text());
    m_toggleRead->setCursor(Qt::PointingHandCursor);
    setStyleRole(m_toggleRead, StyleRole::outlinedButton);
    auto *remove = new QPushButton(zhEn(texts.chinese, u"删除", u"Delete"), this);
    remove->setObjectName(QStringLiteral("mailbox-detail-delete"));
    remove->setAccessibleName(remove->text());
    remove->setCursor(Qt::PointingHandCursor);
    setStyleRole(remove, StyleRole::textButton);
    remove->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(appErrorColor).name()));
    buttons->addWidget(m_toggleRead);
    buttons->addStretch(1);
    buttons->addWidget(remove);
    column->addLayout(buttons);

    // The opener compares the result with these same constants, so both sides must keep using
    // them.
    connect(m_toggleRead, &QPushButton::clicked, this, [this] { closeWith(kToggleRead.toString()); });
    connect(remove, &QPushButton::clicked, this, [this] { closeWith(kDelete.toString()); });
}

} // namespace vellora

/*
 * Draws one inbox row and turns clicks, holds, Space and menu picks into the callbacks it was
 * handed. The constructor builds the child widgets and the layout once but leaves the texts blank;
 * setMail() then stores the mail and its view and pushes them into the children, so it has to run
 * before the row shows anything useful. Painting, tapping and the menu entries later read those
 * stored copies. The row never alters read or selected state on its own account: it calls an
 * action and shows the result when setMail() comes again.
 */
#include "features/mail/mailbox_tile.h"

#include "core/palette.h"
#include "core/text.h"
#include "features/mail/mail_copy.h"
#include "ui/clamped_label.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/popup_menu.h"
#include "ui/theme_manager.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace vellora {

namespace {

// The round category badge on the left of a row outside selection mode.
class CategoryBadge final : public QWidget
{
public:
    explicit CategoryBadge(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(36, 36);
    }

    // Stores the glyph and schedules a repaint; the drawing itself happens in paintEvent().
    void setGlyph(MaterialIcon glyph)
    {
        m_glyph = glyph;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppPalette &palette = currentAppPalette();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(colors::withAlpha(palette.accent, 0.12)));
        // Half a pixel in on each side keeps the antialiased edge inside the widget: 36 by 36
        // gives a circle 35 across, from 0.5 to 35.5.
        painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        painter.setPen(QColor::fromRgba(palette.accent));
        painter.setFont(materialIconFont(20));
        painter.drawText(rect(), Qt::AlignCenter, m_glyph.glyph());
    }

    // The colours are looked up while painting, so a repaint is enough to follow a new palette.
    void changeEvent(QEvent *event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::PaletteChange)
            update();
    }

private:
    MaterialIcon m_glyph{"campaign", 0xef49};
};

} // namespace

MailboxTile::MailboxTile(const MailMessage &mail, MailTileActions actions, Timers &timers, QWidget *parent)
    : QWidget(parent)
    , m_mail(mail)
    , m_actions(std::move(actions))
    , m_badge(new CategoryBadge(this))
    , m_check(new QCheckBox(this))
    , m_dot(new QLabel(this))
    , m_title(new ClampedLabel(QString(), 1, this))
    , m_time(new QLabel(this))
    , m_body(new ClampedLabel(QString(), 2, this))
    , m_menu(new MenuButton(QString(), {}, this))
    , m_hold(timers, [this] {
        // Any action may be left empty, and calling an empty std::function throws, hence the test
        // here and before the other calls.
        if (m_actions.startSelecting)
            m_actions.startSelecting();
    })
{
    setObjectName(QStringLiteral("mailbox-tile-") + mail.id);
    setFocusPolicy(Qt::StrongFocus);
    pressLikeAButton(this);
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint the row as the pointer enters or leaves, which the hover tint in
    // paintEvent() depends on.
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    m_check->setObjectName(QStringLiteral("mailbox-select-") + mail.id);
    // clicked comes only from the user, not from setChecked(), so setMail() can set the box
    // without toggling the selection again.
    connect(m_check, &QCheckBox::clicked, this, [this] {
        if (m_actions.toggleSelected)
            m_actions.toggleSelected();
    });
    m_dot->setFixedSize(8, 8);
    m_dot->setObjectName(QStringLiteral("mailbox-unread-dot"));
    m_time->setTextFormat(Qt::PlainText);
    m_time->setFont(fontOfSize(font(), 12));
    setStyleRole(m_time, StyleRole::muted);
    m_body->setFont(fontOfSize(font(), 13));
    followPalette();
    m_menu->setObjectName(QStringLiteral("mailbox-actions-") + mail.id);
    m_menu->setSizes(36, 20);
    m_menu->setMenuOptions(MenuOptions{.objectName = QStringLiteral("mailbox-actions-menu"), .alignRight = true});
    // Built from m_mail and m_view at the time of the call, so the read/unread wording follows the
    // latest setMail().
    m_menu->setEntries([this] {
        const bool zh = m_view.chinese;
        return QList<MenuEntry>{
            MenuEntry{.key = QStringLiteral("toggleRead"),
                      .text = m_mail.isRead() ? zhEn(zh, u"标记为未读", u"Mark as unread")
                                              : zhEn(zh, u"标记为已读", u"Mark as read")},
            MenuEntry{.key = QStringLiteral("delete"), .text = zhEn(zh, u"删除", u"Delete")},
        };
    });
    connect(m_menu, &MenuButton::triggered, this, [this](const QString &key) {
        // Every key but "delete" ends up at toggleRead, so a third entry needs a branch of its
        // own.
        const std::function<void()> &action = key == u"delete" ? m_actions.remove : m_actions.toggleRead;
        if (action)
            action();
    });

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 4, 10);
    row->setSpacing(12);
    // Badge and check box sit side by side in the layout, but setMail() shows just one of them,
    // and a hidden widget takes no room.
    row->addWidget(m_badge, 0, Qt::AlignTop);
    row->addWidget(m_check, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    titleLine->addWidget(m_dot, 0, Qt::AlignVCenter);
    titleLine->addWidget(m_title, 1);
    titleLine->addWidget(m_time, 0, Qt::AlignVCenter);
    texts->addLayout(titleLine);
    texts->addWidget(m_body);
    row->addLayout(texts, 1);
    row->addWidget(m_menu, 0, Qt::AlignVCenter);
}

// Replaces the whole state of the row in place. The action callbacks and object names stay those
// of the constructor, so the mail passed in should keep the same id.
void MailboxTile::setMail(const MailMessage &mail, const MailTileView &view)
{
    m_mail = mail;
    m_view = view;
    const bool unread = !mail.isRead();
    // The member is a plain QWidget because CategoryBadge is local to this file; the constructor
    // puts nothing else there, which is what makes the cast valid.
    static_cast<CategoryBadge *>(m_badge)->setGlyph(mailCategoryIcon(mail.category));
    m_badge->setVisible(!view.selectionMode);
    m_check->setVisible(view.selectionMode);
    m_check->setChecked(view.selected);
    m_check->setAccessibleName(view.title);
    m_dot->setVisible(unread);
    // A radius of 4 is half the dot's fixed 8 pixels, which makes the square a circle.
    m_dot->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 4px;").arg(QColor::fromRgba(currentAppPalette().accent).name()));
    m_title->setText(view.title);
    QFont titleFont = fontOfSize(font(), 15);
    titleFont.setWeight(unread ? QFont::Bold : QFont::DemiBold);
    m_title->setFont(titleFont);
    m_time->setText(view.time);
    m_body->setText(view.body);
    m_body->setVisible(!view.body.isEmpty());
    m_menu->setVisible(!view.selectionMode);
    m_menu->setToolTipText(zhEn(view.chinese, u"邮件操作", u"Mail actions"));
    setAccessibleName(view.title);
    // Trimming removes the space an empty category or empty body leaves at either end.
    setAccessibleDescription(QStringList{view.categoryLabel, view.time, view.body}.join(u' ').trimmed());
    // The tint and the divider are painted by the row itself, so changing the children would not
    // redraw them.
    update();
}

void MailboxTile::paintEvent(QPaintEvent *)
{
    const AppPalette &palette = currentAppPalette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Unread gives 0.06; focus adds 0.10, or else hover adds 0.05. An unread focused row gets 0.16
    // whether or not the pointer is on it, a read hovered one 0.05, and a read idle one skips the
    // fill.
    double alpha = m_mail.isRead() ? 0 : 0.06;
    if (hasFocus())
        alpha += 0.10;
    else if (underMouse())
        alpha += 0.05;
    if (alpha > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(colors::withAlpha(palette.accent, alpha)));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0, 1, 0, -1), 10, 10);
    }
    if (m_view.divider)
        painter.fillRect(QRect(12, height() - 1, width() - 24, 1), QColor::fromRgba(palette.outlineSoft));
}

void MailboxTile::followPalette()
{
    QPalette muted = m_body->palette();
    muted.setColor(QPalette::WindowText, QColor::fromRgba(currentAppPalette().mutedInk));
    m_body->setPalette(muted);
}

void MailboxTile::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // followPalette() changes the body's palette, not the row's own, so this does not trigger
    // itself again.
    if (event->type() == QEvent::PaletteChange)
        followPalette();
}

// The shared end of a mouse click and Space; the mode is read at that moment, so one gesture opens
// a mail or toggles it.
void MailboxTile::tap()
{
    const std::function<void()> &action = m_view.selectionMode ? m_actions.toggleSelected : m_actions.open;
    if (action)
        action();
}

void MailboxTile::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_hold.press();
    event->accept();
}

void MailboxTile::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    // Called before the position is looked at, so the press is ended even when the pointer has
    // left the row.
    const bool tapped = m_hold.release();
    event->accept();
    // Qt sends the release to the widget that took the press, wherever the pointer is by then;
    // letting go outside the row cancels the click.
    if (tapped && rect().contains(event->position().toPoint()))
        tap();
}

void MailboxTile::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space) {
        tap();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MailboxTile::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // The focus tint is part of paintEvent(), so gaining or losing focus needs a repaint.
    update();
}

void MailboxTile::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}

} // namespace vellora

/*
 * Shows the inbox as a list of tiles with reading, deleting and multiple selection, or an empty
 * state. The mailbox controller holds the mails: the page asks it for changes, and its changed
 * signal leads to refresh(), which matches the tiles to the mails by id and then updates the app
 * bar. The selection belongs to the page and is a set of ids, so code that alters it must call
 * refresh() itself. User actions run as detached coroutines that look mails up by id, since the
 * mailbox may change while they wait.
 */
#include "features/mail/mailbox_page.h"

#include "application/state/mailbox_controller.h"
#include "core/async.h"
#include "core/text.h"
#include "core/while_alive.h"
#include "features/mail/mail_copy.h"
#include "features/mail/mail_detail_sheet.h"
#include "features/mail/mailbox_tile.h"
#include "l10n/localization_scope.h"
#include "ui/app_bar.h"
#include "ui/dialogs.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/screen_layout.h"
#include "ui/sheets.h"
#include "ui/theme_manager.h"

#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vellora {

namespace {

constexpr MaterialIcon s_markAllRead{"done_all", 0xe877};
constexpr MaterialIcon s_clearRead{"delete_sweep", 0xe16c};
constexpr MaterialIcon s_select{"checklist", 0xe6b1};
constexpr MaterialIcon s_selectAll{"select_all", 0xe162};
constexpr MaterialIcon s_deleteSelected{"delete_outline", 0xe92e};
constexpr MaterialIcon s_mail{"mail_outline", 0xe0e1};

IconButton *barButton(MaterialIcon glyph, const char *key, QWidget *parent)
{
    // Created without a tooltip, because refreshBar() sets it in the current language.
    auto *button = new IconButton(glyph, QString(), parent);
    button->setObjectName(QString::fromLatin1(key));
    return button;
}

} // namespace

MailboxPage::MailboxPage(MailboxPageArgs args, QWidget *parent)
    : Page(parent)
    , m_args(args)
    , m_appBar(new AppBar(QString(), this))
    , m_markAllRead(barButton(s_markAllRead, "mailbox-mark-all-read", this))
    , m_clearRead(barButton(s_clearRead, "mailbox-clear-read", this))
    , m_selectMode(barButton(s_select, "mailbox-select-mode", this))
    , m_selectAll(barButton(s_selectAll, "mailbox-select-all", this))
    , m_deleteSelected(barButton(s_deleteSelected, "mailbox-delete-selected", this))
    , m_stack(new QStackedWidget(this))
    , m_empty(new QWidget)
    , m_emptyTitle(new QLabel)
    , m_emptyHint(new QLabel)
    , m_scroll(new QScrollArea)
    , m_column(new QWidget)
    , m_rows(new QVBoxLayout)
{
    // The localization is not required here: without it, chinese() falls back to the kit's
    // language for this widget.
    Q_ASSERT(m_args.mailbox && m_args.nimbo && m_args.clock && m_args.timers);
    setObjectName(QStringLiteral("mailbox-page"));
    // All five buttons stay in the bar for good; refreshBar() shows the first three or the last
    // two, depending on the selection mode.
    for (IconButton *button : {m_markAllRead, m_clearRead, m_selectMode, m_selectAll, m_deleteSelected})
        m_appBar->addTrailing(button);
    connect(m_markAllRead, &QAbstractButton::clicked, this,
            [this] { startDetached(m_args.mailbox->markAllRead(), QStringLiteral("Marking all mails read")); });
    connect(m_clearRead, &QAbstractButton::clicked, this,
            [this] { startDetached(clearRead(), QStringLiteral("Clearing read mails")); });
    connect(m_selectMode, &QAbstractButton::clicked, this, [this] { setSelectionMode(true); });
    connect(m_selectAll, &QAbstractButton::clicked, this, &MailboxPage::selectAllOrNone);
    connect(m_deleteSelected, &QAbstractButton::clicked, this,
            [this] { startDetached(deleteSelected(), QStringLiteral("Deleting selected mails")); });

    // The empty state.
    auto *emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->setSpacing(8);
    emptyColumn->addStretch(1);
    auto *glyph = new GlyphMark(s_mail, 56, m_empty);
    emptyColumn->addWidget(glyph, 0, Qt::AlignHCenter);
    emptyColumn->addSpacing(8);
    m_empty->setObjectName(QStringLiteral("mailbox-empty"));
    m_emptyTitle->setObjectName(QStringLiteral("mailbox-empty-title"));
    m_emptyTitle->setTextFormat(Qt::PlainText);
    m_emptyTitle->setFont(fontOfSize(font(), 17));
    setStyleRole(m_emptyTitle, StyleRole::title);
    m_emptyHint->setObjectName(QStringLiteral("mailbox-empty-hint"));
    m_emptyHint->setTextFormat(Qt::PlainText);
    setStyleRole(m_emptyHint, StyleRole::muted);
    emptyColumn->addWidget(m_emptyTitle, 0, Qt::AlignHCenter);
    emptyColumn->addWidget(m_emptyHint, 0, Qt::AlignHCenter);
    // One part of stretch above and two below put the message at a third of the spare height
    // instead of the middle.
    emptyColumn->addStretch(2);

    // The mails.
    auto *column = new QVBoxLayout(m_column);
    column->setSpacing(0);
    m_rows->setSpacing(0);
    // The rows have a layout of their own, so tiles appended to it stay above the stretch that
    // keeps a short list at the top.
    column->addLayout(m_rows);
    column->addStretch(1);
    m_scroll->setObjectName(QStringLiteral("mailbox-scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral(
        "QScrollArea, QScrollArea > QWidget, QScrollArea > QWidget > QWidget { background: transparent; }"));
    m_scroll->setWidget(m_column);
    m_stack->addWidget(m_empty);
    m_stack->addWidget(m_scroll);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(m_appBar);
    page->addWidget(m_stack, 1);

    connect(m_args.mailbox, &MailboxController::changed, this, &MailboxPage::refresh);
    if (m_args.localization)
        connect(m_args.localization, &LocalizationScope::localizationsChanged, this, &MailboxPage::refresh);
    // Fills the page at once, without waiting for the first change signal.
    refresh();
}

MailboxPage::~MailboxPage() = default;

bool MailboxPage::chinese() const
{
    return m_args.localization ? m_args.localization->isChinese() : kitChinese(this);
}

void MailboxPage::resizeEvent(QResizeEvent *event)
{
    Page::resizeEvent(event);
    // The side padding depends on the page's width, so it is worked out again on each resize.
    m_column->layout()->setContentsMargins(widePageContentPadding(width(), 8));
}

void MailboxPage::refresh()
{
    const bool zh = chinese();
    // A local list, so both passes below see the same mails.
    const QList<MailMessage> mails = m_args.mailbox->messages();
    const DateTime now = m_args.clock->now();

    m_emptyTitle->setText(zhEn(zh, u"还没有邮件。", u"No mail yet."));
    m_emptyHint->setText(zhEn(zh, u"系统通知会送到这里。", u"System notices arrive here."));
    m_stack->setCurrentWidget(mails.isEmpty() ? m_empty : static_cast<QWidget *>(m_scroll));

    // Rows by id, updated in place: an open menu or the focus survives a pull.
    QStringList order;
    QSet<QString> present;
    for (const MailMessage &mail : mails) {
        // A repeated id (only from a damaged stored value) shows once.
        if (present.contains(mail.id))
            continue;
        present.insert(mail.id);
        order.append(mail.id);
    }
    // Drops the tiles whose mail is gone. Deletion is deferred because this can run while one of
    // the tile's own actions is still being handled. The id stays in m_order until the rows are
    // laid out again below.
    for (auto it = m_tiles.begin(); it != m_tiles.end();) {
        if (present.contains(it.key())) {
            ++it;
            continue;
        }
        m_rows->removeWidget(it.value());
        it.value()->deleteLater();
        it = m_tiles.erase(it);
    }
    QSet<QString> updated;
    for (const MailMessage &mail : mails) {
        // Same rule as in the first pass: of mails with the same id, the first one is shown.
        if (updated.contains(mail.id))
            continue;
        updated.insert(mail.id);
        MailboxTile *tile = m_tiles.value(mail.id);
        if (!tile) {
            // The actions capture the id and not the mail: the tile is reused while its mail
            // changes, and each action then looks up the current state.
            const QString id = mail.id;
            MailTileActions actions{
                .open = [this, id] { startDetached(openMail(id), QStringLiteral("Opening a mail")); },
                .startSelecting =
                    [this, id] {
                        // Selected before the mode is switched on, so the refresh that follows
                        // already shows this tile as chosen.
                        m_selected.insert(id);
                        setSelectionMode(true);
                    },
                .toggleSelected = [this, id] { toggleSelected(id); },
                .toggleRead = [this, id] { startDetached(toggleRead(id), QStringLiteral("Marking a mail")); },
                .remove = [this, id] { startDetached(deleteMails({id}), QStringLiteral("Deleting a mail")); },
            };
            tile = new MailboxTile(mail, std::move(actions), *m_args.timers, m_column);
            m_tiles.insert(mail.id, tile);
        }
        // Reused tiles are updated too, since the language, the day, the selection or the last
        // place in the list can change while the mail does not. The last row has no divider: with
        // a, b and c, only c goes without.
        tile->setMail(mail, MailTileView{
                                .title = mailTitle(zh, mail),
                                .body = mailBody(zh, mail),
                                .time = mailTimeLabel(zh, mail.createdAt, now),
                                .categoryLabel = mailCategoryLabel(zh, mail.category, *m_args.nimbo),
                                .chinese = zh,
                                .selectionMode = m_selectionMode,
                                .selected = m_selected.contains(mail.id),
                                .divider = mail.id != order.constLast(),
                            });
    }
    // The layout is rebuilt only when the ids or their order changed. Going from a, b to c, a, b
    // takes a and b out and adds all three in order. A new tile has a new id and so always gets
    // here to be placed; an id whose tile was dropped above finds no tile and is skipped.
    if (order != m_order) {
        for (const QString &id : std::as_const(m_order)) {
            if (MailboxTile *tile = m_tiles.value(id))
                m_rows->removeWidget(tile);
        }
        for (const QString &id : std::as_const(order))
            m_rows->addWidget(m_tiles.value(id));
        m_order = order;
    }
    refreshBar();
}

void MailboxPage::refreshBar()
{
    const bool zh = chinese();
    const MailboxData &held = m_args.mailbox->data();
    // 10 mails with 3 unread leave 7 read. At 0 the clear button stays visible but disabled,
    // whereas the button that marks all read is hidden when nothing is unread.
    const qsizetype read = held.messages.size() - held.unreadCount();
    const bool everySelected = everyMailSelected();

    m_appBar->setTitle(m_selectionMode ? (zh ? QStringLiteral("已选 %1 封").arg(m_selected.size())
                                             : QStringLiteral("Selected (%1)").arg(m_selected.size()))
                                       : zhEn(zh, u"邮箱", u"Inbox"));
    m_markAllRead->setToolTipText(zhEn(zh, u"全部标记为已读", u"Mark all as read"));
    m_markAllRead->setVisible(!m_selectionMode && held.unreadCount() > 0);
    m_clearRead->setToolTipText(zhEn(zh, u"清理已读", u"Clear read"));
    m_clearRead->setEnabled(read > 0);
    m_clearRead->setVisible(!m_selectionMode);
    m_selectMode->setToolTipText(zhEn(zh, u"多选", u"Select"));
    m_selectMode->setEnabled(!held.messages.isEmpty());
    m_selectMode->setVisible(!m_selectionMode);
    m_selectAll->setToolTipText(everySelected ? zhEn(zh, u"取消全选", u"Clear selection")
                                              : zhEn(zh, u"全选", u"Select all"));
    m_selectAll->setEnabled(!held.messages.isEmpty());
    m_selectAll->setVisible(m_selectionMode);
    m_deleteSelected->setToolTipText(zhEn(zh, u"删除选中邮件", u"Delete selected"));
    m_deleteSelected->setEnabled(!m_selected.isEmpty());
    m_deleteSelected->setVisible(m_selectionMode);
    // There is no such button until selection mode has been entered for the first time.
    if (m_exitSelection)
        m_exitSelection->setToolTipText(zhEn(zh, u"取消", u"Cancel"));
}

void MailboxPage::setSelectionMode(bool on)
{
    // Leaving the mode drops the selection, but entering keeps it, which the long way in through a
    // tile relies on: it selects its mail first.
    if (!on)
        m_selected.clear();
    if (on != m_selectionMode) {
        m_selectionMode = on;
        if (on) {
            // Made anew on each entry. Its tooltip comes from the refresh at the end, so the
            // member must be set before that.
            m_exitSelection = new IconButton(icons::close, QString());
            m_exitSelection->setObjectName(QStringLiteral("mailbox-exit-selection"));
            connect(m_exitSelection, &QAbstractButton::clicked, this, [this] { setSelectionMode(false); });
            m_appBar->setLeading(m_exitSelection);
        } else {
            m_appBar->setLeading(nullptr);
        }
    }
    // Runs even when the mode stays the same, since the selection may have changed.
    refresh();
}

void MailboxPage::toggleSelected(const QString &id)
{
    // remove() reports whether the id was there; if not, this is the click that selects it.
    if (!m_selected.remove(id))
        m_selected.insert(id);
    refresh();
}

bool MailboxPage::everyMailSelected() const
{
    const QList<MailMessage> &mails = m_args.mailbox->data().messages;
    // An empty mailbox must be ruled out first: all_of is true for an empty range, and the button
    // would then offer to clear a selection that does not exist.
    return !mails.isEmpty() && std::all_of(mails.cbegin(), mails.cend(), [this](const MailMessage &mail) {
        return m_selected.contains(mail.id);
    });
}

void MailboxPage::selectAllOrNone()
{
    // With 2 of 5 mails selected this selects the other three; only at 5 of 5 does it clear.
    if (everyMailSelected()) {
        m_selected.clear();
    } else {
        for (const MailMessage &mail : m_args.mailbox->data().messages)
            m_selected.insert(mail.id);
    }
    refresh();
}

QCoro::Task<void> MailboxPage::openMail(QString id)
{
    // A copy, so the mail can still be shown if it leaves the mailbox during the await.
    const std::optional<MailMessage> mail = m_args.mailbox->data().byId(id);
    if (!mail)
        co_return;
    // Marked read before the sheet is built, so that the sheet's button can offer to mark it
    // unread.
    QCoro::Task<void> marking = whileAlive(this, m_args.mailbox->markRead(id));
    co_await std::move(marking);
    // The page may have been closed during the await; no sheet is opened over it then.
    if (!route() || !route()->isOpen())
        co_return;
    QCoro::Task<void> showing = showDetail(*mail);
    co_await std::move(showing);
}

QCoro::Task<void> MailboxPage::showDetail(MailMessage opened)
{
    const bool zh = chinese();
    // The mail as it is now (just marked read), or the opened copy when it has gone.
    const MailMessage mail = m_args.mailbox->data().byId(opened.id).value_or(opened);
    const MailDetailTexts texts{
        .categoryLabel = mailCategoryLabel(zh, mail.category, *m_args.nimbo),
        .time = mailTimeLabel(zh, mail.createdAt, m_args.clock->now()),
        .title = mailTitle(zh, mail),
        .body = mailBody(zh, mail),
        .chinese = zh,
    };
    QCoro::Task<std::optional<QString>> showing = whileAlive(
        this, showModalBottomSheet<QString>(this, new MailDetailSheet(mail, texts),
                                            ModalSheetOptions{.dragHandle = true, .maxHeightFraction = 0.8}));
    const std::optional<QString> choice = co_await std::move(showing);
    // No value means the sheet was closed without either button, which changes nothing.
    if (!choice)
        co_return;
    // A single mail is deleted without a question; the confirmation is for clearing read mails and
    // deleting a selection.
    if (*choice == MailDetailSheet::kDelete) {
        QCoro::Task<void> deleting = deleteMails({mail.id});
        co_await std::move(deleting);
    } else if (*choice == MailDetailSheet::kToggleRead) {
        QCoro::Task<void> toggling = toggleRead(mail.id);
        co_await std::move(toggling);
    }
}

QCoro::Task<void> MailboxPage::toggleRead(QString id)
{
    const std::optional<MailMessage> mail = m_args.mailbox->data().byId(id);
    if (!mail)
        co_return;
    // The state is read again here, so this flips what the mailbox holds now, even if it changed
    // while the sheet was open.
    QCoro::Task<void> marking = m_args.mailbox->markRead(id, !mail->isRead());
    co_await std::move(marking);
}

QCoro::Task<void> MailboxPage::deleteMails(QSet<QString> ids)
{
    // The ids are the coroutine's own copy, so they can be moved on to the controller.
    QCoro::Task<int> deleting = whileAlive(this, m_args.mailbox->deleteMails(std::move(ids)));
    const int removed = co_await std::move(deleting);
    // Nothing removed, for example because the mails were already gone, shows no message.
    if (removed <= 0)
        co_return;
    showSnackBar(chinese() ? QStringLiteral("已删除 %1 封邮件").arg(removed)
                           : QStringLiteral("Deleted (%1)").arg(removed));
}

QCoro::Task<bool> MailboxPage::confirm(QString title, QString message)
{
    const bool zh = chinese();
    // The confirming button reads "Delete", so this suits questions about deleting only.
    QCoro::Task<bool> asking = askYesNo(this, YesNoQuestion{
                                                  .title = std::move(title),
                                                  .message = std::move(message),
                                                  .yesText = zhEn(zh, u"删除", u"Delete"),
                                                  .noText = zhEn(zh, u"取消", u"Cancel"),
                                                  .filled = true,
                                              });
    co_return co_await std::move(asking);
}

QCoro::Task<void> MailboxPage::clearRead()
{
    // This reference is used before the first await only; the count in the question is a snapshot,
    // and the closing message uses the number the controller returns.
    const MailboxData &held = m_args.mailbox->data();
    const qsizetype read = held.messages.size() - held.unreadCount();
    if (read <= 0)
        co_return;
    const bool zh = chinese();
    QCoro::Task<bool> asking =
        whileAlive(this, confirm(zhEn(zh, u"清理已读邮件？", u"Clear read messages?"),
                                 zh ? QStringLiteral("将删除 %1 封已读邮件，删除后无法恢复。").arg(read)
                                    : QStringLiteral("This deletes %1 read messages. It can't be undone.").arg(read)));
    const bool yes = co_await std::move(asking);
    if (!yes)
        co_return;
    QCoro::Task<int> clearing = whileAlive(this, m_args.mailbox->clearRead());
    const int cleared = co_await std::move(clearing);
    if (cleared <= 0)
        co_return;
    showSnackBar(chinese() ? QStringLiteral("已清理 %1 封已读邮件").arg(cleared)
                           : QStringLiteral("Cleared read messages (%1)").arg(cleared));
}

QCoro::Task<void> MailboxPage::deleteSelected()
{
    // A copy of the selection: what the question counted is what gets deleted, even if the
    // selection changes while the dialog is open.
    const QSet<QString> ids = m_selected;
    if (ids.isEmpty())
        co_return;
    const bool zh = chinese();
    QCoro::Task<bool> asking = whileAlive(
        this, confirm(zhEn(zh, u"删除邮件？", u"Delete messages?"),
                      zh ? QStringLiteral("将删除已选的 %1 封邮件，删除后无法恢复。").arg(ids.size())
                         : QStringLiteral("This deletes %1 selected messages. It can't be undone.").arg(ids.size())));
    const bool yes = co_await std::move(asking);
    // Declining keeps the selection and the mode, so the choice can be adjusted.
    if (!yes)
        co_return;
    QCoro::Task<void> deleting = whileAlive(this, deleteMails(ids));
    co_await std::move(deleting);
    // Comes after the deletion and runs even if nothing was removed; it clears the selection,
    // which would otherwise still hold the deleted ids.
    setSelectionMode(false);
}

} // namespace vellora

#pragma once

#include "ui/route.h"

#include <QCoroTask>

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QStringList>

class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace vellora {

class AppBar;
class Clock;
class IconButton;
class LocalizationScope;
class MailboxController;
class MailboxTile;
class NimboPreferences;
class Timers;
struct MailMessage;

struct MailboxPageArgs
{
    MailboxController *mailbox = nullptr;
    // For the supervisor's display name only.
    const NimboPreferences *nimbo = nullptr;
    const LocalizationScope *localization = nullptr;
    const Clock *clock = nullptr;
    // Times a press held on a row.
    Timers *timers = nullptr;
};

// The inbox ("mailbox-page"): the mails newest first with their actions, the detail sheet, and a
// selection mode for deleting several mails. Everything but the selection lives in the controller;
// rows are updated in place when it changes.
class MailboxPage final : public Page
{
    Q_OBJECT

public:
    explicit MailboxPage(MailboxPageArgs args, QWidget *parent = nullptr);
    ~MailboxPage() override;

    bool isSelectionMode() const { return m_selectionMode; }
    const QSet<QString> &selectedIds() const { return m_selected; }
    MailboxTile *tile(const QString &id) const { return m_tiles.value(id); }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    bool chinese() const;
    void refresh();
    void refreshBar();
    void setSelectionMode(bool on);
    void toggleSelected(const QString &id);
    bool everyMailSelected() const;
    void selectAllOrNone();

    QCoro::Task<void> openMail(QString id);
    QCoro::Task<void> showDetail(MailMessage opened);
    QCoro::Task<void> deleteMails(QSet<QString> ids);
    // Yes/no with "删除" / "Delete" filled; dismissed is no.
    QCoro::Task<bool> confirm(QString title, QString message);
    QCoro::Task<void> clearRead();
    QCoro::Task<void> deleteSelected();
    QCoro::Task<void> toggleRead(QString id);

    MailboxPageArgs m_args;
    AppBar *m_appBar;
    IconButton *m_markAllRead;
    IconButton *m_clearRead;
    IconButton *m_selectMode;
    IconButton *m_selectAll;
    IconButton *m_deleteSelected;
    QPointer<IconButton> m_exitSelection;
    QStackedWidget *m_stack;
    QWidget *m_empty;
    QLabel *m_emptyTitle;
    QLabel *m_emptyHint;
    QScrollArea *m_scroll;
    QWidget *m_column;
    QVBoxLayout *m_rows;
    QHash<QString, MailboxTile *> m_tiles;
    QStringList m_order;
    bool m_selectionMode = false;
    QSet<QString> m_selected;
};

} // namespace vellora

/*
 * Shows the home page's lists as a column of cards and keeps them in step with the page. Whenever
 * the page signals a rebuild, the title is set in the current language and fill() compares a
 * signature of what the rows show with the one kept on the body widget. Only a difference discards
 * the rows and builds new ones from the page's active, collapsed and orphan data. Rows hold copies
 * of what they paint, so a change reaches the screen only through a new row, and clicks go back to
 * the page.
 */
#include "features/home/home_lists_stand_in.h"

#include "core/async.h"
#include "core/text.h"
#include "domain/todo/todo_category.h"
#include "ui/icons.h"
#include "ui/theme_manager.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace vellora {

namespace {

constexpr MaterialIcon s_folderOff{"folder_off", 0xeb83};

// One list: a card with the list's icon, its name and done/total; the split selection is tinted.
class StandInRow final : public QAbstractButton
{
public:
    StandInRow(MaterialIcon icon, QString title, QString subtitle, TodoListProgress progress, bool selected,
               QWidget *parent)
        : QAbstractButton(parent)
        , m_icon(icon)
        , m_title(std::move(title))
        , m_subtitle(std::move(subtitle))
        , m_progress(progress)
        , m_selected(selected)
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(m_title);
        // The count is painted, not held in a label, so it is passed to screen readers here.
        setAccessibleDescription(progressText());
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    QString progressText() const { return QStringLiteral("%1/%2").arg(m_progress.done).arg(m_progress.total); }
    // The taller size fits two lines: the title takes 10 to 34 and the subtitle 34 to 56, which
    // leaves 12 below.
    QSize sizeHint() const override { return {240, m_subtitle.isEmpty() ? 56 : 68}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppPalette &palette = currentAppPalette();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts a one-pixel outline on whole pixels: a 240 by 56 row gives a
        // card from 0.5 to 239.5 across, so the stroke stays sharp and inside the widget.
        const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QColor fill = QColor::fromRgba(palette.cardSurface);
        if (m_selected)
            fill = QColor::fromRgba(colors::alphaBlend(colors::withAlpha(palette.accent, 0.10), palette.cardSurface));
        painter.setPen(
            QPen(QColor::fromRgba(m_selected ? colors::withAlpha(palette.accent, 0.65) : palette.outlineSoft),
                 m_selected || hasFocus() ? 1.4 : 1));
        painter.setBrush(fill);
        painter.drawRoundedRect(card, 16, 16);
        painter.setFont(materialIconFont(22));
        painter.setPen(QColor::fromRgba(palette.accent));
        painter.drawText(QRect(12, 0, 28, height()), Qt::AlignCenter, m_icon.glyph());
        const QFont titleFont = fontOfSize(font(), 15);
        const QFont smallFont = fontOfSize(font(), 12);
        const QString progress = progressText();
        // Measured before the title is laid out, so a long name is cut short instead of running
        // into the count.
        const int progressWidth = QFontMetrics(titleFont).horizontalAdvance(progress);
        painter.setFont(titleFont);
        painter.setPen(QColor::fromRgba(palette.mutedInk));
        painter.drawText(QRect(width() - 16 - progressWidth, 0, progressWidth, height()), Qt::AlignVCenter, progress);
        const int textLeft = 52;
        // With a width of 240 and a count 30 wide, the title gets 240 - 52 - 30 - 28 = 130 and
        // ends at 182, 12 before the count at 194. The lower bound keeps a very narrow row from
        // asking for a negative width.
        const int textWidth = std::max(0, width() - textLeft - progressWidth - 28);
        painter.setPen(QColor::fromRgba(palette.ink));
        const QString title = QFontMetrics(titleFont).elidedText(m_title, Qt::ElideRight, textWidth);
        if (m_subtitle.isEmpty()) {
            painter.drawText(QRect(textLeft, 0, textWidth, height()), Qt::AlignVCenter, title);
            return;
        }
        painter.drawText(QRect(textLeft, 10, textWidth, 24), Qt::AlignVCenter, title);
        painter.setFont(smallFont);
        painter.setPen(QColor::fromRgba(palette.mutedInk));
        painter.drawText(QRect(textLeft, 34, textWidth, 22), Qt::AlignVCenter,
                         QFontMetrics(smallFont).elidedText(m_subtitle, Qt::ElideRight, textWidth));
    }

private:
    MaterialIcon m_icon;
    QString m_title;
    QString m_subtitle;
    TodoListProgress m_progress;
    bool m_selected;
};

// What the rows show; rows are built again only when it changes.
QString signatureOf(TodoListPage &home)
{
    QStringList parts{home.chinese() ? QStringLiteral("zh") : QStringLiteral("en"),
                      home.isSplitLayout() && home.splitTarget() ? home.splitTarget()->storageId() : QString()};
    // Same order as in fill(), active lists before collapsed ones, so reordering the lists also
    // changes the signature.
    QList<TodoCategory> lists = home.activeCategoryLists();
    lists.append(home.collapsedCategoryLists());
    for (const TodoCategory &list : lists) {
        const TodoListProgress progress = home.listProgress({.categoryId = list.id});
        parts << list.id << list.name << list.iconId << QString::number(progress.done)
              << QString::number(progress.total);
    }
    const TodoListProgress other = home.orphanProgress();
    parts << QString::number(other.done) << QString::number(other.total);
    // The separator keeps neighbouring fields apart: without it, 1 of 12 and 11 of 2 would both
    // read 112.
    return parts.join(QChar(0x1f));
}

void fill(TodoListPage &home, QWidget *body)
{
    const QString signature = signatureOf(home);
    // On the first call the property is unset and reads as empty, while a signature holds at least
    // the language, so the rows are built.
    if (body->property("signature").toString() == signature)
        return;
    body->setProperty("signature", signature);
    auto *column = static_cast<QVBoxLayout *>(body->layout());
    while (QLayoutItem *item = column->takeAt(0)) {
        // The layout item does not own its widget, so both have to go. The widget is deleted
        // later, from the event loop, so that a row still handling its click is not destroyed
        // under itself.
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    const bool zh = home.chinese();
    QPointer<TodoListPage> self(&home);
    auto selected = [&home](const TodoListTarget &target) {
        return home.isSplitLayout() && home.splitTarget() == target;
    };
    QList<TodoCategory> lists = home.activeCategoryLists();
    lists.append(home.collapsedCategoryLists());
    for (const TodoCategory &list : lists) {
        const TodoListTarget target = TodoListTarget::category(list.id);
        auto *row = new StandInRow(TodoListIcons::dataFor(list.iconId), list.name, QString(),
                                   home.listProgress({.categoryId = list.id}), selected(target), body);
        row->setObjectName(QStringLiteral("home-list-") + list.id);
        // The handler keeps its own target and name, since the loop variable is gone by the time
        // of a click. A renamed list changes the signature and so gets a new row with a new
        // handler.
        QObject::connect(row, &QAbstractButton::clicked, body, [self, target, name = list.name] {
            if (self)
                startDetached(self->openListDetail(target, name), QStringLiteral("Opening a list"));
        });
        column->addWidget(row);
    }
    // Depends on the total, not on what is left to do: with 3 of 3 done the row still shows.
    if (const TodoListProgress other = home.orphanProgress(); other.total > 0) {
        auto *row =
            new StandInRow(s_folderOff, zhEn(zh, u"其他", u"Other"),
                           zhEn(zh, u"原清单已删除，待重新归类", u"Original list deleted; please re-categorize"), other,
                           selected(TodoListTarget::orphan()), body);
        row->setObjectName(QStringLiteral("home-list-other"));
        QObject::connect(row, &QAbstractButton::clicked, body, [self] {
            if (self)
                self->openSmartList(TodoListTarget::orphan());
        });
        column->addWidget(row);
    }
    // Collapsed lists count here too, so the note appears only when the column would otherwise be
    // empty.
    if (lists.isEmpty() && home.orphanProgress().total == 0) {
        auto *none = new QLabel(zhEn(zh, u"还没有清单。", u"No lists yet."), body);
        none->setTextFormat(Qt::PlainText);
        none->setAlignment(Qt::AlignCenter);
        setStyleRole(none, StyleRole::muted);
        column->addWidget(none);
    }
}

} // namespace

HomeListsSection makeHomeListsStandIn(TodoListPage &home)
{
    // Both widgets start without a parent, and the title stays blank until the first rebuilt
    // signal.
    auto *header = new QLabel;
    header->setObjectName(QStringLiteral("home-my-lists-title"));
    header->setTextFormat(Qt::PlainText);
    header->setFont(fontOfSize(header->font(), 18));
    header->setContentsMargins(4, 0, 0, 8);
    setStyleRole(header, StyleRole::title);
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("home-lists-body"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // Using body as the context ends the connection when body is destroyed. The handler also
    // writes to header, which therefore has to live as long as body does.
    QObject::connect(&home, &TodoListPage::rebuilt, body, [&home, header, body] {
        header->setText(zhEn(home.chinese(), u"我的清单", u"My Lists"));
        fill(home, body);
    });
    return {header, body};
}

} // namespace vellora

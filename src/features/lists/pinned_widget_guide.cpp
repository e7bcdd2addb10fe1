/*
 * Runs the pin or unpin action for a list and builds the sheet that explains where a pinned list
 * appears. The toggle changes the catalogue first; a newly accepted pin whose guide has not been
 * seen yet goes on to the sheet. Both parts are coroutines: the sheet's task ends when the sheet
 * closes, and the toggle records the guide as seen after that. The place passed in picks the
 * wording and decides whether a copyable link is added.
 */
#include "features/lists/pinned_widget_guide.h"

#include "application/state/list_catalogue.h"
#include "core/text.h"
#include "ui/route.h"
#include "ui/sheets.h"
#include "ui/theme_manager.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace vellora {

namespace {

QString guideText(bool chinese, PinnedListPlace place)
{
    if (place == PinnedListPlace::systemTray) {
        return zhEn(
            chinese,
            u"应用运行时，此清单显示在系统托盘的「青禾小簿」图标中：指针停在图标上可查看待办，点击图标或在其菜单中选"
            u"「打开清单」即可打开此清单。",
            u"While the app runs, this list shows in the system tray under the Plumo List icon: point at the "
            u"icon to see its todos, and click it or choose \"Open list\" from its menu to open the list.");
    }
    // This text ends in a colon because showPinnedWidgetGuide() puts the link label directly under
    // it for `none`; change the two together.
    return zhEn(chinese,
                u"此桌面没有系统托盘，钉住的清单无法显示在应用之外。可用下面的链接打开它，例如在终端中运行 xdg-open "
                u"加上此链接：",
                u"This desktop has no system tray, so the pinned list cannot be shown outside the app. Open it with "
                u"the link below, for example with xdg-open in a terminal:");
}

} // namespace

QCoro::Task<void> showPinnedWidgetGuide(QWidget *from, bool chinese, PinnedListPlace place, QString pinId)
{
    // Starts without a parent and is handed to showModalBottomSheet() below. The labels and the
    // button are its children, so they are deleted with it.
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("pinned-widget-guide"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 8, 24, 24);
    column->setSpacing(12);
    auto *title = new QLabel(zhEn(chinese, u"已钉到小组件", u"Pinned to widget"), content);
    title->setTextFormat(Qt::PlainText);
    QFont titleFont = fontOfSize(title->font(), 18);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    auto *text = new QLabel(content);
    text->setObjectName(QStringLiteral("pinned-widget-guide-steps"));
    text->setTextFormat(Qt::RichText);
    text->setWordWrap(true);
    const QString steps = guideText(chinese, place);
    // A fixed, app-owned sentence: the line height needs rich text. Its accessible name is the
    // sentence itself, not the markup.
    text->setText(QStringLiteral("<p style=\"line-height:150%\">%1</p>").arg(steps.toHtmlEscaped()));
    text->setAccessibleName(steps);
    column->addWidget(title);
    column->addWidget(text);
    if (place == PinnedListPlace::none) {
        // To copy into a terminal or a launcher: selectable by mouse and by keyboard, reached with Tab.
        const QString link = PinnedListWidgetBridge::listLink(pinId).toString();
        auto *address = new QLabel(link, content);
        address->setObjectName(QStringLiteral("pinned-widget-guide-link"));
        address->setTextFormat(Qt::PlainText);
        address->setWordWrap(true);
        address->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // Must come after setTextInteractionFlags(), which sets the focus policy itself and would
        // leave the label out of the Tab order.
        address->setFocusPolicy(Qt::StrongFocus);
        address->setAccessibleName(link);
        setStyleRole(address, StyleRole::muted);
        column->addWidget(address);
    }
    auto *gotIt = new QPushButton(zhEn(chinese, u"知道了", u"Got it"), content);
    gotIt->setObjectName(QStringLiteral("pinned-widget-guide-ok"));
    gotIt->setAccessibleName(gotIt->text());
    column->addSpacing(4);
    column->addWidget(gotIt);
    // With `content` as the context object the connection ends when the sheet content is
    // destroyed, so the captured pointer is not used afterwards.
    QObject::connect(gotIt, &QPushButton::clicked, content, [content] { closeRoute(content, std::monostate{}); });
    QCoro::Task<std::optional<std::monostate>> showing = showModalBottomSheet(from, content);
    co_await std::move(showing);
}

QCoro::Task<void> togglePinnedListFrom(QWidget *from, ListCatalogue *settings, QString pinId, bool chinese,
                                       PinnedListPlace place)
{
    // The coroutine outlives this call while the sheet is open, and the widget or the catalogue
    // may be destroyed meanwhile, so both are tracked from the start.
    QPointer<QWidget> guard(from);
    QPointer<ListCatalogue> controller(settings);
    if (!controller || pinId.isEmpty())
        co_return;
    if (controller->pinnedListId() == pinId) {
        controller->setPinnedListId(std::nullopt);
        co_return;
    }
    // The pin is attempted before the other two checks, so it stands even when the widget is gone
    // or the guide was already seen.
    if (!controller->setPinnedListId(pinId) || !guard || controller->pinnedListWidgetGuideSeen())
        co_return;
    QCoro::Task<void> guide = showPinnedWidgetGuide(guard, chinese, place, pinId);
    co_await std::move(guide);
    // Checked again after the wait. If either object is gone the flag stays unset.
    if (guard && controller)
        controller->markPinnedListWidgetGuideSeen();
}

} // namespace vellora

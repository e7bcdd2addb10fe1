#include "features/lists/pinned_widget_guide.h"

#include "application/state/settings_controller.h"
#include "core/text.h"
#include "ui/route.h"
#include "ui/sheets.h"
#include "ui/theme_manager.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace vellora {

QCoro::Task<void> showPinnedWidgetGuide(QWidget *from, bool chinese)
{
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
    const QString steps =
        zhEn(chinese, u"请到手机桌面长按空白处，添加「青禾小簿」小组件，即可一点打开此清单。详情见帮助页。",
             u"Long-press your Home Screen, add the Plumo List widget, then tap it to open this list. See Help for "
             u"steps.");
    // A fixed, app-owned sentence: the line height needs rich text. Its accessible name is the
    // sentence itself, not the markup.
    text->setText(QStringLiteral("<p style=\"line-height:150%\">%1</p>").arg(steps.toHtmlEscaped()));
    text->setAccessibleName(steps);
    auto *gotIt = new QPushButton(zhEn(chinese, u"知道了", u"Got it"), content);
    gotIt->setObjectName(QStringLiteral("pinned-widget-guide-ok"));
    gotIt->setAccessibleName(gotIt->text());
    column->addWidget(title);
    column->addWidget(text);
    column->addSpacing(4);
    column->addWidget(gotIt);
    QObject::connect(gotIt, &QPushButton::clicked, content, [content] { closeRoute(content, std::monostate{}); });
    QCoro::Task<std::optional<std::monostate>> showing = showModalBottomSheet(from, content);
    co_await std::move(showing);
}

QCoro::Task<void> togglePinnedListFrom(QWidget *from, SettingsController *settings, QString pinId, bool chinese)
{
    QPointer<QWidget> guard(from);
    QPointer<SettingsController> controller(settings);
    if (!controller || pinId.isEmpty())
        co_return;
    if (controller->pinnedListId() == pinId) {
        controller->setPinnedListId(std::nullopt);
        co_return;
    }
    if (!controller->setPinnedListId(pinId) || !guard || controller->pinnedListWidgetGuideSeen())
        co_return;
    QCoro::Task<void> guide = showPinnedWidgetGuide(guard, chinese);
    co_await std::move(guide);
    if (guard && controller)
        controller->markPinnedListWidgetGuideSeen();
}

} // namespace vellora

/*
 * Builds the dialog that explains a first dispatch: a frame with a title, a scroll area holding
 * four heading-and-detail entries, and one button that dismisses it. The texts are composed once
 * from the language and name passed in, so an open guide does not follow a later language switch.
 * Sizing runs from the inside out: the wrapped labels give the content a height for its width,
 * GuideScroll reports that height to the dialog, and scrolling takes over when the window grants
 * less.
 */
#include "features/nimbo/nimbo_dispatch_guide.h"

#include "core/text.h"
#include "features/nimbo/nimbo_editor_panel_support.h"
#include "l10n/localization_scope.h"
#include "ui/dialogs.h"
#include "ui/theme_manager.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vellora {

using namespace nimbo_panel;

namespace {

// Scrolls the guide's entries when the window is too low for them; asks for 460 wide and the height
// its entries need at the width it gets, so the dialog wraps them on narrow windows.
class GuideScroll final : public QScrollArea
{
public:
    using QScrollArea::QScrollArea;

    bool hasHeightForWidth() const override { return true; }
    // Until setWidget() has run there is no content to measure, so the height is 0.
    int heightForWidth(int width) const override { return widget() ? widget()->heightForWidth(width) : 0; }
    // The same 460 as the content's maximum width, so the hint is measured at the widest the text
    // can get.
    QSize sizeHint() const override { return {460, heightForWidth(460)}; }
    // Kept far below the entries' real height; a minimum that followed the content would stop the
    // dialog from shrinking and the area from scrolling.
    QSize minimumSizeHint() const override { return {200, 80}; }
};

} // namespace

// The frame is returned without having been shown or given a parent; maybeShowNimboDispatchGuide
// passes it on to showDialog.
DialogFrame *nimboDispatchGuide(bool chinese, const QString &name)
{
    auto *frame = new DialogFrame(zhEn(chinese, u"第一次派活，就三步", u"Your first hand-off, in three steps"));
    frame->setObjectName(QStringLiteral("nimbo-dispatch-guide"));
    auto *scroll = new GuideScroll(frame);
    scroll->setObjectName(QStringLiteral("nimbo-dispatch-guide-scroll"));
    // Lets the content follow the viewport's width, so the labels wrap again on a narrow window.
    // This is also why the horizontal scroll bar can stay off.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The selector reaches the area, its viewport and the content widget, so the dialog's own
    // surface shows through all three.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto *content = new QWidget;
    content->setMaximumWidth(460);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    // The order here is the order on screen. Sentences containing the name are joined from pieces
    // per language, because the name falls in different places and the English third step leaves
    // it out.
    const QList<std::pair<QString, QString>> entries{
        {zhEn(chinese, u"① 写执行目标", u"① Write the goal"),
         chinese ? QStringLiteral("标题给你看；执行目标给") + name + QStringLiteral("看——写清要改什么、要什么结果。")
                 : QStringLiteral("The title is for you; the goal is for ") + name
                       + QStringLiteral(" — what to change and what result you want.")},
        {zhEn(chinese, u"② 选 Worker", u"② Pick a Worker"),
         zhEn(chinese, u"选在线的；只有一台时自动带出。",
              u"Pick an online one; with a single Worker it is chosen for you.")},
        {zhEn(chinese, u"③ 点「加入队列」", u"③ Tap “Add to queue”"),
         chinese ? QStringLiteral("点它就派出去；只想先存，用箭头里的「") + name + QStringLiteral("待确认」。")
                 : QStringLiteral("Tap it to dispatch. To only save it, use the arrow menu.")},
        {chinese ? QStringLiteral("进度在「") + name + QStringLiteral("的待办」")
                 : QStringLiteral("Progress lives in “") + name + QStringLiteral("'s todos”"),
         zhEn(chinese, u"排队 → 执行 → 验收；跑完会通知。",
              u"Queue → run → review. You get a notification when it finishes.")},
    };
    for (const auto &[title, detail] : entries) {
        auto *entry = new QVBoxLayout;
        entry->setSpacing(2);
        QLabel *heading = plainLabel(content);
        heading->setText(title);
        heading->setWordWrap(true);
        setStyleRole(heading, StyleRole::rowTitle);
        QLabel *body = plainLabel(content);
        body->setText(detail);
        body->setWordWrap(true);
        setStyleRole(body, StyleRole::muted);
        entry->addWidget(heading);
        entry->addWidget(body);
        column->addLayout(entry);
    }
    // The scroll area takes ownership of the content here. The layout has to be on it by now, or
    // the content would not become visible.
    scroll->setWidget(content);
    frame->body()->addWidget(scroll);
    QPushButton *done = frame->addAction(zhEn(chinese, u"知道了，开始写", u"Got it, let me write"),
                                         QStringLiteral("nimbo-dispatch-guide-done"), DialogFrame::ActionStyle::filled);
    QObject::connect(done, &QPushButton::clicked, frame, [frame] { frame->dismiss(); });
    return frame;
}

} // namespace vellora

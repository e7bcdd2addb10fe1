/*
 * Two settings cards that start hidden and do their checking in detached coroutines. The review
 * card builds its contents only after the controller reports the platform as supported; from then
 * on a click asks for the store listing, while a long press or a series of closely spaced taps on
 * the star opens a debug dialog. That dialog shows the controller's snapshot and offers actions on
 * it. The update card only reads the local build number, and nothing here shows it. Widgets and
 * controller can go while a coroutine waits, so they are held by QPointer and tested before
 * further use.
 */
#include "features/about/app_review_settings_card.h"

#include "application/state/app_review_controller.h"
#include "core/async.h"
#include "core/package_info.h"
#include "core/text.h"
#include "data/remote/app_update_remote_store.h"
#include "features/about/about_widgets.h"
#include "features/nimbo/nimbo_texts.h"
#include "l10n/localization_scope.h"
#include "ui/dialogs.h"
#include "ui/flow_layout.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/press_and_hold.h"
#include "ui/settings_section_card.h"
#include "ui/theme_manager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

namespace vellora {

namespace {

constexpr MaterialIcon s_star{"star", 0xe838};

// The card's face: a tap is a click, a long press is something else and no click.
class ReviewCardBody final : public QAbstractButton
{
public:
    ReviewCardBody(Timers &timers, std::function<void()> onLongPress, QWidget *parent)
        : QAbstractButton(parent)
        , m_hold(timers, [this, onLongPress = std::move(onLongPress)] {
            // The base class clears the down state when the pointer is dragged off the button, so
            // a press that has left the card no longer counts as a long one.
            if (!isDown())
                return;
            // QAbstractButton emits clicked on a mouse release only while the button is down, so
            // clearing the state here keeps the end of a long press from also opening the store
            // listing.
            setDown(false);
            if (onLongPress)
                onLongPress();
        })
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_Hover);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        // The base class decides first whether this press counts; it goes down for the left button
        // only, so other buttons start no hold.
        QAbstractButton::mousePressEvent(event);
        if (isDown())
            m_hold.press();
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The hold ends before the base class handles the release, since that call may emit
        // clicked and run the card's action.
        m_hold.release();
        QAbstractButton::mouseReleaseEvent(event);
    }
    void paintEvent(QPaintEvent *) override
    {
        // A settings card, washed while pointed at or focused as the settings rows are.
        const AppPalette &palette = currentAppPalette();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Inset by half a pixel, so the 1 wide outline, drawn centred on the edge, stays inside
        // the widget: a card 300 wide gets a box from 0.5 to 299.5.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(QColor::fromRgba(colors::withAlpha(palette.outline, 0.35)), 1));
        painter.setBrush(QColor::fromRgba(palette.cardColor()));
        painter.drawRoundedRect(box, 12, 12);
        if (!hasFocus() && !underMouse())
            return;
        QColor wash = QColor::fromRgba(palette.ink);
        // Focus outranks hover: a card that has both gets 0.10, not the sum.
        wash.setAlphaF(hasFocus() ? 0.10 : 0.05);
        painter.setPen(Qt::NoPen);
        painter.setBrush(wash);
        painter.drawRoundedRect(box, 12, 12);
    }

private:
    PressAndHold m_hold;
};

// The star in its rounded box of the soft highlight.
class StarButton final : public IconButton
{
public:
    explicit StarButton(QWidget *parent)
        : IconButton(s_star, QString(), parent)
    {
        setSizes(40, 24);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        {
            // This painter must be gone before IconButton paints, because Qt allows one active
            // painter on a widget at a time; the inner block ends it.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor::fromRgba(currentAppPalette().highlightSoft));
            painter.drawRoundedRect(QRectF(rect()), 10, 10);
        }
        IconButton::paintEvent(event);
    }
};

// A thin rule across a box 24 high.
class DividerLine final : public QWidget
{
public:
    explicit DividerLine(QWidget *parent)
        : QWidget(parent)
    {
        setFixedHeight(24);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(QPen(QColor::fromRgba(currentAppPalette().outline), 1));
        painter.drawLine(QPointF(0, height() / 2.0), QPointF(width(), height() / 2.0));
    }
};

// Gives "-" when no version was recorded, the bare version when only the time is absent, and
// otherwise the version followed by the local time in brackets.
QString lastPromptText(const AppReviewLocalSnapshot &snapshot)
{
    if (!snapshot.lastPromptVersion)
        return QStringLiteral("-");
    QString text = *snapshot.lastPromptVersion;
    if (const std::optional<DateTime> at = snapshot.lastPromptAt())
        text +=
            QStringLiteral(" (") + at->toLocal().toQDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + u')';
    return text;
}

// The labels are children of the frame, so the plain pointers in `lines` are good only while
// `frame` is not null.
struct DebugDialogParts
{
    QPointer<DialogFrame> frame;
    QList<QLabel *> lines;
};

// Label i takes text i, so the dialog must not make more labels than there are texts here; both
// are four.
void drawDebugLines(const DebugDialogParts &parts, const AppReviewController &review, bool zh, const QString &nimbo)
{
    const AppReviewLocalSnapshot &snapshot = review.snapshot();
    const QString rated = snapshot.hasRated ? QStringLiteral("true") : QStringLiteral("false");
    const QStringList texts{
        zh ? QStringLiteral("累计活跃天数：%1 天").arg(snapshot.activeDaysCount())
           : QStringLiteral("Active days: %1").arg(snapshot.activeDaysCount()),
        zh ? nimbo + QStringLiteral("完成次数：%1 次").arg(snapshot.nimboCompletedCount)
           : nimbo + QStringLiteral(" completed: %1").arg(snapshot.nimboCompletedCount),
        zh ? QStringLiteral("已标记终态：") + rated : QStringLiteral("Rated finished: ") + rated,
        zh ? QStringLiteral("上次提示：") + lastPromptText(snapshot)
           : QStringLiteral("Last prompt: ") + lastPromptText(snapshot),
    };
    for (qsizetype i = 0; i < parts.lines.size(); ++i)
        parts.lines.at(i)->setText(texts.at(i));
}

enum class DebugAction { reset, force, simulate };

// Everything comes by value so that it lives in the coroutine's frame, even if the dialog and the
// clicked button are deleted while the action runs.
QCoro::Task<void> runDebugAction(QPointer<AppReviewController> review, DebugAction action, std::function<void()> redraw,
                                 QPointer<DialogFrame> frame)
{
    if (!review)
        co_return;
    // Reset and simulate break out to the redraw below, while force closes the dialog and returns.
    switch (action) {
    case DebugAction::reset: {
        QCoro::Task<void> resetting = review->resetForTesting();
        co_await std::move(resetting);
        break;
    }
    case DebugAction::force: {
        QCoro::Task<void> forcing = review->forcePromptForTesting();
        co_await std::move(forcing);
        if (frame)
            frame->dismiss();
        co_return;
    }
    case DebugAction::simulate: {
        QCoro::Task<std::optional<ReviewTriggerReason>> completing = review->onNimboTaskCompleted();
        co_await std::move(completing);
        break;
    }
    }
    if (frame && review)
        redraw();
}

} // namespace

AppReviewSettingsCard::AppReviewSettingsCard(AppReviewSettingsCardArgs args, QWidget *parent)
    : QWidget(parent)
    , m_args(args)
    , m_review(args.review)
{
    setObjectName(QStringLiteral("app-review-card"));
    // Nothing until the service says it is there.
    setVisible(false);
    // Without a controller no check starts, so the card stays hidden and checked() is not emitted.
    if (m_review)
        startDetached(checkSupport(), QStringLiteral("The review card's support check"));
}

bool AppReviewSettingsCard::chinese() const
{
    return aboutChinese(m_args.localization, this);
}

// Expects a non-null m_review, which the constructor tests before starting it. Ends with checked()
// whether or not the platform is supported, unless the card was deleted meanwhile.
QCoro::Task<void> AppReviewSettingsCard::checkSupport()
{
    QPointer<AppReviewSettingsCard> self(this);
    QPointer<AppReviewController> review = m_review;
    QCoro::Task<bool> asking = review->isPlatformSupported();
    const bool supported = co_await std::move(asking);
    if (!self)
        co_return;
    // A controller deleted during the wait counts as unsupported, so no contents are built for it.
    m_supported = supported && review;
    m_checking = false;
    if (m_supported) {
        m_body = new ReviewCardBody(
            m_args.timers ? *m_args.timers : Timers::system(),
            [this] { startDetached(showDebugDialog(), QStringLiteral("Review debug")); }, this);
        m_body->setObjectName(QStringLiteral("app-review-card-body"));
        m_star = new StarButton(m_body);
        m_star->setObjectName(QStringLiteral("app-review-star"));
        m_title = aboutLabel(m_body);
        m_title->setObjectName(QStringLiteral("app-review-title"));
        setStyleRole(m_title, StyleRole::rowTitle);
        m_subtitle = aboutLabel(m_body);
        m_subtitle->setObjectName(QStringLiteral("app-review-subtitle"));
        m_subtitle->setWordWrap(true);
        setSettingsHintStyle(m_subtitle);
        // Mouse events over the two labels go to the card body, so the whole face presses as one
        // button; the star remains a button of its own.
        for (QLabel *label : {m_title, m_subtitle})
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(4);
        texts->addWidget(m_title);
        texts->addWidget(m_subtitle);
        auto *row = new QHBoxLayout(m_body);
        row->setContentsMargins(16, 16, 16, 16);
        row->setSpacing(14);
        row->addWidget(m_star, 0, Qt::AlignVCenter);
        row->addLayout(texts, 1);
        row->addWidget(new GlyphMark(icons::chevronRight, 20, m_body), 0, Qt::AlignVCenter);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(m_body);
        connect(m_star, &QAbstractButton::clicked, this, &AppReviewSettingsCard::onIconTapped);
        connect(m_body, &QAbstractButton::clicked, this, [this] {
            if (m_review)
                startDetached(m_review->requestManualStoreReview(), QStringLiteral("Opening the store listing"));
        });
        if (m_args.localization)
            connect(m_args.localization, &LocalizationScope::localizationsChanged, this,
                    &AppReviewSettingsCard::retranslate);
        retranslate();
        setVisible(true);
    }
    Q_EMIT checked();
}

// Returns at once while the body is missing, since the labels and the star are made along with it.
void AppReviewSettingsCard::retranslate()
{
    if (!m_body)
        return;
    const bool zh = chinese();
    const QString title = zhEn(zh, u"在 App Store 给个好评", u"Rate on App Store");
    m_title->setText(title);
    m_subtitle->setText(zhEn(zh, u"若青禾小簿陪伴了你的时光，期待你的鼓励",
                             u"If Plumo List helps your daily work, support us with a review"));
    m_body->setAccessibleName(title);
    m_body->setAccessibleDescription(m_subtitle->text());
    m_star->setToolTipText(zhEn(zh, u"评分星标", u"Rating star"));
}

// Counts taps towards the debug dialog. Each gap is measured from the tap before, not from the
// first of the run, so a slow tap starts again at 1. If three taps were needed, gaps of short,
// long, short would give counts 1, 2, 1, 2 and open nothing.
void AppReviewSettingsCard::onIconTapped()
{
    const DateTime now = m_args.clock ? m_args.clock->now() : SystemClock::instance().now();
    if (!m_lastTap || m_lastTap->microsecondsTo(now) > tapWindowMicroseconds)
        m_tapCount = 1;
    else
        ++m_tapCount;
    m_lastTap = now;
    if (m_tapCount >= tapsToDebug) {
        // Back to zero, so that the next run has to reach the full number of taps again.
        m_tapCount = 0;
        startDetached(showDebugDialog(), QStringLiteral("Review debug"));
    }
}

QCoro::Task<void> AppReviewSettingsCard::showDebugDialog()
{
    // The long press and the star taps both end up here; with the controller gone or the card
    // hidden, no dialog is built.
    if (!m_review || !isVisible())
        co_return;
    // Language and name are read once, so an open dialog keeps them even if the setting changes.
    const bool zh = chinese();
    const QString nimbo = m_args.nimbo ? nimboNameOf(zh, *m_args.nimbo) : nimboNameOf(zh, QString());
    auto *frame = new DialogFrame(zhEn(zh, u"评分引导调试", u"Review Prompt Debug"));
    frame->setObjectName(QStringLiteral("app-review-debug-dialog"));
    auto parts = std::make_shared<DebugDialogParts>();
    parts->frame = frame;
    frame->body()->setSpacing(6);
    for (int i = 1; i <= 4; ++i) {
        QLabel *line = aboutLabel(frame);
        line->setObjectName(QStringLiteral("app-review-debug-line-%1").arg(i));
        parts->lines.append(line);
        frame->body()->addWidget(line);
    }
    auto *rule = new DividerLine(frame);
    frame->body()->addWidget(rule);
    auto *buttons = new QWidget(frame);
    auto *flow = new FlowLayout(buttons, 8, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    frame->body()->addWidget(buttons);

    QPointer<AppReviewController> review = m_review;
    // Each button handler copies this function and with it a share of `parts`, so an action that
    // finishes late can still test whether the frame exists.
    const std::function<void()> redraw = [parts, review, zh, nimbo] {
        if (parts->frame && review)
            drawDebugLines(*parts, *review, zh, nimbo);
    };
    const auto addButton = [&](const QString &text, const char *key, DebugAction action) {
        auto *button = new QPushButton(text, buttons);
        button->setObjectName(QString::fromLatin1(key));
        button->setAccessibleName(text);
        button->setCursor(Qt::PointingHandCursor);
        setStyleRole(button, StyleRole::outlinedButton);
        flow->addWidget(button);
        QPointer<DialogFrame> guard(frame);
        connect(button, &QAbstractButton::clicked, frame, [review, action, redraw, guard] {
            startDetached(runDebugAction(review, action, redraw, guard), QStringLiteral("Review debug action"));
        });
    };
    addButton(zhEn(zh, u"重置所有评分数据", u"Reset Review Data"), "app-review-debug-reset", DebugAction::reset);
    addButton(zhEn(zh, u"强制拉起评分卡片", u"Force Prompt Review"), "app-review-debug-force", DebugAction::force);
    addButton(zh ? QStringLiteral("模拟完成 1 次") + nimbo + QStringLiteral("任务")
                 : QStringLiteral("Simulate completing 1 ") + nimbo + QStringLiteral(" task"),
              "app-review-debug-simulate", DebugAction::simulate);
    QPushButton *cancel = frame->addAction(zhEn(zh, u"取消", u"Cancel"), QStringLiteral("app-review-debug-cancel"));
    connect(cancel, &QAbstractButton::clicked, frame, [frame] { frame->dismiss(); });
    // Fills the blank lines before the dialog first appears.
    redraw();
    QCoro::Task<std::optional<std::monostate>> showing = showDialog<std::monostate>(this, frame);
    co_await std::move(showing);
}

AppUpdateSettingsCard::AppUpdateSettingsCard(std::shared_ptr<PackageInfoReader> packageInfo, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("app-update-card"));
    setVisible(false);
    // Without a reader nothing is started and loaded() is not emitted.
    if (packageInfo)
        startDetached(loadLocalVersion(std::move(packageInfo)), QStringLiteral("Reading the local build"));
}

// Takes its own share of the reader, since the object passed by reference to fromPackageInfo()
// must stay alive while the coroutine is suspended.
QCoro::Task<void> AppUpdateSettingsCard::loadLocalVersion(std::shared_ptr<PackageInfoReader> packageInfo)
{
    QPointer<AppUpdateSettingsCard> self(this);
    // Stays empty when reading throws a standard exception; loaded() is emitted all the same, so a
    // listener is not left waiting.
    std::optional<int> build;
    try {
        QCoro::Task<AppLocalBuild> reading = AppLocalBuild::fromPackageInfo(*packageInfo);
        build = (co_await std::move(reading)).logicalBuildNumber;
    } catch (const std::exception &) {
        // Nothing of it is shown anyway.
    }
    if (!self)
        co_return;
    m_localBuild = build;
    update();
    Q_EMIT loaded();
}

} // namespace vellora

/*
 * Runs a paged picture tutorial and ends it with a question about how the app will be used. The
 * button, the arrow keys and the timer go through goToPage(), which sets the page number first and
 * then moves the pictures; a swipe moves the pictures first and reports the page through
 * onPageChanged() once they settle. Both paths refresh the controls from m_currentPage and re-arm
 * the one-shot timer. On the last page the button starts finish(), which sets m_finishing, waits
 * for the answer and for its storing, and then calls onFinished.
 */
#include "features/onboarding/onboarding_page.h"

#include "core/async.h"
#include "core/text.h"
#include "core/while_alive.h"
#include "l10n/localization_scope.h"
#include "ui/icons.h"
#include "ui/motion.h"
#include "ui/route.h"
#include "ui/sheets.h"
#include "ui/theme_manager.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSvgRenderer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace vellora {

namespace {

constexpr MaterialIcon kSparkleIcon{"stars", 0xe8d0};
constexpr MaterialIcon kNoteEditIcon{"edit", 0xe3c9};

// fromRgba() keeps the alpha byte; constructing a QColor straight from a QRgb would make it
// opaque.
QColor colorOf(QRgb rgb)
{
    return QColor::fromRgba(rgb);
}

// No scope counts as Chinese, so callers may pass null.
bool isChinese(const LocalizationScope *localization)
{
    return !localization || localization->isChinese();
}

} // namespace

QtAdvanceTimer::QtAdvanceTimer()
{
    // One start gives at most one call; the page arms the timer again after a turn.
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        if (m_fire)
            m_fire();
    });
}

// Starting while a countdown runs replaces the callback and begins the full interval again.
void QtAdvanceTimer::start(std::chrono::milliseconds interval, std::function<void()> fire)
{
    m_fire = std::move(fire);
    m_timer.start(interval);
}

void QtAdvanceTimer::cancel()
{
    m_timer.stop();
    m_fire = {};
}

// The pictures side by side at a fractional page position; dragging sideways swipes.
class OnboardingPictures final : public QWidget
{
public:
    explicit OnboardingPictures(OnboardingPage *page)
        : QWidget(page)
        , m_page(page)
    {
        setObjectName(QStringLiteral("onboarding-pictures"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        setMinimumSize(200, 160);
    }

    const QStringList &assets() const { return m_assets; }
    void setAssets(const QStringList &assets)
    {
        // retranslate() passes the list at every page turn, so without this test the SVG files
        // would be loaded again each time.
        if (assets == m_assets)
            return;
        m_assets = assets;
        m_renderers.clear();
        for (const QString &asset : assets)
            m_renderers.append(std::make_shared<QSvgRenderer>(asset));
        update();
    }

    double position() const { return m_position; }

    // Jumps, or slides over 320 ms (ease-out cubic); `done` runs when it has settled.
    void moveTo(int index, bool animate, std::function<void()> done)
    {
        // Two running slides would both write m_position. The QPointer covers an animation object
        // that has been deleted in the meantime.
        if (m_slide)
            m_slide->stop();
        // The jump calls `done` before returning, whereas a slide calls it later; callers must
        // cope with both.
        if (!animate) {
            m_position = index;
            update();
            if (done)
                done();
            return;
        }
        m_slide = motion::animate(
            this, OnboardingPage::kSlideMs, m_position, index, QEasingCurve::OutCubic,
            [this](double value) {
                m_position = value;
                update();
            },
            std::move(done));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        // Position counts in pages and the drag in pixels, so the drag is divided by the width,
        // with at least 1 to avoid dividing by zero. At width 400, position 1 and a drag of 120
        // the offset is 1.3: picture 1 is drawn at -120 and picture 2 at 280, while pictures 0
        // (-520) and 3 (680) are skipped.
        const double offset = m_position + m_drag / std::max(1, width());
        for (qsizetype i = 0; i < m_renderers.size(); ++i) {
            const double shift = (static_cast<double>(i) - offset) * width();
            if (std::abs(shift) >= width())
                continue;
            // Contained, 8 above and below, corners of 24.
            const QRectF box = QRectF(rect()).adjusted(shift, 8, shift, -8);
            // A renderer that reports an empty size is laid out as 3:4. The scaling keeps the
            // proportions, so a 3:4 picture in a box of 400 by 600 becomes 400 by about 533 and is
            // centred.
            QSizeF size = m_renderers[i]->defaultSize();
            if (size.isEmpty())
                size = QSizeF(3, 4);
            size.scale(box.size(), Qt::KeepAspectRatio);
            const QRectF target(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2, size.width(),
                                size.height());
            QPainterPath clip;
            clip.addRoundedRect(target, 24, 24);
            // The clip has to be undone before the next picture, which has its own target; save()
            // and restore() do that.
            painter.save();
            painter.setClipPath(clip);
            m_renderers[i]->render(&painter, target);
            painter.restore();
        }
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        m_pressX = event->position().x();
        m_dragging = true;
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!m_dragging || m_page->isFinishing())
            return;
        // Positive when the pointer has moved left, which leads to the next page.
        m_drag = m_pressX - event->position().x();
        update();
    }

    void mouseReleaseEvent(QMouseEvent *) override
    {
        if (!m_dragging)
            return;
        m_dragging = false;
        // Takes the drag and zeroes it in one step; the share of the page it stood for goes into
        // m_position below, so the pictures do not jump on release.
        const double drag = std::exchange(m_drag, 0.0);
        // Rounded before the drag is added. From page 1 with a drag of 0.6 of a page, rounding
        // afterwards would start at page 2 and turn to page 3.
        const int current = static_cast<int>(std::lround(m_position));
        int target = current;
        // A quarter of the width turns the page.
        if (drag > width() / 4.0)
            target = std::min(current + 1, OnboardingPage::kPageCount - 1);
        else if (drag < -width() / 4.0)
            target = std::max(current - 1, 0);
        // At width 400 and position 1, a drag of 120 exceeds the quarter of 100, so the slide runs
        // from 1.3 to 2. A drag of 80 keeps the target at 1, and the slide runs back from 1.2.
        m_position += drag / std::max(1, width());
        QPointer<OnboardingPage> page(m_page);
        // The page learns of the turn when the slide has settled. After a drag that was too short
        // the index is normally still the current one, and onPageChanged() ignores it.
        moveTo(target, !motion::reduced(), [page, target] {
            if (page)
                page->onPageChanged(target);
        });
    }

private:
    OnboardingPage *m_page;
    QStringList m_assets;
    QList<std::shared_ptr<QSvgRenderer>> m_renderers;
    QPointer<QVariantAnimation> m_slide;
    // In pages, fractional during a slide: 1.5 is halfway between the second and the third
    // picture.
    double m_position = 0;
    // In pixels, added to the position while painting and zero again after the release.
    double m_drag = 0;
    double m_pressX = 0;
    bool m_dragging = false;
};

// A centred row of dots; the current one is wider. Width and colour follow over 200 ms.
class OnboardingPage::PageDots final : public QWidget
{
public:
    explicit PageDots(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("onboarding-dots"));
        setFixedHeight(8);
    }

    void setCurrent(int index)
    {
        // Starts from where the dots are drawn now, so a turn during a running animation does not
        // make them jump.
        const double from = m_shown;
        m_target = index;
        motion::animate(this, 200, from, index, QEasingCurve::InOutQuad, [this](double value) {
            m_shown = value;
            update();
        });
    }
    int current() const { return m_target; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const AppPalette &palette = currentAppPalette();
        QList<double> widths;
        double total = 0;
        for (int i = 0; i < kPageCount; ++i) {
            // Nearness falls from 1 at the dot itself to 0 one page away. At m_shown 1.25, dot 1
            // gets 0.75 and a width of 15.5, dot 2 gets 0.25 and 10.5, and the other two stay at
            // 8. With a gap of 8 per dot the total is 74.
            const double nearness = std::max(0.0, 1.0 - std::abs(m_shown - i));
            widths.append(8 + 10 * nearness);
            total += widths.last() + 8;
        }
        // Half a gap belongs to either side of a dot, hence the 4 that centres the visible row.
        double x = (width() - total) / 2 + 4;
        for (int i = 0; i < kPageCount; ++i) {
            const double nearness = std::max(0.0, 1.0 - std::abs(m_shown - i));
            QColor color = colorOf(palette.outline);
            const QColor active = colorOf(palette.highlight);
            // Blends channel by channel from the outline colour at nearness 0 to the highlight at
            // 1.
            color.setRgbF(color.redF() + (active.redF() - color.redF()) * nearness,
                          color.greenF() + (active.greenF() - color.greenF()) * nearness,
                          color.blueF() + (active.blueF() - color.blueF()) * nearness);
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            painter.drawRoundedRect(QRectF(x, 0, widths[i], 8), 4, 4);
            x += widths[i] + 8;
        }
    }

private:
    // The animated position that is painted; m_target is the page it is heading for.
    double m_shown = 0;
    int m_target = 0;
};

// The initialisers read m_options, because `options` has been moved from, and therefore depend on
// the members' declaration order. The page takes the timer out of m_options and owns it from then
// on.
OnboardingPage::OnboardingPage(OnboardingOptions options, QWidget *parent)
    : QWidget(parent)
    , m_options(std::move(options))
    , m_localization(m_options.localization)
    , m_timer(m_options.timer ? std::move(m_options.timer) : std::make_unique<QtAdvanceTimer>())
    , m_pictures(new OnboardingPictures(this))
    , m_dots(new PageDots(this))
    , m_primary(new QPushButton(this))
{
    setObjectName(QStringLiteral("onboarding"));
    // Key events reach keyPressEvent() only while the page can hold the focus.
    setFocusPolicy(Qt::StrongFocus);
    // Fills the page with the palette's Window colour, which updateControls() sets.
    setAutoFillBackground(true);
    m_primary->setObjectName(QStringLiteral("onboarding-primary"));
    m_primary->setFixedHeight(52);
    m_primary->setCursor(Qt::PointingHandCursor);
    QFont font = m_primary->font();
    font.setPixelSize(17);
    font.setWeight(QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
    m_primary->setFont(font);
    connect(m_primary, &QPushButton::clicked, this, &OnboardingPage::onPrimaryPressed);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 16, 24, 24);
    column->setSpacing(0);
    column->addWidget(m_pictures, 1);
    column->addSpacing(16);
    column->addWidget(m_dots);
    column->addSpacing(20);
    column->addWidget(m_primary);
    if (m_localization)
        connect(m_localization, &LocalizationScope::localizationsChanged, this, &OnboardingPage::retranslate);
    updateControls();
    restartAutoAdvance();
}

OnboardingPage::~OnboardingPage()
{
    // A timer handed in from outside may still hold the callback, so it is cancelled before the
    // members go.
    m_timer->cancel();
}

QStringList OnboardingPage::pictureAssets() const
{
    return m_pictures->assets();
}

// Runs on a language change as well as on a page turn, since the button label and the page count
// depend on both. An empty English list falls back to the Chinese pictures while the labels stay
// English.
void OnboardingPage::retranslate()
{
    const bool zh = isChinese(m_localization);
    m_pictures->setAssets(zh || m_options.englishImageAssets.isEmpty() ? m_options.imageAssets
                                                                       : m_options.englishImageAssets);
    const QString label = isLastPage() ? zhEn(zh, u"开始使用", u"Get Started") : zhEn(zh, u"继续", u"Continue");
    m_primary->setText(label);
    m_primary->setAccessibleName(label);
    m_dots->setAccessibleName(zhEn(zh, u"第 %1 页，共 %2 页", u"Page %1 of %2").arg(m_currentPage + 1).arg(kPageCount));
    m_pictures->setAccessibleName(m_dots->accessibleName());
}

// Reads m_currentPage, so callers set that before calling.
void OnboardingPage::updateControls()
{
    retranslate();
    m_dots->setCurrent(m_currentPage);
    const AppPalette &palette = currentAppPalette();
    m_primary->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 16px; }"
                       "QPushButton:focus { border: 2px solid %3; }")
            .arg(colorOf(palette.highlight).name(QColor::HexArgb), colorOf(palette.onHighlight).name(QColor::HexArgb),
                 colorOf(palette.accent).name(QColor::HexArgb)));
    QPalette background = this->palette();
    background.setColor(QPalette::Window, colorOf(palette.pageBackground));
    setPalette(background);
}

void OnboardingPage::onPrimaryPressed()
{
    if (m_finishing)
        return;
    // A slot cannot await, so the coroutine is started detached.
    if (isLastPage())
        startDetached(finish(), QStringLiteral("Finishing the tutorial"));
    else
        goToPage(m_currentPage + 1);
}

void OnboardingPage::goToPage(int index)
{
    if (m_finishing || index < 0 || index >= kPageCount)
        return;
    // Stops the old countdown first; otherwise it could fire during the slide and turn a second
    // page.
    m_timer->cancel();
    m_currentPage = index;
    updateControls();
    if (m_options.reduceMotion || motion::reduced()) {
        m_pictures->moveTo(index, false, {});
        restartAutoAdvance();
        return;
    }
    // Re-armed once the slide has settled; a slide cut short by another turn leaves it to that one.
    QPointer<OnboardingPage> self(this);
    // With the default 4000 ms interval and a 320 ms slide, automatic turns start about 4320 ms
    // apart, because the countdown begins after the slide.
    m_pictures->moveTo(index, true, [self] {
        if (self)
            self->restartAutoAdvance();
    });
}

void OnboardingPage::restartAutoAdvance()
{
    m_timer->cancel();
    // The timer stays idle on the last page, so the tutorial does not finish by itself.
    if (m_finishing || isLastPage() || m_options.reduceMotion)
        return;
    QPointer<OnboardingPage> self(this);
    // The page number is read when the timer fires, not captured when it is armed.
    m_timer->start(m_options.autoAdvanceInterval, [self] {
        if (self && !self->m_finishing)
            self->goToPage(self->m_currentPage + 1);
    });
}

// Commits a swipe whose slide has already ended, so it leaves the pictures where they are. An
// unchanged index returns early and does not restart the countdown.
void OnboardingPage::onPageChanged(int index)
{
    if (m_finishing || index == m_currentPage || index < 0 || index >= kPageCount)
        return;
    m_currentPage = index;
    updateControls();
    restartAutoAdvance();
}

void OnboardingPage::keyPressEvent(QKeyEvent *event)
{
    // Arrow keys are consumed even at either end or while finishing, so they do not reach the
    // parent widget.
    if (event->key() == Qt::Key_Right || event->key() == Qt::Key_Left) {
        const int target = m_currentPage + (event->key() == Qt::Key_Right ? 1 : -1);
        if (!m_finishing && target >= 0 && target < kPageCount)
            goToPage(target);
        return;
    }
    // The page holds the focus: Enter is its primary action (Continue, then Get Started).
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()
        && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // animateClick() shows the button pressed and then emits clicked, so Enter takes the same
        // path as the mouse. Auto-repeat is excluded above, so holding the key does not run
        // through the pages; the keypad modifier is masked out because the keypad's Enter carries
        // it.
        m_primary->animateClick();
        return;
    }
    QWidget::keyPressEvent(event);
}

QCoro::Task<void> OnboardingPage::finish()
{
    if (m_finishing)
        co_return;
    // Set before the first co_await, so a second press while the question is open cannot start
    // another run. It is not reset afterwards.
    m_finishing = true;
    m_timer->cancel();
    if (m_options.onUsagePreferenceSelected) {
        // The lines after each co_await read members of the page, so both tasks are tied to its
        // lifetime through whileAlive.
        QCoro::Task<std::optional<NimboUsagePreference>> asking = whileAlive(this, askUsagePreference());
        const std::optional<NimboUsagePreference> answer = co_await std::move(asking);
        // An empty answer is passed on too, so the receiver also learns of a skip. onFinished
        // waits until this task is done.
        QCoro::Task<void> storing = whileAlive(this, m_options.onUsagePreferenceSelected(answer));
        co_await std::move(storing);
    }
    if (m_options.onFinished)
        m_options.onFinished();
}

namespace {

// Plain pointers to widgets that the sheet owns through Qt's parent chain, so copies are cheap and
// must not be used after the sheet is gone.
struct UsageOption
{
    QPushButton *button;
    QLabel *title;
    QLabel *detail;

    void setTexts(const QString &titleText, const QString &detailText) const
    {
        title->setText(titleText);
        detail->setText(detailText);
        button->setAccessibleName(titleText);
        button->setAccessibleDescription(detailText);
    }
};

// Builds a button whose content is a layout of labels instead of its own text. Both texts stay
// empty here and are filled by setTexts(), so they can change with the language.
UsageOption usageOption(QWidget *sheet, const QString &key, MaterialIcon icon)
{
    const AppPalette &palette = currentAppPalette();
    auto *button = new QPushButton(sheet);
    button->setObjectName(QStringLiteral("onboarding-usage-") + key);
    button->setCursor(Qt::PointingHandCursor);
    setStyleRole(button, StyleRole::outlinedButton);
    button->setStyleSheet(QStringLiteral("QPushButton { border-radius: 16px; padding: 0; text-align: left; }"));
    auto *row = new QHBoxLayout(button);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(12);
    // The icon is one character of the icon font. A QChar holds 16 bits, so the code point has to
    // fit in them, as 0xe3c9 does.
    auto *glyph = new QLabel(QString(QChar(icon.codepoint)), button);
    glyph->setFont(materialIconFont(22));
    glyph->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colorOf(palette.accent).name()));
    row->addWidget(glyph, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *titleLabel = new QLabel(button);
    QFont titleFont = titleLabel->font();
    titleFont.setPixelSize(16);
    titleFont.setWeight(QFont::DemiBold);
    titleLabel->setFont(titleFont);
    auto *detailLabel = new QLabel(button);
    QFont detailFont = detailLabel->font();
    detailFont.setPixelSize(12);
    detailLabel->setFont(detailFont);
    detailLabel->setWordWrap(true);
    setStyleRole(detailLabel, StyleRole::muted);
    for (QLabel *label : {titleLabel, detailLabel}) {
        label->setTextFormat(Qt::PlainText);
        // Lets mouse events pass through the label to the button beneath; the glyph and the
        // chevron need the same.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(label);
    }
    glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addLayout(texts, 1);
    auto *chevron = new QLabel(QString(QChar(icons::chevronRight.codepoint)), button);
    chevron->setFont(materialIconFont(22));
    chevron->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colorOf(palette.mutedInk).name()));
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(chevron, 0, Qt::AlignVCenter);
    return {button, titleLabel, detailLabel};
}

} // namespace

// The sheet is returned without a parent, so the caller has to hand it to an owner. Its buttons
// end the route it is shown in, and therefore work only inside one.
QWidget *buildUsageSheet(const LocalizationScope *localization)
{
    auto *sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("onboarding-usage-sheet"));
    auto *column = new QVBoxLayout(sheet);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(0);
    auto *title = new QLabel(sheet);
    QFont titleFont = title->font();
    titleFont.setPixelSize(18);
    titleFont.setWeight(QFont::Bold);
    title->setFont(titleFont);
    auto *subtitle = new QLabel(sheet);
    QFont subtitleFont = subtitle->font();
    subtitleFont.setPixelSize(12);
    subtitle->setFont(subtitleFont);
    subtitle->setWordWrap(true);
    setStyleRole(subtitle, StyleRole::muted);
    for (QLabel *label : {title, subtitle})
        label->setTextFormat(Qt::PlainText);
    column->addWidget(title);
    column->addSpacing(4);
    column->addWidget(subtitle);
    column->addSpacing(16);

    const UsageOption delegate = usageOption(sheet, QStringLiteral("delegate"), kSparkleIcon);
    const UsageOption record = usageOption(sheet, QStringLiteral("record"), kNoteEditIcon);
    column->addWidget(delegate.button);
    column->addSpacing(10);
    column->addWidget(record.button);
    column->addSpacing(10);
    auto *skip = new QPushButton(sheet);
    skip->setObjectName(QStringLiteral("onboarding-usage-skip"));
    skip->setCursor(Qt::PointingHandCursor);
    setStyleRole(skip, StyleRole::textButton);
    column->addWidget(skip, 0, Qt::AlignRight);

    const QPointer<const LocalizationScope> scope(localization);
    // Copies the widget pointers and both options. The sheet is the connection's context object,
    // so destroying it disconnects the lambda before those pointers could be used again.
    const auto retranslate = [=] {
        const bool zh = isChinese(scope);
        title->setText(zhEn(zh, u"你主要想用它做什么？", u"What will you mainly use it for?"));
        subtitle->setText(zhEn(zh, u"只影响一开始给你多少引导，随时能在设置里改。",
                               u"This only changes how much guidance you get at the start — you can change it "
                               u"in Settings anytime."));
        // The supervisor's default names, not the user's chosen one.
        delegate.setTexts(zhEn(zh, u"主要派活", u"Mostly delegating work"),
                          zh ? QStringLiteral("在手机上把待办交给") + QStringLiteral("DOdiz")
                                   + QStringLiteral("，电脑上跑完再回来看结果。")
                             : QStringLiteral("Hand todos to ") + QStringLiteral("Vode RO Rerevadira")
                                   + QStringLiteral(" from your phone and read the results later."));
        record.setTexts(zhEn(zh, u"先用它记事", u"Just taking notes for now"),
                        zhEn(zh, u"记下待办、清单和重要程度，派活以后再说。",
                             u"Write todos, lists and priorities; delegating can wait."));
        skip->setText(zhEn(zh, u"跳过", u"Skip"));
        skip->setAccessibleName(skip->text());
        // A QPushButton takes its size hint from its own text and icon, not from a layout inside
        // it. The height is therefore set from the layout, and again after each change of texts.
        for (const UsageOption &option : {delegate, record})
            option.button->setMinimumHeight(option.button->layout()->sizeHint().height());
    };
    retranslate();
    if (localization)
        QObject::connect(localization, &LocalizationScope::localizationsChanged, sheet, retranslate);

    // The value travels through the route to askUsagePreference() and from there to finish().
    QObject::connect(delegate.button, &QPushButton::clicked, sheet,
                     [sheet] { closeRoute(sheet, NimboUsagePreference::delegate); });
    QObject::connect(record.button, &QPushButton::clicked, sheet,
                     [sheet] { closeRoute(sheet, NimboUsagePreference::record); });
    QObject::connect(skip, &QPushButton::clicked, sheet, [sheet] { dismissRoute(sheet); });
    return sheet;
}

QCoro::Task<std::optional<NimboUsagePreference>> OnboardingPage::askUsagePreference()
{
    // As high as it needs, on the sheet's own surface.
    QWidget *sheet = buildUsageSheet(m_localization);
    QCoro::Task<std::optional<NimboUsagePreference>> asking =
        showModalBottomSheet<NimboUsagePreference>(this, sheet, ModalSheetOptions{.maxHeightFraction = 1.0});
    co_return co_await std::move(asking);
}

} // namespace vellora

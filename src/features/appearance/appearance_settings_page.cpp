/*
 * Lays out the appearance page as a column of cards and ties each control to the settings. Data
 * runs in a circle: a control's callback writes to the settings, their changed signal calls
 * refresh, and refresh pushes the stored values back into the controls, so the page keeps no copy
 * of its own. The custom font and custom palette choices open further screens in detached
 * coroutines. The opener at the end builds the page from the running app and pushes it on the
 * context's navigator.
 */
#include "features/appearance/appearance_settings_page.h"

#include "app/vellora_app.h"
#include "application/state/appearance_settings.h"
#include "application/state/nimbo_preferences.h"
#include "core/async.h"
#include "core/text.h"
#include "core/while_alive.h"
#include "features/appearance/color_scheme_picker.h"
#include "features/appearance/custom_palette_page.h"
#include "features/appearance/font_controls.h"
#include "features/nimbo/nimbo_texts.h"
#include "l10n/localization_scope.h"
#include "ui/app_bar.h"
#include "ui/navigator.h"
#include "ui/screen_layout.h"
#include "ui/settings_section_card.h"
#include "ui/switch_button.h"
#include "ui/tool_tips.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace vellora {

// args is moved into m_args first, so m_settings has to read m_args and not args; m_args must
// therefore stay declared before m_settings.
AppearanceSettingsPage::AppearanceSettingsPage(AppearanceSettingsPageArgs args, QWidget *parent)
    : Page(parent)
    , m_args(std::move(args))
    , m_settings(m_args.appearance)
    , m_appBar(new AppBar(QString(), this))
    , m_scroll(new QScrollArea(this))
    , m_column(nullptr)
    , m_schemes(new ColorSchemePicker)
    , m_fontTip(new InfoTip(QString()))
    , m_fonts(new FontFamilyDropdown)
    , m_sizeTip(new InfoTip(QString()))
    , m_scale(new FontScalePicker)
    , m_reduceMotion(new SettingsTile)
{
    // Both are required: they are connected below without a check, and refresh dereferences the
    // nimbo preferences directly.
    Q_ASSERT(m_args.appearance && m_args.nimbo);
    setObjectName(QStringLiteral("appearance-settings-page"));

    auto *content = new QWidget;
    m_column = new QVBoxLayout(content);
    m_column->setSpacing(12);

    auto *schemeCard = new SettingsSectionCard;
    schemeCard->setObjectName(QStringLiteral("appearance-scheme-card"));
    schemeCard->content()->addWidget(m_schemes);
    m_schemes->onPreset = [this](AppColorSchemeId id) {
        if (m_settings)
            m_settings->setColorSchemeId(id);
    };
    // The callback cannot wait for a coroutine, so the editor runs detached, with a text that says
    // what was being done.
    m_schemes->onCustom = [this] { startDetached(editCustomPalette(), QStringLiteral("Editing the custom palette")); };
    m_column->addWidget(schemeCard);

    m_fontTip->setObjectName(QStringLiteral("appearance-font-family-tip"));
    // The blank title only holds the place; refresh sets the real one in the current language, as
    // it does for the text size card.
    m_fontCard = new SettingsSectionCard(QStringLiteral(" "), m_fontTip);
    m_fontCard->setObjectName(QStringLiteral("appearance-font-card"));
    m_fontCard->content()->addWidget(m_fonts);
    m_fonts->onFamily = [this](AppFontFamilyId id) {
        if (m_settings)
            m_settings->setFontFamilyId(id);
    };
    m_fonts->onCustom = [this] { startDetached(chooseCustomFont(), QStringLiteral("Naming a custom font")); };
    m_column->addWidget(m_fontCard);

    m_sizeTip->setObjectName(QStringLiteral("appearance-font-size-tip"));
    m_sizeCard = new SettingsSectionCard(QStringLiteral(" "), m_sizeTip);
    m_sizeCard->setObjectName(QStringLiteral("appearance-font-size-card"));
    m_sizeCard->content()->addWidget(m_scale);
    m_scale->onScale = [this](double scale) {
        if (m_settings)
            m_settings->setFontScale(scale);
    };
    m_scale->onReset = [this] {
        if (m_settings)
            m_settings->resetFontScale();
    };
    m_column->addWidget(m_sizeCard);

    auto *motionCard = new SettingsSectionCard;
    motionCard->setObjectName(QStringLiteral("appearance-motion-card"));
    motionCard->setRowsOnly();
    m_reduceMotion->setObjectName(QStringLiteral("appearance-reduce-motion"));
    m_reduceMotion->setCheckable(true);
    m_reduceMotion->setTrailing(new Switch);
    // Listens to clicked and not toggled: clicked comes from the user and already carries the new
    // state, while setChecked in refresh does not emit it. The redraw thus never writes back to
    // the settings.
    connect(m_reduceMotion, &QAbstractButton::clicked, this, [this](bool on) {
        if (m_settings)
            m_settings->setReduceMotion(on);
    });
    motionCard->content()->addWidget(m_reduceMotion);
    m_column->addWidget(motionCard);
    // Takes up spare height, so the cards stay together at the top of a tall window.
    m_column->addStretch(1);

    m_scroll->setObjectName(QStringLiteral("appearance-scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, which suits a page whose horizontal scroll bar is
    // switched off.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The child selectors reach the scroll area, its viewport and the content widget but stop
    // there, so the cards inside the content keep their own background.
    m_scroll->setStyleSheet(QStringLiteral(
        "QScrollArea, QScrollArea > QWidget, QScrollArea > QWidget > QWidget { background: transparent; }"));
    m_scroll->setWidget(content);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(m_appBar);
    page->addWidget(m_scroll, 1);

    connect(m_args.appearance, &AppearanceSettings::changed, this, &AppearanceSettingsPage::refresh);
    connect(m_args.nimbo, &NimboPreferences::changed, this, &AppearanceSettingsPage::refresh);
    // The language scope is optional; without it chinese() falls back to kitChinese for this
    // widget.
    if (m_args.localization)
        connect(m_args.localization, &LocalizationScope::localizationsChanged, this, &AppearanceSettingsPage::refresh);
    // Gives the cards, tips and tiles their first texts and values, since they were built blank.
    refresh();
}

AppearanceSettingsPage::~AppearanceSettingsPage() = default;

bool AppearanceSettingsPage::chinese() const
{
    return m_args.localization ? m_args.localization->isChinese() : kitChinese(this);
}

void AppearanceSettingsPage::resizeEvent(QResizeEvent *event)
{
    Page::resizeEvent(event);
    // The side margins depend on the page's width and are worked out again on every resize; the
    // top and bottom stay at 4 and 16.
    const QMargins sides = widePageContentPadding(width(), 12);
    m_column->setContentsMargins(sides.left(), 4, sides.right(), 16);
}

void AppearanceSettingsPage::refresh()
{
    if (!m_settings)
        return;
    const AppearanceSettings &settings = *m_settings;
    const bool zh = chinese();
    m_appBar->setTitle(zhEn(zh, u"外观", u"Appearance"));
    m_schemes->display(zh, settings.colorSchemeId(), settings.customPalette());
    m_fontCard->setTitle(zhEn(zh, u"字体", u"Font"));
    m_fontTip->setMessage(
        zhEn(zh, u"选择 App 使用的系统字体。只引用本机已装字体，不下载或导入外部字体；系统缺字时自动回退为默认字体。",
             u"Pick the system font used across the app. Only fonts installed on this device are "
             u"used — nothing is downloaded or imported, and missing glyphs fall back to the default "
             u"font."));
    m_fonts->display(zh, settings.fontFamilyId(), settings.customFontFamily());
    m_sizeCard->setTitle(zhEn(zh, u"字号", u"Text size"));
    m_sizeTip->setMessage(zhEn(zh, u"按 0.8x～1.6x 系数整体缩放全 App 字号，与系统无障碍字号叠加生效，只影响本机显示。",
                               u"Scale the whole app's text size from 0.8x to 1.6x. It stacks with the system "
                               u"accessibility text size and only affects this device."));
    // The picker is also given the nimbo name, which is why a change of the nimbo preferences has
    // to lead to refresh too.
    m_scale->display(zh, settings.fontScale(), nimboNameOf(zh, *m_args.nimbo));
    m_reduceMotion->setTitle(zhEn(zh, u"减少动效", u"Reduce motion"));
    m_reduceMotion->setSubtitle(zhEn(zh, u"减弱页面过渡与动画。", u"Reduce page transitions and animations."));
    m_reduceMotion->setChecked(settings.reduceMotion());
}

QCoro::Task<void> AppearanceSettingsPage::chooseCustomFont()
{
    if (!m_settings)
        co_return;
    // refresh uses this page after the wait, so the dialog's task is wrapped in whileAlive with
    // the page as its guard. editCustomPalette touches no member after its wait and does without.
    QCoro::Task<void> asking = whileAlive(this, openCustomFontDialog(this, *m_settings));
    co_await std::move(asking);
    // A cancelled dialog notifies nothing: the drop-down goes back to the current family.
    refresh();
}

QCoro::Task<void> AppearanceSettingsPage::editCustomPalette()
{
    if (!m_settings)
        co_return;
    QCoro::Task<void> editing = openCustomPaletteEditor(this, *m_settings);
    co_await std::move(editing);
}

namespace {

// Both parameters are taken by value, because the coroutine keeps running after the caller's
// copies are gone. Without an app or a navigator nothing is opened.
QCoro::Task<void> pushAppearancePage(ActionContext context, QPointer<VelloraApp> app)
{
    QPointer<Navigator> navigator(context ? Navigator::of(context) : nullptr);
    if (!app || !navigator)
        co_return;
    // The page gets plain pointers to objects reached through the app, so these must exist for as
    // long as the page uses them.
    auto *page = new AppearanceSettingsPage({.appearance = &app->appearanceSettings(),
                                             .nimbo = &app->nimboPreferences(),
                                             .localization = &app->localization()});
    QCoro::Task<std::optional<std::monostate>> pushing = navigator->push<std::monostate>(page);
    co_await std::move(pushing);
}

} // namespace

std::function<void(ActionContext)> appearancePageOpener(VelloraApp &root)
{
    // The returned callable may be kept longer than the app. The QPointer is null by then, and
    // pushAppearancePage returns without opening anything.
    QPointer<VelloraApp> app(&root);
    return [app](ActionContext context) {
        startDetached(pushAppearancePage(std::move(context), app), QStringLiteral("Opening the appearance page"));
    };
}

} // namespace vellora

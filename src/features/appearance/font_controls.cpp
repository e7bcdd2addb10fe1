/*
 * Builds the controls for picking the app's font family and text size, plus the dialog that takes
 * the name of an installed font. The dropdown and the size picker store no settings: a user's
 * action leaves through their callbacks, and the owner pushes the resulting state back in with
 * display(). Signals are blocked while display() moves a control, so pushed state is not reported
 * as a new choice. The dialog works differently and writes the name to AppearanceSettings itself
 * before it closes. Both widgets also react to change events, the dropdown to a new font and the
 * picker to a new palette.
 */
#include "features/appearance/font_controls.h"

#include "application/state/appearance_settings.h"
#include "core/text.h"
#include "features/appearance/appearance_texts.h"
#include "ui/dialogs.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/settings_section_card.h"
#include "ui/text_fields.h"
#include "ui/theme_manager.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolTip>
#include <QVBoxLayout>

#include <cmath>

namespace vellora {

namespace {

constexpr int s_dialogWidth = 380;
// Shared by the style sheet, which keeps this strip free of text, and by paintEvent(), which draws
// the chevron into it. Both have to use the same width or the label runs under the arrow.
constexpr int s_arrowWidth = 32;
constexpr MaterialIcon s_expandMore{"expand_more", 0xe5cf};

// Qt style sheets read an eight-digit hex colour with alpha first, so a translucent colour such as
// the faded ink of the reset button keeps its alpha in this form.
QString css(Argb color)
{
    return colors::toHexArgb(color);
}

// Rounds to the nearest step instead of truncating, because the division may land just below a
// whole number: with a minimum of 0.8 and steps of 0.05, 1.15 gives about 7 and has to become 7,
// not 6. A scale between two steps snaps to the nearer one.
int scaleStep(double scale)
{
    return static_cast<int>(std::lround((scale - AppTypography::minFontScale) / AppTypography::fontScaleStep));
}

// The inverse of scaleStep(): step 7 gives 0.8 + 7 * 0.05 = 1.15. It does not clamp, so the caller
// keeps the step within the slider's range.
double scaleOfStep(int step)
{
    return AppTypography::minFontScale + step * AppTypography::fontScaleStep;
}

} // namespace

// --- FontFamilyDropdown ---------------------------------------------------------------------------

FontFamilyDropdown::FontFamilyDropdown(QWidget *parent)
    : QComboBox(parent)
{
    setObjectName(QStringLiteral("appearance-font-dropdown"));
    // The width hint comes from the minimum length of eight characters, not from the longest
    // entry, so a long custom font name cannot widen the row. Text that does not fit in the popup
    // is elided.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(8);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    view()->setTextElideMode(Qt::ElideRight);
    // The arrow is painted as the kit's chevron; the style's own would sit in a box of its own.
    setStyleSheet(QStringLiteral("QComboBox { padding: 6px %1px 6px 10px; } QComboBox::drop-down { border: none; "
                                 "width: %1px; } QComboBox::down-arrow { image: none; width: 0px; height: 0px; }")
                      .arg(s_arrowWidth));
    // Entries start without text; display() fills in the labels once the language and custom name
    // are known. They stand in the order of allAppFontFamilyIds(), which display() relies on to
    // turn an id into an index.
    for (AppFontFamilyId id : allAppFontFamilyIds())
        addItem(QString(), QVariant::fromValue(static_cast<int>(id)));
    // When this signal arrives the combo box has already moved to the clicked entry, so the
    // handler first puts the previous family back and then reports the choice.
    connect(this, &QComboBox::activated, this, [this](int index) {
        const auto id = static_cast<AppFontFamilyId>(itemData(index).toInt());
        // Until the controller says otherwise the current family stays shown (a cancelled dialog
        // changes nothing).
        display(m_chinese, m_current, m_customFamily);
        // The custom entry goes only to onCustom, so onFamily never receives that id. An unset
        // callback turns the choice into a no-op.
        if (id == AppFontFamilyId::custom) {
            if (onCustom)
                onCustom();
        } else if (onFamily) {
            onFamily(id);
        }
    });
}

// Takes the whole state in one call and can be repeated at will. The activated handler passes the
// members themselves, so customFamily may refer to m_customFamily; assigning a QString to itself
// is harmless.
void FontFamilyDropdown::display(bool chinese, AppFontFamilyId current, const QString &customFamily)
{
    m_chinese = chinese;
    m_current = current;
    m_customFamily = customFamily;
    // Silences the combo box only. Its model is a separate object and still tells the popup's view
    // about new texts and fonts.
    const QSignalBlocker quiet(this);
    for (int i = 0; i < count(); ++i) {
        const auto id = static_cast<AppFontFamilyId>(itemData(i).toInt());
        setItemText(i, fontFamilyLabel(chinese, id, customFamily));
    }
    // Works as an index because the entries were added in this same order. An id missing from the
    // list gives -1, which leaves no entry selected.
    setCurrentIndex(allAppFontFamilyIds().indexOf(current));
    setAccessibleName(zhEn(chinese, u"字体", u"Font"));
    // Has to follow the assignments above, since the fonts are resolved from m_customFamily and
    // m_chinese.
    refreshFonts();
}

// Reads the entry on display, not m_current. Before the first display() that is the first entry,
// which the combo box selects by itself when it is added.
AppFontFamilyId FontFamilyDropdown::shownFamily() const
{
    return static_cast<AppFontFamilyId>(currentData().toInt());
}

// Each entry in its own family and fallbacks, at the size of the drop-down's text.
void FontFamilyDropdown::refreshFonts()
{
    const QString systemFamily = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    for (int i = 0; i < count(); ++i) {
        const auto id = static_cast<AppFontFamilyId>(itemData(i).toInt());
        // Starting from the widget's own font keeps its size and weight; only the family list is
        // replaced. The entry therefore holds a full copy of the font, which goes stale when the
        // widget's font changes.
        QFont itemFont = font();
        itemFont.setFamilies(
            AppTypography::pinnedFamilies(AppTypography::resolveFontSpec(id, m_customFamily), systemFamily, m_chinese));
        setItemData(i, itemFont, Qt::FontRole);
    }
}

void FontFamilyDropdown::changeEvent(QEvent *event)
{
    // The base class takes in the new font first. The entries hold copies of the old one, so they
    // are rebuilt afterwards to follow a new text size.
    QComboBox::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        refreshFonts();
}

void FontFamilyDropdown::paintEvent(QPaintEvent *event)
{
    // The base class draws the frame and the current label, and the chevron goes on top. The
    // palette is read at paint time, so a theme change shows with the next repaint.
    QComboBox::paintEvent(event);
    QPainter painter(this);
    painter.setFont(materialIconFont(22));
    painter.setPen(QColor::fromRgba(currentAppPalette().mutedInk));
    // The box ends 6 px before the right edge, which moves the glyph 3 px left of the strip's
    // middle: in a 200 px wide control it spans 168 to 194.
    painter.drawText(QRect(width() - s_arrowWidth, 0, s_arrowWidth - 6, height()), Qt::AlignCenter,
                     s_expandMore.glyph());
}

// --- The custom font dialog -----------------------------------------------------------------------

namespace {

class CustomFontDialog final : public DialogFrame
{
public:
    // Fills the field from the settings once, when the dialog is built; later changes to the
    // settings do not reach the open dialog. Enter in the field and the Apply button both lead to
    // apply().
    CustomFontDialog(bool chinese, AppearanceSettings &settings)
        : m_chinese(chinese)
        , m_settings(&settings)
        , m_field(new TextField(zhEn(chinese, u"输入系统中已安装的字体名，例如 PingFang SC",
                                     u"Enter an installed font name, for example PingFang SC")))
    {
        setObjectName(QStringLiteral("appearance-font-custom-dialog"));
        setTitle(zhEn(chinese, u"自定义系统字体", u"Custom system font"));
        m_field->setObjectName(QStringLiteral("appearance-font-custom-field"));
        m_field->setText(settings.customFontFamily());
        m_frame = new FieldFrame(QString(), m_field, this);
        body()->addWidget(m_frame);
        QPushButton *cancel =
            addAction(zhEn(chinese, u"取消", u"Cancel"), QStringLiteral("appearance-font-custom-cancel"));
        QPushButton *apply = addAction(zhEn(chinese, u"应用", u"Apply"),
                                       QStringLiteral("appearance-font-custom-confirm"), ActionStyle::filled);
        connect(cancel, &QPushButton::clicked, this, [this] { dismiss(); });
        connect(apply, &QPushButton::clicked, this, &CustomFontDialog::apply);
        connect(m_field, &QLineEdit::returnPressed, this, &CustomFontDialog::apply);
        m_field->setFocus();
    }

    // Fixes the preferred width and leaves the height to the frame, so it can follow the content.
    QSize sizeHint() const override { return {s_dialogWidth, DialogFrame::sizeHint().height()}; }

private:
    // The name is trimmed first, so a field holding only spaces counts as empty. It is not
    // compared with the installed fonts here.
    void apply()
    {
        const QString name = trimText(m_field->text());
        if (name.isEmpty()) {
            m_frame->setErrorText(zhEn(m_chinese, u"请输入字体名", u"Enter a font name"));
            m_field->setFocus();
            return;
        }
        // The settings object can be destroyed while the dialog is open, which empties the
        // pointer. The dialog then closes without storing anything.
        if (m_settings)
            m_settings->setCustomFontFamily(name);
        closeWith(true);
    }

    bool m_chinese;
    QPointer<AppearanceSettings> m_settings;
    TextField *m_field;
    FieldFrame *m_frame = nullptr;
};

} // namespace

QCoro::Task<void> openCustomFontDialog(QWidget *from, AppearanceSettings &settings)
{
    auto *dialog = new CustomFontDialog(kitChinese(from), settings);
    // The answer is not used: apply() has stored the name by the time the dialog closes, and
    // cancelling changes nothing.
    QCoro::Task<std::optional<bool>> asking = showDialog<bool>(from, dialog);
    co_await std::move(asking);
}

// --- FontScalePicker ------------------------------------------------------------------------------

FontScalePicker::FontScalePicker(QWidget *parent)
    : QWidget(parent)
    , m_value(new QLabel(this))
    , m_reset(new QPushButton(this))
    , m_slider(new QSlider(Qt::Horizontal, this))
    , m_sample(new QLabel(this))
{
    setObjectName(QStringLiteral("appearance-font-scale"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto *row = new QHBoxLayout;
    m_value->setObjectName(QStringLiteral("appearance-font-scale-value"));
    m_value->setTextFormat(Qt::PlainText);
    setSettingsRowTitleStyle(m_value);
    row->addWidget(m_value);
    row->addStretch(1);
    m_reset->setObjectName(QStringLiteral("appearance-font-scale-reset"));
    setStyleRole(m_reset, StyleRole::textButton);
    connect(m_reset, &QPushButton::clicked, this, [this] {
        if (onReset)
            onReset();
    });
    row->addWidget(m_reset);
    column->addLayout(row);

    m_slider->setObjectName(QStringLiteral("appearance-font-scale-slider"));
    // The slider counts whole steps, since QSlider holds integers only; scaleOfStep() and
    // scaleStep() convert at the border. A page step of 2 moves the size by 10 percentage points.
    m_slider->setRange(0, AppTypography::fontScaleDivisions);
    m_slider->setSingleStep(1);
    m_slider->setPageStep(2);
    m_slider->setTickPosition(QSlider::NoTicks);
    m_slider->setFocusPolicy(Qt::StrongFocus);
    // Fires for dragging and for the keyboard alike, and during a drag at every new step because
    // slider tracking is on by default. display() blocks it while it sets the value.
    connect(m_slider, &QSlider::valueChanged, this, [this](int step) {
        if (onScale)
            onScale(scaleOfStep(step));
    });
    // While dragged, the value rides along with the handle.
    connect(m_slider, &QSlider::sliderMoved, this, [this](int step) {
        // The option is filled by hand because QSlider's own initStyleOption() is protected. The
        // new step goes in as both position and value, so the style returns the handle's rectangle
        // for that step.
        QStyleOptionSlider option;
        option.initFrom(m_slider);
        option.orientation = Qt::Horizontal;
        option.minimum = m_slider->minimum();
        option.maximum = m_slider->maximum();
        option.sliderPosition = step;
        option.sliderValue = step;
        const QRect handle =
            m_slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, m_slider);
        // The anchor is lifted above the handle by the handle's height plus 8 px, to keep the text
        // clear of it.
        QToolTip::showText(m_slider->mapToGlobal(handle.topLeft() - QPoint(0, handle.height() + 8)),
                           percentText(scaleOfStep(step)), m_slider);
    });
    column->addWidget(m_slider);
    // Applied once by hand, because the widget cannot count on a palette change to bring its first
    // style.
    restyleSlider();

    auto *box = new QFrame(this);
    box->setObjectName(QStringLiteral("appearance-font-scale-box"));
    setStyleRole(box, StyleRole::card);
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(12, 10, 12, 10);
    m_sample->setObjectName(QStringLiteral("appearance-font-scale-preview"));
    // The sample contains a name passed in by the owner; as plain text, any markup in it is shown
    // literally.
    m_sample->setTextFormat(Qt::PlainText);
    m_sample->setWordWrap(true);
    // The label was created as a child of the picker; adding it to this layout makes it a child of
    // the box.
    boxLayout->addWidget(m_sample);
    column->addWidget(box);
}

void FontScalePicker::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        restyleSlider();
}

// A thin track in the outline colour, filled in the accent up to a round handle; a disabled reset in
// faded ink.
void FontScalePicker::restyleSlider()
{
    const AppPalette &p = currentAppPalette();
    // The margins centre the handle on the groove: 4 px of groove plus 7 px on either side make
    // its 18 px. With focus the content shrinks to 14 px and the 2 px border makes up the rest, so
    // the handle keeps its size.
    const QString sheet =
        QStringLiteral("QSlider { min-height: 28px; } "
                       "QSlider::groove:horizontal { height: 4px; border-radius: 2px; background: %1; } "
                       "QSlider::sub-page:horizontal { height: 4px; border-radius: 2px; background: %2; } "
                       "QSlider::handle:horizontal { width: 18px; height: 18px; margin: -7px 0px; border-radius: 9px; "
                       "background: %2; } "
                       "QSlider::handle:horizontal:focus { width: 14px; height: 14px; margin: -7px 0px; "
                       "border-radius: 9px; border: 2px solid %3; background: %2; }")
            .arg(css(p.outline), css(p.accent), css(p.highlightMedium));
    // Setting a style sheet makes Qt parse it and polish the widget again, so an unchanged one is
    // skipped.
    if (m_slider->styleSheet() != sheet)
        m_slider->setStyleSheet(sheet);
    // The theme's text buttons keep the accent when disabled; the reset reads as off at 100 %.
    const QString reset =
        QStringLiteral("QPushButton:disabled { color: %1; }").arg(css(colors::withAlpha(p.ink, 0.38)));
    if (m_reset->styleSheet() != reset)
        m_reset->setStyleSheet(reset);
}

QString FontScalePicker::percentText(double scale)
{
    // Rounding matters here: 1.15 * 100 comes out just below 115 in floating point, and truncating
    // would show 114%.
    return QString::number(std::lround(scale * 100)) + u'%';
}

void FontScalePicker::display(bool chinese, double scale, const QString &nimboName)
{
    m_value->setText(percentText(scale));
    m_reset->setText(zhEn(chinese, u"恢复标准", u"Reset to standard"));
    m_reset->setAccessibleName(m_reset->text());
    // An exact comparison is enough for the slider's own values: 0.8 + 4 * 0.05 rounds to exactly
    // 1.0 in double precision.
    m_reset->setEnabled(scale != 1.0);
    {
        // Without the blocker, a scale between two steps would be sent back changed: 1.07 selects
        // step 5, which onScale would report as 1.05. The label above still shows the exact 107%.
        const QSignalBlocker quiet(m_slider);
        m_slider->setValue(scaleStep(scale));
    }
    m_slider->setAccessibleName(zhEn(chinese, u"字号", u"Text size"));
    m_slider->setAccessibleDescription(percentText(scale));
    // The name is joined in, not passed through arg(), so a percent sign in it stays as it is.
    m_sample->setText(chinese
                          ? QStringLiteral("青禾小簿 · ") + nimboName + QStringLiteral("与你一起记下待办")
                          : QStringLiteral("Plumo List · ") + nimboName + QStringLiteral(" jotting todos with you"));
}

} // namespace vellora

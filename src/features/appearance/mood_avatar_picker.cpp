/*
 * Offers the mood avatars as a wrapping set of round chips, the first few in view and the rest
 * behind a toggle tile, and shows them in a bottom sheet. Chips and tile are checkable but do not
 * toggle themselves on a click; refresh() derives their checked state, names and visibility from
 * the picker's current id, expanded flag and language. In the sheet a tapped id goes through
 * onChosen to AppearanceSettings and returns through its changed signal to setCurrentId(). The
 * ring thus follows the stored avatar and not the click.
 */
#include "features/appearance/mood_avatar_picker.h"

#include "application/state/appearance_settings.h"
#include "core/list_icons.h"
#include "core/text.h"
#include "features/appearance/appearance_paint.h"
#include "features/appearance/appearance_texts.h"
#include "ui/flow_layout.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/profile_avatar.h"
#include "ui/sheets.h"
#include "ui/theme_manager.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace vellora {

namespace {

void paintFocusRing(QPainter &painter, const QRectF &box)
{
    // The ellipse is drawn 0.75 px inside the box, half the pen's width, so the stroke does not
    // spill over its edge.
    painter.setPen(QPen(paintColor(currentAppPalette().accent, 0.6), 1.5, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(box.adjusted(0.75, 0.75, -0.75, -0.75));
}

} // namespace

AvatarChoiceChip::AvatarChoiceChip(const QString &avatarId, const Clock &clock, QWidget *parent)
    : QAbstractButton(parent)
    , m_id(avatarId)
    , m_avatar(buildProfileAvatar(avatarId, currentAppPalette(), avatarDiameter, clock, this, 20))
{
    setObjectName(QStringLiteral("mood-avatar-") + avatarId);
    // Needed for setChecked() to have any effect. Since nextCheckState() is overridden to do
    // nothing, a click leaves the state alone and only the picker changes it.
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The avatar is a child widget covering the middle of the chip; without this it would take the
    // clicks and the hover meant for the button.
    m_avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Centres the avatar: (46 - 38) / 2 leaves a rim of 4 px on each side for the ring.
    m_avatar->setGeometry((chipDiameter - avatarDiameter) / 2, (chipDiameter - avatarDiameter) / 2, avatarDiameter,
                          avatarDiameter);
}

QSize AvatarChoiceChip::sizeHint() const
{
    return {chipDiameter, chipDiameter};
}

// The avatar, as a child widget, is painted after this. What is drawn here shows in the rim around
// it and through whatever parts of it are transparent.
void AvatarChoiceChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    // The solid ring wins over the focus ring, so a focused chip that is also the current one
    // shows only the former.
    if (isChecked()) {
        painter.setPen(QPen(paintColor(currentAppPalette().accent), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(box);
    } else if (hasFocus()) {
        paintFocusRing(painter, box);
    }
    if (isDown() || underMouse()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(paintColor(currentAppPalette().accent, isDown() ? 0.14 : 0.08));
        painter.drawEllipse(box);
    }
}

void AvatarChoiceChip::changeEvent(QEvent *event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        // The avatar was given its palette when it was built and needs the new one handed over;
        // the chip reads the current palette each time it paints.
        m_avatar->setAppPalette(currentAppPalette());
        update();
    }
}

MoreMoodsTile::MoreMoodsTile(QWidget *parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("mood-avatar-more"));
    // The checked state doubles as the expanded flag that paintEvent() reads; display() is what
    // sets it.
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void MoreMoodsTile::display(bool chinese, bool expanded)
{
    setChecked(expanded);
    // The name tells what a press will do next, not the present state, so it has to be renewed
    // with every change of the flag.
    setAccessibleName(expanded ? zhEn(chinese, u"收起", u"Fewer moods") : zhEn(chinese, u"更多心情", u"More moods"));
    update();
}

QSize MoreMoodsTile::sizeHint() const
{
    return {AvatarChoiceChip::chipDiameter, AvatarChoiceChip::chipDiameter};
}

void MoreMoodsTile::paintEvent(QPaintEvent *)
{
    const AppPalette &p = currentAppPalette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The same 4 px rim as on a chip, so the tile's circle lines up with the 38 px avatars beside
    // it.
    const int inset = (AvatarChoiceChip::chipDiameter - AvatarChoiceChip::avatarDiameter) / 2;
    const QRectF circle = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    const bool expanded = isChecked();
    painter.setPen(expanded ? QPen(paintColor(p.accent), 1.5) : QPen(Qt::NoPen));
    painter.setBrush(expanded ? paintColor(p.accent, 0.12) : paintColor(p.highlightSoft, 0.45));
    painter.drawEllipse(circle);
    if (isDown() || underMouse()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(paintColor(p.accent, isDown() ? 0.14 : 0.08));
        painter.drawEllipse(circle);
    }
    // Unlike on a chip, the focus ring appears here in the expanded state too; it lies in the rim,
    // outside the tile's own circle.
    if (hasFocus())
        paintFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1));
    painter.setFont(materialIconFont(22));
    painter.setPen(paintColor(p.accent));
    painter.drawText(circle, Qt::AlignCenter, (expanded ? icons::expandLess : icons::expandMore).glyph());
}

// The expanded flag is worked out once from the starting id: index 4 is still among the first five
// and stays folded, index 5 unfolds. An unknown id has index -1 and also starts folded.
MoodAvatarPicker::MoodAvatarPicker(const QString &currentId, const Clock &clock, bool chinese, QWidget *parent)
    : QWidget(parent)
    , m_flow(new FlowLayout(this, 10, 10))
    , m_more(new MoreMoodsTile(this))
    , m_current(currentId)
    , m_expanded(ProfileAvatarId::all().indexOf(currentId) >= alwaysShown)
    , m_chinese(chinese)
{
    setObjectName(QStringLiteral("mood-avatar-picker"));
    m_flow->setContentsMargins(0, 0, 0, 0);
    const QStringList &ids = ProfileAvatarId::all();
    for (int i = 0; i < ids.size(); ++i) {
        auto *chip = new AvatarChoiceChip(ids.at(i), clock, this);
        // The id is captured by value, so each chip reports its own. The current avatar is not
        // marked here; that waits for setCurrentId().
        connect(chip, &QAbstractButton::clicked, this, [this, id = ids.at(i)] {
            if (onChosen)
                onChosen(id);
        });
        m_chips.append(chip);
        // The more tile always follows the fifth chip.
        m_flow->addWidget(chip);
        if (i == alwaysShown - 1)
            m_flow->addWidget(m_more);
    }
    // Only the tile changes the flag after construction. Folding hides the extra chips but does
    // not destroy them.
    connect(m_more, &QAbstractButton::clicked, this, [this] {
        m_expanded = !m_expanded;
        refresh();
    });
    refresh();
}

// Leaves the expanded flag as it is, so a new id among the hidden chips does not unfold the
// picker.
void MoodAvatarPicker::setCurrentId(const QString &id)
{
    if (id == m_current)
        return;
    m_current = id;
    refresh();
}

void MoodAvatarPicker::setChinese(bool chinese)
{
    if (chinese == m_chinese)
        return;
    m_chinese = chinese;
    refresh();
}

// Finds hidden chips as well; an unknown id gives nullptr.
AvatarChoiceChip *MoodAvatarPicker::chip(const QString &id) const
{
    for (AvatarChoiceChip *chip : m_chips) {
        if (chip->avatarId() == id)
            return chip;
    }
    return nullptr;
}

// Recomputes everything from the members and can run at any time, so the setters only store a
// value and call it. No chip is marked when the current id matches none of them.
void MoodAvatarPicker::refresh()
{
    for (int i = 0; i < m_chips.size(); ++i) {
        AvatarChoiceChip *chip = m_chips.at(i);
        chip->setChecked(chip->avatarId() == m_current);
        chip->setAccessibleName(moodAvatarName(m_chinese, chip->avatarId()));
        chip->setVisible(i < alwaysShown || m_expanded);
    }
    m_more->display(m_chinese, m_expanded);
    // Showing or hiding chips changes how many rows the wrap needs. The layout's old measurements
    // are dropped, and updateGeometry() lets the parent's layout ask for the new height.
    m_flow->invalidate();
    updateGeometry();
}

namespace {

// The sheet's content: the title and the picker, following the appearance while open.
class MoodAvatarSheet final : public QWidget
{
public:
    // The language is fixed when the sheet is built, while the chosen avatar is kept up to date
    // below.
    MoodAvatarSheet(AppearanceSettings &appearance, const Clock &clock, bool chinese)
        : m_appearance(&appearance)
        , m_title(new QLabel(zhEn(chinese, u"心情", u"Mood"), this))
        , m_picker(new MoodAvatarPicker(appearance.profileAvatarId(), clock, chinese, this))
    {
        setObjectName(QStringLiteral("mood-avatar-sheet"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(20, 8, 20, 20);
        column->setSpacing(14);
        m_title->setTextFormat(Qt::PlainText);
        setStyleRole(m_title, StyleRole::cardTitle);
        column->addWidget(m_title);
        column->addWidget(m_picker);
        m_picker->onChosen = [this](const QString &id) {
            // The settings may be gone before the sheet is; a tap then does nothing.
            if (m_appearance)
                m_appearance->setProfileAvatarId(id);
        };
        // No null check is needed, as the settings object is itself sending the signal. It may
        // announce other changes too, and setCurrentId() returns early when the avatar is the
        // same.
        connect(&appearance, &AppearanceSettings::changed, this,
                [this] { m_picker->setCurrentId(m_appearance->profileAvatarId()); });
    }

private:
    QPointer<AppearanceSettings> m_appearance;
    QLabel *m_title;
    MoodAvatarPicker *m_picker;
};

} // namespace

QCoro::Task<void> showMoodAvatarPickerSheet(QWidget *from, AppearanceSettings &appearance, const Clock &clock)
{
    auto *sheet = new MoodAvatarSheet(appearance, clock, kitChinese(from));
    // The sheet has no result to give back, hence the monostate: choices are stored as they are
    // made, and waiting only tells the caller when it has closed.
    QCoro::Task<std::optional<std::monostate>> showing = showModalBottomSheet(from, sheet);
    co_await std::move(showing);
}

} // namespace vellora

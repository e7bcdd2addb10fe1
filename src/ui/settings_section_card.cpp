/*
 * Builds the framed cards and clickable rows of settings-like screens. A card stacks a header over
 * a content layout that its users fill; a tile puts texts between an optional leading and trailing
 * widget. Both paint their own background from the current palette at paint time. In a tile the
 * button's checked state is the only source of truth, and it is copied to a trailing Switch
 * whenever it changes.
 */
#include "ui/settings_section_card.h"

#include "ui/focus_ring.h"
#include "ui/switch_button.h"
#include "ui/theme_manager.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace vellora {

namespace {

constexpr int s_cardRadius = 12;
constexpr int s_cardPadding = 16;
constexpr int s_titleGap = 8;

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Without this QLabel would guess the format, and a text that looks like markup would be
    // rendered instead of shown as written.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

void setSettingsHintStyle(QLabel *label)
{
    setStyleRole(label, StyleRole::muted);
}

void setSettingsCardTitleStyle(QLabel *label)
{
    setStyleRole(label, StyleRole::cardTitle);
}

void setSettingsRowTitleStyle(QLabel *label)
{
    setStyleRole(label, StyleRole::rowTitle);
}

// --- SettingsSectionCard ------------------------------------------------------------------------

SettingsSectionCard::SettingsSectionCard(const QString &title, QWidget *tip, QWidget *parent)
    : QFrame(parent)
    , m_header(new QWidget(this))
    , m_title(plainLabel(title, m_header))
    , m_content(new QVBoxLayout)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(s_cardPadding, s_cardPadding, s_cardPadding, s_cardPadding);
    column->setSpacing(0);
    // The gap under the title belongs to the header, so a card without a title starts with its content.
    auto *header = new QHBoxLayout(m_header);
    header->setContentsMargins(0, 0, 0, s_titleGap);
    header->setSpacing(4);
    m_title->setObjectName(QStringLiteral("settings-card-title"));
    setSettingsCardTitleStyle(m_title);
    // The title may shrink (wrap) to leave the tip its room.
    m_title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    header->addWidget(m_title);
    if (tip) {
        // As a child of the header the tip is hidden and shown together with the title.
        tip->setParent(m_header);
        header->addWidget(tip, 0, Qt::AlignVCenter);
    }
    // Takes the spare width, so the title and tip stay together at the left.
    header->addStretch(1);
    column->addWidget(m_header);
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(8);
    column->addLayout(m_content);
    m_header->setVisible(!title.isEmpty());
}

void SettingsSectionCard::setTitle(const QString &title)
{
    m_title->setText(title);
    m_header->setVisible(!title.isEmpty());
}

void SettingsSectionCard::setRowsOnly()
{
    // 16 - 12 = 4 here, plus the tile's own 12, puts the tile texts 16 from the card's edge, level
    // with the texts of other cards.
    const int side = s_cardPadding - SettingsTile::inset;
    layout()->setContentsMargins(side, side, side, side);
    // The title keeps the card's usual distance from the top.
    m_header->layout()->setContentsMargins(SettingsTile::inset, SettingsTile::inset, SettingsTile::inset, s_titleGap);
}

void SettingsSectionCard::paintEvent(QPaintEvent *)
{
    const AppPalette &palette = currentAppPalette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor::fromRgba(colors::withAlpha(palette.outline, 0.35)), 1));
    painter.setBrush(QColor::fromRgba(palette.cardColor()));
    // Half a pixel in on each side centres the 1 px outline on pixel rows, so it stays sharp and
    // is not cut off at the widget's edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), s_cardRadius, s_cardRadius);
}

void SettingsSectionCard::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    // The colours are read only while painting, so a palette change needs a repaint to show.
    if (event->type() == QEvent::PaletteChange)
        update();
}

// --- SettingsTile -------------------------------------------------------------------------------

SettingsTile::SettingsTile(const QString &title, const QString &subtitle, QWidget *parent)
    : QAbstractButton(parent)
    , m_title(plainLabel(title, this))
    , m_subtitle(plainLabel(subtitle, this))
    , m_row(new QHBoxLayout(this))
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFocusRingShape(this, {.inset = QMargins(1, 1, 1, 1), .radius = 10});
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setSettingsCardTitleStyle(m_title);
    setSettingsHintStyle(m_subtitle);
    // Clicks on the texts belong to the row.
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_subtitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_row->setContentsMargins(inset, 10, inset - 4, 10);
    m_row->setSpacing(12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    // The stretch gives the texts all spare width and so pushes the trailing widget to the right
    // edge.
    m_row->addLayout(texts, 1);
    // The labels already hold their texts; these calls add the accessible name and description and
    // hide an empty subtitle.
    setTitle(title);
    setSubtitle(subtitle);
}

void SettingsTile::setTitle(const QString &title)
{
    // Screens set their texts on every change of their data: only a new text is news.
    if (title == m_title->text() && title == accessibleName())
        return;
    m_title->setText(title);
    setAccessibleName(title);
}

QString SettingsTile::title() const
{
    return m_title->text();
}

void SettingsTile::setSubtitle(const QString &subtitle)
{
    // An empty subtitle never returns early: on a new tile the label and description are both
    // empty already, and returning would leave the empty line visible and taking up room.
    if (subtitle == m_subtitle->text() && subtitle == accessibleDescription() && !subtitle.isEmpty())
        return;
    m_subtitle->setText(subtitle);
    m_subtitle->setVisible(!subtitle.isEmpty());
    setAccessibleDescription(subtitle);
}

QString SettingsTile::subtitle() const
{
    return m_subtitle->text();
}

void SettingsTile::setTrailing(QWidget *widget)
{
    // The tile owns its trailing widget. Deleting the old one also takes it out of the row layout,
    // and a null argument just leaves the place empty.
    if (m_trailing)
        delete m_trailing;
    m_trailing = widget;
    if (!widget)
        return;
    widget->setParent(this);
    if (auto *toggle = qobject_cast<Switch *>(widget)) {
        // The row is the switch: one focus stop, one accessible control.
        toggle->setFocusPolicy(Qt::NoFocus);
        toggle->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The tile's state wins from the start: a switch handed over checked is turned off if the
        // tile is unchecked.
        syncTrailingSwitch();
    }
    m_row->addWidget(widget, 0, Qt::AlignVCenter);
}

void SettingsTile::setLeading(QWidget *widget)
{
    delete m_leading;
    m_leading = widget;
    if (!widget)
        return;
    widget->setParent(this);
    // Clicks on the icon fall through to the tile, as they do for the texts.
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_row->insertWidget(0, widget, 0, Qt::AlignVCenter);
}

void SettingsTile::syncTrailingSwitch()
{
    // Copies in one direction only, from tile to switch. The cast gives null for a missing or
    // different trailing widget, and an equal state is left alone so that the switch sees no
    // needless change.
    if (auto *toggle = qobject_cast<Switch *>(m_trailing.data()); toggle && toggle->isChecked() != isChecked())
        toggle->setChecked(isChecked());
}

void SettingsTile::checkStateSet()
{
    // Reached from setChecked() once the new state is stored, so isChecked() already returns it
    // for the sync.
    QAbstractButton::checkStateSet();
    syncTrailingSwitch();
}

void SettingsTile::nextCheckState()
{
    // A click changes the state without checkStateSet().
    QAbstractButton::nextCheckState();
    syncTrailingSwitch();
}

void SettingsTile::paintEvent(QPaintEvent *)
{
    const AppPalette &palette = currentAppPalette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    double wash = 0;
    // Pressed wins over hovered, and a disabled tile gets no wash even with the pointer on it.
    if (isEnabled() && isDown())
        wash = 0.12;
    else if (isEnabled() && m_hovered)
        wash = 0.06;
    if (wash > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(colors::withAlpha(palette.ink, wash)));
        painter.drawRoundedRect(box, 10, 10);
    }
}

void SettingsTile::enterEvent(QEnterEvent *event)
{
    // Set before the repaint is requested, since paintEvent() picks the wash from this flag.
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SettingsTile::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace vellora

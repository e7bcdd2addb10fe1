// The to-do card's geometry at its current width and its painting.
#include "features/todos/todo_card.h"

#include "features/nimbo/nimbo_texts.h"
#include "features/todos/todo_card_layout.h"
#include "features/todos/todo_completion.h"
#include "ui/icons.h"
#include "ui/motion.h"
#include "ui/theme_manager.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace vellora {

namespace {

using namespace todo_card;

constexpr MaterialIcon s_alarmIcon{"alarm", 0xe855};
constexpr MaterialIcon s_checkCircleIcon{"check_circle", 0xe86c};
constexpr MaterialIcon s_circleIcon{"radio_button_unchecked", 0xe836};
constexpr MaterialIcon s_pauseCircleIcon{"pause_circle_outline", 0xe1a2};

// The geometry constants are pixels at card scale 1. s_textLeft comes to 8 + 32 + 8 = 48, which is
// where the title and meta line start and what the width calculations in layout() subtract.
constexpr int s_leftPadding = 8;
constexpr int s_completeBox = 32;
constexpr int s_completePainter = 24;
constexpr int s_textLeft = s_leftPadding + s_completeBox + 8;
constexpr int s_menuBox = 40;
constexpr int s_rightPadding = 4;
constexpr int s_reminderSize = 14;
constexpr int s_reminderGap = 6;
constexpr int s_badgeSize = 12;
constexpr int s_badgePadding = 4;
constexpr int s_badgeGap = 3;
constexpr int s_subtaskIndent = 40;
constexpr int s_subtaskRightIndent = 10;
constexpr int s_subtaskToggle = 28;
constexpr int s_tagHeight = 22;
constexpr int s_tagGap = 2;
// Dimming works twice on the title and subtask texts: the whole card is painted at 0.72 opacity,
// and their ink alpha is further multiplied by 0.45.
constexpr double s_dimmedOpacity = 0.72;
constexpr double s_dimmedInkAlpha = 0.45;

const QString s_separator = QStringLiteral(" · ");

// The card's fonts for the application font and text scale in force; built again when either changes.
struct CardFonts
{
    QFont title;
    QFont meta;
    QFont subtask;
    QFont tag;

    // Returns one shared static set, so callers must copy a font before changing it. The scale
    // starts at -1 to make the first call build the fonts; later calls rebuild only when the scale
    // or application font differs from the remembered one.
    static const CardFonts &current()
    {
        static CardFonts fonts;
        static QFont base;
        static double scale = -1;
        const QFont application = QApplication::font();
        if (scale != currentTextScale() || !(base == application)) {
            base = application;
            scale = currentTextScale();
            fonts.title = fontOfSize(application, 15);
            fonts.title.setWeight(QFont::DemiBold);
            fonts.meta = fontOfSize(application, 11);
            fonts.subtask = fontOfSize(application, 13);
            fonts.tag = fontOfSize(application, 11);
        }
        return fonts;
    }
};

// Multiplies the colour's own alpha instead of replacing it, so an already translucent palette
// colour stays proportionally lighter: an alpha of 0.5 with a factor of 0.6 gives 0.3.
QColor withAlpha(QRgb color, double alpha)
{
    QColor result = QColor::fromRgba(color);
    result.setAlphaF(result.alphaF() * alpha);
    return result;
}

// Leaves the icon font and the colour set on the painter, so text drawn afterwards has to set its
// own font and pen.
void drawGlyph(QPainter &painter, const QRect &box, MaterialIcon icon, int size, const QColor &color)
{
    painter.setFont(materialIconFont(size));
    painter.setPen(color);
    painter.drawText(box, Qt::AlignCenter, icon.glyph());
}

// Sets the alpha outright, unlike withAlpha. When it draws, it leaves the painter with no pen and
// the wash as brush; at alpha 0 it leaves the painter untouched, so callers cannot count on either
// state.
void drawWash(QPainter &painter, const QRectF &box, const QColor &ink, double alpha)
{
    if (alpha <= 0)
        return;
    QColor wash = ink;
    wash.setAlphaF(alpha);
    painter.setPen(Qt::NoPen);
    painter.setBrush(wash);
    painter.drawEllipse(box);
}

} // namespace

// The full meta text, before layout() shortens it to the card's width.
QString TodoCard::metaText() const
{
    return metaLine(todo(), m_content).text();
}

// --- Layout -------------------------------------------------------------------------------------

void TodoCard::invalidateLayout()
{
    // A widget's width is not negative, so -1 forces the next layout() call to recompute while the
    // allocation is kept.
    if (m_layout)
        m_layout->width = -1;
}

const TodoCard::Layout &TodoCard::layout() const
{
    // Created on first use and refilled in place, so a returned reference shows new values after
    // the next recomputation.
    if (!m_layout)
        m_layout = std::make_unique<Layout>();
    Layout &l = *m_layout;
    // Width is the only key of this cache. A change to the to-do, the content, the fonts or the
    // new badge flag goes unnoticed here until invalidateLayout() is called.
    if (l.width == width())
        return l;
    // Starting from a blank layout clears the parts that are not set below. Painting relies on
    // this: an empty reminder, report, workerTag or newBadge rectangle means the part is not
    // drawn.
    l = Layout{};
    l.width = width();
    const Todo &t = todo();
    const CardFonts &fonts = CardFonts::current();
    const int w = width();
    const bool rows = showsSubtaskRows(t, m_content.expandSubtasks);
    l.header = rows ? kCompactHeaderHeight : kHeaderHeight;
    l.card = QRect(0, 0, w, todo_card::height(t, m_content.expandSubtasks) - kBottomMargin);
    l.complete = QRect(s_leftPadding, (l.header - s_completeBox) / 2, s_completeBox, s_completeBox);
    l.menu = QRect(w - s_rightPadding - s_menuBox, (l.header - s_menuBox) / 2, s_menuBox, s_menuBox);
    // The header is filled from the right: menu, then worker tag, then whatever is left for text.
    // At a width of 360 the menu starts at 360 - 4 - 40 = 316.
    int trailing = l.menu.left();
    if (m_content.workerTag) {
        const TodoCardWorkerTag &tag = *m_content.workerTag;
        const QFontMetrics metrics(fonts.tag);
        // Everything in the tag except its label: 8 of padding at each end, a 6 pixel dot with a
        // gap of 4, and a 12 pixel pause icon with a gap of 2. paintEvent() places the same
        // pieces, so both must change together.
        const int extras =
            8 + 8 + (tag.dot != TodoCardWorkerTag::Dot::none ? 6 + 4 : 0) + (tag.interruptPending ? 2 + 12 : 0);
        // One pixel of slack: the advance is rounded and the text must not be cut for it.
        const int tagWidth =
            std::min(extras + metrics.horizontalAdvance(tag.label) + 1, std::max(0, (w - s_textLeft) / 2));
        // The tag may take at most half the room right of s_textLeft, 156 pixels at a width of
        // 360, and the label is shortened to what the extras leave. A 50 pixel label with a dot
        // needs 26 + 50 + 1 = 77, so the tag starts at 316 - 2 - 77 = 237.
        l.workerTagText = metrics.elidedText(tag.label, Qt::ElideRight, std::max(0, tagWidth - extras));
        l.workerTag = QRect(trailing - s_tagGap - tagWidth, (l.header - s_tagHeight) / 2, tagWidth, s_tagHeight);
        trailing = l.workerTag.left();
    }
    const int textRight = trailing - 4;
    const int textWidth = std::max(0, textRight - s_textLeft);

    const QFontMetrics titleMetrics(fonts.title);
    const QFontMetrics metaMetrics(fonts.meta);
    const int titleHeight = titleMetrics.height();
    const int metaHeight = metaMetrics.height();
    const int block = titleHeight + 3 + metaHeight;
    // Title and meta line are centred in the header as one block; if the fonts make the block
    // taller than the header, it starts at 0 and overflows downwards only.
    const int top = std::max(0, (l.header - block) / 2);

    const bool reminder = t.reminderAt.has_value();
    // The reminder's 6 + 14 pixels are reserved before the title is shortened, so a long title
    // cannot push the mark out of the text column.
    const int titleRoom = std::max(0, textWidth - (reminder ? s_reminderGap + s_reminderSize : 0));
    l.titleText = titleMetrics.elidedText(t.title, Qt::ElideRight, titleRoom);
    // Measured after shortening, so the reminder mark follows the visible end of the title and not
    // the end of the reserved room.
    const int titleWidth = std::min(titleRoom, titleMetrics.horizontalAdvance(l.titleText));
    l.title = QRect(s_textLeft, top, titleRoom, titleHeight);
    if (reminder) {
        l.reminder = QRect(s_textLeft + titleWidth + s_reminderGap, top + (titleHeight - s_reminderSize) / 2,
                           s_reminderSize, s_reminderSize);
    }

    l.meta = QRect(s_textLeft, top + titleHeight + 3, textWidth, metaHeight);
    const MetaLine meta = metaLine(t, m_content);
    if (t.isNimboTask) {
        const QString lead = meta.listName + s_separator;
        const int leadWidth = metaMetrics.horizontalAdvance(lead);
        // The badge is placed only if list name, separator, badge and gap leave some room for the
        // tail. Otherwise the whole line is shortened as one text, and the report rectangles stay
        // empty, so no badge is painted.
        if (leadWidth + s_badgeSize + s_badgeGap < textWidth) {
            l.metaLead = lead;
            l.metaLeadWidth = leadWidth;
            const int badgeX = s_textLeft + leadWidth;
            l.reportIcon = QRect(badgeX, l.meta.top() + (metaHeight - s_badgeSize) / 2, s_badgeSize, s_badgeSize);
            // Grows the 12 pixel icon to a 20 pixel part, which is also the circle its wash fills.
            l.report = l.reportIcon.adjusted(-s_badgePadding, -s_badgePadding, s_badgePadding, s_badgePadding);
            MetaLine tail = meta;
            // The lead already shows the list name, so it is removed from this copy to keep it
            // from appearing twice.
            tail.listName.clear();
            const int tailX = badgeX + s_badgeSize + s_badgeGap;
            l.metaTailRect = QRect(tailX, l.meta.top(), std::max(0, textRight - tailX), metaHeight);
            l.metaTail = metaMetrics.elidedText(tail.text(), Qt::ElideRight, l.metaTailRect.width());
        } else {
            l.metaTail = metaMetrics.elidedText(meta.text(), Qt::ElideRight, textWidth);
            l.metaTailRect = l.meta;
        }
    } else {
        l.metaTail = metaMetrics.elidedText(meta.text(), Qt::ElideRight, textWidth);
        l.metaTailRect = l.meta;
    }

    if (rows) {
        const QFontMetrics subtaskMetrics(fonts.subtask);
        // The four lists are filled in step, so index i means the same subtask in each of them and
        // in t.subtasks.
        for (int i = 0; i < t.subtasks.size(); ++i) {
            const QRect row(0, l.header + i * kSubtaskRowHeight, w, kSubtaskRowHeight);
            const QRect toggle(s_subtaskIndent, row.top(), s_subtaskToggle, s_subtaskToggle);
            // QRect::right() is left + width - 1, here 67, hence the extra 1 before the gap of 4.
            // The title starts at 72 and is w - 82 wide, so it ends 10 pixels before the card's
            // right edge.
            const QRect title(toggle.right() + 1 + 4, row.top(),
                              std::max(0, w - s_subtaskRightIndent - toggle.right() - 5), kSubtaskRowHeight);
            l.subtaskRows.append(row);
            l.subtaskToggles.append(toggle);
            l.subtaskTitles.append(title);
            l.subtaskTexts.append(subtaskMetrics.elidedText(t.subtasks[i].title, Qt::ElideRight, title.width()));
        }
    }

    if (m_newBadgeShown) {
        const QSizeF badge = todoNewBadgeSize();
        // Rounded up to whole pixels so the rectangle covers the fractional badge size.
        l.newBadge =
            QRect(QPoint(w - static_cast<int>(std::ceil(badge.width())), 0),
                  QSize(static_cast<int>(std::ceil(badge.width())), static_cast<int>(std::ceil(badge.height()))));
    }
    return l;
}

void TodoCard::resizeEvent(QResizeEvent *event)
{
    // layout() notices a new width by itself; invalidating here also covers a resize that changes
    // only the height.
    QWidget::resizeEvent(event);
    invalidateLayout();
}

// --- Painting -----------------------------------------------------------------------------------

void TodoCard::paintEvent(QPaintEvent *)
{
    const AppPalette &palette = currentAppPalette();
    const Layout &l = layout();
    const Todo &t = todo();
    const CardFonts &fonts = CardFonts::current();
    const bool completed = t.status == TodoStatus::completed;
    const bool dimmed = m_content.dimmed;
    const TodoAppearFrame appear = todoAppearFrameAt(m_appearProgress);
    const TodoCompletionFrame frame = todoCompletionFrameAt(m_completionProgress);
    // The appearance and the dimming multiply: halfway to opaque, a dimmed card is painted at 0.5
    // × 0.72 = 0.36. A card still waiting to appear gets 0, so nothing is painted at all.
    const double opacity = (m_awaitingAppear ? 0.0 : appear.opacity) * (dimmed ? s_dimmedOpacity : 1.0);
    if (opacity <= 0)
        return;

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setOpacity(opacity);
    painter.translate(0, m_awaitingAppear ? 10.0 : appear.slide);

    // The card grows about its centre while completing; its surface stays inside the row, the
    // contents pop.
    const QRectF card = QRectF(l.card).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPointF centre = card.center();
    const double scale = frame.cardPop;
    QRectF surface(centre.x() - card.width() * scale / 2, centre.y() - card.height() * scale / 2, card.width() * scale,
                   card.height() * scale);
    // The card is as wide as the widget, so a grown outline would lose its sides at the widget's
    // edge. Cutting the rectangle back keeps all its borders visible.
    surface = surface.intersected(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    const std::optional<QColor> tint = cardColor(t, m_content.categories, palette);
    painter.setPen(QPen(withAlpha(palette.outline, palette.isDark() ? 0.5 : 0.6), 1));
    painter.setBrush(tint ? *tint : QColor::fromRgba(palette.cardColor()));
    painter.drawRoundedRect(surface, kCornerRadius, kCornerRadius);

    // These three steps scale about the card's centre and must stay in this order. They are not
    // undone, so every part below, the focus ring included, scales with the card, while the
    // surface above was scaled by hand.
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);

    const QColor ink = QColor::fromRgba(palette.ink);
    const auto washOf = [this](const Part &part) {
        // Pressed is tested before hovered, because the part under a pressed pointer can be both
        // and should show the stronger wash.
        if (m_pressPart && *m_pressPart == part)
            return 0.14;
        if (m_hoverPart && *m_hoverPart == part)
            return 0.08;
        return 0.0;
    };

    // Complete button.
    {
        const QRectF box = l.complete;
        drawWash(painter, box, ink, washOf({PartKind::complete}));
        const QRectF ring(box.center() - QPointF(s_completePainter / 2.0, s_completePainter / 2.0),
                          QSizeF(s_completePainter, s_completePainter));
        const QColor accent = QColor::fromRgba(palette.accent);
        const QColor check = QColor::fromRgba(palette.pageBackground);
        // A completed to-do shows the finished ring whatever the completion progress is. The run
        // is therefore visible only while the status is not yet completed; at progress 0 that
        // branch paints a plain ring.
        if (completed) {
            paintTodoCompletion(painter, ring, 1, 1, accent, accent, check);
        } else {
            // Drawn before the ring, so the particles lie behind it, and outside the save and
            // restore, so the button's own pop does not scale them.
            paintTodoCompletionConfetti(painter, box.topLeft(), frame.confetti, todoConfettiColors(palette));
            painter.save();
            painter.translate(ring.center());
            painter.scale(frame.pop, frame.pop);
            painter.translate(-ring.center());
            paintTodoCompletion(painter, ring, frame.fill, frame.check, withAlpha(palette.mutedInk, 0.9), accent,
                                check);
            painter.restore();
        }
    }

    // Title and reminder mark.
    {
        // A copy, because striking out the shared font would strike out the titles of other cards
        // too.
        QFont font = fonts.title;
        font.setStrikeOut(completed || dimmed);
        painter.setFont(font);
        painter.setPen(dimmed ? withAlpha(palette.ink, s_dimmedInkAlpha) : ink);
        painter.drawText(l.title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, l.titleText);
        if (!l.reminder.isEmpty())
            drawGlyph(painter, l.reminder, s_alarmIcon, s_reminderSize, QColor::fromRgba(palette.mutedInk));
    }

    // Meta line, with the Nimbo badge after the list name.
    {
        painter.setFont(fonts.meta);
        painter.setPen(QColor::fromRgba(palette.mutedInk));
        if (!l.metaLead.isEmpty())
            painter.drawText(QRect(l.meta.left(), l.meta.top(), l.metaLeadWidth + 1, l.meta.height()),
                             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, l.metaLead);
        if (!l.report.isEmpty()) {
            drawWash(painter, l.report, ink, washOf({PartKind::report}));
            paintNimboTaskBadge(painter, l.reportIcon);
        }
        // The badge's wash may have switched the pen off, which would make the tail invisible
        // while the badge is hovered or pressed, so font and pen are set again.
        painter.setFont(fonts.meta);
        painter.setPen(QColor::fromRgba(palette.mutedInk));
        painter.drawText(l.metaTailRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, l.metaTail);
    }

    // Worker tag.
    if (m_content.workerTag && !l.workerTag.isEmpty()) {
        const TodoCardWorkerTag &tag = *m_content.workerTag;
        const QRectF chip = QRectF(l.workerTag).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(Qt::NoPen);
        // The tag has a resting tint, so feedback is added to it: 0.06 at rest, 0.14 hovered, 0.20
        // pressed.
        painter.setBrush(withAlpha(palette.ink, 0.06 + washOf({PartKind::workerTag})));
        painter.drawRoundedRect(chip, chip.height() / 2, chip.height() / 2);
        double x = chip.left() + 8;
        if (tag.dot != TodoCardWorkerTag::Dot::none) {
            painter.setBrush(workerTagDotColor(palette, tag.dot));
            painter.drawEllipse(QRectF(x, chip.center().y() - 3, 6, 6));
            x += 6 + 4;
        }
        // The 14 is the pause icon's 2 + 12 from layout().
        const double labelRight = chip.right() - 8 - (tag.interruptPending ? 14 : 0);
        painter.setFont(fonts.tag);
        painter.setPen(ink);
        // The added 1 makes up for the chip's half pixel insets, so the label gets exactly the
        // width its text was shortened to.
        const QRectF label(x, chip.top(), std::max(0.0, labelRight - x + 1), chip.height());
        painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, l.workerTagText);
        if (tag.interruptPending)
            drawGlyph(painter,
                      QRect(static_cast<int>(labelRight) + 2, l.workerTag.top() + (s_tagHeight - 12) / 2, 12, 12),
                      s_pauseCircleIcon, 12, QColor::fromRgba(palette.mutedInk));
    }

    // Menu button.
    drawWash(painter, QRectF(l.menu).adjusted(2, 2, -2, -2), ink, m_menuOpen ? 0.12 : washOf({PartKind::menu}));
    drawGlyph(painter, l.menu, icons::moreVert, 22, QColor::fromRgba(palette.mutedInk));

    // Subtask rows.
    for (int i = 0; i < l.subtaskToggles.size(); ++i) {
        // The loop runs over the layout's rows but reads the current to-do, so the layout has to
        // be invalidated whenever subtasks are removed.
        const TodoSubtask &subtask = t.subtasks[i];
        const QRect toggle = l.subtaskToggles[i];
        // The part carries the row index, so only the toggle under the pointer gets the wash.
        drawWash(painter, QRectF(toggle).adjusted(2, 2, -2, -2), ink, washOf({PartKind::subtaskToggle, i}));
        drawGlyph(painter, toggle, subtask.completed ? s_checkCircleIcon : s_circleIcon, 18,
                  subtask.completed ? QColor::fromRgba(palette.accent) : QColor::fromRgba(palette.mutedInk));
        QFont font = fonts.subtask;
        font.setStrikeOut(subtask.completed || dimmed);
        painter.setFont(font);
        painter.setPen(dimmed ? withAlpha(palette.ink, s_dimmedInkAlpha) : ink);
        painter.drawText(l.subtaskTitles[i], Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, l.subtaskTexts[i]);
    }

    // The new badge over the top-right corner, clipped to the card's rounded shape.
    if (!l.newBadge.isEmpty()) {
        // The clip has to be lifted again before the focus ring is drawn. The badge is anchored at
        // right() + 1, the card's true right edge.
        painter.save();
        QPainterPath shape;
        shape.addRoundedRect(card, kCornerRadius, kCornerRadius);
        painter.setClipPath(shape);
        paintTodoNewBadge(painter, QPointF(l.card.right() + 1, 0), palette);
        painter.restore();
    }

    // Keyboard focus: a ring round the part, or round the card.
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor::fromRgba(palette.accent), 2));
        if (m_focusPart.kind == PartKind::body) {
            // Inset by 1 so the 2 pixel pen stays within the card's outline, with the radius
            // reduced to match.
            painter.drawRoundedRect(card.adjusted(1, 1, -1, -1), kCornerRadius - 1, kCornerRadius - 1);
        } else {
            // The ring takes the part's own shape: a pill for the worker tag, an ellipse for the
            // others.
            const QRectF box = QRectF(partRect(m_focusPart)).adjusted(1, 1, -1, -1);
            if (m_focusPart.kind == PartKind::workerTag)
                painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
            else
                painter.drawEllipse(box);
        }
    }
}

} // namespace vellora

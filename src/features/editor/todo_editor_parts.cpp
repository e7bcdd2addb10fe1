/*
 * Builds the editor's subtask row and its wrapping row of colour swatches. Neither settles a
 * choice itself: a tap on the toggle or on a swatch goes out as a signal, and the owner answers
 * through setCompleted or setOptions. A subtask row keeps completion, position and language as
 * plain members, from which refreshToggle redraws the toggle and a callback builds the menu. The
 * swatch row holds no selection of its own, so a new selection means handing over the whole option
 * list again.
 */
#include "features/editor/todo_editor_parts.h"

#include "core/text.h"
#include "features/editor/todo_editor_rules.h"
#include "ui/flow_layout.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/popup_menu.h"
#include "ui/text_fields.h"
#include "ui/theme_manager.h"
#include "ui/tool_tips.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace vellora {

namespace {

constexpr MaterialIcon kCheckCircle{"check_circle", 0xe86c};
constexpr MaterialIcon kCircle{"radio_button_unchecked", 0xe836};
constexpr MaterialIcon kBlock{"block", 0xe14b};

QColor qcolor(Argb color)
{
    return QColor::fromRgba(color);
}

// A round swatch: filled with its colour (the default one with the surface and a "blocked"
// glyph), a thicker accent ring and a check mark while selected.
class ColorSwatch final : public QAbstractButton
{
public:
    // Checkable so that isChecked can carry the selection, which is fixed here for the swatch's
    // lifetime. The label serves as tool tip and accessible name because the swatch paints no
    // text.
    ColorSwatch(const TodoColorOption &option, bool selected, QWidget *parent)
        : QAbstractButton(parent)
        , m_option(option)
    {
        setCheckable(true);
        setChecked(selected);
        setObjectName(QStringLiteral("editor-color-") + option.id);
        setFixedSize(34, 34);
        setCursor(Qt::PointingHandCursor);
        setPlainToolTip(this, option.label);
        setAccessibleName(option.label);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppPalette &palette = currentAppPalette();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The 3 pixel inset turns the 34 pixel widget into a 28 pixel circle and leaves room for
        // the pen, half of which is drawn outside the ellipse.
        const QRectF box = QRectF(rect()).adjusted(3, 3, -3, -3);
        const QColor fill = m_option.color ? qcolor(*m_option.color) : qcolor(palette.sheetSurface);
        painter.setBrush(fill);
        const bool selected = isChecked();
        painter.setPen(QPen(selected ? qcolor(palette.accent) : qcolor(palette.outline), selected ? 2.5 : 1));
        painter.drawEllipse(box);
        // The default option keeps its "blocked" glyph even while selected, so there the accent
        // ring alone shows the selection.
        if (!m_option.color) {
            painter.setFont(materialIconFont(16));
            painter.setPen(qcolor(palette.mutedInk));
            painter.drawText(box, Qt::AlignCenter, QString(QChar(char16_t(kBlock.codepoint))));
        } else if (selected) {
            painter.setFont(materialIconFont(16));
            // The check mark turns dark on light fills: a luminance of 0.7 gives the grey ink, 0.3
            // gives white.
            painter.setPen(colors::luminance(*m_option.color) > 0.5 ? QColor(0x33, 0x33, 0x33) : QColor(Qt::white));
            painter.drawText(box, Qt::AlignCenter, QString(QChar(char16_t(icons::check.codepoint))));
        }
    }

    // A checkable button would flip itself on a click. With this left empty the click is still
    // emitted, but the ring stays where it was until the row is rebuilt.
    void nextCheckState() override
    {
        // The sheet decides; the swatch shows what it is told.
    }

private:
    TodoColorOption m_option;
};

} // namespace

EditableSubtask::EditableSubtask(const QString &id, const QString &title, bool completed, QWidget *parent)
    : QWidget(parent)
    , m_id(id)
    , m_completed(completed)
    , m_toggle(new IconButton(kCircle, {}, this))
    , m_field(new TextField({}, this))
    , m_menu(new MenuButton({}, {}, this))
{
    // The id goes into the object names, so two rows of one form need different ids to be told
    // apart by name.
    setObjectName(QStringLiteral("todo-subtask-row-") + id);
    m_toggle->setObjectName(QStringLiteral("todo-subtask-toggle-") + id);
    m_field->setObjectName(QStringLiteral("todo-subtask-field-") + id);
    m_menu->setObjectName(QStringLiteral("todo-subtask-menu-") + id);
    m_field->setLengthLimit(int(editor::kSubtaskLimit));
    m_field->setText(title);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(m_toggle);
    row->addWidget(m_field, 1);
    row->addWidget(m_menu);
    connect(m_toggle, &QAbstractButton::clicked, this, &EditableSubtask::toggleRequested);
    connect(m_field, &QLineEdit::returnPressed, this, &EditableSubtask::submitted);
    connect(m_menu, &MenuButton::triggered, this, &EditableSubtask::actionChosen);
    // The callback reads the position and language members when it runs, so setPosition and
    // retranslate need not hand the menu a new list. A row that was never positioned counts as
    // both first and last and offers neither move.
    m_menu->setEntries([this] {
        QList<MenuEntry> entries;
        if (!m_first)
            entries.append(MenuEntry{.key = kMoveUp.toString(), .text = zhEn(m_chinese, u"上移", u"Move Up")});
        if (!m_last)
            entries.append(MenuEntry{.key = kMoveDown.toString(), .text = zhEn(m_chinese, u"下移", u"Move Down")});
        entries.append(
            MenuEntry{.key = kPromote.toString(), .text = zhEn(m_chinese, u"转成完整待办", u"Convert to Full Todo")});
        entries.append(MenuEntry{.key = kDelete.toString(), .text = zhEn(m_chinese, u"删除", u"Delete")});
        return entries;
    });
    // Texts start in Chinese, matching the default of m_chinese; an owner in another language
    // calls retranslate after creating the row.
    retranslate(true);
}

EditableSubtask *EditableSubtask::fromSubtask(const TodoSubtask &subtask, QWidget *parent)
{
    return new EditableSubtask(subtask.id, subtask.title, subtask.completed, parent);
}

QString EditableSubtask::title() const
{
    return m_field->text();
}

// This is the owner's answer to toggleRequested. The click alone leaves m_completed unchanged, so
// a refused toggle needs no undoing.
void EditableSubtask::setCompleted(bool completed)
{
    m_completed = completed;
    refreshToggle();
}

void EditableSubtask::setPosition(bool first, bool last)
{
    m_first = first;
    m_last = last;
}

void EditableSubtask::retranslate(bool chinese)
{
    m_chinese = chinese;
    m_field->setPlaceholderText(zhEn(chinese, u"步骤内容", u"Step content"));
    m_field->setAccessibleName(m_field->placeholderText());
    m_menu->setToolTip(zhEn(chinese, u"更多", u"More"));
    m_menu->setAccessibleName(m_menu->toolTip());
    refreshToggle();
}

// Draws glyph, colour, tool tip and strike-through from m_completed and m_chinese together; a
// change to either member has to be followed by this call.
void EditableSubtask::refreshToggle()
{
    m_toggle->setGlyph(m_completed ? kCheckCircle : kCircle);
    // The flag is captured by value, so the colour callback does not follow later changes of
    // m_completed and is replaced on each refresh.
    m_toggle->setColor([completed = m_completed](const AppPalette &palette) {
        return completed ? QRgb(palette.accent) : QRgb(palette.mutedInk);
    });
    const QString tip =
        m_completed ? zhEn(m_chinese, u"取消完成", u"Undo Complete") : zhEn(m_chinese, u"标记完成", u"Mark Complete");
    m_toggle->setToolTip(tip);
    m_toggle->setAccessibleName(tip);
    // Starting from the field's current font changes the strike-through and leaves family and size
    // alone.
    QFont font = m_field->font();
    font.setStrikeOut(m_completed);
    m_field->setFont(font);
}

TodoEditorColorSelector::TodoEditorColorSelector(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("editor-color-selector"));
    new FlowLayout(this, 8, 8);
    layout()->setContentsMargins(0, 0, 0, 0);
}

// Replaces all swatches. An id that matches no option leaves the row without a selected swatch,
// and an empty list leaves it empty.
void TodoEditorColorSelector::setOptions(const QList<TodoColorOption> &options, const QString &selectedId)
{
    // Out of the row at once, freed later: a theme switch rebuilds the row while the application
    // still walks its widgets, and a tapped swatch rebuilds it from its own click.
    for (QAbstractButton *swatch : std::as_const(m_swatches)) {
        swatch->setParent(nullptr);
        swatch->deleteLater();
    }
    m_swatches.clear();
    for (const TodoColorOption &option : options) {
        auto *swatch = new ColorSwatch(option, option.id == selectedId, this);
        // The id is copied into the connection because `option` refers to the caller's list, which
        // may be gone by the time of the click.
        connect(swatch, &QAbstractButton::clicked, this, [this, id = option.id] { Q_EMIT chosen(id); });
        layout()->addWidget(swatch);
        // A child added to a parent that is already on screen starts hidden, so it is shown
        // explicitly.
        swatch->show();
        m_swatches.append(swatch);
    }
}

} // namespace vellora

#pragma once

#include "core/list_icons.h"
#include "domain/todo/todo_background_color_id.h"

#include <QAbstractButton>

namespace vellora {

// The name of a list colour, the tool tip and accessible name of its swatch.
QString todoColorName(TodoBackgroundColorId color, bool chinese);

// One icon of the list editor's grid: the glyph in a rounded square, washed with the highlight and
// outlined in the accent while selected.
class CategoryIconChoice final : public QAbstractButton
{
    Q_OBJECT

public:
    CategoryIconChoice(const TodoListIcon &icon, bool chinese, QWidget *parent = nullptr);

    const QString &iconId() const { return m_id; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString m_id;
    MaterialIcon m_glyph;
    bool m_selected = false;
};

// One colour of the list editor's row: a 34-pixel circle in the colour's fixed value (adapted for a
// dark page), "none" in the neutral fill with a "blocked" mark. Selected: a 2-pixel border and a
// check mark (none keeps its mark); otherwise a 1-pixel border.
class CategoryColorChoice final : public QAbstractButton
{
    Q_OBJECT

public:
    static constexpr int kDiameter = 34;

    CategoryColorChoice(TodoBackgroundColorId color, bool chinese, QWidget *parent = nullptr);

    TodoBackgroundColorId color() const { return m_color; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    TodoBackgroundColorId m_color;
    bool m_selected = false;
};

// The "More" tile that ends the icon grid or the colour row: expand-more, or expand-less on the
// highlight wash while expanded. `round` matches the colour swatches.
class MoreChoicesTile final : public QAbstractButton
{
    Q_OBJECT

public:
    MoreChoicesTile(bool round, const QString &toolTip, QWidget *parent = nullptr);

    void setExpanded(bool expanded);
    bool isExpanded() const { return m_expanded; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    bool m_round;
    bool m_expanded = false;
};

} // namespace vellora

#pragma once

#include "core/palette.h"

#include <QAbstractButton>
#include <QWidget>

namespace vellora {

class PreviewTaskRow;

// A small mock of the to-do screen drawn from one palette alone: a framed box in its page
// background with a list card, a to-do card and two buttons that look real and do nothing. The
// to-do's row ("custom-palette-preview-task") checks and unchecks itself.
class PalettePreviewMock final : public QWidget
{
    Q_OBJECT

public:
    explicit PalettePreviewMock(QWidget *parent = nullptr);

    void display(const AppPalette &palette, bool chinese);
    bool isTaskChecked() const;
    PreviewTaskRow *taskRow() const { return m_task; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return false; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Geometry
    {
        QRectF box;
        QRectF title;
        QRectF listCard;
        QRectF taskCard;
        QRectF newButton;
        QRectF saveButton;
    };
    Geometry geometry() const;

    AppPalette m_palette = AppPalette::fallback();
    bool m_chinese = true;
    PreviewTaskRow *m_task;
};

// The mock's to-do: an empty or checked circle, its title (struck through when checked) and a
// flag. A click, Space or Enter flips it.
class PreviewTaskRow final : public QAbstractButton
{
    Q_OBJECT

public:
    explicit PreviewTaskRow(QWidget *parent = nullptr);

    void setAppPalette(const AppPalette &palette);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppPalette m_palette = AppPalette::fallback();
};

} // namespace vellora

#pragma once

#include "core/palette.h"

#include <QWidget>

class QVariantAnimation;

namespace vellora {

// An indeterminate progress indicator: a three-quarter ring in the accent colour that turns while
// it is shown. With reduce motion on it stands still. Owners give it an accessible name saying
// what is loading.
class ProgressRing final : public QWidget
{
    Q_OBJECT

public:
    explicit ProgressRing(QWidget *parent = nullptr);

    // Side of the square and width of the stroke, in logical pixels (36 and 4 by default).
    void setSizes(int side, double stroke);
    // The palette role the ring is drawn in (the accent by default), for rings on coloured cards.
    void setColorRole(Argb AppPalette::*role);
    bool isTurning() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refreshTurning();

    QVariantAnimation *m_turn;
    Argb AppPalette::*m_colorRole = &AppPalette::accent;
    double m_stroke = 4.0;
    double m_angle = 0;
};

} // namespace vellora

#pragma once

#include <QAbstractButton>
#include <QPointer>

class QVariantAnimation;

namespace vellora {

// An on/off switch painted from the palette: the thumb in the accent when on, the outline when
// off (150 ms, honouring reduce motion). With a text it is a whole row: the text on the left, the
// switch at the right end, and a click anywhere toggles it. The text is its accessible name.
class Switch final : public QAbstractButton
{
    Q_OBJECT

public:
    explicit Switch(const QString &text = {}, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void checkStateSet() override;
    void nextCheckState() override;

private:
    void moveThumb(bool animated);
    QRectF trackRect() const;

    double m_position = 0; // 0 off, 1 on
    bool m_flippedByUser = false;
    QPointer<QVariantAnimation> m_animation;
};

} // namespace vellora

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

    // A small widget that sits right after the text (a help icon): the switch takes it as a
    // child, keeps it beside the text as the row resizes, and elides the text to leave it room.
    // Its own clicks stay its own.
    void setTextCompanion(QWidget *companion);
    QWidget *textCompanion() const { return m_companion; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void checkStateSet() override;
    void nextCheckState() override;

private:
    void moveThumb(bool animated);
    QRectF trackRect() const;
    // The room for the text, the companion's beside it taken off.
    int textRoom() const;
    // The text as drawn in `room`.
    QString shownText(int room) const;
    void placeCompanion();

    double m_position = 0; // 0 off, 1 on
    bool m_flipping = false;
    QPointer<QVariantAnimation> m_animation;
    QPointer<QWidget> m_companion;
};

} // namespace vellora

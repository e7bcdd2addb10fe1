#pragma once

#include <QIcon>
#include <QWidget>

class QPainter;

namespace vellora {

// The sign-in methods, in the order the sign-in page offers them.
enum class BrandAuthIconKind { apple, google, wechat, email };

// Paints the mark of a sign-in method into `box` (22 × 22 on screen): the Google G as four
// coloured arcs with its cross-bar, the WeChat pair of speech bubbles, and glyphs for Apple and
// e-mail in `ink`.
void paintBrandAuthMark(QPainter &painter, BrandAuthIconKind kind, const QRectF &box, QColor ink);

// The mark as an icon of `side` logical pixels at the device pixel ratio given.
QIcon brandAuthIcon(BrandAuthIconKind kind, int side, QColor ink, qreal devicePixelRatio);

// The mark as a widget: a 22 × 22 box, nothing for a screen reader (the button beside it names
// the method).
class BrandAuthIcon final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int side = 22;

    explicit BrandAuthIcon(BrandAuthIconKind kind, QWidget *parent = nullptr);

    BrandAuthIconKind kind() const { return m_kind; }
    QSize sizeHint() const override { return {side, side}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    BrandAuthIconKind m_kind;
};

} // namespace vellora

/*
 * Sets label, enabled state and spinning ring together in present(), and recomputes the ring's
 * place after a label change or a resize.
 */
#include "features/accounts/busy_button.h"

#include "ui/progress_ring.h"

#include <QFontMetrics>

#include <algorithm>

namespace vellora {

namespace {

constexpr int s_ringSide = 18;
constexpr int s_ringGap = 8;

} // namespace

BusyButton::BusyButton(QWidget *parent)
    : QPushButton(parent)
    , m_ring(new ProgressRing(this))
{
    m_ring->setSizes(s_ringSide, 2.5);
    m_ring->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_ring->hide();
    setMinimumHeight(44);
    setCursor(Qt::PointingHandCursor);
}

void BusyButton::present(const QString &label, bool busy)
{
    m_busy = busy;
    setText(label);
    setAccessibleName(label);
    m_ring->setAccessibleName(label);
    setEnabled(!busy);
    m_ring->setVisible(busy);
    placeRing();
}

void BusyButton::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    placeRing();
}

void BusyButton::placeRing()
{
    // Just left of the centred label.
    const int textWidth = QFontMetrics(font()).horizontalAdvance(text());
    // At width 400 with a label of 100, x is 150 - 18 - 8 = 124. A label nearly as wide as the
    // button would take x below 4, where the ring is held.
    const int x = (width() - textWidth) / 2 - s_ringSide - s_ringGap;
    m_ring->move(std::max(4, x), (height() - s_ringSide) / 2);
}

} // namespace vellora

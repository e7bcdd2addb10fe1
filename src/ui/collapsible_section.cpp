/*
 * Folds a body widget by limiting the height of the frame around it, driven by one number, the
 * openness, from 0 (collapsed) to 1 (open). A click on the header and a call from code both end in
 * setExpanded, which either applies the final openness at once or animates towards it through
 * apply. Each step of apply also turns the header's arrow, so arrow and body move together. Only
 * the click handler emits expandedChanged.
 */
#include "ui/collapsible_section.h"

#include "ui/focus_ring.h"
#include "ui/icons.h"
#include "ui/motion.h"
#include "ui/theme_manager.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace vellora {

// The header row: paints the arrow (turned a quarter to the left while collapsed) and hosts the
// title and the trailing widgets in its layout.
class SectionHeader final : public QAbstractButton
{
public:
    explicit SectionHeader(QWidget *parent)
        : QAbstractButton(parent)
        , m_row(new QHBoxLayout(this))
        , m_title(new QLabel(this))
        , m_trailing(new QHBoxLayout)
    {
        setObjectName(QStringLiteral("section-header"));
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setFocusRingShape(this, {.radius = 8});
        // The left margin of 28 px keeps the title clear of the arrow, which is painted and not
        // part of the layout.
        m_row->setContentsMargins(s_arrowBox + 4, 6, 4, 6);
        m_row->setSpacing(8);
        m_title->setTextFormat(Qt::PlainText);
        setStyleRole(m_title, StyleRole::title);
        // Presses on the title go through to the button beneath, so the text toggles the section
        // too.
        m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_row->addWidget(m_title, 1);
        m_row->addLayout(m_trailing);
    }

    void setTitleText(const QString &title)
    {
        m_title->setText(title);
        // A button's text is its accessible name; it is not painted (the label shows it).
        setText(title);
    }
    QHBoxLayout *trailing() const { return m_trailing; }
    void setArrowTurn(double openness)
    {
        m_openness = openness;
        update();
    }

    // The size comes from the row's layout, as the button's own hint knows nothing of the widgets
    // in it; the row is at least 40 px high.
    QSize sizeHint() const override { return m_row->sizeHint().expandedTo(QSize(0, 40)); }
    QSize minimumSizeHint() const override { return m_row->minimumSize().expandedTo(QSize(0, 40)); }

protected:
    static constexpr int s_arrowBox = 24;

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const AppPalette &palette = currentAppPalette();
        // The origin moves to the middle of the arrow's box, so the arrow turns in place. Openness
        // 1 gives 0 degrees, 0.5 gives -45 and 0 gives -90.
        painter.translate(4 + s_arrowBox / 2.0, height() / 2.0);
        painter.rotate(-90 * (1 - m_openness));
        painter.setPen(QColor::fromRgba(palette.mutedInk));
        painter.setFont(materialIconFont(20));
        painter.drawText(QRectF(-s_arrowBox / 2.0, -s_arrowBox / 2.0, s_arrowBox, s_arrowBox), Qt::AlignCenter,
                         icons::expandMore.glyph());
    }
    void changeEvent(QEvent *event) override
    {
        if (event->type() == QEvent::PaletteChange)
            update();
        QAbstractButton::changeEvent(event);
    }

private:
    QHBoxLayout *m_row;
    QLabel *m_title;
    QHBoxLayout *m_trailing;
    double m_openness = 1;
};

CollapsibleSection::CollapsibleSection(const QString &title, QWidget *parent)
    : QWidget(parent)
    , m_header(new SectionHeader(this))
    , m_bodyFrame(new QWidget(this))
    , m_bodyLayout(new QVBoxLayout(m_bodyFrame))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_header);
    column->addWidget(m_bodyFrame);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_header->setTitleText(title);
    m_header->setChecked(true);
    // Connected to clicked and not toggled, because setExpanded calls setChecked, which emits
    // toggled; calls from code would otherwise be reported as the user's.
    connect(m_header, &QAbstractButton::clicked, this, [this](bool checked) {
        setExpanded(checked, true);
        Q_EMIT expandedChanged(checked);
    });
}

void CollapsibleSection::setTitle(const QString &title)
{
    m_header->setTitleText(title);
}

void CollapsibleSection::setBody(QWidget *body)
{
    delete m_body;
    m_body = body;
    if (body)
        m_bodyLayout->addWidget(body);
    // Brings the frame to the current openness, so a body set while the section is collapsed stays
    // hidden.
    apply(m_openness);
}

QHBoxLayout *CollapsibleSection::headerTrailing() const
{
    return m_header->trailing();
}

QAbstractButton *CollapsibleSection::header() const
{
    return m_header;
}

void CollapsibleSection::setExpanded(bool expanded, bool animated)
{
    m_expanded = expanded;
    m_header->setChecked(expanded);
    // A running animation would go on calling apply and work against the new target.
    if (m_animation)
        m_animation->stop();
    const double target = expanded ? 1.0 : 0.0;
    if (!animated) {
        apply(target);
        return;
    }
    // A collapsed frame is hidden, and apply does not show it for values between 0 and 1, so it
    // has to be shown before the animation starts.
    m_bodyFrame->show();
    // Starts from the present openness, so a click halfway through turns the movement round
    // without a jump.
    m_animation = motion::animate(this, m_milliseconds, m_openness, target, QEasingCurve(QEasingCurve::InOutCubic),
                                  [this](double v) { apply(v); });
}

void CollapsibleSection::apply(double openness)
{
    m_openness = openness;
    m_header->setArrowTurn(openness);
    if (openness >= 1) {
        // The limit is lifted once open, so the body can grow later.
        m_bodyFrame->setMaximumHeight(QWIDGETSIZE_MAX);
        m_bodyFrame->show();
    } else if (openness <= 0) {
        // Hidden, so that focus and the accessibility tree skip what cannot be seen.
        m_bodyFrame->hide();
    } else {
        // The full height is measured anew at each step, for the current width if the body wraps.
        // At 200 px and openness 0.25 the frame may be 50 px high.
        const int full =
            m_bodyFrame->hasHeightForWidth() ? m_bodyFrame->heightForWidth(width()) : m_bodyFrame->sizeHint().height();
        m_bodyFrame->setMaximumHeight(qRound(full * openness));
    }
}

} // namespace vellora

/*
 * Lays out one account row from left to right: a painted circle, a column of texts and then the
 * controls added later. The constructor fixes the structure and fonts, and present() only swaps
 * the texts, so a row can be refreshed in place. The circle reads the palette each time it paints,
 * so a repaint is enough to pick up new colours.
 */
#include "features/accounts/account_row_item.h"

#include "features/accounts/brand_auth_icon.h"
#include "ui/icons.h"
#include "ui/theme_manager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace vellora {

namespace {

constexpr int s_glyphCircle = 36;

class GlyphCircle final : public QWidget
{
public:
    GlyphCircle(QChar glyph, QWidget *parent)
        : QWidget(parent)
        , m_glyph(glyph)
    {
        setFixedSize(s_glyphCircle, s_glyphCircle);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppPalette &palette = currentAppPalette();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(palette.highlightSoft));
        painter.drawEllipse(QRectF(rect()));
        const QColor accent = QColor::fromRgba(palette.accent);
        if (m_glyph.isNull()) {
            // Centred in the 36 px circle: a 20 px mark leaves 16, so 8 on each side.
            paintBrandAuthMark(painter, BrandAuthIconKind::apple, QRectF(8, 8, 20, 20), accent);
            return;
        }
        painter.setPen(accent);
        painter.setFont(materialIconFont(20));
        painter.drawText(rect(), Qt::AlignCenter, QString(m_glyph));
    }

private:
    QChar m_glyph;
};

QLabel *plainLabel(const QString &key = {})
{
    auto *label = new QLabel;
    if (!key.isEmpty())
        label->setObjectName(key);
    // Account texts are shown literally; with Qt's automatic format, a value such as <b>x</b>
    // would render as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

AccountRowItem::AccountRowItem(const QString &key, QChar glyph, QWidget *parent)
    : QWidget(parent)
    , m_label(plainLabel())
    , m_value(plainLabel(key + QStringLiteral("-value")))
    , m_hint(plainLabel())
    , m_row(new QHBoxLayout(this))
{
    setObjectName(key);
    m_row->setContentsMargins(0, 8, 0, 8);
    m_row->setSpacing(12);
    m_row->addWidget(new GlyphCircle(glyph, this), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    setStyleRole(m_label, StyleRole::muted);
    m_label->setFont(fontOfSize(m_label->font(), 12));
    m_value->setWordWrap(true);
    QFont valueFont = fontOfSize(m_value->font(), 15);
    valueFont.setWeight(QFont::Medium);
    m_value->setFont(valueFont);
    m_hint->setWordWrap(true);
    setStyleRole(m_hint, StyleRole::muted);
    m_hint->setFont(fontOfSize(m_hint->font(), 11));
    texts->addWidget(m_label);
    texts->addWidget(m_value);
    texts->addWidget(m_hint);
    // The labels get this row as parent here, when their column joins its layout. Stretch 1 gives
    // the column the spare width, which pushes trailing controls to the far edge.
    m_row->addLayout(texts, 1);
}

void AccountRowItem::present(const QString &label, const QString &value, const QString &hint)
{
    m_label->setText(label);
    m_value->setText(value);
    m_hint->setText(hint);
    // A hidden label takes no room in the layout, so a row without a hint leaves no blank line.
    m_hint->setVisible(!hint.isEmpty());
}

void AccountRowItem::addTrailing(QWidget *control)
{
    // The layout reparents the control to this row, which then deletes it; repeated calls append
    // further to the right.
    m_row->addWidget(control, 0, Qt::AlignVCenter);
}

} // namespace vellora

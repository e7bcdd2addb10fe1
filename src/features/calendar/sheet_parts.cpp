/*
 * Builds the label and header row shared by calendar-type sheets. The header is a three-column
 * grid with the back button at the left, the title above a thin painted rule in the middle, and
 * the caller's widgets at the right. It keeps no state: sizes and texts are fixed at build time,
 * while the rule reads its colour from the palette on painting.
 */
#include "features/calendar/sheet_parts.h"

#include "core/text.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/route.h"
#include "ui/theme_manager.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace vellora::calendar_parts {

namespace {

// The short rule under a sheet's title.
class TitleRule final : public QWidget
{
public:
    explicit TitleRule(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(52, 1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor::fromRgba(currentAppPalette().outline));
    }
};

} // namespace

QLabel *plainLabel(const QString &text, double pixelSize, int weight, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Titles may hold characters such as < or &; plain text format shows them literally instead of
    // as rich text.
    label->setTextFormat(Qt::PlainText);
    QFont font = fontOfSize(label->font(), pixelSize);
    font.setWeight(static_cast<QFont::Weight>(weight));
    label->setFont(font);
    return label;
}

QWidget *sheetHeader(bool chinese, const QString &title, const QString &backKey, const QList<QWidget *> &trailing,
                     QWidget *parent)
{
    auto *header = new QWidget(parent);
    auto *grid = new QGridLayout(header);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    // Equal side columns keep the title in the middle.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(2, 1);

    auto *back = new IconButton(icons::arrowBack, zhEn(chinese, u"返回", u"Back"), header);
    back->setObjectName(backKey);
    QObject::connect(back, &QAbstractButton::clicked, header, [header] { dismissRoute(header); });
    grid->addWidget(back, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);

    auto *middle = new QWidget(header);
    auto *column = new QVBoxLayout(middle);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    QLabel *titleLabel = plainLabel(title, 28, QFont::Normal, middle);
    // Drops the last dash-separated part of the key and adds the title suffix: "calendar-back"
    // gives "calendar-title". The key therefore needs a dash before its last part.
    titleLabel->setObjectName(backKey.section(u'-', 0, -2) + QStringLiteral("-title"));
    titleLabel->setAlignment(Qt::AlignCenter);
    column->addWidget(titleLabel, 0, Qt::AlignHCenter);
    column->addWidget(new TitleRule(middle), 0, Qt::AlignHCenter);
    grid->addWidget(middle, 0, 1, Qt::AlignCenter);

    auto *right = new QWidget(header);
    auto *row = new QHBoxLayout(right);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    // Adding a widget to the row reparents it to the right-hand container, whatever parent the
    // caller gave it.
    for (QWidget *widget : trailing)
        row->addWidget(widget);
    grid->addWidget(right, 0, 2, Qt::AlignRight | Qt::AlignVCenter);
    return header;
}

} // namespace vellora::calendar_parts

/*
 * Paints a combo box whose closed face can differ from the selected item. setDisplayText() stores
 * the override and asks for a repaint; paintEvent() then lets the style draw the frame and hands
 * it a label built from shownText().
 */
#include "features/editor/todo_editor_widgets.h"

#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace vellora {

DisplayComboBox::DisplayComboBox(QWidget *parent)
    : QComboBox(parent)
{
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(8);
}

void DisplayComboBox::setDisplayText(const QString &text)
{
    if (m_displayText == text)
        return;
    m_displayText = text;
    setAccessibleDescription(shownText());
    update();
}

QString DisplayComboBox::displayText() const
{
    return m_displayText;
}

QString DisplayComboBox::shownText() const
{
    if (!m_displayText.isEmpty())
        return m_displayText;
    return currentIndex() >= 0 ? currentText() : placeholderText();
}

void DisplayComboBox::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    // Fills the option from the combo's real state; the text, and with an override the icon, are
    // replaced below, so this has to come first.
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect textRect = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    option.currentText = option.fontMetrics.elidedText(shownText(), Qt::ElideRight, textRect.width());
    if (!m_displayText.isEmpty())
        option.currentIcon = {};
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

} // namespace vellora

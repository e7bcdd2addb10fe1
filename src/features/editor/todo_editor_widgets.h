#pragma once

#include <QComboBox>
#include <QString>

namespace vellora {

// A dropdown whose closed face shows a text of its own ("Plan for Tomorrow") instead of the
// selected item's, or its hint while nothing is chosen; the text is cut with an ellipsis.
class DisplayComboBox final : public QComboBox
{
    Q_OBJECT

public:
    explicit DisplayComboBox(QWidget *parent = nullptr);

    // Empty: the selected item's text, or the hint.
    void setDisplayText(const QString &text);
    QString displayText() const;
    // The text the closed face shows.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_displayText;
};

} // namespace vellora

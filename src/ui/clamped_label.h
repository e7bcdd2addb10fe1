#pragma once

#include <QWidget>

namespace vellora {

// Plain text that wraps onto at most `maximumLines` lines and ends the last one with "…" when the
// text is longer (titles on cards). Its height follows the width. The full text is its accessible
// name and, once cut, its tool tip; it is never read as rich text.
class ClampedLabel final : public QWidget
{
    Q_OBJECT

public:
    explicit ClampedLabel(const QString &text = {}, int maximumLines = 2, QWidget *parent = nullptr);

    const QString &text() const { return m_text; }
    void setText(const QString &text);
    int maximumLines() const { return m_maximumLines; }
    void setMaximumLines(int lines);
    // The text does not fit into the lines at the current width.
    bool isElided() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Lines
    {
        QStringList lines;
        bool elided = false;
    };
    Lines layoutFor(int width) const;
    void refreshToolTip();

    QString m_text;
    int m_maximumLines;
};

} // namespace vellora

#pragma once

#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace vellora {

// One line of the account card: a glyph in a small circle, the label over the value and an
// optional hint, then an optional trailing control.
class AccountRowItem final : public QWidget
{
    Q_OBJECT

public:
    // A glyph of the icon font; the null glyph draws the Apple mark instead.
    AccountRowItem(const QString &key, QChar glyph, QWidget *parent = nullptr);

    void present(const QString &label, const QString &value, const QString &hint);
    void addTrailing(QWidget *control);
    QLabel *valueLabel() const { return m_value; }

private:
    QLabel *m_label;
    QLabel *m_value;
    QLabel *m_hint;
    QHBoxLayout *m_row;
};

} // namespace vellora

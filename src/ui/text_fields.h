#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>

class QLabel;

namespace vellora {

// What a field's length limit counts: UTF-16 code units, the unit every text limit of the
// application uses, or characters (code points: an emoji counts one) where a screen names its
// limit in characters and leaves the stricter check to whoever stores the text.
enum class LengthUnit { utf16, characters };

// A one-line text field whose length limit counts UTF-16 code units (or characters). Typing or
// pasting beyond the limit keeps the part of the new text that fits and never half of a surrogate
// pair (an emoji is kept whole or left out). The hint is the placeholder and, until a label is
// given, the accessible name.
class TextField final : public QLineEdit
{
    Q_OBJECT

public:
    explicit TextField(const QString &hint = {}, QWidget *parent = nullptr);

    // 0 means no limit.
    void setLengthLimit(int limit, LengthUnit unit = LengthUnit::utf16);
    int lengthLimit() const { return m_limit; }
    LengthUnit lengthUnit() const { return m_unit; }

private:
    friend class LengthLimitValidator;

    int m_limit = 0;
    LengthUnit m_unit = LengthUnit::utf16;
    QString m_accepted;
};

// A multi-line text field with the same length limit. It is `minimumLines` high and grows with its
// text up to `maximumLines` (0: without end), then scrolls. Without line breaks it behaves like a
// title that wraps: Enter submits, pasted line breaks become spaces.
class TextArea final : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit TextArea(const QString &hint = {}, QWidget *parent = nullptr);

    QString text() const { return toPlainText(); }
    void setText(const QString &text);

    void setLengthLimit(int units);
    int lengthLimit() const { return m_limit; }
    void setLineRange(int minimumLines, int maximumLines);
    void setAcceptsLineBreaks(bool accepts) { m_acceptsLineBreaks = accepts; }

Q_SIGNALS:
    // Enter was pressed in a field without line breaks.
    void submitted();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void capLength(int position, int added);
    void fitHeight();

    int m_limit = 0;
    int m_minimumLines = 1;
    int m_maximumLines = 0;
    bool m_acceptsLineBreaks = true;
    bool m_capping = false;
};

// A field with its label above and, below it, an error line (in the error colour), a helper line
// and a length counter ("12/20"). The label is the field's accessible name.
class FieldFrame final : public QWidget
{
    Q_OBJECT

public:
    FieldFrame(const QString &label, TextField *field, QWidget *parent = nullptr);
    FieldFrame(const QString &label, TextArea *field, QWidget *parent = nullptr);

    QWidget *editor() const { return m_editor; }
    void setLabel(const QString &label);
    // Shown under the field while not empty; it replaces the helper line.
    void setErrorText(const QString &text);
    QString errorText() const;
    void setHelperText(const QString &text);
    void setCounterVisible(bool visible);

private:
    FieldFrame(const QString &label, QWidget *editor, int limit, QWidget *parent);
    void refreshCounter();
    void refreshLines();
    qsizetype length() const;

    QWidget *m_editor;
    QLabel *m_label;
    QLabel *m_error;
    QLabel *m_helper;
    QLabel *m_counter;
    bool m_counterVisible = false;
};

} // namespace vellora

/*
 * Keeps typed and pasted text within a length limit while leaving the text around the edit intact,
 * and sizes and labels the fields. A TextField is checked before a change lands: its validator
 * compares the new text with m_accepted, the last text that textChanged reported, and shortens the
 * inserted part. In a TextArea, capLength() runs after the change and removes the surplus again,
 * with m_capping stopping its own edits from re-entering it. FieldFrame wraps one of these editors
 * and renews its counter on the editor's textChanged signal.
 */
#include "ui/text_fields.h"

#include "core/text.h"
#include "ui/theme_manager.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QTextBlock>
#include <QVBoxLayout>
#include <QValidator>

#include <algorithm>

namespace vellora {

namespace {

// A surrogate pair counts as one character, and so does a lone half: "a" followed by an emoji
// stored as a pair is 3 units but 2 characters.
qsizetype lengthIn(QStringView text, LengthUnit unit)
{
    if (unit == LengthUnit::utf16)
        return text.size();
    qsizetype characters = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!(text[i].isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate()))
            ++characters;
    }
    return characters;
}

// The start of `text` that fits into `room` units, never half of a surrogate pair.
QString fitting(const QString &text, qsizetype room, LengthUnit unit)
{
    room = std::max<qsizetype>(room, 0);
    if (unit == LengthUnit::utf16)
        return cutUtf16(text, room);
    qsizetype end = 0;
    // Each turn takes one character, which is two units for a whole pair, so `end` never stops
    // inside one.
    for (qsizetype taken = 0; end < text.size() && taken < room; ++taken)
        end += text[end].isHighSurrogate() && end + 1 < text.size() && text[end + 1].isLowSurrogate() ? 2 : 1;
    return text.left(end);
}

} // namespace

// Sees every change of a TextField before it lands: a text over the limit keeps the field's old
// text around the change and as much of the inserted text as fits.
class LengthLimitValidator final : public QValidator
{
public:
    explicit LengthLimitValidator(TextField *field)
        : QValidator(field)
        , m_field(field)
    {}

    // Never refuses: QLineEdit takes over the shortened input and the position set here. With
    // limit 5 and old text "abcd", pasting "XYZ" after "ab" gives "abXYZcd"; prefix and suffix are
    // 2 each, 4 units are kept, one more fits, and the field ends up with "abXcd" and the cursor
    // at 3.
    State validate(QString &input, int &position) const override
    {
        const int limit = m_field->m_limit;
        const LengthUnit unit = m_field->m_unit;
        if (limit <= 0 || lengthIn(input, unit) <= limit)
            return Acceptable;
        const QString &old = m_field->m_accepted;
        // The change is what lies between the common start and the common end of old and new.
        qsizetype prefix = 0;
        const qsizetype shorter = std::min(old.size(), input.size());
        while (prefix < shorter && old[prefix] == input[prefix])
            ++prefix;
        // The common parts hold whole pairs only.
        if (prefix > 0 && input[prefix - 1].isHighSurrogate())
            --prefix;
        qsizetype suffix = 0;
        // Bounded by what the prefix left over, so repeated letters are not counted twice: "aa"
        // becoming "aaa" has prefix 2 and suffix 0.
        while (suffix < shorter - prefix && old[old.size() - 1 - suffix] == input[input.size() - 1 - suffix])
            ++suffix;
        if (suffix > 0 && input[input.size() - suffix].isLowSurrogate())
            --suffix;
        const QString inserted = input.mid(prefix, input.size() - prefix - suffix);
        const qsizetype kept =
            lengthIn(QStringView(input).left(prefix), unit) + lengthIn(QStringView(input).right(suffix), unit);
        const QString fits = fitting(inserted, limit - kept, unit);
        input = input.left(prefix) + fits + input.right(suffix);
        // The kept parts alone can exceed the limit when the old text did; the room is then below
        // zero, nothing inserted survives, and the end is cut.
        if (lengthIn(input, unit) > limit)
            input = fitting(input, limit, unit);
        position = static_cast<int>(std::min<qsizetype>(prefix + fits.size(), input.size()));
        return Acceptable;
    }

private:
    TextField *m_field;
};

TextField::TextField(const QString &hint, QWidget *parent)
    : QLineEdit(parent)
{
    setPlaceholderText(hint);
    setAccessibleName(hint);
    setValidator(new LengthLimitValidator(this));
    // textChanged comes after validation, so during validate() m_accepted still holds the text
    // before the edit.
    connect(this, &QLineEdit::textChanged, this, [this](const QString &text) { m_accepted = text; });
}

void TextField::setLengthLimit(int limit, LengthUnit unit)
{
    m_limit = std::max(limit, 0);
    m_unit = unit;
    // The limit and unit are stored first, because setText() runs the validator, which reads them.
    if (m_limit > 0 && lengthIn(text(), m_unit) > m_limit)
        setText(fitting(text(), m_limit, m_unit));
}

TextArea::TextArea(const QString &hint, QWidget *parent)
    : QPlainTextEdit(parent)
{
    setPlaceholderText(hint);
    setAccessibleName(hint);
    setTabChangesFocus(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(document(), &QTextDocument::contentsChange, this,
            [this](int position, int, int added) { capLength(position, added); });
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &TextArea::fitHeight);
    fitHeight();
}

void TextArea::setText(const QString &text)
{
    setPlainText(text);
}

void TextArea::setLengthLimit(int units)
{
    m_limit = std::max(units, 0);
    if (m_limit > 0 && toPlainText().size() > m_limit)
        setPlainText(cutUtf16(toPlainText(), m_limit));
}

void TextArea::setLineRange(int minimumLines, int maximumLines)
{
    m_minimumLines = std::max(minimumLines, 1);
    // A maximum below the minimum is raised to it: (3, 2) acts as (3, 3), while a maximum of 0 or
    // less removes the cap.
    m_maximumLines = maximumLines > 0 ? std::max(maximumLines, m_minimumLines) : 0;
    fitHeight();
}

// Runs after the insertion and takes back its tail. With limit 5, "XYZ" put into "abcd" at 2 gives
// "abXYZcd", an overflow of 2 and so a keep of 1; the text between positions 3 and 5 is removed
// and "abXcd" stays.
void TextArea::capLength(int position, int added)
{
    if (m_capping || m_limit <= 0)
        return;
    const QString text = toPlainText();
    const qsizetype overflow = text.size() - m_limit;
    if (overflow <= 0)
        return;
    // Keep the start of what was just inserted, as much as fits, and never half of a pair.
    qsizetype keep = std::max<qsizetype>(added - overflow, 0);
    if (keep > 0 && position + keep - 1 < text.size() && text[position + keep - 1].isHighSurrogate())
        --keep;
    m_capping = true;
    QTextCursor cursor(document());
    // Joins the removal to the insertion, so one undo takes both back.
    cursor.joinPreviousEditBlock();
    cursor.setPosition(static_cast<int>(position + keep));
    cursor.setPosition(std::min(position + added, static_cast<int>(text.size())), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.endEditBlock();
    // What was there before is never cut: only an older over-long text could still be too long.
    if (toPlainText().size() > m_limit)
        setPlainText(cutUtf16(toPlainText(), m_limit));
    m_capping = false;
}

void TextArea::keyPressEvent(QKeyEvent *event)
{
    // Modifiers are not looked at, so Shift+Enter submits too.
    if (!m_acceptsLineBreaks && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        event->accept();
        Q_EMIT submitted();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TextArea::insertFromMimeData(const QMimeData *source)
{
    if (m_acceptsLineBreaks || !source->hasText()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    QString text = source->text();
    // The pair goes first, or a Windows line end would become two spaces.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    insertPlainText(text);
}

void TextArea::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    fitHeight();
}

void TextArea::fitHeight()
{
    // The plain text layout measures the document in lines (wrapped lines included).
    const int lines = std::max(1, qRound(document()->documentLayout()->documentSize().height()));
    int shown = std::max(lines, m_minimumLines);
    if (m_maximumLines > 0)
        shown = std::min(shown, m_maximumLines);
    const QMargins margins = contentsMargins();
    // Three lines at a spacing of 18, with a document margin of 4 and no contents margins, give 54
    // + 8 + 2 = 64.
    const int height = shown * fontMetrics().lineSpacing() + 2 * qRound(document()->documentMargin()) + margins.top()
                       + margins.bottom() + 2;
    // setFixedHeight() can cause a resize that calls this method again; the check ends that loop
    // once the height is right. The minimum is compared too, since a height that merely happens to
    // match is not yet fixed.
    if (height != this->height() || minimumHeight() != height)
        setFixedHeight(height);
    setVerticalScrollBarPolicy(m_maximumLines > 0 && lines > m_maximumLines ? Qt::ScrollBarAsNeeded
                                                                            : Qt::ScrollBarAlwaysOff);
}

FieldFrame::FieldFrame(const QString &label, TextField *field, QWidget *parent)
    : FieldFrame(label, static_cast<QWidget *>(field), 0, parent)
{
    connect(field, &QLineEdit::textChanged, this, &FieldFrame::refreshCounter);
}

FieldFrame::FieldFrame(const QString &label, TextArea *field, QWidget *parent)
    : FieldFrame(label, static_cast<QWidget *>(field), 0, parent)
{
    connect(field, &QPlainTextEdit::textChanged, this, &FieldFrame::refreshCounter);
}

FieldFrame::FieldFrame(const QString &label, QWidget *editor, int, QWidget *parent)
    : QWidget(parent)
    , m_editor(editor)
    , m_label(new QLabel(this))
    , m_error(new QLabel(this))
    , m_helper(new QLabel(this))
    , m_counter(new QLabel(this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_label->setTextFormat(Qt::PlainText);
    setStyleRole(m_label, StyleRole::muted);
    column->addWidget(m_label);
    editor->setParent(this);
    column->addWidget(editor);
    auto *below = new QHBoxLayout;
    below->setSpacing(8);
    // Error and helper share one place in the row; refreshLines() shows at most one of them.
    for (QLabel *line : {m_error, m_helper}) {
        line->setTextFormat(Qt::PlainText);
        line->setWordWrap(true);
        below->addWidget(line, 1);
    }
    m_error->setObjectName(QStringLiteral("field-error"));
    setStyleRole(m_error, StyleRole::error);
    setStyleRole(m_helper, StyleRole::muted);
    m_counter->setObjectName(QStringLiteral("field-counter"));
    setStyleRole(m_counter, StyleRole::muted);
    below->addWidget(m_counter, 0, Qt::AlignRight | Qt::AlignTop);
    column->addLayout(below);
    setLabel(label);
    refreshLines();
    refreshCounter();
}

void FieldFrame::setLabel(const QString &label)
{
    m_label->setText(label);
    m_label->setVisible(!label.isEmpty());
    // An empty label leaves the accessible name as it was, such as the hint the field set for
    // itself.
    if (!label.isEmpty())
        m_editor->setAccessibleName(label);
}

void FieldFrame::setErrorText(const QString &text)
{
    m_error->setText(text);
    refreshLines();
}

QString FieldFrame::errorText() const
{
    return m_error->text();
}

void FieldFrame::setHelperText(const QString &text)
{
    m_helper->setText(text);
    refreshLines();
}

void FieldFrame::setCounterVisible(bool visible)
{
    m_counterVisible = visible;
    refreshCounter();
}

qsizetype FieldFrame::length() const
{
    if (auto *field = qobject_cast<TextField *>(m_editor))
        return lengthIn(field->text(), field->lengthUnit());
    // The public constructors accept a TextField or a TextArea and nothing else, which is what
    // makes this cast valid; a third editor type needs its own branch here and in
    // refreshCounter().
    return static_cast<TextArea *>(m_editor)->toPlainText().size();
}

void FieldFrame::refreshCounter()
{
    int limit = 0;
    if (auto *field = qobject_cast<TextField *>(m_editor))
        limit = field->lengthLimit();
    else
        limit = static_cast<TextArea *>(m_editor)->lengthLimit();
    m_counter->setVisible(m_counterVisible);
    m_counter->setText(limit > 0 ? QStringLiteral("%1/%2").arg(length()).arg(limit) : QString::number(length()));
}

void FieldFrame::refreshLines()
{
    const bool error = !m_error->text().isEmpty();
    m_error->setVisible(error);
    m_helper->setVisible(!error && !m_helper->text().isEmpty());
}

} // namespace vellora

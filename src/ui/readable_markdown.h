#pragma once

#include "ui/icon_button.h"
#include "ui/readable_markdown_parser.h"

#include <QWidget>

#include <optional>

class QTextDocument;
class QTextEdit;

namespace vellora {

class MarkdownTextView;

// Shows text written by the coding agent or the AI supervisor (run reports, summaries, daily
// report sections) as formatted, selectable text in the palette: headings, paragraphs, bullet and
// numbered lists, fenced code in a rounded box, and bold, inline code and link labels inside
// running text. Nothing is clickable and no link opens. The document is built block by block from
// the parsed text; the text itself is never read as HTML or by a Markdown engine. It is as high as
// its text at its width (put it in a scroll area for long texts).
class ReadableMarkdownText final : public QWidget
{
    Q_OBJECT

public:
    explicit ReadableMarkdownText(const QString &markdown = {}, QWidget *parent = nullptr);

    const QString &text() const { return m_text; }
    void setText(const QString &markdown);

    // The base style of running text: its font (headings and code keep its family and fallbacks
    // and take their own sizes; inline code is 0.5 px smaller) and colour. The widget's own font
    // and the palette's ink by default.
    void setBaseFont(const QFont &font);
    void setBaseColor(IconButton::PaletteColor color);

    // The built document (read-only), for tests and printing.
    QTextDocument *document() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    void fitHeight();

    QString m_text;
    std::optional<QFont> m_baseFont;
    IconButton::PaletteColor m_baseColor;
    MarkdownTextView *m_view;
    bool m_builtChinese = true;
};

} // namespace vellora

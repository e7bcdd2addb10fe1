#pragma once

#include <QAbstractButton>
#include <QFrame>
#include <QLabel>
#include <QStringList>

#include <functional>

namespace vellora {

class IconButton;

// "子项 0/3" / "Subtasks 0/3" for a picked entry with three subtask titles; none without any.
QString subtaskTagText(bool chinese, qsizetype subtaskCount);

// A one-line label that cuts its text with "…" to the width it gets; the accessible name and tool
// tip keep the whole text.
class ElidedLabel final : public QLabel
{
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    void setFullText(const QString &text);
    QString fullText() const { return m_text; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();

    QString m_text;
};

// One entry of the picker, a user template or a library item: an empty completion ring, the title,
// the tags joined with " · " below it when there are any, and a trailing icon button. A click or
// Enter/Space on the card activates it; the trailing button has its own action.
class TemplateRowCard final : public QFrame
{
    Q_OBJECT

public:
    TemplateRowCard(IconButton *trailing, QWidget *parent = nullptr);

    void setContent(const QString &title, const QStringList &tags);
    QString title() const;
    QString subtitle() const;
    IconButton *trailingButton() const { return m_trailing; }

Q_SIGNALS:
    void activated();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyColors();

    ElidedLabel *m_title;
    ElidedLabel *m_subtitle;
    IconButton *m_trailing;
    bool m_pressed = false;
};

// A profession in the library's rail: its name centred at 14 px, wrapped; the selected one
// semibold on the highlight.
class ProfessionRailButton final : public QAbstractButton
{
    Q_OBJECT

public:
    static constexpr int railWidth = 88;

    explicit ProfessionRailButton(const QString &name, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QFont nameFont() const;
};

} // namespace vellora

#pragma once

#include "ui/icon_button.h"

#include <QObject>
#include <QPointer>

class QTimer;

namespace vellora {

// Sets a tool tip that is always shown as the text it is (a tool tip would otherwise read text
// that looks like HTML as HTML). Use it for every tool tip that can carry a name or other text
// from users, the server or an agent.
void setPlainToolTip(QWidget *widget, const QString &text);
// What to hand a tool tip that is no widget's own (an item view's row) so that it shows as typed.
QString plainToolTipText(const QString &text);
// Shows a tool tip now, as the text it is, for a part `rect` of a widget that draws several
// controls itself (it hides when the pointer leaves the rectangle).
void showPlainToolTip(QPoint globalPosition, const QString &text, QWidget *widget, const QRect &rect);

// A tool tip that a tap (click) on `target` shows and that then stays for 8 seconds; with a mouse
// it also shows after the pointer rests on the target for 150 ms. For help icons and other marks
// that explain themselves on touch. The tip belongs to the target.
class TapToolTip final : public QObject
{
    Q_OBJECT

public:
    static constexpr int tapDisplayMilliseconds = 8000;
    static constexpr int hoverDelayMilliseconds = 150;

    TapToolTip(QWidget *target, const QString &text);

    const QString &text() const { return m_text; }
    void setText(const QString &text);
    // Shows the tip now at the target (what a tap does).
    void showNow();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_target;
    QString m_text;
    QTimer *m_hoverTimer;
};

// A small help icon (muted ink) whose message shows as a tap tool tip; the message is its
// accessible name.
class InfoTip final : public IconButton
{
    Q_OBJECT

public:
    explicit InfoTip(const QString &message, QWidget *parent = nullptr);

    void setMessage(const QString &message);
    TapToolTip *tip() const { return m_tip; }

private:
    TapToolTip *m_tip;
};

} // namespace vellora

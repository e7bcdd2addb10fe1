#pragma once

#include <QMargins>
#include <QObject>
#include <QPointer>

class QWidget;

namespace vellora {

class FocusRingOverlay;
class Navigator;

// The shape a control shows inside its widget, for the focus ring to follow: a card painted inset
// (room for its shadow) and its corner radius.
struct FocusRingShape
{
    QMargins inset = {};
    // A negative radius is half the shorter side: a circle or a pill.
    double radius = 10;
};
// The shape of `control`'s ring, when it is not the whole widget with corners of 10.
void setFocusRingShape(QWidget *control, const FocusRingShape &shape);

// The keyboard focus ring of every control in a navigator: two bands just outside the control,
// the page colour next to it and the ink around that, so one of them stands out on any surface
// (the page, a card, the accent or the supervisor's green). It follows the control as it moves and
// stays inside a scrolled list's visible part.
//
// It shows for focus that came by keyboard (Tab, a shortcut, a key press while a control holds the
// focus, a screen opened from the keyboard) and not after a mouse press, as on the web. Text
// fields have their own focus look and get none; nor does a route or a page that holds the focus
// as a whole.
class FocusRing final : public QObject
{
    Q_OBJECT

public:
    explicit FocusRing(Navigator *navigator);
    ~FocusRing() override;

    // The ring's widget while it shows (for tests), else null.
    QWidget *shownRing() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow(QWidget *control);
    void place();
    void setKeyboard(bool keyboard);

    Navigator *m_navigator;
    QPointer<QWidget> m_control;
    // The control and its parents up to the navigator: their moves move the ring.
    QList<QWidget *> m_chain;
    QPointer<FocusRingOverlay> m_overlay;
    bool m_keyboard = false;
};

} // namespace vellora

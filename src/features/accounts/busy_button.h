#pragma once

#include <QPushButton>

namespace vellora {

class ProgressRing;

// The filled primary button of a sign-in screen: its label, or, while a request runs, a small
// turning ring before the busy label and no way to press it again. The label is its accessible
// name in both states.
class BusyButton final : public QPushButton
{
    Q_OBJECT

public:
    explicit BusyButton(QWidget *parent = nullptr);

    void present(const QString &label, bool busy);
    bool isBusy() const { return m_busy; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeRing();

    ProgressRing *m_ring;
    bool m_busy = false;
};

} // namespace vellora

#pragma once

#include <QWidget>

class QAbstractButton;
class QPushButton;

namespace vellora {

class ClampedLabel;
class IconButton;

// The invitation above the home page's content to add or start a Worker ("home-nimbo-worker-hint").
// Full: icon and message over "Don't show again" and the action as a filled button. Compact (the
// split view, or a user who only records): one row with the message on one line, the action as a
// text button and a close button. Its tinted card fills the contents rect, so the page sets its
// place with contents margins.
class NimboWorkerSetupBanner final : public QWidget
{
    Q_OBJECT

public:
    explicit NimboWorkerSetupBanner(QWidget *parent = nullptr);

    void setContent(bool chinese, const QString &name, bool anyConfigured, bool compact);
    bool isCompact() const { return m_compact; }
    QString message() const;

Q_SIGNALS:
    void actionRequested();
    void dismissRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void build(bool compact);

    bool m_built = false;
    bool m_compact = false;
    QWidget *m_body = nullptr;
    ClampedLabel *m_message = nullptr;
    QPushButton *m_action = nullptr;
    QAbstractButton *m_dismiss = nullptr;
};

} // namespace vellora

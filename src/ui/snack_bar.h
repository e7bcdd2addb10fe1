#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QFrame;
class QWidget;

namespace vellora {

class SnackBarHost;

struct SnackBarOptions
{
    // The action button; none when empty.
    QString actionText = {};
    std::function<void()> onAction = {};
    // How long a bar that is not persistent stays.
    std::chrono::milliseconds duration{4000};
    // Stays until its action is used or it is closed (it then shows a close button). Unset: a
    // bar with an action persists, one without does not.
    std::optional<bool> persistent = std::nullopt;
    // Hides the bar on screen at once instead of waiting behind it.
    bool replaceCurrent = false;
    // The bar's objectName, for tests and other code that look it up.
    QString objectName = {};
};

// Names one snack bar that was asked for: hide it (shown or still waiting) or ask whether it shows.
class SnackBarHandle
{
public:
    SnackBarHandle() = default;

    bool isValid() const { return !m_host.isNull() && m_id != 0; }
    // Showing now (not waiting, not gone).
    bool isShowing() const;
    // Hides it when it shows, drops it when it waits; nothing once it is gone.
    void hide() const;

private:
    friend class SnackBarHost;
    SnackBarHandle(SnackBarHost *host, quint64 id)
        : m_host(host)
        , m_id(id)
    {}

    QPointer<SnackBarHost> m_host;
    quint64 m_id = 0;
};

// The snack bars of one page or sheet: floating bars at the bottom of its surface, one at a time,
// the others waiting in order. Every route has one (Route::snackBars()); most code calls
// showSnackBar() with any widget inside the page.
class SnackBarHost final : public QObject
{
    Q_OBJECT

public:
    // Bars are drawn over `surface`, inside its bounds.
    explicit SnackBarHost(QWidget *surface);
    ~SnackBarHost() override;

    SnackBarHandle show(const QString &text, const SnackBarOptions &options = {});
    // The bar on screen, or null.
    QFrame *currentBar() const;
    // Hides the bar on screen at once (the next waiting one follows).
    void removeCurrent();
    // Hides the bar on screen and drops every waiting one.
    void clear();

Q_SIGNALS:
    // A bar came, went or moved (a dialog over the page keeps clear of it).
    void barChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class SnackBarHandle;
    struct Pending
    {
        quint64 id;
        QString text;
        SnackBarOptions options;
    };

    void showNext();
    void dismissCurrent(bool animated);
    void placeBar();
    bool isShowing(quint64 id) const;
    void hide(quint64 id);

    QWidget *m_surface;
    quint64 m_nextId = 1;
    QList<Pending> m_waiting;
    QPointer<QFrame> m_bar;
    quint64 m_barId = 0;
};

// Shows a snack bar on the page or sheet that holds `inside` (a widget of that page, or the page
// itself). Nothing happens, and the handle is invalid, when `inside` is in no page any more.
SnackBarHandle showSnackBar(QWidget *inside, const QString &text, const SnackBarOptions &options = {});

} // namespace vellora

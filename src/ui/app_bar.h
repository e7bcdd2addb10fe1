#pragma once

#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace vellora {

class IconButton;

// The bar at the top of a page: a leading button, the title (20 px, weight 600) and trailing
// actions. By default the leading button is the back arrow ("返回" / "Back", key "app-bar-back"),
// shown while the page is not the first route; it is a back request to the page's route.
class AppBar final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int height = 56;

    explicit AppBar(const QString &title = {}, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QLabel *titleLabel() const { return m_title; }
    // Shows a widget of the caller's (a search field, a title with an icon) in the title's place;
    // null brings the title back.
    void setTitleWidget(QWidget *widget);
    QWidget *titleWidget() const { return m_titleWidget; }
    // Replaces the back button (null brings it back).
    void setLeading(QWidget *leading);
    IconButton *backButton() const { return m_back; }
    // False keeps the automatic back button hidden (a pane inside another page, a page that shows
    // its own leading control in the title's place).
    void setAutomaticBack(bool on);
    // Adds a widget (usually an IconButton or MenuButton) at the right end, in order.
    void addTrailing(QWidget *widget);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refreshBack();

    QHBoxLayout *m_row;
    IconButton *m_back;
    QPointer<QWidget> m_leading;
    QPointer<QWidget> m_titleWidget;
    QLabel *m_title;
    QHBoxLayout *m_trailing;
    bool m_watching = false;
    bool m_automaticBack = true;
};

} // namespace vellora

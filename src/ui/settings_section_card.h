#pragma once

#include <QAbstractButton>
#include <QFrame>
#include <QPointer>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace vellora {

// The text looks of every settings-like screen: the explanatory line under a control (12 px in
// the muted ink), a card's title (16 px, weight 500) and a row's title (14 px, weight 600).
void setSettingsHintStyle(QLabel *label);
void setSettingsCardTitleStyle(QLabel *label);
void setSettingsRowTitleStyle(QLabel *label);

// The card that frames one block of a settings-like screen, in the palette's card colour: a title
// row (the title, then a tip such as an InfoTip), a small gap, then the content. Without a title
// neither the row nor the gap shows, and a tip given without a title is not shown either.
class SettingsSectionCard final : public QFrame
{
    Q_OBJECT

public:
    explicit SettingsSectionCard(const QString &title = {}, QWidget *tip = nullptr, QWidget *parent = nullptr);

    // An empty title hides the title row (and the tip with it).
    void setTitle(const QString &title);
    QLabel *titleLabel() const { return m_title; }
    // Where the card's content goes, below the title row.
    QVBoxLayout *content() const { return m_content; }
    // For a card that holds only SettingsTiles: their texts line up with the other cards' texts.
    void setRowsOnly();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QWidget *m_header;
    QLabel *m_title;
    QVBoxLayout *m_content;
};

// A row of a settings card: a title over an optional subtitle (the card-title and hint looks) and
// a trailing widget (an icon, a switch). A click anywhere on it, or Enter or Space while it has
// focus, activates it. A checkable tile drives a Switch given as its trailing widget, so the whole
// row is the switch. The title is its accessible name, the subtitle its accessible description.
class SettingsTile final : public QAbstractButton
{
    Q_OBJECT

public:
    // How far the texts sit in from the row's edge (the hover wash and focus ring take that room):
    // a card of rows gives them that much less padding to line them up with its other texts.
    static constexpr int inset = 12;

    explicit SettingsTile(const QString &title = {}, const QString &subtitle = {}, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const;
    // An empty subtitle hides its line.
    void setSubtitle(const QString &subtitle);
    QString subtitle() const;
    QLabel *titleLabel() const { return m_title; }
    QLabel *subtitleLabel() const { return m_subtitle; }
    // Takes the widget; a Switch follows the tile's checked state and takes no input of its own.
    void setTrailing(QWidget *widget);
    QWidget *trailing() const { return m_trailing; }
    // Takes the widget (an icon), shown before the texts.
    void setLeading(QWidget *widget);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void checkStateSet() override;
    void nextCheckState() override;

private:
    void syncTrailingSwitch();

    QLabel *m_title;
    QLabel *m_subtitle;
    QHBoxLayout *m_row;
    QPointer<QWidget> m_trailing;
    QPointer<QWidget> m_leading;
    bool m_hovered = false;
};

} // namespace vellora

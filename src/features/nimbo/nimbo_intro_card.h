#pragma once

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;

namespace vellora {

class NimboPreferences;
class SettingsSectionCard;

// "Two things to know" ("nimbo-intro-tips"): who the supervisor is and what a Worker is. "Got it"
// ("nimbo-intro-got-it") hides it for this visit of the page and, with "Don't show this again"
// ticked ("nimbo-intro-never-show"), for good. Hidden it takes no room.
class NimboIntroTipsCard final : public QWidget
{
    Q_OBJECT

public:
    explicit NimboIntroTipsCard(NimboPreferences &settings, QWidget *parent = nullptr);

    // Texts (with the supervisor's name) and visibility after a change of the settings or language.
    void refresh(bool chinese, const QString &nimboName);

private:
    QPointer<NimboPreferences> m_settings;
    bool m_dismissed = false;
    SettingsSectionCard *m_card;
    QLabel *m_heading;
    QLabel *m_whoTitle;
    QLabel *m_whoBody;
    QLabel *m_workerTitle;
    QLabel *m_workerBody;
    QCheckBox *m_neverShow;
    QPushButton *m_gotIt;
};

} // namespace vellora

#pragma once

#include <QWidget>

class QLabel;

namespace vellora {

class LocalizationScope;
class PendingLink;

// Stands in for the home page until it exists: the app's name, and the list a link asked for
// (it takes the pending list link as the home page will).
class PlaceholderHomePage final : public QWidget
{
    Q_OBJECT

public:
    PlaceholderHomePage(LocalizationScope &localization, PendingLink &listLink, QWidget *parent = nullptr);

    // The last list link taken: a list id, or the empty text for home.
    const QString &lastLink() const { return m_lastLink; }

private:
    void takeLink();
    void retranslate();

    LocalizationScope &m_localization;
    PendingLink &m_listLink;
    QLabel *m_title;
    QLabel *m_note;
    QString m_lastLink;
};

} // namespace vellora

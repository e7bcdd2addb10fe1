#include "features/startup/placeholder_home_page.h"

#include "app/pending_link.h"
#include "core/text.h"
#include "l10n/localization_scope.h"
#include "ui/theme_manager.h"

#include <QLabel>
#include <QVBoxLayout>

namespace vellora {

PlaceholderHomePage::PlaceholderHomePage(LocalizationScope &localization, PendingLink &listLink, QWidget *parent)
    : QWidget(parent)
    , m_localization(localization)
    , m_listLink(listLink)
    , m_title(new QLabel(this))
    , m_note(new QLabel(this))
{
    setObjectName(QStringLiteral("placeholder-home"));
    auto *column = new QVBoxLayout(this);
    column->addStretch(1);
    for (QLabel *label : {m_title, m_note}) {
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        column->addWidget(label);
    }
    column->addStretch(1);
    setStyleRole(m_title, StyleRole::display);
    setStyleRole(m_note, StyleRole::muted);
    QFont font = m_title->font();
    font.setPixelSize(28);
    m_title->setFont(font);
    connect(&m_localization, &LocalizationScope::localizationsChanged, this, &PlaceholderHomePage::retranslate);
    connect(&m_listLink, &PendingLink::valueChanged, this, &PlaceholderHomePage::takeLink);
    takeLink();
    retranslate();
}

void PlaceholderHomePage::takeLink()
{
    const std::optional<QString> link = m_listLink.value();
    if (!link)
        return;
    // Cleared before it is acted on, as the home page does.
    m_listLink.setValue(std::nullopt);
    m_lastLink = *link;
    retranslate();
}

void PlaceholderHomePage::retranslate()
{
    const bool zh = m_localization.isChinese();
    m_title->setText(zhEn(zh, u"青禾小簿", u"Plumo List"));
    QString note = zhEn(zh, u"主页正在建设中。", u"The home page is on its way.");
    if (!m_lastLink.isEmpty())
        note += u'\n' + zhEn(zh, u"链接要打开的清单：", u"List asked for by a link: ") + m_lastLink;
    m_note->setText(note);
}

} // namespace vellora

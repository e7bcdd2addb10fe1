/*
 * Shows a centred title and note and, when given a way to open lists, a row of buttons for the
 * fixed targets, the search and the user's lists. A waiting link is taken from the shared
 * PendingLink, cleared there, shown in the note and opened on a later turn of the event loop.
 * Changes of language, link or settings come in as signals, and retranslate rebuilds the buttons
 * along with the texts.
 */
#include "features/startup/placeholder_home_page.h"

#include "app/pending_link.h"
#include "application/state/settings_controller.h"
#include "core/text.h"
#include "l10n/localization_scope.h"
#include "ui/flow_layout.h"
#include "ui/theme_manager.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vellora {

// Without an opener the other constructor makes no button area, so this form shows just the title
// and the note.
PlaceholderHomePage::PlaceholderHomePage(LocalizationScope &localization, PendingLink &listLink, QWidget *parent)
    : PlaceholderHomePage(localization, listLink, nullptr, {}, parent)
{}

PlaceholderHomePage::PlaceholderHomePage(LocalizationScope &localization, PendingLink &listLink,
                                         SettingsController *settings, OpenListFromHome openList, QWidget *parent)
    : QWidget(parent)
    , m_localization(localization)
    , m_listLink(listLink)
    , m_title(new QLabel(this))
    , m_note(new QLabel(this))
    , m_settings(settings)
    , m_openList(std::move(openList))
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
    // The button area exists only when there is something to call. m_lists stays null otherwise,
    // which is what rebuildListButtons tests. The parameter was moved from in the initializer
    // list, so the member is the one to check.
    if (m_openList) {
        m_lists = new QWidget(this);
        m_lists->setObjectName(QStringLiteral("placeholder-home-lists"));
        m_listsFlow = new FlowLayout(m_lists);
        column->addSpacing(16);
        column->addWidget(m_lists);
        // Settings may be null even with an opener; the fixed buttons then show without the user's
        // lists.
        if (m_settings)
            connect(m_settings, &SettingsController::changed, this, &PlaceholderHomePage::rebuildListButtons);
    }
    column->addStretch(1);
    setStyleRole(m_title, StyleRole::display);
    setStyleRole(m_note, StyleRole::muted);
    QFont font = m_title->font();
    font.setPixelSize(28);
    m_title->setFont(font);
    connect(&m_localization, &LocalizationScope::localizationsChanged, this, &PlaceholderHomePage::retranslate);
    connect(&m_listLink, &PendingLink::valueChanged, this, &PlaceholderHomePage::takeLink);
    // A link set before this page existed sends no signal to it, so it is looked for once by hand.
    // retranslate follows because takeLink returns early, without setting any text, when no link
    // waits.
    takeLink();
    retranslate();
}

void PlaceholderHomePage::takeLink()
{
    const std::optional<QString> link = m_listLink.value();
    // None means no link is waiting, while an empty text is a real link that asks for home. The
    // link is a local copy, so clearing the source below does not lose it, and a nested call set
    // off by the clearing stops here.
    if (!link)
        return;
    // Cleared before it is acted on, as the home page does.
    m_listLink.setValue(std::nullopt);
    m_lastLink = *link;
    retranslate();
    // An empty link opens no page, as home is already showing, and a text that gives no target is
    // just shown in the note. The queued call has this page as its context, so Qt drops it if the
    // page is destroyed first.
    if (m_openList && !link->isEmpty()) {
        // Opened on the next turn: the first link comes while the page is being made.
        if (const std::optional<TodoListTarget> target = TodoListTarget::fromPinnedListId(*link))
            QMetaObject::invokeMethod(
                this, [this, target] { m_openList(this, target); }, Qt::QueuedConnection);
    }
}

void PlaceholderHomePage::rebuildListButtons()
{
    if (!m_lists)
        return;
    // takeAt hands the item over without deleting anything, so the button and its layout item are
    // both freed here. Leaving out the first delete would keep old buttons alive as children of
    // m_lists.
    while (QLayoutItem *item = m_listsFlow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const bool zh = m_localization.isChinese();
    // The target is captured by value, as the button outlives this call. The key becomes the
    // object name, by which a button can be found whatever its language.
    auto add = [this](const QString &key, const QString &text, std::optional<TodoListTarget> target) {
        auto *button = new QPushButton(text, m_lists);
        button->setObjectName(key);
        setStyleRole(button, StyleRole::outlinedButton);
        connect(button, &QPushButton::clicked, this, [this, target] { m_openList(this, target); });
        m_listsFlow->addWidget(button);
    };
    add(QStringLiteral("home-open-today"), zhEn(zh, u"今天", u"Today"), TodoListTarget::today());
    add(QStringLiteral("home-open-important"), zhEn(zh, u"重要", u"Important"), TodoListTarget::important());
    add(QStringLiteral("home-open-nimbo"), QStringLiteral("Nimbo"), TodoListTarget::nimbo());
    add(QStringLiteral("home-open-recently-updated"), zhEn(zh, u"最近更新", u"Recently updated"),
        TodoListTarget::recentlyUpdated());
    add(QStringLiteral("home-open-orphan"), zhEn(zh, u"其他", u"Other"), TodoListTarget::orphan());
    // No target stands for the search across all lists.
    add(QStringLiteral("home-open-search"), zhEn(zh, u"搜索", u"Search"), std::nullopt);
    // The QPointer is null if settings were not given or have been destroyed. A list with the id
    // "work" gets the key "home-open-list-work".
    if (m_settings) {
        for (const TodoCategory &list : m_settings->categories())
            add(QStringLiteral("home-open-list-") + list.id, list.name, TodoListTarget::category(list.id));
    }
}

void PlaceholderHomePage::retranslate()
{
    const bool zh = m_localization.isChinese();
    m_title->setText(zhEn(zh, u"青禾小簿", u"Plumo List"));
    // The second line appears only after a non-empty link: for "work" the English note ends with
    // "List asked for by a link: work". A later empty link removes it again.
    QString note = zhEn(zh, u"主页正在建设中。", u"The home page is on its way.");
    if (!m_lastLink.isEmpty())
        note += u'\n' + zhEn(zh, u"链接要打开的清单：", u"List asked for by a link: ") + m_lastLink;
    m_note->setText(note);
    // Button texts are set when the buttons are made, so a language change has to make them anew.
    rebuildListButtons();
}

} // namespace vellora

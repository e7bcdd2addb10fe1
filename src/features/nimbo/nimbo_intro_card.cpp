/*
 * Builds a dismissible tips card of two title-and-body pairs above a footer with a tick box and a
 * button. The constructor only lays out empty widgets; refresh() fills in the texts and decides
 * whether the card shows, so it has to run once after construction and again on a change of
 * language, name or settings. Dismissal has two layers: a flag in this object, and the hide flag
 * kept in the settings object.
 */
#include "features/nimbo/nimbo_intro_card.h"

#include "application/state/nimbo_preferences.h"
#include "core/text.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/settings_section_card.h"
#include "ui/theme_manager.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vellora {

namespace {

constexpr MaterialIcon s_sparkle{"auto_awesome", 0xe65f};

// The style setter comes in as a function pointer, so each label gets its look right in the
// initialiser list. Plain text keeps the inserted name from being read as markup.
QLabel *textLabel(QWidget *parent, void (*style)(QLabel *))
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    style(label);
    return label;
}

} // namespace

// m_card is declared ahead of the labels and buttons in the class, so it exists when they take it
// as their parent.
NimboIntroTipsCard::NimboIntroTipsCard(NimboPreferences &settings, QWidget *parent)
    : QWidget(parent)
    , m_settings(&settings)
    , m_card(new SettingsSectionCard(QString(), nullptr, this))
    , m_heading(textLabel(m_card, &setSettingsCardTitleStyle))
    , m_whoTitle(textLabel(m_card, &setSettingsRowTitleStyle))
    , m_whoBody(textLabel(m_card, &setSettingsHintStyle))
    , m_workerTitle(textLabel(m_card, &setSettingsRowTitleStyle))
    , m_workerBody(textLabel(m_card, &setSettingsHintStyle))
    , m_neverShow(new QCheckBox(m_card))
    , m_gotIt(new QPushButton(m_card))
{
    setObjectName(QStringLiteral("nimbo-intro-tips"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_card);

    QVBoxLayout *content = m_card->content();
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new GlyphMark(s_sparkle, 20, m_card), 0, Qt::AlignVCenter);
    header->addWidget(m_heading, 1);
    content->addLayout(header);
    content->addSpacing(4);
    for (auto [title, body] : {std::pair{m_whoTitle, m_whoBody}, std::pair{m_workerTitle, m_workerBody}}) {
        auto *block = new QVBoxLayout;
        block->setSpacing(2);
        block->addWidget(title);
        block->addWidget(body);
        content->addLayout(block);
    }

    auto *footer = new QHBoxLayout;
    footer->setSpacing(8);
    // The box's own text makes the whole label a target for the tick.
    m_neverShow->setObjectName(QStringLiteral("nimbo-intro-never-show"));
    m_neverShow->setCursor(Qt::PointingHandCursor);
    footer->addWidget(m_neverShow);
    footer->addStretch(1);
    m_gotIt->setObjectName(QStringLiteral("nimbo-intro-got-it"));
    m_gotIt->setCursor(Qt::PointingHandCursor);
    setStyleRole(m_gotIt, StyleRole::textButton);
    footer->addWidget(m_gotIt);
    content->addSpacing(4);
    content->addLayout(footer);

    connect(m_gotIt, &QPushButton::clicked, this, [this] {
        // The tick counts only together with this button; ticking alone stores nothing. m_settings
        // is a QPointer and turns null once the settings object is destroyed, hence the test.
        if (m_neverShow->isChecked() && m_settings)
            m_settings->setHideNimboIntroTips();
        // Remembered so that a later refresh() does not bring the card back.
        m_dismissed = true;
        setVisible(false);
    });
}

void NimboIntroTipsCard::refresh(bool chinese, const QString &nimboName)
{
    m_heading->setText(zhEn(chinese, u"先认识两件事", u"Two things to know"));
    m_whoTitle->setText(chinese ? nimboName + QStringLiteral("是谁") : QStringLiteral("Who is ") + nimboName);
    m_whoBody->setText(zhEn(chinese, u"你写目标 → 它派给 Worker → 结果写回待办。不用学命令行。",
                            u"You write the goal → it hands work to a Worker → the result comes back to the todo. No "
                            u"terminal needed."));
    m_workerTitle->setText(zhEn(chinese, u"Worker 是什么", u"What is a Worker"));
    m_workerBody->setText(zhEn(chinese, u"你电脑上的执行端，真正跑 Codex / Cursor 的是它。手机只派活、看结果。",
                               u"The executor on your computer — it is what actually runs Codex / Cursor. Your phone "
                               u"only dispatches and reads results."));
    m_neverShow->setText(zhEn(chinese, u"下次不再提示", u"Don't show this again"));
    m_neverShow->setAccessibleName(m_neverShow->text());
    m_gotIt->setText(zhEn(chinese, u"我知道了", u"Got it"));
    m_gotIt->setAccessibleName(m_gotIt->text());
    // Three conditions must hold: not dismissed here, settings still alive, and tips not hidden in
    // them. A new card starts undismissed, so without the tick the tips come back with it.
    setVisible(!m_dismissed && m_settings && !m_settings->hideNimboIntroTips());
}

} // namespace vellora

/*
 * Shows one log round as a clickable heading over markdown text. display() takes the round's data
 * and may be called again on the same card; refresh() derives the visible state from m_heading and
 * m_expanded, and a click flips m_expanded before calling it. display() leaves the open state
 * alone, so new data keeps a card as the user set it.
 */
#include "features/nimbo/nimbo_log_round_card.h"

#include "core/text.h"
#include "domain/nimbo/nimbo_worker_log.h"
#include "features/nimbo/nimbo_log_labels.h"
#include "features/nimbo/nimbo_log_viewer.h"
#include "ui/button_text.h"
#include "ui/readable_markdown.h"
#include "ui/theme_manager.h"
#include "ui/tool_tips.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vellora {

using nimbo_log::plainLabel;

NimboLogRoundCard::NimboLogRoundCard(const QString &key, bool expanded)
    : m_header(new QPushButton)
    , m_time(plainLabel(QStringLiteral("nimbo-log-round-time"), 12, true))
    , m_text(new ReadableMarkdownText)
    , m_expanded(expanded)
{
    setObjectName(QStringLiteral("nimbo-log-round"));
    setProperty("roundKey", key);
    setStyleRole(this, StyleRole::card);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 10);
    column->setSpacing(6);
    auto *header = new QHBoxLayout;
    m_header->setObjectName(QStringLiteral("nimbo-log-round-header"));
    m_header->setFlat(true);
    m_header->setCursor(Qt::PointingHandCursor);
    m_header->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; background: "
                                           "transparent; font-weight: 600; padding: 2px 0; }"));
    header->addWidget(m_header, 1);
    header->addWidget(m_time);
    column->addLayout(header);
    m_text->setObjectName(QStringLiteral("nimbo-log-round-text"));
    QFont font = m_text->font();
    m_text->setBaseFont(fontOfSize(font, 15));
    column->addWidget(m_text);
    connect(m_header, &QPushButton::clicked, this, [this] {
        m_expanded = !m_expanded;
        refresh();
    });
}

// The heading falls back from the trimmed detail to the trimmed title and then to the number:
// round 3 with a blank detail and no title reads "Round 3".
void NimboLogRoundCard::display(const NimboWorkerLogRound &round, bool chinese)
{
    QString heading = trimText(round.detail.value_or(QString()));
    if (heading.isEmpty())
        heading = trimText(round.title.value_or(QString()));
    if (heading.isEmpty())
        heading = chinese ? QStringLiteral("第 %1 轮").arg(round.number) : QStringLiteral("Round %1").arg(round.number);
    m_heading = heading;
    m_time->setText(NimboLogViewer::formatTime(round.time));
    // The viewer calls display() again on later renders, so unchanged text is not set a second
    // time.
    if (m_text->text() != round.text)
        m_text->setText(round.text);
    refresh();
}

void NimboLogRoundCard::refresh()
{
    // The heading is cut to the button's present width less 30 pixels, but never below 120: a
    // header 400 wide leaves 370. The full heading stays in the tooltip and the accessible name.
    const QFontMetrics metrics(m_header->font());
    const QString arrow = m_expanded ? QStringLiteral("▾  ") : QStringLiteral("▸  ");
    // The heading is the agent's or the user's text: its "&" is a character, not a shortcut.
    m_header->setText(
        withoutMnemonic(arrow + metrics.elidedText(m_heading, Qt::ElideRight, std::max(120, m_header->width() - 30))));
    m_header->setAccessibleName(m_heading);
    setPlainToolTip(m_header, m_heading);
    m_text->setVisible(m_expanded);
}
} // namespace vellora

#pragma once

#include <QFrame>

class QLabel;
class QPushButton;

namespace vellora {

class ReadableMarkdownText;
struct NimboWorkerLogRound;

// One round of a Worker's session in the log viewer ("nimbo-log-round"): a header that opens and
// closes it, and its transcript.
class NimboLogRoundCard final : public QFrame
{
public:
    NimboLogRoundCard(const QString &key, bool expanded);

    void display(const NimboWorkerLogRound &round, bool chinese);
    bool isExpanded() const { return m_expanded; }

private:
    void refresh();

    QPushButton *m_header;
    QLabel *m_time;
    ReadableMarkdownText *m_text;
    QString m_heading;
    bool m_expanded;
};

} // namespace vellora

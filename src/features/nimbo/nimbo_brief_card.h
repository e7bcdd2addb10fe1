#pragma once

#include <QFrame>
#include <QPointer>

class QPushButton;

namespace vellora {

class ClampedLabel;
class TodoEditorSheet;

// The Nimbo brief of an editor's to-do ("nimbo-brief-card"): the readable report (else the summary)
// under a moon badge, a link to the full report and, while the result waits for review, "Mark done"
// and "Keep working". Hidden while there is nothing to tell.
class NimboBriefCard final : public QFrame
{
public:
    NimboBriefCard(TodoEditorSheet &sheet, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();

    QPointer<TodoEditorSheet> m_sheet;
    ClampedLabel *m_title = nullptr;
    QPushButton *m_report = nullptr;
    ClampedLabel *m_body = nullptr;
    QPushButton *m_accept = nullptr;
    QPushButton *m_keepWorking = nullptr;
};

} // namespace vellora

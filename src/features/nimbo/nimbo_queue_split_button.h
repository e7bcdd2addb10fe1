#pragma once

#include "features/nimbo/nimbo_editor_panel.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

namespace vellora {

class TodoEditorSheet;

namespace nimbo_panel {
class QueueActionButton;
class QueueMoreButton;
class WarmShell;
} // namespace nimbo_panel

// The editor's queue button ("nimbo-queue-split-button"): the primary action for the to-do's
// state, and an arrow that offers the alternative one in a popup just above it.
class NimboQueueSplitButton final : public QWidget
{
public:
    NimboQueueSplitButton(TodoEditorSheet &sheet, QWidget *parent);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void toggleOptions();
    void run(NimboQueueActionKind kind);

    QPointer<TodoEditorSheet> m_sheet;
    nimbo_panel::WarmShell *m_shell = nullptr;
    nimbo_panel::QueueActionButton *m_primary = nullptr;
    nimbo_panel::QueueMoreButton *m_more = nullptr;
    nimbo_panel::WarmShell *m_option = nullptr;
    nimbo_panel::QueueActionButton *m_alternative = nullptr;
    NimboQueueActionKind m_primaryKind = NimboQueueActionKind::scheduleOnly;
    NimboQueueActionKind m_alternativeKind = NimboQueueActionKind::queue;
    QElapsedTimer m_hiddenAt;
};

} // namespace vellora

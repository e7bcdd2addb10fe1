#pragma once

#include <QPointer>
#include <QWidget>

class QFrame;
class QLabel;
class QPushButton;

namespace vellora {

class ClampedLabel;
class FlowLayout;
class TodoEditorSheet;
struct NimboEditorState;

namespace nimbo_panel {
class StateDot;
}

// The part of the hand-off panel under the switch ("nimbo-worker-panel"): while a Worker may still
// be chosen, the picker with a chip per available Worker; once one is assigned, a line naming it.
class NimboWorkerPanel final : public QWidget
{
public:
    NimboWorkerPanel(TodoEditorSheet &sheet, QWidget *parent);

    // The picked Worker id, else the first available Worker's, else empty.
    static QString effectiveWorkerId(const TodoEditorSheet &sheet);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void refresh();
    void refreshPicker(TodoEditorSheet &sheet, const NimboEditorState &state, bool chinese, const QString &title);
    void refreshLine(TodoEditorSheet &sheet, const NimboEditorState &state, const QString &title);

    QPointer<TodoEditorSheet> m_sheet;
    QWidget *m_picker = nullptr;
    QLabel *m_pickerTitle = nullptr;
    QPushButton *m_manage = nullptr;
    QWidget *m_chips = nullptr;
    FlowLayout *m_flow = nullptr;
    QLabel *m_empty = nullptr;
    QLabel *m_note = nullptr;
    QFrame *m_line = nullptr;
    nimbo_panel::StateDot *m_lineDot = nullptr;
    QLabel *m_lineTitle = nullptr;
    ClampedLabel *m_lineName = nullptr;
};

} // namespace vellora

#pragma once

#include <QWidget>

class QLabel;

namespace vellora {

class IconButton;
class MenuButton;

// A section header of a list page (a group, or a window of the recently updated list): the name,
// cut to the room it gets, its count, an optional menu and the collapse button.
class TodoListSectionHeader final : public QWidget
{
public:
    TodoListSectionHeader(int height, MenuButton *menu, IconButton *collapse, QWidget *parent);

    void show(const QString &name, qsizetype count, bool collapsed, bool chinese);

    MenuButton *menu() const { return m_menu; }
    IconButton *collapse() const { return m_collapse; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void elide();

    QLabel *m_name;
    QLabel *m_count;
    MenuButton *m_menu;
    IconButton *m_collapse;
    QString m_fullName;
};

} // namespace vellora

/*
 * Lays out a one-line section header and keeps its name cut to the width that is left. Both show()
 * and a resize end in elide(), which works from the stored full name and not from the label's
 * text, so a header that grows shows more of the name again.
 */
#include "features/lists/todo_list_section_header.h"

#include "core/text.h"
#include "features/lists/todo_list_labels.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/popup_menu.h"
#include "ui/theme_manager.h"

#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>

namespace vellora {

using todo_list::plainLabel;
using todo_list::sizedFont;

TodoListSectionHeader::TodoListSectionHeader(int height, MenuButton *menu, IconButton *collapse, QWidget *parent)
    : QWidget(parent)
    , m_name(plainLabel(QStringLiteral("section-header-name"), this))
    , m_count(plainLabel(QStringLiteral("section-header-count"), this))
    , m_menu(menu)
    , m_collapse(collapse)
{
    setFixedHeight(height);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 0, 0);
    row->setSpacing(8);
    m_name->setFont(sizedFont(this, 14, QFont::DemiBold));
    m_count->setFont(sizedFont(this, 12));
    setStyleRole(m_count, StyleRole::muted);
    row->addWidget(m_name, 0);
    row->addWidget(m_count, 0);
    row->addStretch(1);
    // The menu is optional while the collapse button is required. Both are created by the caller
    // and owned by this widget once reparented.
    if (m_menu) {
        m_menu->setParent(this);
        m_menu->setSizes(36, 20);
        row->addWidget(m_menu);
    }
    m_collapse->setParent(this);
    m_collapse->setSizes(36, 22);
    row->addWidget(m_collapse);
}

void TodoListSectionHeader::show(const QString &name, qsizetype count, bool collapsed, bool chinese)
{
    m_fullName = name;
    m_count->setText(QString::number(count));
    m_collapse->setGlyph(collapsed ? icons::expandMore : icons::expandLess);
    m_collapse->setToolTipText(collapsed ? zhEn(chinese, u"展开分组", u"Expand group")
                                         : zhEn(chinese, u"折叠分组", u"Collapse group"));
    if (m_menu)
        m_menu->setToolTipText(zhEn(chinese, u"分组操作", u"Group actions"));
    // The full name, so that assistive tools do not read the cut one.
    setAccessibleName(name);
    elide();
}

void TodoListSectionHeader::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    elide();
}

void TodoListSectionHeader::elide()
{
    // With a count 20 wide, a header of 300 leaves 184 for the name; one of 120 would leave 4,
    // which is raised to 40.
    int room = width() - m_count->sizeHint().width() - 96;
    room = std::max(room, 40);
    const QString shown = m_name->fontMetrics().elidedText(m_fullName, Qt::ElideRight, room);
    m_name->setText(shown);
    m_name->setMaximumWidth(room);
}
} // namespace vellora

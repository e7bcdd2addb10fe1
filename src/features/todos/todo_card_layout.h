#pragma once

#include "features/todos/todo_card.h"

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

namespace vellora {

// Where everything sits at the card's current width, with the texts already cut to fit.
struct TodoCard::Layout
{
    int width = -1;
    int header = todo_card::kHeaderHeight;
    QRect card;
    QRect complete;
    QRect menu;
    QRect workerTag;
    // The Worker's name, cut to the room the tag leaves it.
    QString workerTagText;
    QRect title;
    QString titleText;
    QRect reminder;
    QRect meta;
    // With a Nimbo badge the meta line is the lead (list name and separator), the badge and the tail.
    QString metaLead;
    int metaLeadWidth = 0;
    QRect report;
    QRect reportIcon;
    QString metaTail;
    QRect metaTailRect;
    QList<QRect> subtaskRows;
    QList<QRect> subtaskToggles;
    QList<QRect> subtaskTitles;
    QStringList subtaskTexts;
    QRect newBadge;
};

} // namespace vellora

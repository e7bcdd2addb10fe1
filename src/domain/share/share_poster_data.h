#pragma once

#include "domain/todo/todo.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vellora {

// One row of the poster.
struct SharePosterItem
{
    QString title{};
    bool completed = false;
    // Empty when subtasks are left out.
    QStringList subtasks{};

    friend bool operator==(const SharePosterItem &, const SharePosterItem &) = default;
};

// Everything the share poster shows.
struct SharePosterData
{
    static constexpr int kMaxRows = 25;

    QString title{};
    QString subtitle{};
    QString dateText{};
    // At most kMaxRows.
    QList<SharePosterItem> items{};
    // The to-dos that passed the filters.
    int total = 0;
    QString downloadLink{};
    QString appName{};
    QString tagline{};
    QString scanHint{};
    // Shown in place of the rows when there are none.
    QString emptyText{};
    // Present only when total exceeds kMaxRows.
    std::optional<QString> moreItemsNote{};
};

struct SharePosterRequest
{
    QString title{};
    QString subtitle{};
    QString dateText{};
    // "todo_list" or "daily_report": the poster's kind in the link and the file name.
    QString medium{};
    QList<Todo> todos{};
    bool includeSubtasks = true;
    bool includeCompleted = true;
};

// The maker's download page for a poster kind (the medium goes in unencoded).
QString buildShareAppDownloadUrl(const QString &siteBaseUrl, const QString &medium);

// The live to-dos (completed ones only when asked), the first 25 as rows, the note for the rest.
SharePosterData buildSharePosterData(const SharePosterRequest &request, const QString &siteBaseUrl, bool chinese);

} // namespace vellora

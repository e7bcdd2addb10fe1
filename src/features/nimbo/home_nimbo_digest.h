#pragma once

#include "core/date_time.h"
#include "domain/todo/todo_snapshot.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace vellora {

// What the home page's Nimbo card counts over the open Nimbo to-dos.
struct NimboHomeDigest
{
    // Finished by the agent, not yet accepted.
    qsizetype reviewCount = 0;
    qsizetype queuedCount = 0;
    // Waiting for a hand-off; a missing or unknown status counts here.
    qsizetype waitingCount = 0;
    // The trimmed title of the running to-do updated last; none when none runs or that title is
    // blank.
    std::optional<QString> runningTitle{};

    bool busy() const { return runningTitle.has_value(); }
    friend bool operator==(const NimboHomeDigest &, const NimboHomeDigest &) = default;
};

// Over the open Nimbo to-dos in the controller's order: failed and attention-needing ones count
// nowhere; among running ones a later one wins only when its updatedAt is strictly later.
NimboHomeDigest nimboHomeDigest(const TodoSnapshot &openNimboTodos);

// What the card shows, worked out from the digest and the idle phrases.
struct HomeNimboCardContent
{
    QString title{};
    QString subtitle{};
    qsizetype reviewCount = 0;
    qsizetype queuedCount = 0;
    qsizetype waitingCount = 0;
    // An idle phrase may take up to 10 lines; otherwise 2.
    bool expandedSubtitle = false;
    // A status check started from the card runs.
    bool refreshing = false;
    // The split view shows the Nimbo list beside the lists.
    bool selected = false;
    // The supervisor's name, for the tool tips.
    QString name{};

    friend bool operator==(const HomeNimboCardContent &, const HomeNimboCardContent &) = default;
};

// With mutterings on: name + " is busy…" / " is muttering…"; off: name + " Todos".
QString homeNimboCardTitle(bool chinese, const QString &name, bool mutterings, bool busy);
// Nothing runs: the phrase of the current four-hour slot when mutterings are on and there is one,
// else "ZZZZzzzz...".
QString idleNimboSubtitle(bool mutterings, const QStringList &phrases, int seed, const DateTime &now);

struct HomeNimboCardInputs
{
    bool chinese = true;
    QString name{};
    bool mutterings = true;
    QStringList phrases{};
    int seed = 0;
    DateTime now{};
};
HomeNimboCardContent homeNimboCardContent(const NimboHomeDigest &digest, const HomeNimboCardInputs &inputs);

// The setup banner's message and action: a Worker is configured but none runs, or none exists.
QString nimboSetupBannerMessage(bool chinese, const QString &name, bool anyConfigured);
QString nimboSetupBannerAction(bool chinese, bool anyConfigured);

} // namespace vellora

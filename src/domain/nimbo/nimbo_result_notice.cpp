/*
 * Picks the latest notice in one pass through a template shared by both notice types, which needs
 * only their finishedAt.
 */
#include "domain/nimbo/nimbo_result_notice.h"

namespace vellora {

namespace {

template<typename Notice>
std::optional<Notice> newest(const QList<Notice> &notices)
{
    std::optional<Notice> choice;
    for (const Notice &notice : notices) {
        // "Not before" lets equal times replace the choice: of 10:00, 10:05 and 10:05 the third
        // wins.
        if (!choice || !notice.finishedAt.isBefore(choice->finishedAt))
            choice = notice;
    }
    return choice;
}

} // namespace

std::optional<NimboResultNotice> newestNimboResultNotice(const QList<NimboResultNotice> &notices)
{
    return newest(notices);
}

std::optional<NimboCompletionNotice> newestNimboCompletionNotice(const QList<NimboCompletionNotice> &notices)
{
    return newest(notices);
}

} // namespace vellora

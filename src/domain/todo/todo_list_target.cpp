/*
 * Converts between the target of a list view and the texts that name it: storage id, pinned-list
 * id and title. User lists are stored with a prefix and the remaining kinds through one table that
 * serves both reading and writing, so the two directions cannot drift apart. Parsing checks only
 * the form of a text. Whether the list still exists is a separate question, answered by
 * isResolvable with the catalogue at hand.
 */
#include "domain/todo/todo_list_target.h"

#include "core/app_constants.h"
#include "core/text.h"
#include "domain/todo/recently_updated_list_title.h"

#include <QHashFunctions>

#include <array>
#include <utility>

namespace vellora {

namespace {

// Keeps user lists apart from the named kinds: a list whose id is "today" is stored as "cat:today"
// and not mistaken for the smart list.
constexpr QStringView s_categoryPrefix = u"cat:";

struct NamedKind
{
    TodoListTargetKind kind;
    QStringView storageId;
};

// Holds every kind except category. A new kind needs a row here, or storageId gives an empty text
// for it and fromStorage cannot read it back.
constexpr std::array<NamedKind, 5> s_namedKinds = {{
    {TodoListTargetKind::nimbo, u"nimbo"},
    {TodoListTargetKind::orphan, u"orphan"},
    {TodoListTargetKind::today, u"today"},
    {TodoListTargetKind::important, u"important"},
    {TodoListTargetKind::recentlyUpdated, u"recentlyUpdated"},
}};

} // namespace

TodoListTarget::TodoListTarget(TodoListTargetKind kind, std::optional<QString> categoryId)
    : m_kind(kind)
    , m_categoryId(std::move(categoryId))
{}

TodoListTarget TodoListTarget::category(std::optional<QString> categoryId)
{
    return TodoListTarget(TodoListTargetKind::category, std::move(categoryId));
}

const TodoListTarget &TodoListTarget::nimbo()
{
    // Built on the first call and shared by reference from then on; the language guarantees a
    // single initialisation even when threads race.
    static const TodoListTarget target(TodoListTargetKind::nimbo, std::nullopt);
    return target;
}

const TodoListTarget &TodoListTarget::orphan()
{
    static const TodoListTarget target(TodoListTargetKind::orphan, std::nullopt);
    return target;
}

const TodoListTarget &TodoListTarget::today()
{
    static const TodoListTarget target(TodoListTargetKind::today, std::nullopt);
    return target;
}

const TodoListTarget &TodoListTarget::important()
{
    static const TodoListTarget target(TodoListTargetKind::important, std::nullopt);
    return target;
}

const TodoListTarget &TodoListTarget::recentlyUpdated()
{
    static const TodoListTarget target(TodoListTargetKind::recentlyUpdated, std::nullopt);
    return target;
}

std::optional<TodoListTarget> TodoListTarget::fromStorage(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    if (text->startsWith(s_categoryPrefix)) {
        // Only the first prefix is cut off, so "cat:cat:7" names the list "cat:7". A bare "cat:",
        // which storageId writes for a category without an id, is refused, so that target does not
        // survive a round trip.
        const QString id = text->mid(s_categoryPrefix.size());
        if (id.isEmpty())
            return std::nullopt;
        return category(id);
    }
    for (const NamedKind &named : s_namedKinds) {
        if (*text == named.storageId)
            return TodoListTarget(named.kind, std::nullopt);
    }
    return std::nullopt;
}

std::optional<TodoListTarget> TodoListTarget::fromPinnedListId(const std::optional<QString> &pinnedId)
{
    if (!pinnedId || pinnedId->isEmpty())
        return std::nullopt;
    if (*pinnedId == QLatin1String(AppConstants::smartListNimbo))
        return nimbo();
    if (*pinnedId == QLatin1String(AppConstants::smartListToday))
        return today();
    if (*pinnedId == QLatin1String(AppConstants::smartListImportant))
        return important();
    // Pinned ids carry no prefix, so whatever is left is taken as a list id, even a text such as
    // "orphan" that fromStorage would read as a named kind.
    return category(*pinnedId);
}

QString TodoListTarget::storageId() const
{
    if (m_kind == TodoListTargetKind::category)
        return s_categoryPrefix.toString() + m_categoryId.value_or(QString());
    for (const NamedKind &named : s_namedKinds) {
        if (named.kind == m_kind)
            return named.storageId.toString();
    }
    return {};
}

bool TodoListTarget::isResolvable(const QList<TodoCategory> &categories) const
{
    if (m_kind != TodoListTargetKind::category)
        return true;
    return m_categoryId && categoryById(categories, *m_categoryId).has_value();
}

QString TodoListTarget::title(bool chinese, const QList<TodoCategory> &categories, const QString &nimboName,
                              int recentlyUpdatedWindowMinutes) const
{
    switch (m_kind) {
    case TodoListTargetKind::category:
        if (!m_categoryId)
            return {};
        return displayNameForId(categories, *m_categoryId);
    case TodoListTargetKind::nimbo:
        return nimboName + zhEn(chinese, u"的待办", u" Todos");
    case TodoListTargetKind::orphan:
        return zhEn(chinese, u"其他", u"Other");
    case TodoListTargetKind::today:
        return zhEn(chinese, u"今日事项", u"Today");
    case TodoListTargetKind::important:
        return zhEn(chinese, u"重要事项", u"Important");
    case TodoListTargetKind::recentlyUpdated:
        return recentlyUpdatedListTitle(chinese, recentlyUpdatedWindowMinutes);
    }
    // Reached only by a value outside the enum. The switch has no default label, which lets
    // compilers warn when a new kind lacks a case.
    return {};
}

QString TodoListTarget::toString() const
{
    return QStringLiteral("TodoListTarget(") + storageId() + u')';
}

size_t qHash(const TodoListTarget &target, size_t seed) noexcept
{
    // An absent id and an empty one give the same text here but compare unequal, so the presence
    // flag is mixed in to tell them apart.
    return qHashMulti(seed, static_cast<int>(target.kind()), target.categoryId().value_or(QString()),
                      target.categoryId().has_value());
}

} // namespace vellora

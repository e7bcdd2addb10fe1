#include "features/todos/todo_card_accessible.h"

#include "features/todos/todo_card.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QWindow>

#include <mutex>

namespace vellora {

namespace {

using Part = TodoCard::Part;
using PartKind = TodoCard::PartKind;

// A part is found again by its key, so a subtask's check box stays the same object when the rows
// move.
class TodoCardPartAccessible final
    : public QAccessibleInterface
    , public QAccessibleActionInterface
{
public:
    TodoCardPartAccessible(TodoCard *card, QString key)
        : m_card(card)
        , m_key(std::move(key))
    {}

    // False once the card is gone and also while its part is absent; a part that comes back under
    // the same key makes the same interface valid again.
    bool isValid() const override { return m_card && m_card->partForKey(m_key).has_value(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_card ? m_card->window()->windowHandle() : nullptr; }

    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_card.data()); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *focusChild() const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        const std::optional<Part> part = currentPart();
        if (!part)
            return {};
        switch (t) {
        case QAccessible::Name:
            return m_card->partName(*part);
        case QAccessible::Description:
        case QAccessible::Help: {
            const QString tip = m_card->partToolTip(*part);
            // A tool tip equal to the name is left out, or a screen reader could speak the same
            // words twice.
            return tip == m_card->partName(*part) ? QString() : tip;
        }
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString &) override {}

    QRect rect() const override
    {
        const std::optional<Part> part = currentPart();
        if (!part)
            return {};
        const QRect local = m_card->partRect(*part);
        return QRect(m_card->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::Role role() const override
    {
        const std::optional<Part> part = currentPart();
        if (!part)
            return QAccessible::NoRole;
        switch (part->kind) {
        case PartKind::subtaskToggle:
            return QAccessible::CheckBox;
        case PartKind::reminder:
        case PartKind::newBadge:
            return QAccessible::StaticText;
        default:
            return QAccessible::Button;
        }
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        const std::optional<Part> part = currentPart();
        if (!part) {
            state.invalid = true;
            return state;
        }
        state.invisible = !m_card->isVisible();
        if (m_card->isInteractive(*part)) {
            state.focusable = true;
            // The widget focus belongs to the whole card, so a part is focused only when the card
            // has the focus and its own focus part is this one.
            state.focused = m_card->hasFocus() && m_card->focusedPart() == *part;
        }
        if (part->kind == PartKind::subtaskToggle) {
            state.checkable = true;
            // The index comes from the key lookup above, not from storage, so it is still right
            // after the rows were reordered.
            state.checked = m_card->todo().subtasks[part->subtask].completed;
        }
        if (part->kind == PartKind::menu)
            state.hasPopup = true;
        return state;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface *>(this);
        return nullptr;
    }

    QStringList actionNames() const override
    {
        const std::optional<Part> part = currentPart();
        if (!part || !m_card->isInteractive(*part))
            return {};
        // Both names lead to the same activate call; toggle comes first as the natural action of a
        // check box.
        if (part->kind == PartKind::subtaskToggle)
            return {toggleAction(), pressAction()};
        if (part->kind == PartKind::menu)
            return {showMenuAction(), pressAction()};
        return {pressAction()};
    }

    void doAction(const QString &name) override
    {
        const std::optional<Part> part = currentPart();
        // A client may hold this interface long after the part changed, so the name is checked
        // against what the part offers now; an unknown name or a part that is not interactive does
        // nothing.
        if (part && actionNames().contains(name))
            m_card->activate(*part);
    }

    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    // A value here also proves that m_card is not null, so callers use the card without a second
    // check.
    std::optional<Part> currentPart() const { return m_card ? m_card->partForKey(m_key) : std::nullopt; }

    QPointer<TodoCard> m_card;
    QString m_key;
};

// The list item itself stands for the body, so child indexes skip it: with the parts body,
// complete and menu, child 0 is complete and child 1 is menu. Indexes shift as parts come and go,
// while the interfaces stay bound to their keys.
class TodoCardAccessible final : public QAccessibleWidget
{
public:
    explicit TodoCardAccessible(TodoCard *card)
        : QAccessibleWidget(card, QAccessible::ListItem)
    {}

    ~TodoCardAccessible() override
    {
        // Part interfaces have no QObject whose end would remove them from Qt's registry, so they
        // must be deleted by id here or they would leak.
        for (QAccessible::Id id : std::as_const(m_children))
            QAccessible::deleteAccessibleInterface(id);
    }

    TodoCard *card() const { return static_cast<TodoCard *>(widget()); }

    int childCount() const override { return static_cast<int>(childParts().size()); }

    QAccessibleInterface *child(int index) const override
    {
        const QList<Part> parts = childParts();
        if (index < 0 || index >= parts.size())
            return nullptr;
        const QString key = card()->partKey(parts[index]);
        // Entries stay when a part disappears. If a subtask moves from row 2 to row 0, its key
        // still finds the interface a screen reader already knows.
        auto found = m_children.constFind(key);
        if (found == m_children.cend()) {
            auto *part = new TodoCardPartAccessible(card(), key);
            found = m_children.insert(key, QAccessible::registerAccessibleInterface(part));
        }
        return QAccessible::accessibleInterface(*found);
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const QList<Part> parts = childParts();
        for (int i = 0; i < parts.size(); ++i) {
            const auto found = m_children.constFind(card()->partKey(parts[i]));
            if (found != m_children.cend() && QAccessible::accessibleInterface(*found) == child)
                return i;
        }
        return -1;
    }

    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QPoint local = card()->mapFromGlobal(QPoint(x, y));
        const QList<Part> parts = childParts();
        // Goes from last to first, so where rectangles overlap the part later in reading order
        // wins. A point on no part gives null, which leaves the card itself as the hit.
        for (int i = static_cast<int>(parts.size()) - 1; i >= 0; --i) {
            if (card()->partRect(parts[i]).contains(local))
                return child(i);
        }
        return nullptr;
    }

    QAccessibleInterface *focusChild() const override
    {
        if (!card()->hasFocus())
            return nullptr;
        const Part focused = card()->focusedPart();
        // The body is not among the child parts, so focus on it gives index -1 and null: the card
        // itself has the focus.
        const qsizetype index = childParts().indexOf(focused);
        return index >= 0 ? child(static_cast<int>(index)) : nullptr;
    }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            return card()->todo().title;
        case QAccessible::Description:
            return card()->metaText();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        // Press is listed only with an edit handler, because activating the body does nothing
        // without one.
        if (card()->actions().edit)
            names.prepend(pressAction());
        return names;
    }

    void doAction(const QString &name) override
    {
        if (name == pressAction() && card()->actions().edit) {
            card()->activate({PartKind::body});
            return;
        }
        QAccessibleWidget::doAction(name);
    }

private:
    QList<Part> childParts() const
    {
        QList<Part> parts = card()->parts();
        parts.removeIf([](const Part &part) { return part.kind == PartKind::body; });
        return parts;
    }

    // Part key to registered id. Mutable because child() is const yet fills it on demand.
    mutable QHash<QString, QAccessible::Id> m_children;
};

QAccessibleInterface *todoCardAccessibleFactory(const QString &, QObject *object)
{
    if (auto *card = qobject_cast<TodoCard *>(object))
        return new TodoCardAccessible(card);
    // Qt also offers objects of other classes to this factory; null lets it go on to the next one.
    return nullptr;
}

} // namespace

void installTodoCardAccessibility()
{
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(todoCardAccessibleFactory); });
}

} // namespace vellora

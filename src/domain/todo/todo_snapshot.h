#pragma once

#include "domain/todo/todo.h"

#include <QList>

#include <compare>
#include <iterator>
#include <memory>

namespace vellora {

// An immutable list of to-dos as they were when it was taken. The to-dos are shared, not copied:
// a holder replaces a to-do by a new value and never changes one in place, so a snapshot stays as
// it was while the holder moves on. Copying a snapshot costs one reference count, and taking one
// of n to-dos n of them, where copying the to-dos themselves would cost a few dozen each.
class TodoSnapshot
{
public:
    using Item = std::shared_ptr<const Todo>;

    class const_iterator
    {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Todo;
        using difference_type = qsizetype;
        using pointer = const Todo *;
        using reference = const Todo &;

        const_iterator() = default;
        explicit const_iterator(QList<Item>::const_iterator at)
            : m_at(at)
        {}

        reference operator*() const { return **m_at; }
        pointer operator->() const { return m_at->get(); }
        reference operator[](difference_type n) const { return *m_at[n]; }
        const_iterator &operator++()
        {
            ++m_at;
            return *this;
        }
        const_iterator operator++(int) { return const_iterator(m_at++); }
        const_iterator &operator--()
        {
            --m_at;
            return *this;
        }
        const_iterator operator--(int) { return const_iterator(m_at--); }
        const_iterator &operator+=(difference_type n)
        {
            m_at += n;
            return *this;
        }
        const_iterator &operator-=(difference_type n)
        {
            m_at -= n;
            return *this;
        }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator &a, const const_iterator &b) { return a.m_at - b.m_at; }
        friend bool operator==(const const_iterator &a, const const_iterator &b) { return a.m_at == b.m_at; }
        friend auto operator<=>(const const_iterator &a, const const_iterator &b) { return (a.m_at - b.m_at) <=> 0; }

    private:
        QList<Item>::const_iterator m_at{};
    };
    using iterator = const_iterator;
    using value_type = Todo;
    using size_type = qsizetype;

    TodoSnapshot() = default;
    // Every item must be set.
    explicit TodoSnapshot(QList<Item> items)
        : m_items(std::move(items))
    {}
    // Shares new copies of the values.
    static TodoSnapshot of(const QList<Todo> &todos);

    qsizetype size() const { return m_items.size(); }
    bool isEmpty() const { return m_items.isEmpty(); }
    const Todo &operator[](qsizetype i) const { return *m_items[i]; }
    const Todo &at(qsizetype i) const { return *m_items.at(i); }
    const Todo &first() const { return *m_items.first(); }
    const Todo &last() const { return *m_items.last(); }
    const_iterator begin() const { return const_iterator(m_items.cbegin()); }
    const_iterator end() const { return const_iterator(m_items.cend()); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    // Copies of the values, for code that wants a list of its own.
    QList<Todo> toList() const;
    const QList<Item> &items() const { return m_items; }

    // By value: two snapshots are equal when they hold equal to-dos in the same order.
    friend bool operator==(const TodoSnapshot &a, const TodoSnapshot &b);

private:
    QList<Item> m_items;
};

} // namespace vellora

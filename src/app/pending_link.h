#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace vellora {

// A pending link for the home page: a list id (the empty text: the home screen) or a to-do id,
// none when nothing waits. The home page clears the value before acting on it; valueChanged only
// fires when the value differs.
class PendingLink final : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    const std::optional<QString> &value() const { return m_value; }
    void setValue(const std::optional<QString> &value);
    // No more notifications; the value stays readable.
    void dispose();

Q_SIGNALS:
    void valueChanged();

private:
    std::optional<QString> m_value;
    bool m_disposed = false;
};

} // namespace vellora

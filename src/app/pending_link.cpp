/*
 * Keeps one optional string and emits its signal after storing, until disposal freezes the value.
 */
#include "app/pending_link.h"

namespace vellora {

void PendingLink::setValue(const std::optional<QString> &value)
{
    if (m_disposed || value == m_value)
        return;
    m_value = value;
    Q_EMIT valueChanged();
}

void PendingLink::dispose()
{
    m_disposed = true;
}

} // namespace vellora

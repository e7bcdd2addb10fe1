/*
 * Holds a JSON object in memory beside its file. Loading happens in the constructor, lookups touch
 * memory only, and a write builds the complete next object, stores it and then adopts it.
 */
#include "runner/host_defaults.h"

#include "core/errors.h"
#include "core/logging.h"
#include "data/local/atomic_file.h"

#include <QDateTime>
#include <QFile>

namespace vellora::runner {

HostDefaults::HostDefaults(QString filePath)
    : m_filePath(std::move(filePath))
{
    QFile file(m_filePath);
    if (!file.exists())
        return;
    try {
        if (!file.open(QIODevice::ReadOnly))
            throw FormatError(file.errorString());
        const QByteArray bytes = file.readAll();
        Json values = json::parse(QByteArrayView(bytes));
        // Checked before the assignment, so m_values is an object whatever the file held; lookups
        // and removals by key rely on that.
        json::requireObject(values, "The host settings");
        m_values = std::move(values);
    } catch (const FormatError &error) {
        qCWarning(lcPlatform).noquote() << "The host settings in" << m_filePath << "cannot be read:" << error.text();
        const QString keptPath =
            m_filePath + QStringLiteral(".unreadable.") + QString::number(QDateTime::currentMSecsSinceEpoch());
        if (!QFile::copy(m_filePath, keptPath))
            qCWarning(lcPlatform).noquote() << "Could not keep the unreadable host settings aside";
    }
}

const Json &HostDefaults::value(const std::string &key) const
{
    // Static because callers get a reference, which must outlive this call.
    static const Json absent;
    const auto it = m_values.find(key);
    return it == m_values.end() ? absent : *it;
}

void HostDefaults::write(const QList<Change> &changes)
{
    Json next = m_values;
    for (const auto &[key, value] : changes) {
        if (value)
            next[key] = *value;
        else
            next.erase(key);
    }
    // The file comes first: if this throws, the line below is not reached and memory still matches
    // the old file.
    writeFileAtomically(m_filePath, json::toFileBytes(next));
    m_values = std::move(next);
}

} // namespace vellora::runner

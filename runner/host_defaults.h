#pragma once

#include "core/json.h"

#include <QList>
#include <QString>

#include <optional>
#include <string>
#include <utility>

namespace vellora::runner {

// The host's own small settings, kept apart from the application's preferences (the application
// reaches them only through the channels): one JSON object in a file, read once and replaced
// atomically at every change.
class HostDefaults
{
public:
    // Reads the file; a missing file is an empty object. A file that cannot be read is copied to
    // "<file>.unreadable.<milliseconds>" and the host starts empty, so the next write loses nothing.
    explicit HostDefaults(QString filePath);

    const QString &filePath() const { return m_filePath; }
    // Null when the key is absent.
    const Json &value(const std::string &key) const;

    // One change: the key with its new value, or none to remove it.
    using Change = std::pair<std::string, std::optional<Json>>;
    // Applies all changes in one file replacement. Throws StateError; memory and file are then
    // unchanged.
    void write(const QList<Change> &changes);

private:
    QString m_filePath;
    Json m_values = Json::object();
};

} // namespace vellora::runner

#pragma once

#include "core/errors.h"
#include "core/json.h"
#include "core/logging.h"
#include "core/text.h"

#include <QList>
#include <QString>

#include <optional>
#include <string_view>
#include <utility>

// Small JSON helpers shared by the Nimbo documents.
namespace vellora::nimbo_json {

// Reads every element with `read` (none: pass over it). An element that throws FormatError is
// skipped and logged, so one bad entry of a synced list never costs the user the others.
template<typename T, typename Elements, typename Read>
QList<T> readEachSkippingUnreadable(const Elements &elements, const char *what, Read read)
{
    QList<T> values;
    for (const Json &element : elements) {
        try {
            if (std::optional<T> value = read(element))
                values.append(std::move(*value));
        } catch (const FormatError &error) {
            qCWarning(lcNimbo).noquote()
                << QStringLiteral("Skipped %1 that cannot be read: %2").arg(QLatin1StringView(what), error.text());
        }
    }
    return values;
}

} // namespace vellora::nimbo_json

#include "app/root_services.h"

namespace vellora {

std::optional<QString> PinnedListWidgetBridge::listIdFromUri(const QUrl &uri)
{
    if (!uri.isValid() || uri.isEmpty())
        return std::nullopt;
    const QString scheme = uri.scheme().toLower();
    if (scheme != QLatin1StringView("vellora") && scheme != QLatin1StringView("rararodazu"))
        return std::nullopt;
    const QString host = uri.host(QUrl::FullyDecoded).toLower();
    if (host == QLatin1StringView("list")) {
        // Split before decoding, so an encoded "/" stays inside its segment.
        QString path = uri.path(QUrl::FullyEncoded);
        if (path.startsWith(u'/'))
            path.remove(0, 1);
        if (!path.isEmpty())
            return QUrl::fromPercentEncoding(path.section(u'/', 0, 0).toUtf8());
    }
    if (host == QLatin1StringView("home"))
        return QString();
    return std::nullopt;
}

QUrl PinnedListWidgetBridge::listLink(const QString &listId)
{
    // ":" and "@" may stand in a path segment as they are ("smart_list:today" reads as typed).
    return QUrl(QStringLiteral("vellora://list/") + QString::fromLatin1(QUrl::toPercentEncoding(listId, ":@")));
}

} // namespace vellora

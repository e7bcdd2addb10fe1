/*
 * Asks the host for the preferred languages over a method channel and turns to Qt's locales when
 * that yields nothing usable. A failed call is logged, while a successful reply with only blank
 * entries leads to the fallback without a log line.
 */
#include "core/device_preferred_languages.h"

#include "core/logging.h"
#include "core/method_channel.h"
#include "core/paths.h"
#include "core/text.h"

#include <QLocale>

namespace vellora {

DevicePreferredLanguages::DevicePreferredLanguages(MethodChannelRegistry &channels, bool askHost)
    : m_channels(channels)
    , m_askHost(askHost)
{}

DevicePreferredLanguages::DevicePreferredLanguages(MethodChannelRegistry &channels)
    : DevicePreferredLanguages(channels, !isTestMode())
{}

QCoro::Task<QStringList> DevicePreferredLanguages::read()
{
    if (m_askHost) {
        QCoro::Task<MethodResult> call =
            m_channels.invoke(QString::fromLatin1(channels::deviceLocale), QStringLiteral("preferredLanguages"));
        const MethodResult result = co_await std::move(call);
        if (result.isSuccess()) {
            QStringList kept;
            // A reply that cannot be converted to a list becomes an empty one here, and so leads
            // to the fallback.
            const QVariantList reply = result.value().toList();
            for (const QVariant &element : reply) {
                const QString text = element.toString();
                if (!trimText(text).isEmpty())
                    kept.append(text);
            }
            if (!kept.isEmpty())
                co_return kept;
        } else {
            qCInfo(lcChannel) << "Preferred languages: the host gave no answer, using the fallback;"
                              << static_cast<int>(result.kind()) << result.errorCode();
        }
    }
    co_return fallback();
}

QStringList DevicePreferredLanguages::fallback()
{
    const QLocale system = QLocale::system();
    const QLocale current;
    QStringList languages;
    languages.append(system.name());
    // A default-built QLocale is the application's default locale, which can differ from the
    // system's. Repeats are kept: with both at en_US the list begins en_US, en-US, en, and a UI
    // language of en-US adds en again.
    languages.append(current.name().replace(u'_', u'-'));
    languages.append(QLocale::languageToCode(current.language()));
    for (const QString &tag : system.uiLanguages())
        languages.append(QLocale::languageToCode(QLocale(tag).language()));
    return languages;
}

} // namespace vellora

#pragma once

#include <QCoroTask>

#include <QStringList>

namespace vellora {

class MethodChannelRegistry;

// The device's preferred languages, most preferred first, from the host's device-locale channel.
class DevicePreferredLanguages
{
public:
    // askHost false skips the channel (test mode does so).
    explicit DevicePreferredLanguages(MethodChannelRegistry &channels, bool askHost);
    explicit DevicePreferredLanguages(MethodChannelRegistry &channels);

    // Never fails: an error, a missing handler or a reply without a non-blank entry gives
    // fallback(). Kept entries are the host's texts as sent (blank ones dropped).
    QCoro::Task<QStringList> read();

    // The runtime's locale name (en_US), the current locale as a tag (en-US), its language code,
    // then the language code of each of the system's preferred UI languages.
    static QStringList fallback();

private:
    MethodChannelRegistry &m_channels;
    bool m_askHost;
};

} // namespace vellora

/*
 * Turns the locale variables of an environment into language tags. The handler fetches an
 * environment through the function it was given, one variable is chosen from it, and its text goes
 * through the same entry cleaning whether it held a list or a single locale.
 */
#include "runner/device_locale_handler.h"

#include <QRegularExpression>

namespace vellora::runner {

namespace {

QStringList languageTags(const QStringList &entries)
{
    QStringList tags;
    for (QString entry : entries) {
        entry = entry.trimmed();
        // Drop the codeset ("zh_CN.UTF-8") and the modifier ("sr_RS@latin").
        const qsizetype cut = entry.indexOf(QRegularExpression(QStringLiteral("[.@]")));
        if (cut >= 0)
            entry.truncate(cut);
        // Tested after the cut, so "C.UTF-8" is dropped as well, and so is the empty piece that
        // splitting an unset LANGUAGE gives.
        if (entry.isEmpty() || entry == QLatin1String("C") || entry == QLatin1String("POSIX"))
            continue;
        entry.replace(u'_', u'-');
        tags.append(entry);
    }
    return tags;
}

} // namespace

QStringList preferredLanguagesFromEnvironment(const QProcessEnvironment &environment)
{
    const QStringList fromLanguage = languageTags(environment.value(QStringLiteral("LANGUAGE")).split(u':'));
    if (!fromLanguage.isEmpty())
        return fromLanguage;
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = environment.value(QString::fromLatin1(name));
        // The first variable with text decides, even if it yields no tag: LC_ALL=C with LANG=de_DE
        // gives an empty list, not "de-DE".
        if (!value.trimmed().isEmpty())
            return languageTags({value});
    }
    return {};
}

MethodHandler makeDeviceLocaleHandler(std::function<QProcessEnvironment()> environment)
{
    return [environment = std::move(environment)](MethodCall call) -> QCoro::Task<MethodResult> {
        if (call.method != QLatin1String("preferredLanguages"))
            co_return MethodResult::notImplemented();
        co_return MethodResult::value(preferredLanguagesFromEnvironment(environment()));
    };
}

} // namespace vellora::runner

/*
 * Holds a pointer to the text set in force and signals only when a different set object replaces
 * it, compared by address and not by content.
 */
#include "l10n/localization_scope.h"

namespace vellora {

LocalizationScope::LocalizationScope(const AppLocalizations &initial, QObject *parent)
    : QObject(parent)
    , m_current(&initial)
{}

void LocalizationScope::setLocale(const QLocale &locale)
{
    setLocalizations(AppLocalizations::load(locale));
}

void LocalizationScope::setLocalizations(const AppLocalizations &localizations)
{
    if (m_current == &localizations)
        return;
    m_current = &localizations;
    Q_EMIT localizationsChanged();
}

} // namespace vellora

#pragma once

#include "l10n/app_localizations.h"

#include <QObject>

namespace vellora {

// The one place that says which text set is in force. The root owns it, the language setting
// drives it, and screens get it handed in, read localizations() and listen for the change.
class LocalizationScope final : public QObject
{
    Q_OBJECT

public:
    explicit LocalizationScope(const AppLocalizations &initial = AppLocalizations::chinese(),
                               QObject *parent = nullptr);

    const AppLocalizations &localizations() const { return *m_current; }
    bool isChinese() const { return m_current->isChinese(); }

    // "en" gives English, "zh" Chinese (any script or country); another language throws and
    // leaves the scope as it was.
    void setLocale(const QLocale &locale);
    void setLocalizations(const AppLocalizations &localizations);

Q_SIGNALS:
    void localizationsChanged();

private:
    const AppLocalizations *m_current;
};

} // namespace vellora

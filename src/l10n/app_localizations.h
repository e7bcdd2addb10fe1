#pragma once

#include <QLocale>
#include <QString>

namespace vellora {

// The texts looked up by name, one stateless set per language (the Chinese and the English set,
// defined with the texts). Every other screen text is a Chinese/English pair written where it is
// used and chosen with isChinese() (or pick()).
class AppLocalizations
{
public:
    virtual ~AppLocalizations() = default;

    // The two sets; each lives for the whole process.
    static const AppLocalizations &chinese();
    static const AppLocalizations &english();

    // True for any locale whose language is Chinese or English, whatever its script or country
    // (deprecated codes such as "iw" are read as their current ones).
    static bool isSupported(const QLocale &locale);
    // The set for a supported locale; any other throws VelloraException naming the locale.
    static const AppLocalizations &load(const QLocale &locale);

    virtual bool isChinese() const = 0;
    // A screen text from its pair.
    QString pick(const char *zh, const char *en) const;

    virtual QString homeTodayList() const = 0;
    virtual QString homeImportantList() const = 0;
    virtual QString homeNimboList(const QString &nimboName) const = 0;
    virtual QString aboutAppName() const = 0;
    virtual QString nimboDefaultName() const = 0;
    virtual QString pinnedWidgetEmptyHint() const = 0;
    virtual QString pinnedWidgetOpenLabel() const = 0;
    virtual QString pinnedWidgetEmptyTodos() const = 0;
    virtual QString reminderChannelName() const = 0;
    virtual QString reminderChannelDescription() const = 0;
    virtual QString reminderNotificationTitle() const = 0;
    virtual QString reminderTicker() const = 0;
    virtual QString reminderLinuxDefaultAction() const = 0;
    virtual QString nimboResultChannelName(const QString &nimboName) const = 0;
    virtual QString nimboResultChannelDescription(const QString &nimboName) const = 0;
    virtual QString nimboResultNotificationDoneTitle(const QString &nimboName) const = 0;
    virtual QString nimboResultNotificationDoneBody(const QString &todoTitle) const = 0;
    virtual QString nimboResultNotificationFailedTitle(const QString &nimboName) const = 0;
    virtual QString nimboResultNotificationFailedBody(const QString &todoTitle) const = 0;
    virtual QString todoCompletedTip(const QString &todoTitle) const = 0;
    virtual QString errorNimboQueueNeedHandOff(const QString &nimboName) const = 0;
    virtual QString errorNimboQueueNeedSignIn(const QString &nimboName) const = 0;
};

} // namespace vellora

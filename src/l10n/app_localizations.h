#pragma once

#include <QLocale>
#include <QString>

namespace vellora {

// The texts looked up by name, one stateless set per language. Every other screen text is a
// Chinese/English pair written where it is used and chosen with isChinese() (or pick()).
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

class AppLocalizationsZh final : public AppLocalizations
{
public:
    bool isChinese() const override { return true; }
    QString homeTodayList() const override;
    QString homeImportantList() const override;
    QString homeNimboList(const QString &nimboName) const override;
    QString aboutAppName() const override;
    QString nimboDefaultName() const override;
    QString pinnedWidgetEmptyHint() const override;
    QString pinnedWidgetOpenLabel() const override;
    QString pinnedWidgetEmptyTodos() const override;
    QString reminderChannelName() const override;
    QString reminderChannelDescription() const override;
    QString reminderNotificationTitle() const override;
    QString reminderTicker() const override;
    QString reminderLinuxDefaultAction() const override;
    QString nimboResultChannelName(const QString &nimboName) const override;
    QString nimboResultChannelDescription(const QString &nimboName) const override;
    QString nimboResultNotificationDoneTitle(const QString &nimboName) const override;
    QString nimboResultNotificationDoneBody(const QString &todoTitle) const override;
    QString nimboResultNotificationFailedTitle(const QString &nimboName) const override;
    QString nimboResultNotificationFailedBody(const QString &todoTitle) const override;
    QString todoCompletedTip(const QString &todoTitle) const override;
    QString errorNimboQueueNeedHandOff(const QString &nimboName) const override;
    QString errorNimboQueueNeedSignIn(const QString &nimboName) const override;
};

class AppLocalizationsEn final : public AppLocalizations
{
public:
    bool isChinese() const override { return false; }
    QString homeTodayList() const override;
    QString homeImportantList() const override;
    QString homeNimboList(const QString &nimboName) const override;
    QString aboutAppName() const override;
    QString nimboDefaultName() const override;
    QString pinnedWidgetEmptyHint() const override;
    QString pinnedWidgetOpenLabel() const override;
    QString pinnedWidgetEmptyTodos() const override;
    QString reminderChannelName() const override;
    QString reminderChannelDescription() const override;
    QString reminderNotificationTitle() const override;
    QString reminderTicker() const override;
    QString reminderLinuxDefaultAction() const override;
    QString nimboResultChannelName(const QString &nimboName) const override;
    QString nimboResultChannelDescription(const QString &nimboName) const override;
    QString nimboResultNotificationDoneTitle(const QString &nimboName) const override;
    QString nimboResultNotificationDoneBody(const QString &todoTitle) const override;
    QString nimboResultNotificationFailedTitle(const QString &nimboName) const override;
    QString nimboResultNotificationFailedBody(const QString &todoTitle) const override;
    QString todoCompletedTip(const QString &todoTitle) const override;
    QString errorNimboQueueNeedHandOff(const QString &nimboName) const override;
    QString errorNimboQueueNeedSignIn(const QString &nimboName) const override;
};

} // namespace vellora

// The settings load: every key read once, in a fixed order, at start-up.
#include "application/state/settings_controller.h"

#include "application/state/settings_keys.h"
#include "core/async.h"
#include "core/ids.h"
#include "core/json.h"
#include "core/list_icons.h"
#include "core/logging.h"
#include "core/paths.h"
#include "core/text.h"
#include "domain/nimbo/nimbo_name.h"

#include <QCoroTimer>

#include <QPromise>

#include <chrono>

namespace vellora {

namespace {

template<typename T>
std::optional<T> typed(QLatin1StringView key, const std::optional<PrefValue> &value)
{
    if (!value)
        return std::nullopt;
    if (const T *typedValue = std::get_if<T>(&*value))
        return *typedValue;
    qCWarning(lcPrefs).noquote() << "Setting" << key << "holds" << prefValueKindName(*value)
                                 << "where another kind was expected; using the default";
    return std::nullopt;
}

std::optional<QString> textOf(QLatin1StringView key, const std::optional<PrefValue> &value)
{
    return typed<QString>(key, value);
}

std::optional<bool> boolOf(QLatin1StringView key, const std::optional<PrefValue> &value)
{
    return typed<bool>(key, value);
}

std::optional<qint64> intOf(QLatin1StringView key, const std::optional<PrefValue> &value)
{
    return typed<qint64>(key, value);
}

std::optional<double> doubleOf(QLatin1StringView key, const std::optional<PrefValue> &value)
{
    if (value) {
        if (const qint64 *integer = std::get_if<qint64>(&*value))
            return static_cast<double>(*integer);
    }
    return typed<double>(key, value);
}

// Keeps a catalogue value the load could not fully read under a key of its own, once per
// distinct value. The original key is left alone: the next save of the catalogue replaces it.
QCoro::Task<void> keepUnreadableCategories(PreferencesStore *prefs, PrefValue value, QString backupKey)
{
    QCoro::Task<QMap<QString, PrefValue>> readKept = prefs->getAll(SettingsKeys::todoCategoriesUnreadablePrefix);
    const QMap<QString, PrefValue> kept = co_await std::move(readKept);
    for (const PrefValue &earlier : kept) {
        if (earlier == value)
            co_return;
    }
    qCWarning(lcPrefs).noquote() << "Kept the stored lists aside under" << backupKey;
    QCoro::Task<void> write = prefs->set(backupKey, value);
    co_await std::move(write);
}

} // namespace

QCoro::Task<void> SettingsController::_load()
{
    const std::shared_ptr<bool> alive = m_alive;
    try {
        QCoro::Task<void> reading = _readSettings(alive);
        co_await std::move(reading);
    } catch (const LoadAbandoned &) {
        co_return;
    } catch (const StateError &error) {
        // Members read so far keep their values, the rest their initial ones.
        qCWarning(lcPrefs).noquote() << "Settings load stopped:" << error.text();
    } catch (const std::exception &error) {
        qCWarning(lcPrefs).noquote() << "Settings load stopped by an unexpected error:"
                                     << QString::fromUtf8(error.what());
    }
    if (*alive)
        _finishLoad();
}

QCoro::Task<std::optional<PrefValue>> SettingsController::_read(QLatin1StringView key, std::shared_ptr<bool> alive)
{
    QCoro::Task<std::optional<PrefValue>> read = m_prefs->get(key);
    std::optional<PrefValue> value = co_await std::move(read);
    if (!*alive)
        throw LoadAbandoned{};
    co_return value;
}

QCoro::Task<void> SettingsController::_readSettings(std::shared_ptr<bool> alive)
{
    // The handle is taken on the next turn of the event loop, so whoever created the controller
    // has connected its listeners and set its callbacks before the first notification.
    QCoro::Task<> nextTurn = QCoro::sleepFor(std::chrono::milliseconds(0));
    co_await std::move(nextTurn);
    if (!*alive)
        throw LoadAbandoned{};
    if (!m_store)
        throw StateError(QStringLiteral("The preferences store could not be created"));
    m_prefs = m_store;

    // The plain settings in load order. A failing read stops the reading there; what was read
    // before it still takes effect.
    static const QLatin1StringView plainKeys[] = {
        SettingsKeys::language,
        SettingsKeys::colorScheme,
        SettingsKeys::customPalette,
        SettingsKeys::reduceMotion,
        SettingsKeys::fontFamilyId,
        SettingsKeys::customFontFamily,
        SettingsKeys::fontScale,
        SettingsKeys::ambientSound,
        SettingsKeys::companionOverlay,
        SettingsKeys::notifications,
        SettingsKeys::nimboResultNotifications,
        SettingsKeys::nimboUsagePreference,
        SettingsKeys::workerSetupPromptAnswered,
        SettingsKeys::nimboDispatchGuideAnswered,
        SettingsKeys::hideNimboIntroTips,
        SettingsKeys::skipTodoDeleteConfirm,
        SettingsKeys::expandTodoSubtasks,
        SettingsKeys::hideNimboWorkerSetupHint,
        SettingsKeys::nimboMutteringsEnabled,
        SettingsKeys::nimboName,
        SettingsKeys::autoMinimize,
        SettingsKeys::syncIntervalMinutes,
        SettingsKeys::autoColdArchiveEnabled,
        SettingsKeys::recentlyUpdatedWindowMinutes,
        SettingsKeys::homeListsLayoutMode,
        SettingsKeys::homeListsGridSize,
        SettingsKeys::pinnedListId,
        SettingsKeys::pinnedListWidgetGuideSeen,
        SettingsKeys::splitSelectedListId,
        SettingsKeys::todoCategories,
    };
    StoredSettings stored;
    try {
        for (const QLatin1StringView key : plainKeys) {
            QCoro::Task<std::optional<PrefValue>> read = _read(key, alive);
            std::optional<PrefValue> value = co_await std::move(read);
            stored.insert(key, std::move(value));
        }
    } catch (const StateError &) {
        _applyStoredSettings(stored);
        throw;
    }
    _applyStoredSettings(stored);

    QCoro::Task<QList<NimboWorker>> workers = _loadNimboWorkers(m_prefs);
    QList<NimboWorker> loadedWorkers = co_await std::move(workers);
    if (!*alive)
        throw LoadAbandoned{};
    m_workers.nimboWorkers = std::move(loadedWorkers);

    QCoro::Task<std::optional<PrefValue>> avatar = _read(SettingsKeys::profileAvatarId, alive);
    const std::optional<PrefValue> storedAvatar = co_await std::move(avatar);
    m_profileAvatarId = ProfileAvatarId::normalize(textOf(SettingsKeys::profileAvatarId, storedAvatar));

    QCoro::Task<AccountRegion> region = _resolveAccountRegion(m_prefs);
    const AccountRegion resolvedRegion = co_await std::move(region);
    if (!*alive)
        throw LoadAbandoned{};
    m_account.accountRegion = resolvedRegion;
    // Built again on first use, for the resolved region.
    _dropPasswordAuthService();

    // Last: without a stored language the region's language applies.
    _applyLoadedLanguage(textOf(SettingsKeys::language, stored.value(SettingsKeys::language)));
}

void SettingsController::_applyStoredSettings(const StoredSettings &stored)
{
    // Each step runs only when its key was read; a member whose read never happened keeps its
    // initial value.
    const auto read = [&stored](QLatin1StringView key) -> std::optional<std::optional<PrefValue>> {
        const auto it = stored.constFind(key);
        if (it == stored.constEnd())
            return std::nullopt;
        return it.value();
    };
    const auto text = [&](QLatin1StringView key) { return textOf(key, read(key).value_or(std::nullopt)); };
    const auto flag = [&](QLatin1StringView key, bool &member, bool absent) {
        if (const auto value = read(key))
            member = boolOf(key, *value).value_or(absent);
    };

    if (read(SettingsKeys::colorScheme))
        m_colorSchemeId = appColorSchemeIdFromStorage(text(SettingsKeys::colorScheme));
    if (const auto paletteText = text(SettingsKeys::customPalette); paletteText && !trimText(*paletteText).isEmpty()) {
        try {
            if (const auto seeds = AppPaletteSeeds::fromJson(json::parse(*paletteText))) {
                m_customPalette = *seeds;
                m_hasCustomPalette = true;
            }
        } catch (const FormatError &error) {
            qCWarning(lcPrefs).noquote() << "Ignoring an unreadable custom palette:" << error.text();
        }
    }
    flag(SettingsKeys::reduceMotion, m_reduceMotion, false);
    // No check against an empty custom family name here.
    if (read(SettingsKeys::fontFamilyId))
        m_fontFamilyId = appFontFamilyIdFromStorage(text(SettingsKeys::fontFamilyId));
    if (read(SettingsKeys::customFontFamily))
        m_customFontFamily = trimText(text(SettingsKeys::customFontFamily).value_or(QString()));
    if (const auto value = read(SettingsKeys::fontScale))
        m_fontScale = AppTypography::normalizeFontScale(doubleOf(SettingsKeys::fontScale, *value));
    flag(SettingsKeys::ambientSound, m_ambientSound, false);
    flag(SettingsKeys::companionOverlay, m_showsCompanionOverlay, true);
    flag(SettingsKeys::notifications, m_notificationsEnabled, false);
    flag(SettingsKeys::nimboResultNotifications, m_nimboResultNotifications, true);
    if (read(SettingsKeys::nimboUsagePreference))
        m_nimboUsagePreference = nimboUsagePreferenceFromRaw(text(SettingsKeys::nimboUsagePreference));
    flag(SettingsKeys::workerSetupPromptAnswered, m_workerSetupPromptAnswered, false);
    flag(SettingsKeys::nimboDispatchGuideAnswered, m_nimboDispatchGuideAnswered, false);
    flag(SettingsKeys::hideNimboIntroTips, m_hideNimboIntroTips, false);
    flag(SettingsKeys::skipTodoDeleteConfirm, m_skipTodoDeleteConfirm, false);
    flag(SettingsKeys::expandTodoSubtasks, m_expandTodoSubtasks, false);
    flag(SettingsKeys::hideNimboWorkerSetupHint, m_hideNimboWorkerSetupHint, false);
    flag(SettingsKeys::nimboMutteringsEnabled, m_nimboMutteringsEnabled, true);
    if (read(SettingsKeys::nimboName))
        m_nimboName = NimboName::sanitize(text(SettingsKeys::nimboName).value_or(QString()));
    flag(SettingsKeys::autoMinimize, m_autoMinimizeOnFocusStart, false);
    if (const auto value = read(SettingsKeys::syncIntervalMinutes))
        m_syncIntervalMinutes = intOf(SettingsKeys::syncIntervalMinutes, *value).value_or(m_syncIntervalMinutes);
    flag(SettingsKeys::autoColdArchiveEnabled, m_autoColdArchiveEnabled, m_autoColdArchiveEnabled);
    if (const auto value = read(SettingsKeys::recentlyUpdatedWindowMinutes))
        m_recentlyUpdatedWindowMinutes =
            normalizeRecentlyUpdatedWindowMinutes(intOf(SettingsKeys::recentlyUpdatedWindowMinutes, *value));
    if (read(SettingsKeys::homeListsLayoutMode))
        m_homeListsLayoutMode = homeListsLayoutModeFromStorage(text(SettingsKeys::homeListsLayoutMode));
    if (read(SettingsKeys::homeListsGridSize))
        m_homeListsGridSize = homeListsGridSizeFromStorage(text(SettingsKeys::homeListsGridSize));
    if (read(SettingsKeys::pinnedListId)) {
        const QString pinned = trimText(text(SettingsKeys::pinnedListId).value_or(QString()));
        m_pinnedListId = pinned.isEmpty() ? std::nullopt : std::optional(pinned);
    }
    flag(SettingsKeys::pinnedListWidgetGuideSeen, m_pinnedListWidgetGuideSeen, false);
    // As stored, without trimming.
    if (read(SettingsKeys::splitSelectedListId))
        m_splitSelectedListId = text(SettingsKeys::splitSelectedListId);
    // No normalisation here: the root mends ids once the to-dos are restored.
    if (const auto value = read(SettingsKeys::todoCategories))
        _readCategories(*value);
}

void SettingsController::_readCategories(const std::optional<PrefValue> &stored)
{
    if (!stored)
        return;
    // Whatever cannot be read is kept aside before anything can overwrite it.
    const auto keepAside = [this, &stored] {
        const QString backupKey =
            SettingsKeys::todoCategoriesUnreadablePrefix + QString::number(IdSource::nextMicroseconds(m_clock));
        startDetached(keepUnreadableCategories(m_prefs, *stored, backupKey),
                      QStringLiteral("Keeping unreadable lists aside"));
    };
    const QString *text = std::get_if<QString>(&*stored);
    Json array;
    try {
        if (!text)
            throw FormatError(QStringLiteral("the value is a %1, not text").arg(prefValueKindName(*stored)));
        array = json::parse(*text);
        json::requireArray(array, "The stored lists");
    } catch (const FormatError &error) {
        qCWarning(lcPrefs).noquote() << "The stored lists cannot be read:" << error.text();
        keepAside();
        return;
    }

    QList<TodoCategory> categories;
    qsizetype skipped = 0;
    for (const Json &element : array) {
        try {
            categories.append(TodoCategory::fromJson(element));
        } catch (const FormatError &error) {
            ++skipped;
            qCWarning(lcPrefs).noquote() << "Skipped a stored list that cannot be read:" << error.text();
        }
    }
    m_categories = std::move(categories);
    if (skipped > 0)
        keepAside();
}

void SettingsController::_applyLoadedLanguage(const std::optional<QString> &text)
{
    const AppLanguage regionLanguage = appLanguageFromAccountRegion(m_account.accountRegion);
    const AppLanguage previous = m_language;
    if (text && !text->isEmpty()) {
        m_languageChosen = true;
        m_language = appLanguageFromCode(*text).value_or(regionLanguage);
    } else {
        m_languageChosen = false;
        m_language = regionLanguage;
    }
    if (m_language != previous && !m_disposed)
        Q_EMIT languageChanged(m_language);
}

void SettingsController::_finishLoad()
{
    if (!isLoaded())
        m_loaded->finish();
    _notify();
    _refreshWeChatAvailability();
    if (syncConfigured() && m_accountServices.checkSignInAtLoad) {
        // It sets syncStatusReady itself when it ends.
        startDetached(refreshSyncStatus(), QStringLiteral("Checking the sign-in status"));
    } else {
        m_account.syncStatusReady = true;
        _notify();
    }
}

} // namespace vellora

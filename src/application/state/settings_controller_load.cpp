// The settings load: every key read once, in one fixed order over all parts, at start-up.
#include "application/state/settings_controller.h"

#include "application/state/settings_keys.h"
#include "application/state/stored_settings.h"
#include "core/logging.h"

#include <QCoroTimer>

#include <QPromise>

#include <chrono>

namespace vellora {

QCoro::Task<void> SettingsController::_load()
{
    const std::shared_ptr<bool> alive = m_core.alive;
    try {
        QCoro::Task<void> reading = _readSettings(alive);
        co_await std::move(reading);
    } catch (const SettingsLoadAbandoned &) {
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
    QCoro::Task<std::optional<PrefValue>> read = m_core.prefs->get(key);
    std::optional<PrefValue> value = co_await std::move(read);
    if (!*alive)
        throw SettingsLoadAbandoned{};
    co_return value;
}

QCoro::Task<void> SettingsController::_readSettings(std::shared_ptr<bool> alive)
{
    // The handle is taken on the next turn of the event loop, so whoever created the controller
    // has connected its listeners and set its callbacks before the first notification.
    QCoro::Task<> nextTurn = QCoro::sleepFor(std::chrono::milliseconds(0));
    co_await std::move(nextTurn);
    if (!*alive)
        throw SettingsLoadAbandoned{};
    if (!m_store)
        throw StateError(QStringLiteral("The preferences store could not be created"));
    m_core.prefs = m_store;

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
    const auto applyStored = [this, &stored] {
        m_appearance.applyStored(stored);
        m_preferences.applyStored(stored);
        m_nimboPreferences.applyStored(stored);
        m_catalogue.applyStored(stored);
    };
    try {
        for (const QLatin1StringView key : plainKeys) {
            QCoro::Task<std::optional<PrefValue>> read = _read(key, alive);
            std::optional<PrefValue> value = co_await std::move(read);
            stored.insert(key, std::move(value));
        }
    } catch (const StateError &) {
        applyStored();
        throw;
    }
    applyStored();

    QCoro::Task<void> workers = m_workers.load();
    co_await std::move(workers);

    QCoro::Task<std::optional<PrefValue>> avatar = _read(SettingsKeys::profileAvatarId, alive);
    const std::optional<PrefValue> storedAvatar = co_await std::move(avatar);
    m_appearance.applyStoredAvatar(StoredSettings::textOf(SettingsKeys::profileAvatarId, storedAvatar));

    QCoro::Task<void> region = m_account.loadRegion();
    co_await std::move(region);

    // Last: without a stored language the region's language applies.
    m_preferences.applyLoadedLanguage(stored.text(SettingsKeys::language), m_account.accountRegion());
}

void SettingsController::_finishLoad()
{
    if (!isLoaded())
        m_loaded->finish();
    _notifyAll();
    m_account.startAfterLoad();
}

} // namespace vellora

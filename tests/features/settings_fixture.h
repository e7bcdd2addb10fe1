#pragma once

// The settings hub over a real root: SQLite preferences, the real cold-archive files and backup
// service, file dialogs that answer as told (and can hold a save dialog open), and the window's
// screens as the app wires them.
#include "app/root_fixture.h"
#include "app/vellora_app.h"
#include "application/state/cold_archive_controller.h"
#include "data/local/cold_archived_todo_store.h"
#include "features/settings/notification_settings_page.h"
#include "features/settings/settings_page.h"
#include "features/settings/settings_page_opener.h"
#include "features/startup/app_screens.h"
#include "support/coro.h"
#include "support/fake_file_dialogs.h"
#include "support/navigator_window.h"
#include "ui/motion.h"
#include "ui/settings_section_card.h"

#include <QCoroFuture>

#include <QAbstractButton>
#include <QPromise>

namespace vellora::test {

// The fake's answers, with a save dialog that stays open while held.
class HeldFileDialogs final : public FileDialogs
{
public:
    void hold()
    {
        m_gate = std::make_shared<QPromise<void>>();
        m_gate->start();
    }
    void release()
    {
        if (const std::shared_ptr<QPromise<void>> gate = std::exchange(m_gate, nullptr))
            gate->finish();
    }

    QCoro::Task<std::optional<QString>> chooseSaveFile(QString title, QString proposedName,
                                                       QStringList extensions) override
    {
        ++saveCalls;
        if (const std::shared_ptr<QPromise<void>> gate = m_gate) {
            QFuture<void> closed = gate->future();
            co_await closed;
        }
        QCoro::Task<std::optional<QString>> answering =
            answers.chooseSaveFile(std::move(title), std::move(proposedName), std::move(extensions));
        co_return co_await std::move(answering);
    }

    QCoro::Task<std::optional<QString>> chooseOpenFile(QString title, QStringList extensions) override
    {
        QCoro::Task<std::optional<QString>> answering = answers.chooseOpenFile(std::move(title), std::move(extensions));
        co_return co_await std::move(answering);
    }

    FakeFileDialogs answers;
    // Save dialogs opened, held ones included.
    int saveCalls = 0;

private:
    std::shared_ptr<QPromise<void>> m_gate;
};

// `count` archived to-dos of the guest, written as the archive file before the root starts.
inline void writeGuestArchive(RootFixture &root, qsizetype count)
{
    QList<Todo> todos;
    todos.reserve(count);
    const DateTime at = root.clock.now().addSeconds(-30 * 24 * 3600);
    for (qsizetype i = 0; i < count; ++i)
        todos.append(makeTodo(QStringLiteral("old-%1").arg(i), at, TodoStatus::archived));
    ColdArchivedTodoStore store(root.archiveFolder(), root.clock);
    test::await(store.save(QStringLiteral("__guest__"), std::move(todos)));
}

struct SettingsFixture
{
    explicit SettingsFixture(bool chinese = true, qsizetype archived = 0, const QHash<QString, PrefValue> &stored = {})
        : root(RootFixture::Store::sqlite, stored)
    {
        motion::setReduced(true);
        screens = appScreens(window.navigator, [this]() -> VelloraApp * { return root.root.get(); });
        root.screens = screens;
        root.fileDialogs = &dialogs;
        if (archived > 0)
            writeGuestArchive(root, archived);
        root.startAndSettle();
        root.settings().setReduceMotion(true);
        root.settings().setLanguage(chinese ? AppLanguage::simplifiedChinese : AppLanguage::english);
        window.navigator->setLocalizationScope(&root.root->localization());
    }

    ~SettingsFixture()
    {
        // Pages go before the root whose controllers they show.
        window.navigator->popUntilFirst(Transition::instant);
        pushed.reset();
    }

    QWidget *top() const { return window.navigator->currentRoute()->content(); }
    QString topName() const { return top()->objectName(); }
    // On the route on top first: a closed route's widgets may linger until deleted.
    template<typename T = QWidget>
    T *find(const QString &name) const
    {
        if (T *onTop = window.navigator->currentRoute()->findChild<T *>(name))
            return onTop;
        return window.findChild<T *>(name);
    }
    SettingsTile *tile(const QString &name) const { return find<SettingsTile>(name); }
    void click(const QString &name) const
    {
        auto *button = find<QAbstractButton>(name);
        if (!button || !button->isEnabled())
            qFatal("no enabled button %s", qPrintable(name));
        QTest::mouseClick(button, Qt::LeftButton);
    }
    QString snack() const { return snackBarText(top()); }
    bool waitForTop(const QString &name) const
    {
        return QTest::qWaitFor([&] { return topName() == name && top()->isVisible(); });
    }

    // The hub as the drawer's settings entry opens it (the root's action through the seam).
    SettingsPage *openHub()
    {
        root.root->actions().openAppSettings(window.firstPage);
        return waitForTop(QStringLiteral("settings-page")) ? qobject_cast<SettingsPage *>(top()) : nullptr;
    }

    // The hub over the root with another permission question (none: nothing to ask).
    SettingsPage *pushHub(EnsureNotificationPermission ensure)
    {
        SettingsPageArgs args = settingsPageArgs(*root.root, root.root->actions());
        args.ensureNotificationPermission = std::move(ensure);
        pushed.emplace(window.navigator->push<std::monostate>(new SettingsPage(std::move(args))));
        return waitForTop(QStringLiteral("settings-page")) ? qobject_cast<SettingsPage *>(top()) : nullptr;
    }

    // The notification page, opened from the hub's row with Enter.
    NotificationSettingsPage *openNotifications()
    {
        SettingsTile *entry = tile(QStringLiteral("settings-notifications-entry"));
        entry->setFocus();
        QTest::keyClick(entry, Qt::Key_Return);
        return waitForTop(QStringLiteral("notification-settings-page"))
                   ? qobject_cast<NotificationSettingsPage *>(top())
                   : nullptr;
    }

    NavigatorWindow window{{420, 760}};
    HeldFileDialogs dialogs;
    RootFixture root;
    RootScreens screens;
    std::optional<Started<std::optional<std::monostate>>> pushed;
};

} // namespace vellora::test

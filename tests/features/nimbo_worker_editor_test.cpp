// The Worker dialog over a real settings controller and a host channel that keeps folder grants:
// what it stores or refuses, and that the grants follow what the user saved, never what they
// abandoned.
#include "features/nimbo/nimbo_settings_page.h"
#include "features/nimbo/nimbo_worker_editor_dialog.h"
#include "nimbo_fixture.h"
#include "support/fake_workspace_channel.h"
#include "support/test_main.h"
#include "ui/switch_button.h"
#include "ui/text_fields.h"

#include <QComboBox>
#include <QCoroFuture>
#include <QPromise>
#include <QPushButton>

using namespace vellora;
using namespace vellora::test;
using namespace Qt::StringLiterals;

namespace {

const QHash<QString, PrefValue> s_answered{{QString(SettingsKeys::workerSetupPromptAnswered), PrefValue(true)}};

struct EditorRig
{
    explicit EditorRig(NimboFixture &fixture)
        : f(fixture)
        , channel(channels)
    {
        channel.keepGrants();
    }
    // The dialog closes while the host channel still exists.
    ~EditorRig()
    {
        if (editing && !editing->done()) {
            f.window.navigator->popUntilFirst(Transition::instant);
            (void)QTest::qWaitFor([this] { return editing->done(); });
        }
    }

    void open(std::optional<NimboWorker> worker = std::nullopt)
    {
        editing.emplace(start(showNimboWorkerEditor(f.top(), {.workers = &f.settings->workers(),
                                                              .nimbo = &f.settings->nimboPreferences(),
                                                              .channels = &channels,
                                                              .clock = &f.clock,
                                                              .worker = worker})));
        QTRY_COMPARE(f.topName(), u"nimbo-worker-editor"_s);
    }
    void fill(const QString &name, const QString &prompt = {})
    {
        f.find<TextField>(u"nimbo-worker-name-field"_s)->setText(name);
        f.find<TextArea>(u"nimbo-worker-prompt-field"_s)->setText(prompt);
    }
    void pick(const QString &folder)
    {
        channel.nextPick = folder;
        f.click(u"nimbo-worker-pick-workspace"_s);
        QTRY_COMPARE(f.find<QLabel>(u"nimbo-worker-workspace"_s)->text(), folder);
    }
    void setEnabled(bool on)
    {
        auto *toggle = f.find<Switch>(u"nimbo-worker-enabled"_s);
        if (toggle->isChecked() != on)
            QTest::mouseClick(toggle, Qt::LeftButton);
        QCOMPARE(toggle->isChecked(), on);
    }
    QString error() const
    {
        auto *label = f.find<QLabel>(u"nimbo-worker-error"_s);
        return label && label->isVisible() ? label->text() : QString();
    }
    // Saves and waits until the dialog closed (true) or shows an error (false).
    bool save()
    {
        f.click(u"nimbo-worker-save"_s);
        if (!QTest::qWaitFor([this] { return editing->done() || !error().isEmpty(); }))
            qFatal("the Worker dialog neither closed nor refused");
        return editing->done();
    }
    void cancel()
    {
        f.click(u"nimbo-worker-cancel"_s);
        QTRY_VERIFY(editing->done());
        // The abandoned draft is forgotten after the dialog closed.
        QCoreApplication::processEvents();
    }
    QStringList pickIds() const
    {
        QStringList ids;
        for (const MethodCall &call : channel.calls()) {
            if (call.method == u"pickWorkspace"_s)
                ids.append(call.arguments.toMap().value(u"workerId"_s).toString());
        }
        return ids;
    }

    NimboFixture &f;
    MethodChannelRegistry channels;
    FakeWorkspaceChannel channel;
    std::optional<Started<std::optional<QString>>> editing;
};

} // namespace

class NimboWorkerEditorTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // What the registry takes and what it refuses, shown under the form in the dialog's language.
    void validation_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("refusal");
        const QString nameError = u"Worker name cannot be empty or longer than 40 characters."_s;
        QTest::newRow("name of 40") << QString(40, u'n') << QString() << QString();
        QTest::newRow("name of 41") << QString(41, u'n') << QString() << nameError;
        QTest::newRow("blank name") << u"   "_s << QString() << nameError;
        QTest::newRow("prompt of 4000") << u"Mac"_s << u"  "_s + QString(4000, u'p') + u"\n"_s << QString();
        QTest::newRow("prompt of 4001") << u"Mac"_s << QString(4001, u'p')
                                        << u"Custom prompt is too long (max 4000 characters)."_s;
        QTest::newRow("both too long: the name") << QString(41, u'n') << QString(4001, u'p') << nameError;
        QTest::newRow("another's name, other case")
            << u"STUDIO"_s << QString() << u"A Worker with this name already exists."_s;
    }
    void validation()
    {
        QFETCH(QString, name);
        QFETCH(QString, prompt);
        QFETCH(QString, refusal);
        NimboFixture f(false, s_answered);
        f.addWorker(u"Studio"_s);
        EditorRig rig(f);
        rig.open();
        QCOMPARE(f.find<QComboBox>(u"nimbo-worker-agent"_s)->currentText(), u"Cursor Agent"_s);
        rig.fill(name, prompt);
        rig.pick(u"/home/me/repo"_s);
        QCOMPARE(rig.save(), refusal.isEmpty());
        QCOMPARE(rig.error(), refusal);
        QCOMPARE(f.settings->nimboWorkers().size(), refusal.isEmpty() ? 2 : 1);
        if (!refusal.isEmpty()) {
            // The draft stays and Save works again.
            QVERIFY(f.find<QPushButton>(u"nimbo-worker-save"_s)->isEnabled());
            QCOMPARE(f.find<QLabel>(u"nimbo-worker-workspace"_s)->text(), u"/home/me/repo"_s);
        }
    }

    // A Worker may change the letter case of its own name.
    void renamingInAnotherCase()
    {
        NimboFixture f(true, s_answered);
        const NimboWorker mac = f.addWorker(u"Mac"_s, u"/home/me/repo"_s);
        EditorRig rig(f);
        rig.open(mac);
        QCOMPARE(f.find<QLabel>(u"nimbo-worker-workspace"_s)->text(), u"/home/me/repo"_s);
        rig.fill(u"MAC"_s);
        QVERIFY(rig.save());
        QCOMPARE(rig.editing->value(), std::optional<QString>(mac.id));
        QCOMPARE(f.settings->nimboWorkerById(mac.id)->name, u"MAC"_s);
        QVERIFY(rig.channel.calls().isEmpty());
    }

    // A default name is shown in English but stays stored in Chinese (it syncs) unless the user
    // typed another name.
    void aDefaultNameInEnglish()
    {
        NimboFixture f(false, s_answered);
        const NimboWorker worker = f.addWorker(u"默认 Worker"_s, u"/home/me/repo"_s);
        EditorRig rig(f);
        rig.open(worker);
        QCOMPARE(f.find<TextField>(u"nimbo-worker-name-field"_s)->text(), u"Default Worker"_s);
        QVERIFY(rig.save());
        QCOMPARE(f.settings->nimboWorkerById(worker.id)->name, u"默认 Worker"_s);

        EditorRig renaming(f);
        renaming.open(*f.settings->nimboWorkerById(worker.id));
        renaming.fill(u"Default Worker 2"_s);
        QVERIFY(renaming.save());
        QCOMPARE(f.settings->nimboWorkerById(worker.id)->name, u"Default Worker 2"_s);
    }

    // An enabled Worker needs a folder: the dialog refuses and asks nothing of anyone. A disabled
    // one is stored without, and the dialog answers no id, so no start is offered.
    void aFolderOnlyForAnEnabledWorker()
    {
        NimboFixture f(true, s_answered);
        EditorRig rig(f);
        rig.open();
        rig.fill(u"Mac"_s);
        QVERIFY(!rig.save());
        QCOMPARE(rig.error(), u"DOdiz在这台电脑上跑，需要先给它一个能读写的工作区：点「选择工作区」。"_s);
        QVERIFY(f.settings->nimboWorkers().isEmpty());
        QVERIFY(rig.channel.calls().isEmpty());

        rig.setEnabled(false);
        QVERIFY(rig.save());
        QCOMPARE(rig.editing->value(), std::nullopt);
        QCOMPARE(f.settings->nimboWorkers().size(), 1);
        QVERIFY(!f.settings->nimboWorkers().first().enabled);
        QVERIFY(rig.channel.calls().isEmpty());
    }

    // Picks go under one draft id, which a new Worker then takes as its own; Cancel on an Add
    // leaves no grant behind.
    void aNewWorkerTakesItsDraftId()
    {
        NimboFixture f(true, s_answered);
        EditorRig rig(f);
        rig.open();
        rig.fill(u"Mac"_s);
        rig.channel.nextPick.reset();
        f.click(u"nimbo-worker-pick-workspace"_s);
        QTRY_COMPARE(rig.pickIds().size(), 1);
        rig.pick(u"/srv/a"_s);
        rig.pick(u"/srv/b"_s);
        const QStringList ids = rig.pickIds();
        QCOMPARE(ids.size(), 3);
        // A cancelled first pick may name an id of its own; every pick that granted shares one.
        QCOMPARE(ids.at(1), ids.at(2));
        QVERIFY(ids.at(1).startsWith(u"worker_"_s));
        QVERIFY(rig.save());
        QCOMPARE(rig.editing->value(), std::optional<QString>(ids.at(1)));
        QCOMPARE(f.settings->nimboWorkers().first().id, ids.at(1));
        QCOMPARE(rig.channel.grants, (QHash<QString, QString>{{ids.at(1), u"/srv/b"_s}}));

        // Cancelled after a pick: the grant goes with the dialog.
        EditorRig again(f);
        again.open();
        again.pick(u"/srv/c"_s);
        QCOMPARE(again.channel.grants.size(), 1);
        again.cancel();
        QTRY_VERIFY(again.channel.grants.isEmpty());
        QCOMPARE(f.settings->nimboWorkers().size(), 1);
    }

    // Editing picks under a draft too: the Worker's own grant changes only when the save went
    // through. Refused or cancelled, it keeps its folder, here and at the next settings load.
    void anEditsFolderIsTheWorkersOnlyOnceSaved()
    {
        NimboFixture f(true, s_answered);
        const NimboWorker mac = f.addWorker(u"Mac"_s, u"/srv/old"_s);
        EditorRig rig(f);
        rig.channel.grants.insert(mac.id, u"/srv/old"_s);

        rig.open(mac);
        rig.pick(u"/srv/new"_s);
        const QString draft = rig.pickIds().constLast();
        QVERIFY(draft != mac.id);
        rig.fill(QString(41, u'x'));
        QVERIFY(!rig.save());
        QCOMPARE(rig.channel.grants.value(mac.id), u"/srv/old"_s);
        QCOMPARE(rig.channel.grants.value(draft), u"/srv/new"_s);
        rig.cancel();
        QTRY_COMPARE(rig.channel.grants, (QHash<QString, QString>{{mac.id, u"/srv/old"_s}}));
        QCOMPARE(f.settings->nimboWorkerById(mac.id)->workspacePath, std::optional<QString>(u"/srv/old"_s));

        // A fresh start asks the host for every Worker's folder: still the old one.
        SettingsController reloaded(&f.prefs, f.clock);
        reloaded.setNimboWorkerServices({.channels = &rig.channels});
        waitUntilLoaded(reloaded);
        QCOMPARE(reloaded.nimboWorkerById(mac.id)->workspacePath, std::optional<QString>(u"/srv/old"_s));

        // Saved: the host moves the draft grant onto the Worker.
        EditorRig saving(f);
        saving.channel.grants = rig.channel.grants;
        saving.open(*f.settings->nimboWorkerById(mac.id));
        saving.pick(u"/srv/new"_s);
        QVERIFY(saving.save());
        QCOMPARE(saving.editing->value(), std::optional<QString>(mac.id));
        QCOMPARE(saving.channel.grants, (QHash<QString, QString>{{mac.id, u"/srv/new"_s}}));
        QCOMPARE(f.settings->nimboWorkerById(mac.id)->workspacePath, std::optional<QString>(u"/srv/new"_s));
    }

    // The dialog goes (a sync popped the routes) while the host's folder chooser is open, or while
    // a save hands the picked folder on: nothing of the dialog is touched afterwards, a folder
    // chosen for nobody is forgotten, and the Worker that was saved gets its folder.
    void theDialogGoesWhileTheHostWorks()
    {
        NimboFixture f(false, s_answered);
        EditorRig rig(f);
        // The host answers the chooser, or hands a grant on, only when the test says so.
        auto held = std::make_shared<QString>();
        auto gate = std::make_shared<QPromise<void>>();
        QStringList arrived;
        const auto hold = [&](const QString &method) {
            *held = method;
            gate = std::make_shared<QPromise<void>>();
            gate->start();
        };
        rig.channels.setHandler(QString::fromLatin1(channels::nimboWorkspace),
                                [&rig, held, &gate, &arrived](MethodCall call) -> QCoro::Task<MethodResult> {
                                    arrived.append(call.method);
                                    const std::shared_ptr<QPromise<void>> waiting = gate;
                                    if (call.method == *held) {
                                        QFuture<void> released = waiting->future();
                                        co_await released;
                                    }
                                    // What the host does, once released.
                                    QCoro::Task<MethodResult> answering = rig.channel.answer(std::move(call));
                                    co_return co_await std::move(answering);
                                });
        const auto release = [&gate] { gate->finish(); };

        hold(u"pickWorkspace"_s);
        rig.channel.nextPick = u"/srv/late"_s;
        rig.open();
        f.click(u"nimbo-worker-pick-workspace"_s);
        QTRY_COMPARE(arrived, QStringList{u"pickWorkspace"_s});
        f.window.navigator->popUntilFirst(Transition::instant);
        QTRY_VERIFY(rig.editing->done());
        QVERIFY(!rig.editing->value());
        release();
        QTRY_VERIFY(rig.channel.methods().contains(u"clearWorkspace"_s));
        const QString draft = rig.pickIds().constFirst();
        QCOMPARE(rig.channel.calls().constLast().arguments.toMap().value(u"workerId"_s).toString(), draft);
        QVERIFY(rig.channel.grants.isEmpty());

        // An edited Worker with a new folder: stored, then the dialog goes while the host moves
        // the draft's grant onto it.
        const NimboWorker mac = f.addWorker(u"Mac"_s, u"/srv/old"_s);
        rig.channel.grants.insert(mac.id, u"/srv/old"_s);
        hold(u"moveWorkspace"_s);
        rig.open(mac);
        rig.pick(u"/srv/new"_s);
        f.click(u"nimbo-worker-save"_s);
        QTRY_VERIFY(arrived.contains(u"moveWorkspace"_s));
        f.window.navigator->popUntilFirst(Transition::instant);
        QTRY_VERIFY(rig.editing->done());
        release();
        QTRY_COMPARE(rig.channel.grants, (QHash<QString, QString>{{mac.id, u"/srv/new"_s}}));
        QCOMPARE(f.settings->nimboWorkerById(mac.id)->workspacePath, std::optional<QString>(u"/srv/new"_s));
    }

    // Clearing the folder: an enabled Worker is refused; a disabled one is stored without it and
    // only then loses its grant. A failing clear says so and leaves Save usable.
    void clearingTheFolder()
    {
        NimboFixture f(true, s_answered);
        const NimboWorker mac = f.addWorker(u"Mac"_s, u"/srv/old"_s);
        EditorRig rig(f);
        rig.channel.grants.insert(mac.id, u"/srv/old"_s);
        rig.open(mac);
        f.click(u"nimbo-worker-clear-workspace"_s);
        QCOMPARE(f.find<QLabel>(u"nimbo-worker-workspace"_s)->text(), u"尚未指定本机工作区"_s);
        QVERIFY(!rig.save());
        QVERIFY(f.settings->nimboWorkerById(mac.id)->hasLocalWorkspace());
        QVERIFY(rig.channel.grants.contains(mac.id));

        rig.setEnabled(false);
        rig.channel.reply(u"clearWorkspace"_s, MethodResult::error(u"CLEAR_FAILED"_s, u"无法忘记这个工作区。"_s));
        QVERIFY(!rig.save());
        QCOMPARE(rig.error(), u"无法忘记这个工作区。"_s);
        QVERIFY(!f.settings->nimboWorkerById(mac.id)->hasLocalWorkspace());
        QVERIFY(f.find<QPushButton>(u"nimbo-worker-save"_s)->isEnabled());

        rig.channel.keepGrants();
        QVERIFY(rig.save());
        QVERIFY(!rig.channel.grants.contains(mac.id));
        const QStringList methods = rig.channel.methods();
        QCOMPARE(methods, (QStringList{u"clearWorkspace"_s, u"clearWorkspace"_s}));
    }

    // From the page: a new Worker with a folder is offered a start; "Later" or dismissing says
    // it was saved; one without a folder is offered nothing.
    void theStartOfferAfterAdding()
    {
        NimboFixture f(false, s_answered);
        MethodChannelRegistry channels;
        FakeWorkspaceChannel channel(channels);
        channel.keepGrants();
        auto *page = new NimboSettingsPage(
            {.workers = &f.settings->workers(),
             .nimbo = &f.settings->nimboPreferences(),
             .account = &f.settings->account(),
             .channels = &channels,
             .localization = &f.scope,
             .clock = &f.clock,
             .deleteWorker = [](NimboWorker) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }});
        auto pushed = start(f.window.navigator->push<std::monostate>(page));
        QTRY_COMPARE(f.topName(), u"nimbo-settings-page"_s);

        f.click(u"nimbo-add-worker"_s);
        QTRY_COMPARE(f.topName(), u"nimbo-worker-editor"_s);
        f.find<TextField>(u"nimbo-worker-name-field"_s)->setText(u"Mac"_s);
        channel.nextPick = u"/srv/repo"_s;
        f.click(u"nimbo-worker-pick-workspace"_s);
        QTRY_COMPARE(f.find<QLabel>(u"nimbo-worker-workspace"_s)->text(), u"/srv/repo"_s);
        f.click(u"nimbo-worker-save"_s);
        QTRY_COMPARE(f.topName(), u"yes-no-dialog"_s);
        QCOMPARE(f.find<QPushButton>(u"nimbo-start-now"_s)->text(), u"Start now"_s);
        f.click(u"nimbo-start-later"_s);
        QTRY_COMPARE(snackBarText(page), u"Saved · not started yet. You can start it from the Worker card anytime."_s);

        f.click(u"nimbo-add-worker"_s);
        QTRY_COMPARE(f.topName(), u"nimbo-worker-editor"_s);
        f.find<TextField>(u"nimbo-worker-name-field"_s)->setText(u"Studio"_s);
        QTest::mouseClick(f.find<Switch>(u"nimbo-worker-enabled"_s), Qt::LeftButton);
        f.click(u"nimbo-worker-save"_s);
        QTRY_COMPARE(f.topName(), u"nimbo-settings-page"_s);
        QCOMPARE(f.settings->nimboWorkers().size(), 2);
        QCoreApplication::processEvents();
        QCOMPARE(f.topName(), u"nimbo-settings-page"_s);
    }
};

VELLORA_TEST_MAIN(NimboWorkerEditorTest)
#include "nimbo_worker_editor_test.moc"

/*
 * Shows the form that adds or edits a Worker and keeps the host's folder grants in step with what
 * is stored. The opener, the dialog and the coroutines for picking and saving share one
 * DraftGrant, because each of them may finish after the others have gone. A pick makes a grant
 * under the draft id, a save stores the Worker first and then hands the grant over, and the opener
 * forgets a grant that nobody took. The flags in DraftGrant decide who has to forget it, so their
 * order relative to each co_await matters.
 */
#include "features/nimbo/nimbo_worker_editor_dialog.h"

#include "application/state/nimbo_preferences.h"
#include "application/state/nimbo_worker_registry.h"
#include "core/async.h"
#include "core/logging.h"
#include "core/method_channel.h"
#include "core/text.h"
#include "core/while_alive.h"
#include "data/nimbo/nimbo_workspace_access.h"
#include "domain/nimbo/nimbo_summary_texts.h"
#include "features/nimbo/nimbo_texts.h"
#include "l10n/app_localizations.h"
#include "l10n/error_texts.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"
#include "ui/settings_section_card.h"
#include "ui/switch_button.h"
#include "ui/text_fields.h"
#include "ui/theme_manager.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace vellora {

namespace {

constexpr int s_dialogWidth = 520;

// What outlives the dialog: the draft grant, which the opener forgets unless a Worker took it.
struct DraftGrant
{
    // Empty until a pick has succeeded; a cancelled or failed chooser does not set it.
    std::optional<QString> id;
    bool adopted = false;
    // A save is handing the grant on: it forgets the grant itself if that fails.
    bool settling = false;
    // The opener is done: a grant that comes later is forgotten by whoever made it.
    bool settled = false;
};

// Picks a folder under `id` and notes the grant in the draft. It finishes whatever becomes of the
// dialog meanwhile, so that a grant made after the opener was done is forgotten, not kept for
// nobody. The trimmed path, or none when nothing was chosen.
QCoro::Task<std::optional<QString>> pickDraftFolder(MethodChannelRegistry &channels, std::shared_ptr<DraftGrant> draft,
                                                    QString id)
{
    QCoro::Task<std::optional<QString>> picking = NimboWorkspaceAccess::pickWorkspace(channels, id);
    const std::optional<QString> picked = co_await std::move(picking);
    // A path of blanks counts as nothing chosen. The draft is left alone, so a cancelled second
    // pick keeps the first one valid.
    if (!picked || trimText(*picked).isEmpty())
        co_return std::nullopt;
    // The opener has already done its cleanup and will not look at the draft again, so this grant
    // has to be forgotten here.
    if (draft->settled) {
        QCoro::Task<void> forgetting = NimboWorkspaceAccess::clearWorkspaceBookmark(channels, id);
        co_await std::move(forgetting);
        co_return std::nullopt;
    }
    // Noted only once the grant exists, so that the opener's cleanup never asks the host to forget
    // an id for which nothing was picked.
    draft->id = id;
    co_return trimText(*picked);
}

// After the Worker was stored: the folder picked for an existing Worker becomes its own, and a
// cleared one is forgotten. Also finishes when the dialog has gone.
QCoro::Task<void> settleGrants(MethodChannelRegistry &channels, std::shared_ptr<DraftGrant> draft,
                               std::optional<NimboWorker> worker, QString path)
{
    // Raised before the first suspension: if the dialog closes while the host is still moving the
    // grant, the opener sees the flag and does not forget the grant halfway through.
    draft->settling = true;
    // A catch handler may not contain co_await, so the exception is kept here and the cleanup that
    // has to wait runs after the try block.
    std::exception_ptr failure;
    try {
        // An existing Worker has its own id, so the grant must move from the draft id to it. A new
        // Worker was stored under the draft id, so there is nothing to move and the grant is only
        // marked as taken. With an empty path neither branch applies: a folder picked and then
        // cleared stays unadopted, and the opener forgets it.
        if (worker && draft->id && !path.isEmpty() && !draft->adopted) {
            QCoro::Task<void> moving = NimboWorkspaceAccess::moveWorkspaceGrant(channels, *draft->id, worker->id);
            co_await std::move(moving);
            draft->adopted = true;
        } else if (!worker && draft->id && !path.isEmpty()) {
            draft->adopted = true;
        }
        // The Worker passed in is the one from before the edit, so this asks whether it had a
        // folder that the save has just taken away.
        if (path.isEmpty() && worker && worker->hasLocalWorkspace()) {
            QCoro::Task<void> clearing = NimboWorkspaceAccess::clearWorkspaceBookmark(channels, worker->id);
            co_await std::move(clearing);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Lowered before the failure is handled, so that a dialog that is still open can retry, or
    // cancel and leave the cleanup to the opener.
    draft->settling = false;
    if (!failure)
        co_return;
    // Not handed on, and the opener is done: nobody else will forget it.
    if (draft->settled && draft->id && !draft->adopted) {
        QCoro::Task<void> forgetting = NimboWorkspaceAccess::clearWorkspaceBookmark(channels, *draft->id);
        co_await std::move(forgetting);
    }
    // Passed on after the cleanup so that save() can show the reason.
    std::rethrow_exception(failure);
}

// A missing path and a blank one both become the empty string, so callers need only one test for
// "no folder".
QString pathOrNone(const std::optional<QString> &path)
{
    return path ? trimText(*path) : QString();
}

// The controls and m_path hold pending values, and nothing reaches the registry before save().
// State that must survive the dialog belongs in the shared DraftGrant, not in members, because a
// pick or a save can still be running when the dialog is destroyed.
class NimboWorkerEditorDialog final : public DialogFrame
{
public:
    NimboWorkerEditorDialog(bool chinese, NimboWorkerEditorArgs args, std::shared_ptr<DraftGrant> draft)
        : m_chinese(chinese)
        , m_args(std::move(args))
        , m_settings(m_args.workers)
        , m_draft(std::move(draft))
        , m_name(new TextField)
        , m_agent(new QComboBox)
        , m_prompt(new TextArea(
              zhEn(chinese, u"可选；会拼在任务标题与备注之前。", u"Optional; prepended to the task title and note.")))
        , m_workspace(new QLabel)
        , m_pick(new QPushButton(zhEn(chinese, u"选择工作区", u"Choose Workspace")))
        , m_clear(new QPushButton(zhEn(chinese, u"清空工作区", u"Clear Workspace")))
        , m_enabled(new Switch(zhEn(chinese, u"启用", u"Enable")))
        , m_error(new QLabel)
    {
        setObjectName(QStringLiteral("nimbo-worker-editor"));
        const std::optional<NimboWorker> &worker = m_args.worker;
        setTitle(worker ? zhEn(chinese, u"编辑 Worker", u"Edit Worker") : zhEn(chinese, u"新增 Worker", u"Add Worker"));

        auto *form = new QWidget;
        auto *column = new QVBoxLayout(form);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);

        m_name->setObjectName(QStringLiteral("nimbo-worker-name-field"));
        // The displayed name can differ from the stored one; save() repeats this conversion to
        // find out whether the user changed it.
        m_name->setText(worker ? nimboWorkerNameForScreen(worker->name, chinese) : QString());
        column->addWidget(new FieldFrame(zhEn(chinese, u"名称", u"Name"), m_name));

        auto *agentLabel = new QLabel(zhEn(chinese, u"执行器（Agent）", u"Runner (Agent)"));
        agentLabel->setTextFormat(Qt::PlainText);
        setSettingsHintStyle(agentLabel);
        m_agent->setObjectName(QStringLiteral("nimbo-worker-agent"));
        m_agent->addItem(nimboAgentLabel(NimboAgentProvider::cursorAgent),
                         static_cast<int>(NimboAgentProvider::cursorAgent));
        m_agent->addItem(nimboAgentLabel(NimboAgentProvider::codex), static_cast<int>(NimboAgentProvider::codex));
        // The index depends on the order of the two addItem calls above: 0 is cursorAgent and 1 is
        // codex. save() reads the item data instead, so a reordering would break only this line.
        m_agent->setCurrentIndex(worker && worker->agentProvider == NimboAgentProvider::codex ? 1 : 0);
        m_agent->setAccessibleName(agentLabel->text());
        agentLabel->setBuddy(m_agent);
        column->addWidget(agentLabel);
        column->addWidget(m_agent);

        m_prompt->setObjectName(QStringLiteral("nimbo-worker-prompt-field"));
        m_prompt->setLineRange(3, 8);
        m_prompt->setText(worker ? worker->systemPrompt : QString());
        column->addWidget(new FieldFrame(zhEn(chinese, u"专属提示词", u"Custom prompt"), m_prompt));

        m_path = worker ? worker->workspacePath : std::nullopt;
        m_workspace->setObjectName(QStringLiteral("nimbo-worker-workspace"));
        m_workspace->setTextFormat(Qt::PlainText);
        m_workspace->setWordWrap(true);
        setSettingsHintStyle(m_workspace);
        column->addWidget(m_workspace);
        auto *folderRow = new QHBoxLayout;
        m_pick->setObjectName(QStringLiteral("nimbo-worker-pick-workspace"));
        setStyleRole(m_pick, StyleRole::outlinedButton);
        m_clear->setObjectName(QStringLiteral("nimbo-worker-clear-workspace"));
        setStyleRole(m_clear, StyleRole::textButton);
        folderRow->addWidget(m_pick);
        folderRow->addWidget(m_clear);
        folderRow->addStretch(1);
        column->addLayout(folderRow);

        m_enabled->setObjectName(QStringLiteral("nimbo-worker-enabled"));
        m_enabled->setCheckable(true);
        // A new Worker starts enabled, which means that save() asks for a folder unless the switch
        // is turned off first.
        m_enabled->setChecked(worker ? worker->enabled : true);
        m_enabled->setAccessibleName(m_enabled->text());
        column->addWidget(m_enabled, 0, Qt::AlignLeft);

        m_error->setObjectName(QStringLiteral("nimbo-worker-error"));
        m_error->setTextFormat(Qt::PlainText);
        m_error->setWordWrap(true);
        m_error->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(currentAppPalette().warning).name()));
        m_error->hide();
        column->addWidget(m_error);

        auto *scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("nimbo-worker-editor-scroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setStyleSheet(
            QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
        scroll->setWidget(form);
        // The whole form where the window allows; a scroll area alone would stop at a few lines.
        scroll->setMinimumHeight(std::min(form->sizeHint().height() + 48, 560));
        m_scroll = scroll;
        body()->addWidget(scroll);

        QPushButton *cancel = addAction(zhEn(chinese, u"取消", u"Cancel"), QStringLiteral("nimbo-worker-cancel"));
        m_save = addAction(zhEn(chinese, u"保存", u"Save"), QStringLiteral("nimbo-worker-save"), ActionStyle::filled);
        // The inner type is spelled out because the opener awaits a dialog whose answer is itself
        // an optional id; an empty one means closed without a Worker to report.
        connect(cancel, &QPushButton::clicked, this, [this] { closeWith(std::optional<QString>()); });
        connect(m_save, &QPushButton::clicked, this,
                [this] { startDetached(save(), QStringLiteral("Saving a Worker")); });
        connect(m_pick, &QPushButton::clicked, this,
                [this] { startDetached(pickWorkspace(), QStringLiteral("Choosing a Worker's folder")); });
        // Drops only the pending path. The draft id stays, so a later pick reuses it, and the
        // grants are dealt with on saving or closing.
        connect(m_clear, &QPushButton::clicked, this, [this] {
            m_path.reset();
            refreshWorkspace();
        });
        refreshWorkspace();
        m_name->setFocus();
    }

    // Fixes the preferred width, so long paths and prompts do not widen the dialog; the height
    // still follows the content.
    QSize sizeHint() const override { return {s_dialogWidth, DialogFrame::sizeHint().height()}; }

private:
    // Has to run after each change of m_path, as the label and the Clear button do not follow it
    // by themselves.
    void refreshWorkspace()
    {
        const QString path = pathOrNone(m_path);
        m_workspace->setText(path.isEmpty() ? zhEn(m_chinese, u"尚未指定本机工作区", u"No local workspace selected")
                                            : path);
        m_clear->setVisible(!path.isEmpty());
    }

    void showError(const QString &text)
    {
        m_error->setText(text);
        m_error->setVisible(!text.isEmpty());
        // The error label is the last row of the scrolled form and may be out of view, so it is
        // scrolled to whenever it gets text.
        if (!text.isEmpty())
            m_scroll->ensureWidgetVisible(m_error);
    }

    // Without a host, an empty registry stands in. It is static because the coroutines keep the
    // reference and may outlive the dialog.
    MethodChannelRegistry &channels()
    {
        static MethodChannelRegistry s_noHost;
        return m_args.channels ? *m_args.channels : s_noHost;
    }

    QCoro::Task<void> pickWorkspace()
    {
        // Every pick of this dialog goes under one draft id, never under the Worker's own.
        const QString id = m_draft->id.value_or(NimboWorker::newId(*m_args.clock));
        std::optional<QString> picked;
        try {
            // The inner task gets the channels, the draft and the id but no pointer to the dialog,
            // so it can finish its bookkeeping after the dialog has gone.
            QCoro::Task<std::optional<QString>> picking = whileAlive(this, pickDraftFolder(channels(), m_draft, id));
            picked = co_await std::move(picking);
        } catch (const std::exception &error) {
            // A chooser that fails leaves the dialog as it was.
            qCWarning(lcNimbo).noquote() << "The folder chooser failed:" << QString::fromUtf8(error.what());
            co_return;
        }
        if (!picked)
            co_return;
        m_path = *picked;
        // Removes a message such as the one asking for a workspace, which the new folder may have
        // just answered.
        showError(QString());
        refreshWorkspace();
    }

    QCoro::Task<void> save()
    {
        // A second save must not start while the first is suspended, and without the registry
        // there is nowhere to store.
        if (m_saving || !m_settings)
            co_return;
        const bool enabled = m_enabled->isChecked();
        const QString path = pathOrNone(m_path);
        // Only an enabled Worker needs a folder; a disabled one may be saved without. The test
        // comes before m_saving is set, so this early return has nothing to undo.
        if (enabled && path.isEmpty()) {
            const QString name = nimboNameOf(m_chinese, *m_args.nimbo);
            showError(m_chinese
                          ? name + QStringLiteral("在这台电脑上跑，需要先给它一个能读写的工作区：点「选择工作区」。")
                          : name
                                + QStringLiteral(" runs on this computer, so it needs a workspace it can "
                                                 "read and write — choose one first."));
            co_return;
        }
        m_saving = true;
        m_save->setEnabled(false);

        // Keeps the Worker as it was before the edit, which settleGrants needs in order to know
        // whether a folder was taken away.
        const std::optional<NimboWorker> worker = m_args.worker;
        NimboWorkerEdit edit;
        // A new Worker takes the draft id, so the grant made under that id is already its own. If
        // no folder was ever picked, the edit carries no id.
        edit.id = worker ? std::optional<QString>(worker->id) : m_draft->id;
        // A default name shown in English stays stored as it was unless the user changed it.
        const bool nameKept = worker && trimText(m_name->text()) == nimboWorkerNameForScreen(worker->name, m_chinese);
        edit.name = nameKept ? worker->name : m_name->text();
        edit.systemPrompt = m_prompt->text();
        edit.agentProvider = static_cast<NimboAgentProvider>(m_agent->currentData().toInt());
        edit.enabled = enabled;
        // Both fields come from the same path, so an edit either names a folder or asks for it to
        // be cleared, never both.
        edit.workspacePath = path.isEmpty() ? std::nullopt : std::optional<QString>(path);
        edit.clearWorkspace = path.isEmpty();
        // Stored first: a refusal leaves every grant as it was.
        if (!m_settings->upsertNimboWorker(edit)) {
            const AppLocalizations &l10n = m_chinese ? AppLocalizations::chinese() : AppLocalizations::english();
            showError(localizedAppError(l10n, m_settings->lastError().value_or(QString()),
                                        zhEn(m_chinese, u"保存失败", u"Save failed")));
            m_saving = false;
            m_save->setEnabled(true);
            co_return;
        }
        // A new Worker may have been stored without an id in the edit, so its id is read back from
        // the end of the list. This relies on the registry appending new Workers, and on reading
        // before the next suspension, during which the list could change.
        const QString storedId = worker ? worker->id : m_settings->nimboWorkers().constLast().id;

        try {
            // The folder picked for an existing Worker becomes its own only now.
            QCoro::Task<void> settling = whileAlive(this, settleGrants(channels(), m_draft, worker, path));
            co_await std::move(settling);
        } catch (const std::exception &error) {
            // The Worker is stored; the grant is not yet what it says. Save again retries.
            const auto *host = dynamic_cast<const NimboChannelError *>(&error);
            const AppLocalizations &l10n = m_chinese ? AppLocalizations::chinese() : AppLocalizations::english();
            const QString fallback = zhEn(m_chinese, u"保存失败", u"Save failed");
            showError(host ? (host->message().isEmpty() ? fallback : host->message())
                           : localizedAppError(l10n, error, fallback));
            m_saving = false;
            m_save->setEnabled(true);
            co_return;
        }
        m_saving = false;
        // A new Worker without a folder closes without an id: nothing to start.
        if (!worker && path.isEmpty()) {
            closeWith(std::optional<QString>());
            co_return;
        }
        // An existing Worker answers its id even when it was saved without a folder; only a new
        // one without a folder answers none.
        closeWith(std::optional<QString>(storedId));
    }

    bool m_chinese;
    // Must stay declared before m_settings: members are initialised in declaration order, and
    // m_settings is read from m_args.workers.
    NimboWorkerEditorArgs m_args;
    QPointer<NimboWorkerRegistry> m_settings;
    std::shared_ptr<DraftGrant> m_draft;
    // The folder as currently chosen in the form; it differs from the stored one until a save
    // succeeds.
    std::optional<QString> m_path;
    bool m_saving = false;
    TextField *m_name;
    QComboBox *m_agent;
    TextArea *m_prompt;
    QLabel *m_workspace;
    QPushButton *m_pick;
    QPushButton *m_clear;
    Switch *m_enabled;
    QLabel *m_error;
    QScrollArea *m_scroll = nullptr;
    QPushButton *m_save = nullptr;
};

} // namespace

QCoro::Task<std::optional<QString>> showNimboWorkerEditor(QWidget *from, NimboWorkerEditorArgs args)
{
    // The channels are not required: without them the folder cleanup below is skipped.
    Q_ASSERT(args.workers && args.nimbo && args.clock);
    // Taken out before args is moved into the dialog, because the cleanup needs it after the
    // dialog has closed.
    MethodChannelRegistry *channels = args.channels;
    auto draft = std::make_shared<DraftGrant>();
    auto *dialog = new NimboWorkerEditorDialog(kitChinese(from), std::move(args), draft);
    // The outer optional is empty when the dialog was dismissed, the inner one when it was closed
    // without an id, as Cancel does.
    QCoro::Task<std::optional<std::optional<QString>>> asking =
        showDialog<std::optional<QString>>(from, dialog, {.barrierDismissible = true});
    const std::optional<std::optional<QString>> answer = co_await std::move(asking);
    // Set before the test below and before any further suspension, so that a chooser still open
    // learns that it must forget its own grant.
    draft->settled = true;
    // Cancelled or dismissed: the folder picked in the dialog belongs to nobody (a save still
    // handing it on forgets it itself when that fails).
    if (draft->id && !draft->adopted && !draft->settling && channels) {
        try {
            QCoro::Task<void> clearing = NimboWorkspaceAccess::clearWorkspaceBookmark(*channels, *draft->id);
            co_await std::move(clearing);
        } catch (const std::exception &error) {
            // A failed cleanup is only logged; the caller still gets the dialog's answer.
            qCWarning(lcNimbo).noquote() << "Could not forget an abandoned folder grant:"
                                         << QString::fromUtf8(error.what());
        }
    }
    // Dismissed and cancelled become the same empty answer here.
    co_return answer.value_or(std::nullopt);
}

} // namespace vellora

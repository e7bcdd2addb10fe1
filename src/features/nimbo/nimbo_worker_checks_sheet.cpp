/*
 * Shows a Worker's self-check as a dialog and runs the fix the user picks. The dialog's
 * constructor turns the Worker and its status into check items and lays out one row for each, with
 * a button where an item carries an action. Pressing one closes the dialog with that action as its
 * result. showNimboWorkerChecks awaits the result and only then calls the matching callback from
 * its args, so a fix that opens another dialog does not stack on this one. The rows are a snapshot
 * and are not updated while the dialog is open.
 */
#include "features/nimbo/nimbo_worker_checks_sheet.h"

#include "core/text.h"
#include "domain/nimbo/nimbo_summary_texts.h"
#include "domain/nimbo/nimbo_worker_check.h"
#include "ui/dialogs.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/settings_section_card.h"
#include "ui/theme_manager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vellora {

namespace {

constexpr int s_sheetWidth = 520;
constexpr MaterialIcon s_okIcon{"check_circle", 0xe86c};
constexpr MaterialIcon s_attentionIcon{"error", 0xe000};
constexpr MaterialIcon s_blockedIcon{"block", 0xe14b};

// Gives the stable part of a row's object names, such as "nimbo-check-heartbeat" and
// "nimbo-check-fix-heartbeat". The agent case breaks out to the last return, so every path yields
// a key.
QString checkKey(NimboWorkerCheckId id)
{
    switch (id) {
    case NimboWorkerCheckId::workspace:
        return QStringLiteral("workspace");
    case NimboWorkerCheckId::running:
        return QStringLiteral("running");
    case NimboWorkerCheckId::heartbeat:
        return QStringLiteral("heartbeat");
    case NimboWorkerCheckId::agent:
        break;
    }
    return QStringLiteral("agent");
}

// Plain text is set explicitly because QLabel otherwise guesses, and would render a text that
// looks like markup as rich text. The label has no parent yet; the layout it is added to provides
// one.
QLabel *plainLabel(const QString &text, const QString &name)
{
    auto *label = new QLabel(text);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// Builds all its content in the constructor and keeps only the measured height, so it holds no
// reference to the args afterwards.
class NimboWorkerChecksSheet final : public DialogFrame
{
public:
    NimboWorkerChecksSheet(bool chinese, const NimboWorkerChecksArgs &args)
    {
        setObjectName(QStringLiteral("nimbo-worker-checks"));
        const NimboWorker &worker = args.worker;
        setTitle(chinese ? QStringLiteral("「") + worker.name + QStringLiteral("」自检")
                         : QStringLiteral("“") + nimboWorkerNameForScreen(worker.name, false)
                               + QStringLiteral("” self-check"));
        // The title contains the Worker's name, which the user may type freely, so it too must not
        // be read as markup.
        titleLabel()->setTextFormat(Qt::PlainText);
        const QList<NimboWorkerCheckItem> items = buildNimboWorkerChecks(args.status, worker);
        const AppPalette &palette = currentAppPalette();

        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);
        QLabel *hint = plainLabel(zhEn(chinese, u"缺什么，点一下补上。", u"Fix what is missing with one tap."),
                                  QStringLiteral("nimbo-checks-hint"));
        setSettingsHintStyle(hint);
        column->addWidget(hint);
        // Drives both the wording and the colour: 2 gives "2 to fix" in the warning colour, 0
        // gives "All set." in the accent colour.
        const qsizetype toFix = nimboWorkerChecksToFix(items);
        QLabel *summary = plainLabel(
            toFix > 0 ? (chinese ? QStringLiteral("%1 项待处理").arg(toFix) : QStringLiteral("%1 to fix").arg(toFix))
                      : zhEn(chinese, u"一切就绪。", u"All set."),
            QStringLiteral("nimbo-checks-summary"));
        setSettingsRowTitleStyle(summary);
        summary->setStyleSheet(
            QStringLiteral("color: %1;").arg(QColor::fromRgba(toFix > 0 ? palette.warning : palette.accent).name()));
        column->addWidget(summary);

        for (const NimboWorkerCheckItem &item : items) {
            auto *row = new QWidget;
            row->setObjectName(QStringLiteral("nimbo-check-") + checkKey(item.id));
            auto *line = new QHBoxLayout(row);
            line->setContentsMargins(0, 4, 0, 4);
            line->setSpacing(10);
            const bool ok = item.state == NimboWorkerCheckState::ok;
            // Three states but two colours: blocked has its own glyph yet shares the warning
            // colour with the attention state.
            const MaterialIcon glyph = ok                                             ? s_okIcon
                                       : item.state == NimboWorkerCheckState::blocked ? s_blockedIcon
                                                                                      : s_attentionIcon;
            auto *mark = new QLabel;
            mark->setObjectName(QStringLiteral("nimbo-check-state"));
            mark->setPixmap(
                glyphIcon(glyph, 18, QColor::fromRgba(ok ? palette.accent : palette.warning)).pixmap(18, 18));
            // The mark is only a picture, so this name is what tells a screen reader which of the
            // three states it stands for.
            mark->setAccessibleName(ok ? zhEn(chinese, u"正常", u"OK")
                                    : item.state == NimboWorkerCheckState::blocked
                                        ? zhEn(chinese, u"受阻", u"Blocked")
                                        : zhEn(chinese, u"待处理", u"Needs attention"));
            line->addWidget(mark, 0, Qt::AlignTop);
            auto *texts = new QVBoxLayout;
            texts->setSpacing(2);
            QLabel *title = plainLabel(nimboWorkerCheckTitle(item.id, chinese), QStringLiteral("nimbo-check-title"));
            setSettingsRowTitleStyle(title);
            QLabel *detail =
                plainLabel(nimboWorkerCheckDetail(item, worker, chinese), QStringLiteral("nimbo-check-detail"));
            setSettingsHintStyle(detail);
            texts->addWidget(title);
            texts->addWidget(detail);
            // The stretch gives the texts the width left over by the mark and the button, so long
            // details wrap there.
            line->addLayout(texts, 1);
            // An item without an action gets no button, just its state and texts.
            if (item.action) {
                auto *fix = new QPushButton(nimboWorkerCheckActionLabel(*item.action, chinese));
                fix->setObjectName(QStringLiteral("nimbo-check-fix-") + checkKey(item.id));
                fix->setAccessibleName(fix->text());
                fix->setMinimumHeight(32);
                setStyleRole(fix, StyleRole::textButton);
                // Copied so that the click handler captures a value: item refers into a list local
                // to this constructor, which is gone by the time of a click.
                const NimboWorkerCheckAction action = *item.action;
                connect(fix, &QPushButton::clicked, this, [this, action] { closeWith(action); });
                line->addWidget(fix, 0, Qt::AlignVCenter);
            }
            column->addWidget(row);
        }
        // Takes up spare height, so the rows stay together at the top when the viewport is taller
        // than they are.
        column->addStretch(1);

        auto *scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        // The content follows the viewport's width. With the horizontal bar off, texts must wrap
        // to fit instead of scrolling sideways.
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setStyleSheet(
            QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
        scroll->setWidget(content);
        body()->addWidget(scroll);
        QPushButton *cancel = addAction(zhEn(chinese, u"取消", u"Cancel"), QStringLiteral("nimbo-checks-cancel"));
        // Closes without naming an action, so no callback runs afterwards.
        connect(cancel, &QPushButton::clicked, this, [this] { dismiss(); });
        // Measured last, once every row is in the column; taken earlier it would miss the rows
        // added after it.
        m_contentHeight = content->sizeHint().height();
    }

    // A scroll area limits its own size hint, so the frame's hint alone could be too short for the
    // rows. With a content height of 300 and a frame hint of 380 the result is 420, from 300 +
    // 120. The width is fixed, whatever the frame asks for.
    QSize sizeHint() const override
    {
        const QSize frame = DialogFrame::sizeHint();
        return {s_sheetWidth, std::max(frame.height(), m_contentHeight + 120)};
    }

private:
    int m_contentHeight = 0;
};

} // namespace

// Takes the args by value, so the callbacks stay alive in this coroutine's frame while the dialog
// is open. The task completes once the callback has returned, which may be before work that the
// callback started detached is done.
QCoro::Task<void> showNimboWorkerChecks(QWidget *from, NimboWorkerChecksArgs args)
{
    auto *sheet = new NimboWorkerChecksSheet(kitChinese(from), args);
    QCoro::Task<std::optional<NimboWorkerCheckAction>> asking = showDialog<NimboWorkerCheckAction>(from, sheet);
    const std::optional<NimboWorkerCheckAction> action = co_await std::move(asking);
    if (!action)
        co_return;
    // The sheet is closed; the fix runs over the page.
    switch (*action) {
    // Each callback is tested first, since the caller may leave some empty: the settings page sets
    // onLaunch only for a Worker with a folder and onRefreshStatus only when a check is on offer.
    case NimboWorkerCheckAction::chooseWorkspace:
        if (args.onChooseWorkspace)
            args.onChooseWorkspace();
        break;
    case NimboWorkerCheckAction::launch:
        if (args.onLaunch)
            args.onLaunch();
        break;
    case NimboWorkerCheckAction::refreshStatus:
        if (args.onRefreshStatus)
            args.onRefreshStatus();
        break;
    case NimboWorkerCheckAction::openAgentGuide:
        if (args.onOpenAgentGuide)
            args.onOpenAgentGuide();
        break;
    }
}

} // namespace vellora

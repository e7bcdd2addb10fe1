/*
 * Shows the poster in a sheet where up to two chips choose its content and two buttons save or
 * share it as a PNG. A chip change rebuilds m_data, which feeds both the poster on screen and the
 * exported image, so the two hold the same content. Saving and sharing are coroutines over the
 * gateway, and the busy flag lets one run at a time. desktopSharePreview builds the sheet, gives
 * it a gateway that can ask questions over it, and completes when the sheet closes.
 */
#include "features/share/todo_share_preview_sheet.h"

#include "core/app_constants.h"
#include "core/async.h"
#include "core/logging.h"
#include "core/text.h"
#include "core/while_alive.h"
#include "features/share/todo_share_poster.h"
#include "platform/qt_file_dialogs.h"
#include "ui/chip.h"
#include "ui/dialogs.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/progress_ring.h"
#include "ui/route.h"
#include "ui/sheets.h"
#include "ui/snack_bar.h"
#include "ui/theme_manager.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vellora {

// The chip states are read from m_args because args has been moved from by then. The gateway may
// be null here and set later; until then saving and sharing return at once.
TodoSharePreviewSheet::TodoSharePreviewSheet(TodoSharePreviewArgs args, std::shared_ptr<SystemShareGateway> gateway,
                                             QWidget *parent)
    : QWidget(parent)
    , m_args(std::move(args))
    , m_gateway(std::move(gateway))
    , m_includeSubtasks(m_args.request.includeSubtasksDefault)
    , m_includeCompleted(m_args.request.initialIncludeCompleted)
    , m_scroll(new QScrollArea(this))
    , m_poster(new TodoSharePoster)
    , m_save(new QPushButton(this))
    , m_share(new QPushButton(this))
    , m_spinner(new ProgressRing(m_share))
{
    const bool zh = m_args.chinese;
    setObjectName(QStringLiteral("share-preview-sheet"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 4, 16, 16);
    column->setSpacing(12);

    auto *header = new QWidget(this);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    auto *close = new IconButton(icons::close, zhEn(zh, u"确定", u"OK"), header);
    close->setObjectName(QStringLiteral("share-preview-close"));
    auto *title = new QLabel(zhEn(zh, u"分享预览", u"Share Preview"), header);
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignCenter);
    setStyleRole(title, StyleRole::title);
    title->setFont(fontOfSize(title->font(), 17));
    headerRow->addWidget(close);
    headerRow->addWidget(title, 1);
    // Repeats the close button's width on the other side, so the title is centred in the sheet and
    // not just in the space beside the button.
    headerRow->addSpacing(close->sizeHint().width());
    connect(close, &QAbstractButton::clicked, this, [this] { closeRoute(this, std::monostate{}); });
    column->addWidget(header);

    auto *chips = new QWidget(this);
    auto *chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(8);
    m_subtasksChip = new Chip(zhEn(zh, u"包含子任务", u"Include subtasks"), chips);
    m_subtasksChip->setObjectName(QStringLiteral("share-include-subtasks"));
    // Set before the signal is connected, so the starting state does not rebuild the poster; the
    // end of the constructor does that once.
    m_subtasksChip->setChecked(m_includeSubtasks);
    chipRow->addWidget(m_subtasksChip);
    connect(m_subtasksChip, &QAbstractButton::toggled, this, [this](bool on) {
        m_includeSubtasks = on;
        rebuildPoster();
    });
    // Without this chip m_includeCompleted simply keeps the value the request came with.
    if (m_args.request.showsIncludeCompleted) {
        m_completedChip = new Chip(zhEn(zh, u"包含已完成", u"Include completed"), chips);
        m_completedChip->setObjectName(QStringLiteral("share-include-completed"));
        m_completedChip->setChecked(m_includeCompleted);
        chipRow->addWidget(m_completedChip);
        connect(m_completedChip, &QAbstractButton::toggled, this, [this](bool on) {
            m_includeCompleted = on;
            rebuildPoster();
        });
    }
    chipRow->addStretch(1);
    column->addWidget(chips);

    // The poster has a fixed size, so stretches on both sides keep it centred. The stage has no
    // parent until the scroll area takes ownership of it below.
    auto *stage = new QWidget;
    auto *stageRow = new QHBoxLayout(stage);
    stageRow->setContentsMargins(0, 4, 0, 4);
    stageRow->addStretch(1);
    stageRow->addWidget(m_poster);
    stageRow->addStretch(1);
    m_scroll->setObjectName(QStringLiteral("share-preview-scroll"));
    m_scroll->setWidget(stage);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_scroll->setMinimumHeight(240);
    column->addWidget(m_scroll, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_save->setObjectName(QStringLiteral("share-save-image"));
    m_save->setText(zhEn(zh, u"保存图片", u"Save Image"));
    m_save->setAccessibleName(m_save->text());
    setStyleRole(m_save, StyleRole::outlinedButton);
    m_share->setObjectName(QStringLiteral("share-share"));
    m_share->setText(zhEn(zh, u"分享", u"Share"));
    m_share->setAccessibleName(m_share->text());
    m_spinner->setSizes(16, 2);
    m_spinner->hide();
    for (QPushButton *button : {m_save, m_share}) {
        button->setMinimumHeight(44);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        buttons->addWidget(button, 1);
    }
    column->addLayout(buttons);
    // A click handler cannot await, so the task runs detached; the coroutine itself shows the
    // result and ends the busy state.
    connect(m_save, &QPushButton::clicked, this, [this] { startDetached(saveImage(), QStringLiteral("Saving")); });
    connect(m_share, &QPushButton::clicked, this, [this] { startDetached(share(), QStringLiteral("Sharing")); });

    // Fills m_data, so there is a poster to show and export before a chip is touched.
    rebuildPoster();
}

// Starts from the untouched request each time, so to-dos or subtasks left out by a chip come back
// when it is switched on again.
void TodoSharePreviewSheet::rebuildPoster()
{
    SharePosterRequest request{.title = m_args.request.title,
                               .subtitle = m_args.request.subtitle,
                               .dateText = m_args.request.dateText,
                               .medium = m_args.request.kind,
                               .todos = m_args.request.todos,
                               .includeSubtasks = m_includeSubtasks,
                               .includeCompleted = m_includeCompleted};
    const QString site = m_args.siteBaseUrl.isEmpty() ? AppConstants::webSiteBaseUrl() : m_args.siteBaseUrl;
    m_data = buildSharePosterData(request, site, m_args.chinese);
    m_poster->setData(m_data);
}

// Renders m_data afresh instead of grabbing the widget, so scrolling and clipping do not affect
// the image and it gets the default scale of 3. Callers read an empty array as failure.
QByteArray TodoSharePreviewSheet::capturePngBytes() const
{
    const QByteArray bytes = TodoSharePoster::renderPng(m_data, currentAppPalette(), m_poster->font());
    if (bytes.isEmpty())
        qCWarning(lcUi) << "Failed to capture PNG bytes: the poster could not be encoded";
    return bytes;
}

void TodoSharePreviewSheet::setBusy(bool busy)
{
    m_busy = busy;
    m_save->setEnabled(!busy);
    m_share->setEnabled(!busy);
    // The button's height can change with the layout, so the place is worked out on each call: a
    // height of 44 puts the 16 high ring (44 - 16) / 2 = 14 from the top.
    m_spinner->move(14, (m_share->height() - 16) / 2);
    m_spinner->setVisible(busy);
}

void TodoSharePreviewSheet::toast(const QString &text)
{
    showSnackBar(this, text);
}

// Writes the poster to a temporary image file, then passes its path to the gateway. The success
// flag stays false when the capture gave no bytes or either step threw.
QCoro::Task<void> TodoSharePreviewSheet::share()
{
    if (m_busy || !m_gateway)
        co_return;
    const bool zh = m_args.chinese;
    // Holds its own reference, so the gateway lives through the awaits below even if m_gateway is
    // replaced meanwhile.
    const std::shared_ptr<SystemShareGateway> gateway = m_gateway;
    const QRect anchor(m_share->mapToGlobal(QPoint(0, 0)), m_share->size());
    // Set before the first co_await, because a click handled while this coroutine is suspended
    // must find m_busy true and return.
    setBusy(true);
    const QByteArray bytes = capturePngBytes();
    bool ok = false;
    if (!bytes.isEmpty()) {
        try {
            QCoro::Task<QString> writing =
                whileAlive(this, gateway->createTempImageFile(bytes, QStringLiteral("vellora_") + m_args.request.kind));
            const QString path = co_await std::move(writing);
            QCoro::Task<ShareOutcome> sharing =
                whileAlive(this, gateway->shareImage(path, anchor, m_args.request.title));
            co_await std::move(sharing);
            ok = true;
        } catch (const std::exception &error) {
            // Caught here so that the message and setBusy(false) below still run; otherwise both
            // buttons would stay disabled.
            qCWarning(lcUi) << "Share failed:" << error.what();
        }
    }
    toast(ok ? zhEn(zh, u"图片已复制到剪贴板，可粘贴分享", u"Image copied to the clipboard; paste it to share")
             : zhEn(zh, u"分享失败，请重试", u"Failed to share, please try again"));
    setBusy(false);
}

// Ends in one of three ways: a returned path brings the success message, no path brings no
// message, and empty bytes or an exception leave the failure text that is set at the start.
QCoro::Task<void> TodoSharePreviewSheet::saveImage()
{
    if (m_busy || !m_gateway)
        co_return;
    const bool zh = m_args.chinese;
    const std::shared_ptr<SystemShareGateway> gateway = m_gateway;
    setBusy(true);
    const QByteArray bytes = capturePngBytes();
    std::optional<QString> message = zhEn(zh, u"保存图片失败", u"Failed to save image");
    if (!bytes.isEmpty()) {
        const qint64 now = m_args.nowMs ? m_args.nowMs() : QDateTime::currentMSecsSinceEpoch();
        const QString fileName = QStringLiteral("vellora_%1_%2.png").arg(m_args.request.kind).arg(now);
        try {
            QCoro::Task<std::optional<QString>> saving =
                whileAlive(this, gateway->saveImage(bytes, zhEn(zh, u"保存图片", u"Save Image"), fileName));
            const std::optional<QString> path = co_await std::move(saving);
            message = path ? std::optional(zhEn(zh, u"图片已保存", u"Image saved successfully")) : std::nullopt;
        } catch (const std::exception &error) {
            qCWarning(lcUi) << "Save image failed:" << error.what();
        }
    }
    if (message)
        toast(*message);
    setBusy(false);
}

ShowTodoSharePreview desktopSharePreview(std::function<bool()> chinese)
{
    return [chinese](QWidget *from, TodoSharePreviewRequest request) -> QCoro::Task<void> {
        if (!from)
            co_return;
        // Asked at each opening, so a changed language shows the next time; with no function given
        // the sheet is in Chinese.
        const bool zh = !chinese || chinese();
        auto dialogs = std::make_shared<QtFileDialogs>(from->window());
        // Built without a gateway because the gateway's replace question needs this sheet to
        // appear over. The gateway is set below, before the sheet is shown.
        auto *sheet = new TodoSharePreviewSheet({.request = std::move(request), .chinese = zh}, nullptr);
        // The hook does not own the sheet, and a save may reach its question after the sheet is
        // gone. It then answers false, so nobody is taken to have agreed to replace the file.
        QPointer<QWidget> guard(sheet);
        DesktopShareGateway::Hooks hooks;
        hooks.confirmReplace = [guard, zh](QString path) -> QCoro::Task<bool> {
            if (!guard)
                co_return false;
            YesNoQuestion question{
                .title = zhEn(zh, u"替换文件？", u"Replace file?"),
                .message = zhEn(zh, u"「%1」已存在，要替换它吗？", u"\"%1\" already exists. Replace it?").arg(path),
                .yesText = zhEn(zh, u"替换", u"Replace"),
                .destructive = true};
            QCoro::Task<bool> asking = askYesNo(guard, std::move(question));
            co_return co_await std::move(asking);
        };
        // The gateway keeps the dialogs it saves through.
        struct Gateway : DesktopShareGateway
        {
            // The base is initialised before the members, so *owned is read while owned still
            // holds the dialogs, and only then is the pointer moved into the member.
            Gateway(std::shared_ptr<QtFileDialogs> owned, Hooks hooks)
                : DesktopShareGateway(*owned, std::move(hooks))
                , dialogs(std::move(owned))
            {}
            std::shared_ptr<QtFileDialogs> dialogs;
        };
        sheet->setGateway(std::make_shared<Gateway>(dialogs, std::move(hooks)));
        QCoro::Task<std::optional<std::monostate>> showing =
            showModalBottomSheet(from, sheet, {.dragHandle = true, .maxHeightFraction = 0.88});
        co_await std::move(showing);
    };
}

} // namespace vellora

#pragma once

#include "domain/share/share_poster_data.h"
#include "features/share/todo_share_preview.h"
#include "platform/share/system_share_gateway.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QPushButton;
class QScrollArea;

namespace vellora {

class Chip;
class ProgressRing;
class TodoSharePoster;

struct TodoSharePreviewArgs
{
    TodoSharePreviewRequest request{};
    bool chinese = true;
    // Scheme and host of the maker's site, for the QR code's download page.
    QString siteBaseUrl{};
    // Milliseconds since 1970, for the saved file's name; the wall clock when none.
    std::function<qint64()> nowMs{};
};

// The share preview: the poster, live, with the include-subtasks and include-completed chips,
// "Save Image" and "Share". One save or share at a time; failures end in a toast and the sheet
// stays usable. On this desktop "Share" puts the image on the clipboard and says so.
class TodoSharePreviewSheet final : public QWidget
{
    Q_OBJECT

public:
    TodoSharePreviewSheet(TodoSharePreviewArgs args, std::shared_ptr<SystemShareGateway> gateway,
                          QWidget *parent = nullptr);

    const SharePosterData &posterData() const { return m_data; }
    TodoSharePoster *poster() const { return m_poster; }
    bool isBusy() const { return m_busy; }
    void setGateway(std::shared_ptr<SystemShareGateway> gateway) { m_gateway = std::move(gateway); }

    // The poster as PNG bytes at three times its size; empty when it cannot be drawn.
    QByteArray capturePngBytes() const;

    QCoro::Task<void> share();
    QCoro::Task<void> saveImage();

private:
    void rebuildPoster();
    void setBusy(bool busy);
    void toast(const QString &text);

    TodoSharePreviewArgs m_args;
    std::shared_ptr<SystemShareGateway> m_gateway;
    bool m_includeSubtasks;
    bool m_includeCompleted;
    bool m_busy = false;
    SharePosterData m_data;
    Chip *m_subtasksChip;
    Chip *m_completedChip = nullptr;
    QScrollArea *m_scroll;
    TodoSharePoster *m_poster;
    QPushButton *m_save;
    QPushButton *m_share;
    ProgressRing *m_spinner;
};

// The share preview as screens are handed it: the sheet over `from` with the desktop gateway (a
// Qt save dialog on the window, the system clipboard, a question before replacing a file).
ShowTodoSharePreview desktopSharePreview(std::function<bool()> chinese);

} // namespace vellora

#pragma once

#include "domain/nimbo/nimbo_worker.h"

#include <QCoroTask>

#include <QList>
#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace vellora {

class NimboPreferences;
class NimboWorkerRegistry;

// Where the guide stands: first add a Worker (none configured, or an enabled one without a folder
// on this computer), then start one, until one is available.
enum class WorkerSetupGuideStep { addWorker, startWorker, connected };
WorkerSetupGuideStep workerSetupGuideStep(const QList<NimboWorker> &workers, bool anyAvailable);

// Wraps the Nimbo settings page's list. Once the page has been drawn it asks, once per opening and
// only while no Worker is available and the question was never answered, whether to walk the user
// through connecting a Worker ("worker-setup-tips-yes" / "-no"); any answer, a dismissal too, is
// stored. The question closes with the page, which leaves it unanswered. A yes shows the guide banner
// ("worker-setup-guide") above the list with the next step, following the Workers, until "Exit guide" or leaving the
// page.
class WorkerSetupGuideHost final : public QWidget
{
    Q_OBJECT

public:
    // `ask` false never asks (the banner can then not appear either). The host takes `child`.
    WorkerSetupGuideHost(NimboPreferences &nimbo, const NimboWorkerRegistry &workers, bool ask, QWidget *child,
                         QWidget *parent = nullptr);

    bool isGuideShown() const { return m_showGuide; }
    // Texts and step after a change of the settings or the language.
    void refresh(bool chinese);
    // The banner's distance from the sides, to stand over the page's column.
    void setBannerInsets(int left, int right);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<void> maybeAsk();

    QPointer<NimboPreferences> m_settings;
    QPointer<const NimboWorkerRegistry> m_workers;
    bool m_ask;
    bool m_asked = false;
    bool m_askScheduled = false;
    bool m_showGuide = false;
    bool m_chinese = true;
    QWidget *m_slot;
    QWidget *m_banner;
    QLabel *m_stepTitle;
    QLabel *m_stepText;
    QPushButton *m_exit;
};

} // namespace vellora

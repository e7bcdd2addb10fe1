#pragma once

#include "core/method_channel.h"

#include <QObject>

#include <memory>

class QWidget;

namespace vellora {

// The application library's entry point. The host creates it, registers its channel handlers in
// channels(), puts mainView() into its window and calls start(). App never sees the host's types.
class App final : public QObject
{
    Q_OBJECT

public:
    explicit App(QObject *parent = nullptr);
    ~App() override;

    MethodChannelRegistry &channels() { return m_channels; }

    // The content of the main window, owned by the caller's widget tree: the navigator, whose
    // first page is the start-up view.
    QWidget *mainView(QWidget *parent);

    void start();

private:
    MethodChannelRegistry m_channels;
};

} // namespace vellora

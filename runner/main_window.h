#pragma once

#include <QMainWindow>

namespace vellora {
class App;
}

namespace vellora::runner {

// The one window of the program: hosts the application's main view and registers the channel
// handlers the application reaches the operating system through.
class MainWindow final : public QMainWindow
{
    Q_OBJECT

public:
    static constexpr int minimumContentWidth = 720;
    static constexpr int minimumContentHeight = 480;

    explicit MainWindow(App &app, QWidget *parent = nullptr);
    ~MainWindow() override;

private:
    void registerChannelHandlers();

    App &m_app;
};

} // namespace vellora::runner

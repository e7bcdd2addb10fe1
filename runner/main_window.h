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

    // From now on closing closes (the shutdown is over).
    void allowClose() { m_closeAllowed = true; }

Q_SIGNALS:
    // Closing the window or Ctrl+Q: the window stays (its channel handlers with it) until the
    // program has shut down.
    void quitRequested();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void registerChannelHandlers();

    App &m_app;
    bool m_closeAllowed = false;
};

} // namespace vellora::runner

#include "main/app.h"

#include "core/logging.h"
#include "ui/navigator.h"

#include <QFont>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace vellora {

App::App(QObject *parent)
    : QObject(parent)
{}

App::~App() = default;

QWidget *App::mainView(QWidget *parent)
{
    // The window's content is the route stack; its first page is a placeholder until the start-up
    // gate and the home page exist.
    auto *navigator = new Navigator(parent);
    auto *page = new Page;
    page->setObjectName(QStringLiteral("placeholder-page"));
    auto *layout = new QVBoxLayout(page);
    layout->addStretch(1);
    auto *title = new QLabel(QStringLiteral("青禾小簿"), page);
    title->setObjectName(QStringLiteral("placeholder-title-zh"));
    auto *subtitle = new QLabel(QStringLiteral("Plumo List"), page);
    subtitle->setObjectName(QStringLiteral("placeholder-title-en"));
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPointSize(28);
    title->setFont(font);
    font.setPointSize(16);
    subtitle->setFont(font);
    for (QLabel *label : {title, subtitle}) {
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    }
    layout->addStretch(1);
    navigator->setRootPage(page);
    return navigator;
}

void App::start()
{
    qCInfo(lcApp) << "Application started";
}

} // namespace vellora

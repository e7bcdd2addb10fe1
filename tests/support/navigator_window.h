#pragma once

#include "support/build_paths.h"
#include "support/layout_check.h"
#include "ui/navigator.h"
#include "ui/route.h"
#include "ui/snack_bar.h"

#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

namespace vellora::test {

// A shown top-level window whose content is a navigator with a first page.
class NavigatorWindow final : public QWidget
{
public:
    explicit NavigatorWindow(QSize size = {800, 600})
        : navigator(new Navigator(this))
        , firstPage(new Page)
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(navigator);
        firstPage->setObjectName(QStringLiteral("first-page"));
        navigator->setRootPage(firstPage);
        resize(size);
        show();
        exposed = QTest::qWaitForWindowExposed(this);
    }

    Navigator *navigator;
    Page *firstPage;
    bool exposed = false;
};

// A page with a label, which may refuse pops and counts how often it was asked.
class CountingPage final : public Page
{
public:
    explicit CountingPage(const QString &name, bool allows = true)
        : allowsPop(allows)
    {
        setObjectName(name);
        auto *column = new QVBoxLayout(this);
        label = new QLabel(name, this);
        label->setTextFormat(Qt::PlainText);
        column->addWidget(label);
        column->addStretch(1);
    }

    bool onPopRequest() override
    {
        ++popRequests;
        return allowsPop;
    }

    bool allowsPop;
    int popRequests = 0;
    QLabel *label;
};

// The text of the snack bar on the page or sheet that holds `inside` (its labels joined by "|"),
// "" when none shows.
inline QString snackBarText(const QWidget *inside)
{
    Route *route = Route::of(inside);
    QFrame *bar = route ? route->snackBars()->currentBar() : nullptr;
    QStringList texts;
    if (bar) {
        for (QLabel *label : bar->findChildren<QLabel *>())
            texts.append(label->text());
    }
    return texts.join(u'|');
}

// Saves `window` as <build>/screenshots/<area>/<name>.png once pending layouts have settled, and
// fails the calling test when a text on it is cut (the picture is kept to look at).
inline void saveScreenshot(QWidget &window, const QString &area, const QString &name,
                           const LayoutCheckOptions &options = {})
{
    const QString folder = test::buildPath(u"/screenshots/") + area;
    QDir().mkpath(folder);
    // Layout requests and the route's queued re-layout settle before the picture.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    if (!window.grab().save(folder + u'/' + name + QStringLiteral(".png")))
        qFatal("could not save the screenshot %s", qPrintable(name));
    VELLORA_VERIFY_NOTHING_CUT(window, area + u'/' + name, options);
}

} // namespace vellora::test

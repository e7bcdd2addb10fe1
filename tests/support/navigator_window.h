#pragma once

#include "ui/navigator.h"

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

} // namespace vellora::test

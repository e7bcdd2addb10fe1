#pragma once

#include "ui/navigator.h"
#include "ui/route.h"

#include <QAbstractButton>
#include <QTest>

namespace vellora::test {

// The page, sheet or dialog on top of a navigator, as a test drives it: its content and name, a
// control on it by object name, and a click on a shown, enabled one.
struct TopRoute
{
    Navigator *navigator;

    QWidget *content() const { return navigator->currentRoute()->content(); }
    QString name() const { return content() ? content()->objectName() : QString(); }

    template<typename T = QWidget>
    T *find(const QString &objectName) const
    {
        return navigator->currentRoute()->findChild<T *>(objectName);
    }

    void click(const QString &objectName) const
    {
        auto *button = find<QAbstractButton>(objectName);
        if (!button || !button->isVisible() || !button->isEnabled())
            qFatal("no shown, enabled %s on the top route (%s)", qPrintable(objectName), qPrintable(name()));
        QTest::mouseClick(button, Qt::LeftButton);
    }
};

} // namespace vellora::test

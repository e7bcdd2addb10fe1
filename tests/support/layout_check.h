#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

class QWidget;

// What a user looking at a screen would see cut: the check every saved screenshot goes through.
namespace vellora::test {

struct LayoutCheckOptions
{
    // Labels and buttons (by objectName) that the design puts on a fixed number of lines cut
    // with "…", and a picture that shows them with a text too long for them.
    QSet<QString> mayElide{};
};

// The visible labels and buttons of `window` whose text does not fit their box (too wide, too
// tall, a word longer than the line, or shortened with "…"), and the visible widgets that reach
// outside the box of their window or of a parent that clips them (scrolling excepted): one line
// each, naming the widget's objectName, class and text. Empty when nothing is cut.
QStringList cutWidgets(const QWidget &window, const LayoutCheckOptions &options = {});

} // namespace vellora::test

// Fails the calling test with every cut widget of `window`, the picture named in the message.
#define VELLORA_VERIFY_NOTHING_CUT(window, picture, ...)                                                               \
    do {                                                                                                               \
        const QStringList cutForCheck = vellora::test::cutWidgets((window)__VA_OPT__(, ) __VA_ARGS__);                 \
        QVERIFY2(cutForCheck.isEmpty(),                                                                                \
                 qPrintable(QStringLiteral("%1: cut on screen:\n  ").arg(picture) + cutForCheck.join(u"\n  ")));       \
    } while (false)

/*
 * Walks a page's widget tree and collects the texts a reader would see, for the caller or as one
 * debug log line.
 */
#include "ui/screen_texts.h"

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>

#include <algorithm>

Q_LOGGING_CATEGORY(lcScreen, "vellora.screen", QtInfoMsg)

namespace vellora {

namespace {

// Icon-font glyphs sit in the private use area; they say nothing to a reader.
bool onlyGlyphs(const QString &text)
{
    // True for an empty string as well, so the caller tests for emptiness first.
    return std::all_of(text.cbegin(), text.cend(),
                       [](QChar c) { return c.category() == QChar::Other_PrivateUse || c.isSpace(); });
}

} // namespace

QStringList visibleTexts(const QWidget *page)
{
    QStringList texts;
    if (!page)
        return texts;
    const auto add = [&texts](const QString &text) {
        const QString simplified = text.simplified();
        if (!simplified.isEmpty() && !onlyGlyphs(simplified))
            texts.append(simplified);
    };
    for (const QWidget *widget : page->findChildren<QWidget *>()) {
        // Visibility is judged relative to the page, so texts are also found while the page itself
        // is not on screen yet.
        if (!widget->isVisibleTo(page))
            continue;
        if (const auto *label = qobject_cast<const QLabel *>(widget))
            add(label->text());
        else if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
            add(button->text().isEmpty() ? button->accessibleName() : button->text());
        else
            add(widget->accessibleName());
    }
    return texts;
}

void logVisibleTexts(const QWidget *page)
{
    // Checked before visibleTexts() runs, so the tree is not walked for a line nobody would see.
    if (!page || !lcScreen().isDebugEnabled())
        return;
    qCDebug(lcScreen).noquote() << page->objectName() + QStringLiteral(": ")
                                       + visibleTexts(page).join(QStringLiteral(" | "));
}

} // namespace vellora

#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QVBoxLayout;
class QVariantAnimation;

namespace vellora {

class SectionHeader;

// A titled section whose body folds away: a header row (an arrow that turns, the title, room for
// trailing widgets such as a count or a menu button) and the body below it, opened and closed
// with a height animation (reduce motion: at once). The header is a button whose accessible name
// is the title and whose checked state is "expanded".
class CollapsibleSection final : public QWidget
{
    Q_OBJECT

public:
    explicit CollapsibleSection(const QString &title, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    // The section's content; the section owns it.
    void setBody(QWidget *body);
    QWidget *body() const { return m_body; }
    // Trailing widgets of the header row go here (after the title, before the end).
    QHBoxLayout *headerTrailing() const;
    QAbstractButton *header() const;

    bool isExpanded() const { return m_expanded; }
    // Changes from code are not reported through expandedChanged.
    void setExpanded(bool expanded, bool animated = false);
    void setAnimationMilliseconds(int milliseconds) { m_milliseconds = milliseconds; }

Q_SIGNALS:
    // The user opened or closed the section.
    void expandedChanged(bool expanded);

private:
    void apply(double openness);

    SectionHeader *m_header;
    QWidget *m_bodyFrame;
    QVBoxLayout *m_bodyLayout;
    QPointer<QWidget> m_body;
    bool m_expanded = true;
    double m_openness = 1;
    int m_milliseconds = 200;
    QPointer<QVariantAnimation> m_animation;
};

} // namespace vellora

/*
 * Asks for a free-text note in a dialog and gives the text back, and provides the input style its
 * field uses. The style function assigns a role and attaches an event filter that keeps the
 * placeholder colour in step with the theme. The dialog coroutine builds the widgets, wires the
 * two buttons and then waits for the answer.
 */
#include "features/nimbo/nimbo_note_dialog.h"

#include "core/text.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"
#include "ui/settings_section_card.h"
#include "ui/text_fields.h"
#include "ui/theme_manager.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vellora {

namespace {

// Keeps a field's hint in the ink at 40 % through every palette step of the theme.
class HintColor final : public QObject
{
public:
    // The field is the parent, so it deletes this filter with itself. The colour is applied at
    // once, without waiting for a first event.
    explicit HintColor(QWidget *field)
        : QObject(field)
    {
        field->installEventFilter(this);
        apply(field);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The setPalette() call in apply() raises PaletteChange again and re-enters here; the
        // comparison there ends the loop.
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::Polish)
            apply(static_cast<QWidget *>(watched));
        // False lets the field handle the event as well.
        return false;
    }

private:
    static void apply(QWidget *field)
    {
        const QColor wanted = QColor::fromRgba(colors::withAlpha(currentAppPalette().ink, 0.4));
        // Setting the same colour again sends no further change.
        if (field->palette().color(QPalette::PlaceholderText) == wanted)
            return;
        // A copy of the field's own palette is edited, so the other colour roles keep their
        // values.
        QPalette palette = field->palette();
        palette.setColor(QPalette::PlaceholderText, wanted);
        field->setPalette(palette);
    }
};

} // namespace

void applyFreeTextInputStyle(QWidget *field)
{
    setStyleRole(field, StyleRole::freeText);
    new HintColor(field);
}

// The texts are taken by value, so they live in the coroutine's frame across the wait.
QCoro::Task<std::optional<QString>> showNimboNoteDialog(QWidget *from, QString title,
                                                        std::optional<QString> description)
{
    const bool chinese = kitChinese(from);
    auto *frame = new DialogFrame(title);
    frame->setObjectName(QStringLiteral("nimbo-steer-dialog"));
    frame->body()->setSpacing(12);

    auto *about = new QLabel(
        description.value_or(zhEn(chinese, u"不中断本次执行；Worker 读到后会按这个方向接着做。",
                                  u"This does not interrupt the run; the Worker picks it up and continues in "
                                  u"that direction.")),
        frame);
    about->setObjectName(QStringLiteral("nimbo-steer-description"));
    // Markup in a caller's description is shown literally.
    about->setTextFormat(Qt::PlainText);
    about->setWordWrap(true);
    setSettingsHintStyle(about);
    frame->body()->addWidget(about);

    auto *note = new TextArea(zhEn(chinese, u"要补充的说明", u"Note to add"), frame);
    note->setObjectName(QStringLiteral("nimbo-steer-field"));
    note->setLineRange(3, 5);
    applyFreeTextInputStyle(note);
    frame->body()->addWidget(note);

    QPushButton *cancel = frame->addAction(zhEn(chinese, u"取消", u"Cancel"), QStringLiteral("nimbo-steer-cancel"));
    QPushButton *ok = frame->addAction(zhEn(chinese, u"确定", u"OK"), QStringLiteral("nimbo-steer-ok"),
                                       DialogFrame::ActionStyle::filled);
    QObject::connect(cancel, &QPushButton::clicked, frame, [frame] { frame->dismiss(); });
    // The text is passed on untrimmed, so OK on an empty field gives a present but empty string,
    // distinct from no value. The frame is the connection's context and the note's parent, so
    // neither captured pointer outlives its use.
    QObject::connect(ok, &QPushButton::clicked, frame, [frame, note] { frame->closeWith(note->text()); });
    note->setFocus();

    QCoro::Task<std::optional<QString>> asking = showDialog<QString>(from, frame);
    co_return co_await std::move(asking);
}

} // namespace vellora

/*
 * Shows a small form that edits one stored name and reports whether a name was stored. The
 * constructor fills the field from the settings, and both the save button and the Return key lead
 * to submit(). That either closes the dialog with true or leaves it open with an error under the
 * field, so the user can correct the text and try again. The coroutine at the end reduces the
 * outcome to a plain bool.
 */
#include "features/nimbo/nimbo_name_dialog.h"

#include "application/state/nimbo_preferences.h"
#include "core/text.h"
#include "domain/nimbo/nimbo_name.h"
#include "features/nimbo/nimbo_texts.h"
#include "l10n/app_localizations.h"
#include "l10n/error_texts.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"
#include "ui/text_fields.h"

#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace vellora {

namespace {

constexpr int s_dialogWidth = 360;

class NimboNameDialog final : public DialogFrame
{
public:
    NimboNameDialog(bool chinese, NimboPreferences &settings)
        : m_chinese(chinese)
        , m_settings(&settings)
        , m_field(new TextField(nimboNameOf(chinese, QString())))
    {
        setObjectName(QStringLiteral("nimbo-name-dialog"));
        const QString name = nimboNameOf(chinese, settings);
        const QString fallback = nimboNameOf(chinese, QString());
        setTitle(chinese ? QStringLiteral("给") + name + QStringLiteral("改名") : QStringLiteral("Rename ") + name);
        m_field->setObjectName(QStringLiteral("nimbo-name-field"));
        // The field counts characters as the user does; the controller then refuses a name of more
        // than 12 UTF-16 units (12 emoji) with its reason.
        m_field->setLengthLimit(static_cast<int>(NimboName::maxLength), LengthUnit::characters);
        // The name as it is stored: empty while the default is in use.
        m_field->setText(settings.nimboName());
        m_frame = new FieldFrame(zhEn(chinese, u"名字", u"Name"), m_field, this);
        m_frame->setCounterVisible(true);
        // The name is filled in after the number, so a percent sign inside it is not taken for a
        // placeholder.
        m_frame->setHelperText(
            chinese ? QStringLiteral("最多 %1 个字，留空则恢复为「%2」").arg(NimboName::maxLength).arg(fallback)
                    : QStringLiteral("Up to %1 characters. Leave blank to restore “%2”.")
                          .arg(NimboName::maxLength)
                          .arg(fallback));
        body()->addWidget(m_frame);
        QPushButton *cancel = addAction(zhEn(chinese, u"取消", u"Cancel"), QStringLiteral("nimbo-name-cancel"));
        QPushButton *save =
            addAction(zhEn(chinese, u"保存", u"Save"), QStringLiteral("nimbo-name-save"), ActionStyle::filled);
        connect(cancel, &QPushButton::clicked, this, [this] { closeWith(false); });
        connect(save, &QPushButton::clicked, this, &NimboNameDialog::submit);
        connect(m_field, &QLineEdit::returnPressed, this, &NimboNameDialog::submit);
        m_field->setFocus();
    }

    // The width is fixed, while the height still follows the content the base class measures.
    QSize sizeHint() const override { return {s_dialogWidth, DialogFrame::sizeHint().height()}; }

private:
    void submit()
    {
        // The pointer is null once the settings object has been destroyed; submitting then does
        // nothing and the dialog stays open.
        if (!m_settings)
            return;
        if (m_settings->setNimboName(m_field->text())) {
            closeWith(true);
            return;
        }
        // Reached only when the settings refused the name. lastError() is read straight after that
        // refusal, and an absent error is passed on as an empty string.
        const AppLocalizations &l10n = m_chinese ? AppLocalizations::chinese() : AppLocalizations::english();
        m_frame->setErrorText(localizedAppError(
            l10n, m_settings->lastError().value_or(QString()),
            zhEn(m_chinese, u"名字不能超过 12 个字。", u"Name cannot be longer than 12 characters.")));
    }

    bool m_chinese;
    // The dialog does not own the settings and stays open across event loop turns, so it tracks
    // their lifetime.
    QPointer<NimboPreferences> m_settings;
    TextField *m_field;
    FieldFrame *m_frame = nullptr;
};

} // namespace

QCoro::Task<bool> showNimboNameDialog(QWidget *from, NimboPreferences &settings)
{
    auto *dialog = new NimboNameDialog(kitChinese(from), settings);
    QCoro::Task<std::optional<bool>> asking = showDialog<bool>(from, dialog);
    const std::optional<bool> saved = co_await std::move(asking);
    // An empty result means the dialog closed without an answer, which counts as false just like
    // Cancel.
    co_return saved.value_or(false);
}

} // namespace vellora

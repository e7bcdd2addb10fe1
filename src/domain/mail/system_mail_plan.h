#pragma once

#include "core/enum_names.h"

#include <QMap>
#include <QString>

#include <array>
#include <string_view>

namespace vellora {

// The kind of a notice; decides its icon and label. Stored by name.
enum class MailCategory { system, nimbo, account };

template<>
struct EnumNames<MailCategory>
{
    static constexpr std::u16string_view type = u"MailCategory";
    static constexpr std::array<std::u16string_view, 3> names{u"system", u"nimbo", u"account"};
};

// A mail whose title and body are texts the application holds. Stored by name.
enum class SystemMailTemplate { accountSignedIn };

template<>
struct EnumNames<SystemMailTemplate>
{
    static constexpr std::u16string_view type = u"SystemMailTemplate";
    static constexpr std::array<std::u16string_view, 1> names{u"accountSignedIn"};
};

MailCategory mailCategoryForTemplate(SystemMailTemplate mailTemplate);

// A built-in mail to issue: its template, parameters and the account it is about (may be empty).
struct SystemMailDraft
{
    SystemMailTemplate mailTemplate = SystemMailTemplate::accountSignedIn;
    QMap<QString, QString> params{};
    QString account{};
};

} // namespace vellora

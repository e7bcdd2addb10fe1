/*
 * Finds the English wording for Chinese service sentences at the moment a screen shows them. A
 * text is trimmed and compared with a fixed table; if it is not there, it is tested for the
 * server's bilingual shape, and a text that fits neither is shown unchanged. For a caught
 * exception the result of this lookup is only the fallback given to localizedAppError, which
 * prefers the catalogue text of an error code.
 */
#include "l10n/engine_texts.h"

#include "core/errors.h"
#include "core/text.h"
#include "l10n/error_texts.h"

#include <array>

namespace vellora {

namespace {

struct KnownText
{
    // Compared as a whole sentence, punctuation included, so a reworded service text no longer
    // finds its row until this one is changed too.
    const char16_t *chinese;
    const char16_t *english;
};

// The stored sentences as their parts say them (their constants are checked against this table
// by the tests), and what an English screen shows instead.
constexpr std::array<KnownText, 35> s_known{{
    // The Nimbo engine and the Worker's folder.
    {u"没有会话 ID，无法打开 Agent。", u"There is no session ID, so the agent can't be opened."},
    {u"未配置工作区目录。", u"No workspace folder is set."},
    {u"无法打开终端窗口。", u"Can't open a terminal window."},
    {u"找不到执行日志。", u"The run log can't be found."},
    {u"无法访问已授权的工作区，请重新选择该目录。", u"Can't reach the granted workspace. Choose the folder again."},
    {u"无法访问工作区，请重新选择该目录。", u"Can't reach the workspace. Choose the folder again."},
    // Printing.
    {u"当前平台暂不支持发送到打印机。", u"Printing isn't available on this platform."},
    {u"无法打开系统打印。", u"Can't open system printing."},
    // The account and sign-in services.
    {u"当前同步后端不支持密码登录。", u"This sync backend doesn't support password sign-in."},
    {u"当前同步后端不支持密码注册。", u"This sync backend doesn't support signing up with a password."},
    {u"当前同步后端不支持邮箱验证码。", u"This sync backend doesn't support email codes."},
    {u"当前同步后端不支持密码重置。", u"This sync backend doesn't support password resets."},
    {u"当前同步后端不支持绑定邮箱。", u"This sync backend doesn't support linking an email."},
    {u"当前同步后端不支持 Apple 登录。", u"This sync backend doesn't support Sign in with Apple."},
    {u"当前同步后端不支持 Google 登录。", u"This sync backend doesn't support Google sign-in."},
    {u"当前设备或地区版本不支持 Google 登录。", u"Google sign-in isn't available on this device or in this region."},
    {u"当前同步后端不支持邮箱验证码登录。", u"This sync backend doesn't support signing in with an email code."},
    {u"当前平台不支持 Apple 登录。", u"Sign in with Apple isn't available on this platform."},
    {u"未能获取 Apple 登录凭证。", u"Could not get Apple sign-in credentials."},
    {u"Apple 登录失败，请稍后重试。", u"Apple sign-in failed. Please try again."},
    {u"未能获取 Google 登录凭证。", u"Could not get Google sign-in credentials."},
    {u"验证码发送失败，请稍后重试。", u"Couldn't send the code. Please try again."},
    {u"请先请求邮箱验证码。", u"Ask for an email code first."},
    {u"验证码无效或已过期。", u"The code is invalid or expired."},
    {u"CloudBase 未返回已登录用户。", u"CloudBase did not return a signed-in user."},
    {u"登录成功但会话尚未就绪，请稍后重试同步。", u"Signed in, but the session isn't ready yet. Sync again later."},
    {u"昵称不能超过 32 个字符。", u"Nickname cannot be longer than 32 characters."},
    {u"昵称更新失败，请稍后重试。", u"Couldn't update the nickname. Please try again."},
    // Sync.
    {u"UNAUTHENTICATED: 必须登录后才能同步。", u"UNAUTHENTICATED: Sign in to sync."},
    {u"单次最多同步 100 条变更。", u"At most 100 changes can be synced at once."},
    {u"CloudBase 同步请求失败。", u"The CloudBase sync request failed."},
    // Backup files.
    {u"不是青禾小簿备份文件。", u"Not a Plumo List backup file."},
    {u"备份文件版本过新，请先升级 App。", u"The backup file is from a newer version. Update the app first."},
    {u"备份文件缺少待办数据。", u"The backup file has no todos."},
    {u"备份文件格式无效。", u"The backup file's format is not valid."},
}};

bool isChineseChar(QChar c)
{
    // The two ranges add CJK punctuation and full-width forms, which are not of the Han script.
    // Without them the full stop U+3002 after the Chinese part would land in the English tail.
    const char16_t u = c.unicode();
    return c.script() == QChar::Script_Han || (u >= 0x3000 && u <= 0x303f) || (u >= 0xff00 && u <= 0xffef);
}

bool isCodePrefix(QStringView prefix)
{
    // "NOT_CLAIMABLE: " and the like.
    const QStringView code = trimmedView(prefix);
    // Guarantees at least one character before the colon; a lone ":" is no code.
    if (code.size() < 2 || !code.endsWith(u':'))
        return false;
    for (const QChar c : code.first(code.size() - 1)) {
        // "NOT_CLAIMABLE:" passes, "Error:" fails at its first small letter.
        if (!((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_'))
            return false;
    }
    return true;
}

// "CODE: 中文。English sentence." → "CODE: English sentence."
std::optional<QString> englishPartOfBilingual(QStringView text)
{
    // Everything between the first and the last Chinese character counts as the Chinese part,
    // Latin words included. In "CODE: 中文。English sentence." first is 6 and last is 8, which leaves
    // "CODE: " before and "English sentence." after.
    qsizetype first = -1;
    qsizetype last = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isChineseChar(text[i])) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    if (first < 0)
        return std::nullopt;
    const QStringView prefix = text.first(first);
    // A text that ends in Chinese gives an empty tail. The size test below must stay first,
    // because front() and back() need a non-empty view.
    const QStringView tail = trimmedView(text.sliced(last + 1));
    // An English sentence: a capital first, a full stop (or ! ?) last.
    if (tail.size() < 2 || !(tail.front() >= u'A' && tail.front() <= u'Z')
        || !(tail.back() == u'.' || tail.back() == u'!' || tail.back() == u'?'))
        return std::nullopt;
    // Other leading words mean the sentence merely mixes scripts: the prefix "Worker " has no
    // colon, so no English part is taken.
    if (!prefix.isEmpty() && !isCodePrefix(prefix))
        return std::nullopt;
    // Trimming the prefix and adding one blank gives the same spacing whether or not the server
    // put a blank after the colon.
    return (prefix.isEmpty() ? QString() : trimmedView(prefix).toString() + u' ') + tail.toString();
}

} // namespace

std::optional<QString> englishEngineText(const QString &text)
{
    const QStringView trimmed = trimmedView(text);
    if (trimmed.isEmpty())
        return std::nullopt;
    // The table goes first: its "UNAUTHENTICATED: " entry has no English tail, so the bilingual
    // split would find nothing in it.
    for (const KnownText &known : s_known) {
        if (trimmed == QStringView(known.chinese))
            return QString::fromUtf16(known.english);
    }
    return englishPartOfBilingual(trimmed);
}

QString engineTextForScreen(const QString &text, bool chinese)
{
    if (chinese)
        return text;
    // Falls back to the text as it came, with its outer blanks.
    return englishEngineText(text).value_or(text);
}

QString failureTextForScreen(bool chinese, const std::exception_ptr &error, const QString &unknown)
{
    // Rethrowing a null exception_ptr is undefined behaviour, so it has to be caught here.
    if (!error)
        return unknown;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &caught) {
        const AppLocalizations &l10n = chinese ? AppLocalizations::chinese() : AppLocalizations::english();
        // The exception's own text is translated first and passed as the fallback, so it shows
        // when the error is no AppError or its code has no catalogue text.
        return localizedAppError(l10n, caught, engineTextForScreen(exceptionText(caught), chinese));
    } catch (...) {
    }
    return unknown;
}

} // namespace vellora

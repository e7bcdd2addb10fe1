/*
 * Draws the answer, a readable transcript, the session id, the provider, the status and the prompt
 * headline out of an agent's raw log. The log is split into lines, lines that decode as JSON
 * objects become events, and texts are taken from the members that may carry them; what does not
 * decode is passed over. The answer is sought from the end of the log, the transcript is built
 * from its start. `digest` finds both once and hands them to the status step, while the single
 * calls search on demand. Lines are views into the caller's text, which must outlive them.
 */
#include "domain/nimbo/nimbo_execution_summary.h"

#include "core/json.h"
#include "core/text.h"

#include <QHash>
#include <QList>
#include <QStringList>

#include <array>
#include <functional>
#include <string_view>

namespace vellora {

namespace {

// Content nested deeper than this is not read: an agent's log may hold any nesting, and the
// reading recurses.
constexpr int s_maxContentDepth = 32;

using LazyResult = std::function<std::optional<QString>()>;

// Breaks at LF, CR and CRLF and keeps empty lines: "a\r\nb" gives "a" and "b". An empty text gives
// one empty line.
QList<QStringView> splitLines(QStringView text)
{
    QList<QStringView> lines;
    const qsizetype size = text.size();
    qsizetype start = 0;
    // With `<=`, a text that ends in a line break yields one last empty line; `start` then passes
    // `size` and the loop ends.
    while (start <= size) {
        qsizetype end = start;
        while (end < size && text[end] != u'\n' && text[end] != u'\r')
            ++end;
        lines.append(text.sliced(start, end - start));
        if (end < size && text[end] == u'\r' && end + 1 < size && text[end + 1] == u'\n')
            ++end;
        start = end + 1;
    }
    return lines;
}

// Trimmed, every whitespace run replaced by one blank.
QString collapseWhitespace(QStringView text)
{
    const QStringView trimmed = trimmedView(text);
    QString out;
    out.reserve(trimmed.size());
    bool inSpace = false;
    for (const QChar c : trimmed) {
        if (isTrimmableSpace(c.unicode())) {
            inSpace = true;
            continue;
        }
        // The blank is written only once a further character turns up, so a run of any length
        // leaves one.
        if (inSpace)
            out.append(u' ');
        inSpace = false;
        out.append(c);
    }
    return out;
}

std::optional<Json> decodeObject(QStringView text)
{
    const QByteArray utf8 = text.toUtf8();
    try {
        // The last argument turns parse exceptions off: broken text gives a discarded value, which
        // is not an object and so ends as none.
        Json value = Json::parse(utf8.constData(), utf8.constData() + utf8.size(), nullptr, false);
        if (!value.is_object())
            return std::nullopt;
        return value;
    } catch (const Json::exception &) {
        return std::nullopt;
    }
}

// Null when the key is absent or `object` is no object; a JSON null is still found. The pointer
// looks into `object`, so it must not outlive it.
const Json *member(const Json &object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A JSON null counts as present, so "type": null also makes `decodeEvent` refuse the object.
bool isPresentNonString(const Json &object, std::string_view key)
{
    const Json *value = member(object, key);
    return value && !value->is_string();
}

// An object whose "type" or "subtype" is there but not text is read as if it were not JSON.
std::optional<Json> decodeEvent(QStringView text)
{
    std::optional<Json> event = decodeObject(text);
    if (event && (isPresentNonString(*event, "type") || isPresentNonString(*event, "subtype")))
        return std::nullopt;
    return event;
}

// A trimmed, non-empty line that begins with "{" and decodes as an event.
std::optional<Json> jsonLine(QStringView line)
{
    const QStringView trimmed = trimmedView(line);
    if (trimmed.isEmpty() || trimmed.front() != u'{')
        return std::nullopt;
    return decodeEvent(trimmed);
}

QString textOf(const Json &value)
{
    return json::toQString(value);
}

// A member's text trimmed and in lower case; empty when absent.
QString lowerMember(const Json &event, std::string_view key)
{
    const Json *value = member(event, key);
    return value && value->is_string() ? trimText(textOf(*value)).toLower() : QString();
}

QString typeOf(const Json &event)
{
    return lowerMember(event, "type");
}

// Only a JSON true counts; the text "true" and the number 1 do not.
bool isTrue(const Json &event, std::string_view key)
{
    const Json *value = member(event, key);
    return value && value->is_boolean() && value->get<bool>();
}

// Blank text counts as none. Other text comes back untrimmed, so callers trim where they need it.
std::optional<QString> stringValue(const Json *value)
{
    if (!value || !value->is_string())
        return std::nullopt;
    QString text = textOf(*value);
    if (trimmedView(text).isEmpty())
        return std::nullopt;
    return text;
}

// Reads content that is a text or a list of parts, joining the texts of the parts with line feeds.
// Any other kind of value, or a list without text, gives none.
std::optional<QString> stringifyContent(const Json *value, int depth = 0)
{
    // The outermost content has depth 0, so depths 0 to 32 are read. Deeper parts give none, while
    // their shallower neighbours are kept.
    if (!value || depth > s_maxContentDepth)
        return std::nullopt;
    if (value->is_string())
        return stringValue(value);
    if (!value->is_array())
        return std::nullopt;
    QStringList pieces;
    for (const Json &element : *value) {
        if (element.is_string()) {
            if (std::optional<QString> text = stringValue(&element))
                pieces.append(std::move(*text));
        } else if (element.is_object()) {
            // A part adds one piece at most: its own "text" goes before nested "content", and
            // "output_text" comes last.
            std::optional<QString> piece = stringValue(member(element, "text"));
            if (!piece)
                piece = stringifyContent(member(element, "content"), depth + 1);
            if (!piece)
                piece = stringValue(member(element, "output_text"));
            if (piece)
                pieces.append(std::move(*piece));
        }
    }
    if (pieces.isEmpty())
        return std::nullopt;
    return pieces.join(u'\n');
}

std::optional<QString> contentFromJson(const Json &event)
{
    if (std::optional<QString> content = stringifyContent(member(event, "content")))
        return content;
    // Once there is a message object, the event's own "text" is not looked at, even when the
    // message holds no text.
    if (const Json *message = member(event, "message"); message && message->is_object()) {
        if (std::optional<QString> content = stringifyContent(member(*message, "content")))
            return content;
        return stringValue(member(*message, "text"));
    }
    return stringValue(member(event, "text"));
}

std::optional<QString> resultFromJsonObject(const Json &event)
{
    static constexpr std::array<std::string_view, 7> keys{"result", "summary", "final_summary", "final_answer",
                                                          "report", "output",  "analysis"};
    // The first key that is present and not null decides. If its value is blank or not text, the
    // later keys are skipped and the content is read instead: {"result": 5, "summary": "x"} does
    // not give "x".
    for (const std::string_view key : keys) {
        const Json *value = member(event, key);
        if (!value || value->is_null())
            continue;
        if (std::optional<QString> text = stringValue(value))
            return text;
        break;
    }
    return contentFromJson(event);
}

bool isBackgroundShellWrapUpText(const QString &text)
{
    return text.toLower().contains(u"background shell");
}

// A closing event that only speaks of a background shell: never the answer.
bool isBackgroundShellWrapUpEvent(const Json &event)
{
    // The wording alone is not enough: a real answer may mention a background shell too. The event
    // must also be flagged as an error, or have a failure subtype or none. "is_error" is tested
    // first, so it outweighs the subtype "success".
    if (!isBackgroundShellWrapUpText(resultFromJsonObject(event).value_or(QString())))
        return false;
    if (isTrue(event, "is_error"))
        return true;
    const QString subtype = lowerMember(event, "subtype");
    if (subtype == u"success")
        return false;
    return subtype.isEmpty() || subtype == u"error" || subtype == u"failure" || subtype == u"failed";
}

std::optional<QString> displayResultFromJsonObject(const Json &event)
{
    if (isBackgroundShellWrapUpEvent(event))
        return std::nullopt;
    return resultFromJsonObject(event);
}

// The text from the last "{" before the last "}" up to that "}", when it is an object.
std::optional<Json> extractLastJsonObject(QStringView text)
{
    const qsizetype close = text.lastIndexOf(u'}');
    if (close < 0)
        return std::nullopt;
    // This is the last "{", not the partner of the "}", so only an object without inner braces
    // decodes. In {"a":{"b":1}} the slice is {"b":1}}, which gives none.
    const qsizetype open = text.first(close + 1).lastIndexOf(u'{');
    if (open < 0)
        return std::nullopt;
    return decodeEvent(text.sliced(open, close - open + 1));
}

std::optional<qsizetype> firstUnescapedQuote(QStringView text)
{
    bool escaped = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'"' && !escaped)
            return i;
        // A backslash that is itself escaped does not escape what follows. In a\"b"c the quote at
        // index 4 is found; in a\\"b it is the one at index 3.
        escaped = c == u'\\' ? !escaped : false;
    }
    return std::nullopt;
}

// The "result" string of a last line cut off in the middle of it.
std::optional<QString> extractedResultFromTruncatedJson(QStringView text)
{
    static constexpr QStringView marker = u"\"result\":\"";
    // The first match counts, and the marker has no blank after the colon, so a spaced-out
    // "result": "x" is not found here.
    const qsizetype at = text.indexOf(marker);
    if (at < 0)
        return std::nullopt;
    QStringView rest = text.sliced(at + marker.size());
    if (const std::optional<qsizetype> quote = firstUnescapedQuote(rest))
        rest = rest.first(*quote);
    // A cut right after a backslash would make it escape the quote added below. All trailing
    // backslashes go, complete pairs too.
    while (rest.endsWith(u'\\'))
        rest.chop(1);
    const QString wrapped = QStringLiteral("{\"result\":\"") + rest.toString() + QStringLiteral("\"}");
    const std::optional<Json> decoded = decodeObject(wrapped);
    if (!decoded)
        return std::nullopt;
    const Json *value = member(*decoded, "result");
    if (!value || !value->is_string())
        return std::nullopt;
    // Unlike the texts from `stringValue`, this one may be blank, so a present answer still has to
    // be tested for content.
    return textOf(*value);
}

// The readable text of one event. Types listed as silent give none, while an unknown or missing
// type falls through to the last line and still shows its content.
std::optional<QString> transcriptBlockFromJson(const Json &event)
{
    static const QStringList silent{
        QStringLiteral("system"),    QStringLiteral("prompt"),         QStringLiteral("user"),
        QStringLiteral("tool_call"), QStringLiteral("tool_result"),    QStringLiteral("tool_use"),
        QStringLiteral("thinking"),  QStringLiteral("thread.started"), QStringLiteral("turn.started")};
    const QString type = typeOf(event);
    if (silent.contains(type))
        return std::nullopt;
    if (type == u"result" || type == u"turn.completed")
        return displayResultFromJsonObject(event);
    if (type == u"item.completed" || type == u"item.updated") {
        const Json *item = member(event, "item");
        if (item && item->is_object()) {
            const Json *itemType = member(*item, "type");
            // An item with no "type" or a blank one is read as a message. For any other item the
            // event's own content is read, not the item's.
            const bool message =
                !itemType
                || (itemType->is_string()
                    && QStringList{QStringLiteral("agent_message"), QStringLiteral("message"), {}}.contains(
                        trimText(textOf(*itemType)).toLower()));
            if (message) {
                if (std::optional<QString> content = stringifyContent(member(*item, "content")))
                    return content;
                return stringValue(member(*item, "text"));
            }
        }
    }
    return contentFromJson(event);
}

// Each block once: a repeat keeps the copy with more line breaks, in the place of the first; a
// closing block that repeats everything before it goes.
QStringList dedupeBlocks(const QStringList &blocks)
{
    QStringList retained;
    QStringList retainedNormal;
    QHash<QString, qsizetype> indexByNormal;
    // The normal form of the retained blocks joined with line feeds is their normal forms joined
    // with blanks; its length decides most comparisons without building it.
    qsizetype joinedLength = -1;
    for (const QString &block : blocks) {
        QString normal = collapseWhitespace(block);
        if (normal.isEmpty())
            continue;
        // Only the displayed text is swapped. The normal form is the same, so the index, the
        // joined length and the order stay right.
        if (const auto found = indexByNormal.constFind(normal); found != indexByNormal.cend()) {
            if (block.count(u'\n') > retained.at(*found).count(u'\n'))
                retained[*found] = block;
            continue;
        }
        // After the blocks "a" and "b", a block "a\nb" has the normal form "a b" and is dropped.
        // The empty check matters because nothing is joined yet.
        if (!retained.isEmpty() && normal.size() == joinedLength && normal == retainedNormal.join(u' '))
            continue;
        indexByNormal.insert(normal, retained.size());
        // Each block counts one blank, and the start at -1 takes off the surplus one: sizes 5 and
        // 3 give 5, then 9, the length of both with a blank between.
        joinedLength += normal.size() + 1;
        retained.append(block);
        retainedNormal.append(std::move(normal));
    }
    return retained;
}

// Tries three places and stops at the first answer: the object at the end of the text, then the
// lines from last to first, then a result string cut off before its end. The text must come in
// trimmed.
std::optional<QString> extractedAgentResultOf(QStringView trimmed)
{
    if (trimmed.isEmpty())
        return std::nullopt;
    if (const std::optional<Json> last = extractLastJsonObject(trimmed)) {
        if (std::optional<QString> result = displayResultFromJsonObject(*last))
            return result;
    }
    const QList<QStringView> lines = splitLines(trimmed);
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const QStringView line = trimmedView(*it);
        // The plain search spares decoding lines that cannot matter. It also lets
        // {"type":"result"} lines through, whose answer may stand under another key.
        if (line.isEmpty() || !line.contains(u"\"result\""))
            continue;
        const std::optional<Json> event = decodeEvent(line);
        // A wrap-up is skipped rather than ending the search, so the answer on an earlier line is
        // still found.
        if (!event || isBackgroundShellWrapUpEvent(*event))
            continue;
        if (std::optional<QString> result = resultFromJsonObject(*event))
            return result;
    }
    std::optional<QString> truncated = extractedResultFromTruncatedJson(trimmed);
    // There is no whole event to judge here, so the wording alone rules out a wrap-up.
    if (truncated && !isBackgroundShellWrapUpText(*truncated))
        return truncated;
    return std::nullopt;
}

// Falls back from the blocks of all JSON lines to the block of the last object, then to the
// answer. `extracted` is called only in that last case, so a caller may pass either a costly
// search or a known value.
QString readableTranscriptOf(QStringView trimmed, const LazyResult &extracted)
{
    if (trimmed.isEmpty())
        return {};
    QStringList blocks;
    bool sawJson = false;
    for (const QStringView line : splitLines(trimmed)) {
        const std::optional<Json> event = jsonLine(line);
        if (!event)
            continue;
        sawJson = true;
        if (const std::optional<QString> block = transcriptBlockFromJson(*event)) {
            QString text = trimText(*block);
            if (!text.isEmpty())
                blocks.append(std::move(text));
        }
    }
    if (!blocks.isEmpty())
        return dedupeBlocks(blocks).join(QStringLiteral("\n\n"));
    if (const std::optional<Json> last = extractLastJsonObject(trimmed)) {
        if (const std::optional<QString> block = transcriptBlockFromJson(*last)) {
            QString text = trimText(*block);
            if (!text.isEmpty())
                return text;
        }
    }
    // With JSON in the log, showing it raw would not be readable, so the transcript may end up
    // empty. A log without any event line falls back to its own text.
    if (sawJson)
        return extracted().value_or(QString());
    return extracted().value_or(trimmed.toString());
}

std::optional<QString> sessionOrThreadId(const Json &event)
{
    const Json *session = member(event, "session_id");
    // Only an absent or null "session_id" gives way to "thread_id". A blank one, or one that is
    // not text, leaves the event without an id.
    const Json *value = session && !session->is_null() ? session : member(event, "thread_id");
    if (std::optional<QString> id = stringValue(value))
        return trimText(*id);
    return std::nullopt;
}

std::optional<Json> lastResultEvent(QStringView trimmed)
{
    const auto isResultType = [](const Json &event) {
        const QString type = typeOf(event);
        return type == u"result" || type == u"turn.completed";
    };
    const QList<QStringView> lines = splitLines(trimmed);
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        std::optional<Json> event = jsonLine(*it);
        if (event && isResultType(*event))
            return event;
    }
    // Reached only when no line is a closing event. It can find one that follows plain text on the
    // same line, which `jsonLine` refuses.
    std::optional<Json> last = extractLastJsonObject(trimmed);
    if (last && isResultType(*last))
        return last;
    return std::nullopt;
}

bool isSuccessfulResultEvent(const Json &event)
{
    if (isBackgroundShellWrapUpEvent(event) || isTrue(event, "is_error"))
        return false;
    const QString subtype = lowerMember(event, "subtype");
    if (subtype == u"error" || subtype == u"failure" || subtype == u"failed")
        return false;
    if (subtype == u"success")
        return true;
    // Without a subtype only "result" passes; a bare "turn.completed" does not prove success, and
    // neither does an unknown subtype.
    return typeOf(event) == u"result" && subtype.isEmpty();
}

// Can only change a status to "completed"; otherwise the reported text comes back trimmed, in its
// own case. "failed" with a last line {"type":"result","subtype":"success"} becomes "completed".
QString resolveStatus(const QString &status, const QString &raw, const LazyResult &extracted,
                      const std::function<QString()> &transcript)
{
    const QString reported = trimText(status);
    const QString lower = reported.toLower();
    const QStringView trimmed = trimmedView(raw);
    if (lower == u"completed" || lower == u"interrupted" || trimmed.isEmpty())
        return reported;
    const std::optional<Json> event = lastResultEvent(trimmed);
    if (!event)
        return reported;
    if (isSuccessfulResultEvent(*event))
        return QStringLiteral("completed");
    // Such an ending says nothing about the work before it, so any answer or transcript text
    // counts as completion. The transcript is asked for only when the answer is missing or blank,
    // which saves building it.
    if (isBackgroundShellWrapUpEvent(*event)) {
        const std::optional<QString> answer = extracted();
        if ((answer && !trimmedView(*answer).isEmpty()) || !trimmedView(transcript()).isEmpty())
            return QStringLiteral("completed");
    }
    return reported;
}

std::optional<QString> singleLine(QStringView text)
{
    QString line = collapseWhitespace(text);
    if (line.isEmpty())
        return std::nullopt;
    return line;
}

NimboPromptHeadline headlineFromPromptContent(const std::optional<QString> &content, const QString &systemPrompt)
{
    QString text = trimText(content.value_or(QString()));
    if (text.isEmpty())
        return {};
    const QString system = trimText(systemPrompt);
    // The system prompt is cut only where it opens the text exactly. A prompt that holds nothing
    // else gives an empty headline, so the caller can fall back to a title.
    if (!system.isEmpty() && text.startsWith(system)) {
        QStringView rest = QStringView(text).sliced(system.size());
        while (!rest.isEmpty() && isTrimmableSpace(rest.front().unicode()))
            rest = rest.sliced(1);
        text = rest.toString();
        if (text.isEmpty())
            return {};
    }
    // The first empty line parts title and rest: "Fix it\n\nStep one\nStep two" gives "Fix it" and
    // "Step one Step two".
    const qsizetype gap = text.indexOf(QStringLiteral("\n\n"));
    if (gap < 0)
        return {singleLine(text), std::nullopt};
    return {singleLine(QStringView(text).first(gap)), singleLine(QStringView(text).sliced(gap + 2))};
}

} // namespace

std::optional<QString> NimboExecutionSummary::extractedAgentResult(const QString &raw)
{
    return extractedAgentResultOf(trimmedView(raw));
}

QString NimboExecutionSummary::readableTranscript(const QString &raw)
{
    const QStringView trimmed = trimmedView(raw);
    // The lambda holds a view into `raw`; it is called, if at all, before this function returns.
    return readableTranscriptOf(trimmed, [trimmed] { return extractedAgentResultOf(trimmed); });
}

QString NimboExecutionSummary::fullText(const QString &raw)
{
    const std::optional<QString> result = extractedAgentResult(raw);
    // Being present is not enough, since a result cut off at its start is a blank text. The last
    // resort is `raw` as passed, untrimmed.
    if (result && !trimmedView(*result).isEmpty())
        return *result;
    QString transcript = readableTranscript(raw);
    if (!trimmedView(transcript).isEmpty())
        return transcript;
    return raw;
}

// Joins the non-empty lines with blanks, but leaves blanks inside a line alone, unlike
// `collapseWhitespace`: "a  b\n\n c" gives "a  b c".
QString NimboExecutionSummary::compact(const QString &text)
{
    QStringList parts;
    for (const QStringView line : splitLines(text)) {
        const QStringView trimmed = trimmedView(line);
        if (!trimmed.isEmpty())
            parts.append(trimmed.toString());
    }
    return parts.join(u' ');
}

std::optional<QString> NimboExecutionSummary::extractSessionId(const QString &raw)
{
    const QStringView trimmed = trimmedView(raw);
    if (trimmed.isEmpty())
        return std::nullopt;
    const QList<QStringView> lines = splitLines(trimmed);
    // Read from the end, so the last id in the log wins when there are several.
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const QStringView line = trimmedView(*it);
        if (line.isEmpty())
            continue;
        if (const std::optional<Json> event = decodeEvent(line)) {
            if (std::optional<QString> id = sessionOrThreadId(*event))
                return id;
        }
    }
    if (const std::optional<Json> last = extractLastJsonObject(trimmed))
        return sessionOrThreadId(*last);
    return std::nullopt;
}

// Weighs the evidence by rank: a thread, item or started turn event settles it at once, then the
// last line with a telling id, then the provider named by the last prompt, and at last the "not
// ready" notices in the text.
std::optional<NimboAgentProvider> NimboExecutionSummary::inferAgentProvider(const QString &raw)
{
    const QStringView trimmed = trimmedView(raw);
    if (trimmed.isEmpty())
        return std::nullopt;
    std::optional<NimboAgentProvider> promptProvider;
    std::optional<NimboAgentProvider> detected;
    for (const QStringView line : splitLines(trimmed)) {
        const QStringView text = trimmedView(line);
        if (text.isEmpty() || text.front() != u'{')
            continue;
        // The one reader that takes events whatever their "type" holds.
        const std::optional<Json> event = decodeObject(text);
        if (!event)
            continue;
        const Json *typeValue = member(*event, "type");
        // The type is taken as written here, neither trimmed nor lowered, so "Result" does not
        // match.
        const QString type = typeValue && typeValue->is_string() ? textOf(*typeValue) : QString();
        if (type == u"prompt") {
            const Json *named = member(*event, "agent_provider");
            if (!named || named->is_null())
                named = member(*event, "agentProvider");
            // The last prompt counts even when its provider is missing or unknown: it then clears
            // what an earlier prompt named.
            promptProvider = named && named->is_string() ? parseNimboAgentProvider(textOf(*named)) : std::nullopt;
        }
        if (type == u"turn.started" || type.startsWith(u"thread.") || type.startsWith(u"item."))
            return NimboAgentProvider::codex;
        if (stringValue(member(*event, "thread_id")))
            detected = NimboAgentProvider::codex;
        // Tested after the thread id, so a "result" line that holds both ids counts for the
        // session id. Later lines overwrite earlier ones.
        if (type == u"result" && stringValue(member(*event, "session_id")))
            detected = NimboAgentProvider::cursorAgent;
    }
    if (detected)
        return detected;
    if (promptProvider)
        return promptProvider;
    if (trimmed.contains(u"Codex 未就绪"))
        return NimboAgentProvider::codex;
    if (trimmed.contains(u"Cursor Agent 未就绪"))
        return NimboAgentProvider::cursorAgent;
    return std::nullopt;
}

QString NimboExecutionSummary::resolveReportedStatus(const QString &status, const QString &raw)
{
    // Both searches run only when the log ends in a background shell wrap-up; other logs never pay
    // for them.
    return resolveStatus(
        status, raw, [&raw] { return extractedAgentResult(raw); }, [&raw] { return readableTranscript(raw); });
}

NimboPromptHeadline NimboExecutionSummary::extractPromptHeadline(const QString &raw, const QString &systemPrompt)
{
    const QStringView trimmed = trimmedView(raw);
    if (trimmed.isEmpty())
        return {};
    std::optional<QString> titleLine;
    std::optional<QString> userContent;
    std::optional<QString> promptContent;
    for (const QStringView line : splitLines(trimmed)) {
        const std::optional<Json> event = jsonLine(line);
        if (!event)
            continue;
        const QString type = typeOf(*event);
        if (type != u"prompt" && type != u"user")
            continue;
        // Only the first title is kept, cut to its first line. That line can be blank, hence the
        // emptiness test before it is used.
        if (!titleLine) {
            if (const std::optional<QString> title = stringValue(member(*event, "title"))) {
                const qsizetype feed = title->indexOf(u'\n');
                titleLine = trimText(feed < 0 ? *title : title->first(feed));
            }
        }
        std::optional<QString> content = stringifyContent(member(*event, "content"));
        if (!content)
            content = contentFromJson(*event);
        if (!content || content->isEmpty())
            continue;
        // The first content of each kind is kept. The user's text is preferred below, wherever it
        // stands in the log.
        std::optional<QString> &slot = type == u"user" ? userContent : promptContent;
        if (!slot)
            slot = std::move(content);
    }
    NimboPromptHeadline headline = headlineFromPromptContent(userContent ? userContent : promptContent, systemPrompt);
    if (!headline.isEmpty())
        return headline;
    if (titleLine && !titleLine->isEmpty())
        return {titleLine, std::nullopt};
    return {};
}

// Gives what the single calls give, but searches for the answer and builds the transcript once,
// then shares them.
NimboExecutionSummary::Digest NimboExecutionSummary::digest(const QString &raw, const QString &reportedStatus)
{
    const QStringView trimmed = trimmedView(raw);
    const std::optional<QString> extracted = extractedAgentResultOf(trimmed);
    // Wraps the known answer in the form the helpers expect, so that asking for it starts no
    // second search.
    const LazyResult knownResult = [extracted] { return extracted; };
    const QString transcript = readableTranscriptOf(trimmed, knownResult);

    Digest digest;
    digest.extractedAgentResult = extracted;
    digest.readableTranscript = transcript;
    // The same choice as in `fullText`; change both together or the digest and the single call
    // will differ.
    if (extracted && !trimmedView(*extracted).isEmpty())
        digest.fullText = *extracted;
    else if (!trimmedView(transcript).isEmpty())
        digest.fullText = transcript;
    else
        digest.fullText = raw;
    digest.sessionId = extractSessionId(raw);
    digest.status = resolveStatus(reportedStatus, raw, knownResult, [transcript] { return transcript; });
    return digest;
}

} // namespace vellora

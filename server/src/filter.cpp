/*
 * Turns filter text into a parameterised SQL condition, and a sort list into ORDER BY terms, for
 * PostgreSQL or SQLite. For a filter, the scanner first cuts the whole text into tokens; a
 * recursive-descent compiler then walks them once, writing SQL and appending to one parameter list
 * as it goes. Placeholders are positional, so parameters must be appended in the order their "?"
 * appear in the SQL. Names in the input serve to look up a field, and it is that field's column
 * expression that enters the SQL, pasted as it stands; text and number values are bound. Input
 * that breaks the grammar or a limit ends in a FilterError.
 */
#include "filter.h"

#include <charconv>
#include <cmath>
#include <optional>

namespace vellora::server {

namespace {

// Counted in bytes, not characters, and checked before scanning, so it also bounds the number of
// tokens.
constexpr std::size_t kMaxFilterLength = 3500;
// Counted over the whole filter, groups included: the 201st comparison throws.
constexpr int kMaxComparisons = 200;
constexpr std::size_t kMaxSortFields = 8;

// The words null, true and false have no kind of their own. They scan as Identifier, and
// Compiler::operand() gives them their meaning after it has tried the field names.
enum class TokenKind { Identifier, Number, Text, Operator, And, Or, Open, Close, End };

struct Token
{
    TokenKind kind;
    std::string text; // identifier, operator, decoded text, or the number as written
};

// '@' and '#' may begin a name but not continue one, while digits, '.' and ':' may continue but
// not begin it. So "@a.b" is one identifier, and "a@b" scans as "a" followed by "@b".
bool isIdentifierStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '@' || c == '#';
}

bool isIdentifierPart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.'
           || c == ':';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Writes the shortest UTF-8 form, for example U+20AC as E2 82 AC. Surrogates are not checked here:
// quoted() has already replaced them with U+FFFD.
void appendUtf8(std::string &out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Good for one scan, since m_pos only moves forward. The tokens own copies of their text, so the
// viewed filter has to stay alive only while scan() runs.
class Scanner
{
public:
    explicit Scanner(std::string_view text)
        : m_text(text)
    {}

    std::vector<Token> scan()
    {
        std::vector<Token> tokens;
        while (true) {
            skipBlanks();
            if (m_pos >= m_text.size())
                break;
            const char c = m_text[m_pos];
            if (c == '(') {
                tokens.push_back({TokenKind::Open, "("});
                ++m_pos;
            } else if (c == ')') {
                tokens.push_back({TokenKind::Close, ")"});
                ++m_pos;
            } else if (c == '\'' || c == '"') {
                tokens.push_back({TokenKind::Text, quoted(c)});
            } else if (isDigit(c) || (c == '-' && m_pos + 1 < m_text.size() && isDigit(m_text[m_pos + 1]))) {
                tokens.push_back({TokenKind::Number, number()});
            } else if (isIdentifierStart(c)) {
                tokens.push_back({TokenKind::Identifier, identifier()});
            } else if (c == '&' || c == '|') {
                // The longest run is taken before it is judged, so "&&&" or "&|" is refused as a
                // whole instead of being split into a valid operator and a rest.
                const std::string run = runOf("&|");
                if (run == "&&")
                    tokens.push_back({TokenKind::And, run});
                else if (run == "||")
                    tokens.push_back({TokenKind::Or, run});
                else
                    throw FilterError("invalid join operator " + run);
            } else if (std::string_view("=!?<>~").find(c) != std::string_view::npos) {
                // Taking the longest run keeps ">=" in one token. It also means that "=~" is
                // refused, not read as two operators.
                const std::string run = runOf("=!?<>~");
                static const char *const known[] = {"=",  "!=",  ">",  ">=",  "<",  "<=",  "~",  "!~",
                                                    "?=", "?!=", "?>", "?>=", "?<", "?<=", "?~", "?!~"};
                bool ok = false;
                for (const char *op : known)
                    ok = ok || run == op;
                if (!ok)
                    throw FilterError("invalid operator " + run);
                tokens.push_back({TokenKind::Operator, run});
            } else {
                throw FilterError("unexpected character in filter");
            }
        }
        // The compiler looks ahead without a bounds check and relies on this last token to stop
        // it.
        tokens.push_back({TokenKind::End, ""});
        return tokens;
    }

private:
    // Runs between tokens only, so "//" starts a comment there but stays ordinary text inside
    // quotes. The comment ends before the newline, which the next round skips as a blank.
    void skipBlanks()
    {
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                ++m_pos;
            } else if (c == '/' && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == '/') {
                while (m_pos < m_text.size() && m_text[m_pos] != '\n')
                    ++m_pos;
            } else {
                break;
            }
        }
    }

    std::string runOf(std::string_view set)
    {
        const std::size_t start = m_pos;
        while (m_pos < m_text.size() && set.find(m_text[m_pos]) != std::string_view::npos)
            ++m_pos;
        return std::string(m_text.substr(start, m_pos - start));
    }

    // scan() calls this at a digit or at a '-' with a digit after it, so there is at least one
    // digit to read. "5.", "1.2.3" and "12ab" throw, and so does "1e5", because a letter may not
    // follow the digits.
    std::string number()
    {
        const std::size_t start = m_pos;
        if (m_text[m_pos] == '-')
            ++m_pos;
        while (m_pos < m_text.size() && isDigit(m_text[m_pos]))
            ++m_pos;
        if (m_pos < m_text.size() && m_text[m_pos] == '.') {
            ++m_pos;
            if (m_pos >= m_text.size() || !isDigit(m_text[m_pos]))
                throw FilterError("invalid number");
            while (m_pos < m_text.size() && isDigit(m_text[m_pos]))
                ++m_pos;
        }
        if (m_pos < m_text.size() && (isIdentifierPart(m_text[m_pos])))
            throw FilterError("invalid number");
        return std::string(m_text.substr(start, m_pos - start));
    }

    std::string identifier()
    {
        const std::size_t start = m_pos;
        ++m_pos;
        while (m_pos < m_text.size() && isIdentifierPart(m_text[m_pos]))
            ++m_pos;
        std::string name(m_text.substr(start, m_pos - start));
        // '.' and ':' may stand inside a name but not end it, and a lone prefix character is no
        // name.
        if (name.back() == '.' || name.back() == ':' || name == "@" || name == "_" || name == "#")
            throw FilterError("invalid identifier " + name);
        // Gives a clearer message for "name(...)". With a blank before the parenthesis the
        // compiler refuses it instead, as it expects an operator there.
        if (m_pos < m_text.size() && m_text[m_pos] == '(')
            throw FilterError("unknown function " + name);
        return name;
    }

    // Reads a quoted text; backslash escapes of JSON and the other quote are decoded, so the output
    // of the usual client-side parameter binding reads back exactly.
    std::string quoted(char quote)
    {
        ++m_pos;
        std::string out;
        while (true) {
            if (m_pos >= m_text.size())
                throw FilterError("unterminated text");
            // Works byte by byte. Bytes of a multi-byte UTF-8 character are never equal to a quote
            // or a backslash, so such characters are copied unchanged.
            const char c = m_text[m_pos++];
            if (c == quote)
                return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (m_pos >= m_text.size())
                throw FilterError("unterminated text");
            const char escaped = m_text[m_pos++];
            switch (escaped) {
            case '"':
            case '\'':
            case '\\':
            case '/':
                out += escaped;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                // Characters above U+FFFF arrive as two escapes, a high and a low surrogate. D83D
                // followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. A surrogate
                // without its partner has no valid UTF-8 form and becomes U+FFFD.
                char32_t cp = hex4();
                if (cp >= 0xD800 && cp <= 0xDBFF && m_pos + 1 < m_text.size() && m_text[m_pos] == '\\'
                    && m_text[m_pos + 1] == 'u') {
                    m_pos += 2;
                    const char32_t low = hex4();
                    if (low >= 0xDC00 && low <= 0xDFFF)
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    else
                        cp = 0xFFFD;
                } else if (cp >= 0xD800 && cp <= 0xDFFF) {
                    cp = 0xFFFD;
                }
                // No stored text holds U+0000 (requests are refused at the edge), so no value could match it.
                if (cp == 0)
                    throw FilterError("U+0000 in a filter value");
                appendUtf8(out, cp);
                break;
            }
            default:
                // An unknown escape stays as written.
                out += '\\';
                out += escaped;
            }
        }
    }

    // Reads exactly four hex digits in either case and leaves m_pos behind them. The length is
    // checked once up front, so the loop can read without further checks.
    char32_t hex4()
    {
        if (m_pos + 4 > m_text.size())
            throw FilterError("invalid \\u escape");
        char32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = m_text[m_pos++];
            value <<= 4;
            if (isDigit(c))
                value |= static_cast<char32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                value |= static_cast<char32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value |= static_cast<char32_t>(c - 'A' + 10);
            else
                throw FilterError("invalid \\u escape");
        }
        return value;
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
};

enum class OperandKind { Field, Text, Number, Null };

// kind decides which member counts: field for Field, text for Text, number for Number, none for
// Null. The field pointer refers into the caller's list of fields and is not owned.
struct Operand
{
    OperandKind kind;
    const CollectionField *field = nullptr;
    std::string text;
    double number = 0;
};

// Bool fields count as numbers, which fits operand() turning true and false into 1 and 0. A quoted
// text is not numeric here even if it reads as a number; comparison() handles that case itself.
bool isNumeric(const Operand &operand)
{
    return (operand.kind == OperandKind::Field
            && (operand.field->type == FieldType::Number || operand.field->type == FieldType::Bool))
           || operand.kind == OperandKind::Number;
}

// The whole text must be the number: " 5", "+5" and "5kg" give no value, while "1e5" does. The
// finite check is needed because from_chars also accepts "inf" and "nan".
std::optional<double> parseNumber(const std::string &text)
{
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Whole numbers are written without a fraction or exponent, so 5.0 becomes "5" and can equal a
// stored text "5". The 1e15 bound keeps the cast to long long in range; larger values and
// fractions get the shortest form that reads back to the same double.
std::string numberText(double value)
{
    if (std::nearbyint(value) == value && std::fabs(value) < 1e15)
        return std::to_string(static_cast<long long>(value));
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, ec == std::errc() ? end : buffer);
}

// A LIKE pattern (escape character "\\") as an advanced regular expression of PostgreSQL that
// matches the same texts: "%" any run of characters, "_" one character, the rest as written.
std::string likeAsRegex(std::string_view pattern)
{
    // Examples: "ab%c" becomes \Aab.*c\Z, "a%" becomes \Aa, and "%a\_b%" becomes a\_b.
    std::string regex;
    std::size_t at = 0;
    // Unanchored where the pattern begins or ends with "%".
    while (at < pattern.size() && pattern[at] == '%')
        ++at;
    if (at == 0)
        regex += "\\A";
    // Remembers a "%" until something follows it. A row of them thus gives a single ".*", and one
    // at the end gives nothing but the missing end anchor.
    bool anyRun = false;
    while (at < pattern.size()) {
        char c = pattern[at++];
        if (c == '%') {
            anyRun = true;
            continue;
        }
        if (anyRun) {
            regex += ".*";
            anyRun = false;
        }
        if (c == '_') {
            regex += '.';
            continue;
        }
        if (c == '\\' && at < pattern.size())
            c = pattern[at++];
        // Every ASCII character but a letter or digit is escaped; other bytes stand for themselves.
        const auto byte = static_cast<unsigned char>(c);
        // Letters and digits must stay bare because a backslash before them has a special meaning
        // in a PostgreSQL expression, such as \d. Bytes from 0x80 up are parts of UTF-8
        // characters, which a backslash would tear apart.
        const bool alphanumeric =
            (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
        if (byte < 0x80 && !alphanumeric)
            regex += '\\';
        regex += c;
    }
    if (!anyRun)
        regex += "\\Z";
    return regex;
}

// One method per precedence level: expression() for ||, conjunction() for &&, term() for groups,
// comparison() for the leaves. The list of fields is held by reference and must outlive compile().
class Compiler
{
public:
    Compiler(std::vector<Token> tokens, const std::vector<CollectionField> &fields, Dialect dialect)
        : m_tokens(std::move(tokens))
        , m_fields(fields)
        , m_dialect(dialect)
    {}

    SqlFragment compile()
    {
        SqlFragment fragment;
        // The result has no outer parentheses, so an OR may stand at its top level. Code that
        // joins it to another condition with AND has to wrap it first.
        fragment.sql = expression(fragment.params, 0);
        // Catches leftovers after a complete expression, such as the ")" in "a=1)" or the second
        // half of "a=1 b=2".
        if (peek().kind != TokenKind::End)
            throw FilterError("invalid or incomplete filter expression");
        return fragment;
    }

private:
    const Token &peek() const { return m_tokens[m_pos]; }
    // Does not check for the end. That holds because the callers that may consume the End token
    // throw straight afterwards.
    const Token &take() { return m_tokens[m_pos++]; }

    // || joins terms of && joins: && binds tighter.
    std::string expression(DbParams &params, int depth)
    {
        // Limits recursion, and with it stack use: 32 nested groups pass and the 33rd throws.
        if (depth > 32)
            throw FilterError("filter nested too deeply");
        std::string sql = conjunction(params, depth);
        while (peek().kind == TokenKind::Or) {
            take();
            sql += " OR " + conjunction(params, depth);
        }
        return sql;
    }

    std::string conjunction(DbParams &params, int depth)
    {
        std::string sql = term(params, depth);
        while (peek().kind == TokenKind::And) {
            take();
            sql += " AND " + term(params, depth);
        }
        return sql;
    }

    std::string term(DbParams &params, int depth)
    {
        if (peek().kind == TokenKind::Open) {
            take();
            if (peek().kind == TokenKind::Close)
                throw FilterError("empty group");
            std::string inner = expression(params, depth + 1);
            if (take().kind != TokenKind::Close)
                throw FilterError("unbalanced parentheses");
            // The parentheses are carried into the SQL. Elsewhere none are needed, since SQL also
            // binds AND tighter than OR.
            return "(" + inner + ")";
        }
        return comparison(params);
    }

    Operand operand()
    {
        const Token &token = take();
        switch (token.kind) {
        case TokenKind::Identifier: {
            // Fields are tried first and by exact case, so a field named "null" or "true" hides
            // the keyword. The keywords themselves match in any case.
            for (const CollectionField &field : m_fields) {
                if (field.name == token.text)
                    return {OperandKind::Field, &field, {}, 0};
            }
            std::string lower;
            for (const char c : token.text)
                lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            if (lower == "null")
                return {OperandKind::Null, nullptr, {}, 0};
            if (lower == "true" || lower == "false")
                return {OperandKind::Number, nullptr, {}, lower == "true" ? 1.0 : 0.0};
            throw FilterError("unknown field " + token.text);
        }
        case TokenKind::Text:
            return {OperandKind::Text, nullptr, token.text, 0};
        case TokenKind::Number: {
            const auto value = parseNumber(token.text);
            if (!value)
                throw FilterError("invalid number");
            return {OperandKind::Number, nullptr, {}, *value};
        }
        default:
            throw FilterError("invalid or incomplete filter expression");
        }
    }

    // The cast gives the placeholder a definite type in PostgreSQL instead of leaving the server
    // to infer one from its surroundings.
    std::string bindText(DbParams &params, const std::string &text)
    {
        params.emplace_back(text);
        return m_dialect == Dialect::Postgres ? "CAST(? AS TEXT)" : "?";
    }

    std::string bindNumber(DbParams &params, double value)
    {
        params.emplace_back(value);
        return m_dialect == Dialect::Postgres ? "CAST(? AS DOUBLE PRECISION)" : "?";
    }

    // Adds a parameter for Text and Number operands but none for a field, so a field's result may
    // be repeated in the SQL while a bound value's may not.
    std::string asText(const Operand &operand, DbParams &params)
    {
        switch (operand.kind) {
        case OperandKind::Field:
            return isNumeric(operand) ? "CAST(" + operand.field->column + " AS TEXT)" : operand.field->column;
        case OperandKind::Text:
            return bindText(params, operand.text);
        case OperandKind::Number:
            return bindText(params, numberText(operand.number));
        case OperandKind::Null:
            return "NULL";
        }
        return "NULL";
    }

    std::string asNumber(const Operand &operand, DbParams &params)
    {
        switch (operand.kind) {
        case OperandKind::Field:
            return operand.field->column;
        case OperandKind::Number:
            return bindNumber(params, operand.number);
        case OperandKind::Text:
            // Dereferenced without a check: comparison() must have found that the text reads as a
            // number before it calls this.
            return bindNumber(params, *parseNumber(operand.text));
        case OperandKind::Null:
            return "NULL";
        }
        return "NULL";
    }

    std::string comparison(DbParams &params)
    {
        if (++m_comparisons > kMaxComparisons)
            throw FilterError("too many comparisons in filter");
        Operand left = operand();
        const Token &opToken = take();
        if (opToken.kind != TokenKind::Operator)
            throw FilterError("invalid or incomplete filter expression");
        std::string op = opToken.text;
        if (op.front() == '?') // no field holds several values: "any of" is the plain comparison
            op.erase(0, 1);
        Operand right = operand();

        // Comes before the null handling below, because like() has its own rule for null.
        if (op == "~" || op == "!~")
            return like(left, right, op == "!~", params);

        if (left.kind == OperandKind::Null || right.kind == OperandKind::Null) {
            if (left.kind == OperandKind::Null && right.kind == OperandKind::Null)
                return op == "=" ? "(1=1)" : (op == "!=" ? "(1=0)" : "(1=0)");
            const Operand &other = left.kind == OperandKind::Null ? right : left;
            if (op != "=" && op != "!=")
                return "(1=0)";
            // A value written in the filter is settled here: it would otherwise need its parameter
            // twice below. Blank text counts as null; a number never does.
            if (other.kind != OperandKind::Field) {
                // So '' = null and 5 != null are true, while '' != null and 5 = null are false.
                const bool isNull = other.kind == OperandKind::Text && other.text.empty();
                return isNull == (op == "=") ? "(1=1)" : "(1=0)";
            }
            const bool numeric = isNumeric(other);
            const std::string value = numeric ? asNumber(other, params) : asText(other, params);
            // In a text field an empty string counts as null too, so both forms are tested. A
            // numeric column cannot be compared with '' and gets the NULL test alone.
            if (op == "=")
                return numeric ? "(" + value + " IS NULL)" : "(" + value + " = '' OR " + value + " IS NULL)";
            return numeric ? "(" + value + " IS NOT NULL)" : "(" + value + " <> '' AND " + value + " IS NOT NULL)";
        }

        // Compare as numbers when both sides are numbers (a text that reads as a number counts);
        // otherwise as text.
        const auto numericSide = [](const Operand &operand) {
            return isNumeric(operand) || (operand.kind == OperandKind::Text && parseNumber(operand.text).has_value());
        };
        // At least one side must be a numeric field or a number literal. A Number field against
        // '5' compares as numbers, but against 'abc' as text; '10' < '9' has two quoted sides and
        // compares as text, so it is true.
        const bool numeric = (isNumeric(left) || isNumeric(right)) && numericSide(left) && numericSide(right);
        // Built in two separate statements so that the left value is bound before the right one.
        // Inside a single "+" chain the order of the two calls would not be guaranteed.
        const std::string a = numeric ? asNumber(left, params) : asText(left, params);
        const std::string b = numeric ? asNumber(right, params) : asText(right, params);
        if (op == "=")
            return "(" + a + " = " + b + ")";
        // These operators treat NULL as an ordinary value, so a row whose field is NULL does match
        // field != 'x'. With a plain "<>" the result would be NULL and the row would drop out.
        if (op == "!=")
            return "(" + a + (m_dialect == Dialect::Postgres ? " IS DISTINCT FROM " : " IS NOT ") + b + ")";
        return "(" + a + " " + op + " " + b + ")";
    }

    // Both ~ and !~ against null are false. If the subject is NULL in a row, the SQL result is
    // NULL, so that row matches neither operator.
    std::string like(const Operand &left, const Operand &right, bool negate, DbParams &params)
    {
        if (left.kind == OperandKind::Null || right.kind == OperandKind::Null)
            return "(1=0)";
        // A pattern taken from a field: its cost grows with both values, so a large field (a
        // record's payload, megabytes) takes part in no such comparison.
        if (right.kind == OperandKind::Field
            && (right.field->type == FieldType::Json
                || (left.kind == OperandKind::Field && left.field->type == FieldType::Json)))
            throw FilterError("a large field cannot be compared with a pattern from a field");
        // May bind a parameter, so it has to run before the pattern is bound further down.
        const std::string subject = asText(left, params);
        if (right.kind == OperandKind::Field) {
            const std::string keyword = m_dialect == Dialect::Postgres ? "ILIKE" : "LIKE";
            // The pattern is put together by the database for each row, so "%" and "_" in the
            // field's value act as wildcards here.
            return "(" + subject + (negate ? " NOT " : " ") + keyword + " ('%' || " + asText(right, params)
                   + " || '%') ESCAPE '\\')";
        }
        const std::string text = right.kind == OperandKind::Text ? right.text : numberText(right.number);
        // A pattern with a "%" of its own is used as written; otherwise it means "contains".
        bool ownWildcard = false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            // Steps over the escaped character, so the "%" in '50\%' does not count as a wildcard,
            // while the last one in '50\%%' does.
            if (text[i] == '\\')
                ++i;
            else if (text[i] == '%')
                ownWildcard = true;
        }
        std::string written;
        if (ownWildcard) {
            // As written, but an escape character with nothing after it stands for itself:
            // PostgreSQL refuses a pattern that ends in one, where SQLite would match nothing.
            written = text;
            std::size_t i = 0;
            while (i < text.size())
                i += text[i] == '\\' ? 2 : 1;
            if (i > text.size())
                written += '\\';
        } else {
            written = "%";
            for (const char c : text) {
                // Escapes the text's own special characters so that they match literally: a_b
                // becomes %a\_b%.
                if (c == '\\' || c == '%' || c == '_')
                    written += '\\';
                written += c;
            }
            written += '%';
        }
        if (m_dialect == Dialect::Postgres) {
            // PostgreSQL's ILIKE cannot be stopped inside one comparison (a long pattern over a long
            // value runs for minutes past any statement timeout); its regular expressions can, and
            // run in about linear time.
            return "(" + subject + (negate ? " !~* " : " ~* ") + bindText(params, likeAsRegex(written)) + ")";
        }
        return "(" + subject + (negate ? " NOT LIKE " : " LIKE ") + bindText(params, written) + " ESCAPE '\\')";
    }

    std::vector<Token> m_tokens;
    std::size_t m_pos = 0;
    const std::vector<CollectionField> &m_fields;
    Dialect m_dialect;
    int m_comparisons = 0;
};

} // namespace

// The length is checked before any scanning work. The fields must stay valid during the call, but
// the result keeps no reference to them.
SqlFragment compileFilter(std::string_view filter, const std::vector<CollectionField> &fields, Dialect dialect)
{
    if (filter.size() > kMaxFilterLength)
        throw FilterError("filter too long");
    std::vector<Token> tokens = Scanner(filter).scan();
    // The End token is always there, so a single token means the filter held nothing but blanks or
    // comments.
    if (tokens.size() == 1)
        throw FilterError("empty filter expression");
    return Compiler(std::move(tokens), fields, dialect).compile();
}

// Returns the terms without the ORDER BY keyword: "-a, b" gives the column of a with DESC, then
// the column of b with ASC. An empty list or a stray comma leaves an empty item, which throws.
std::string compileSort(std::string_view sort, const std::vector<CollectionField> &fields)
{
    std::string sql;
    std::size_t count = 0;
    std::size_t start = 0;
    // "<=" lets the part after a trailing comma be seen and refused as empty. After the last item,
    // start becomes size + 1 and the loop ends.
    while (start <= sort.size()) {
        const std::size_t comma = std::min(sort.find(',', start), sort.size());
        std::string_view item = sort.substr(start, comma - start);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t'))
            item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t'))
            item.remove_suffix(1);
        bool descending = false;
        if (!item.empty() && (item.front() == '-' || item.front() == '+')) {
            descending = item.front() == '-';
            // Blanks are not trimmed again after the sign, so "- a" finds no field named "a" and
            // is refused.
            item.remove_prefix(1);
        }
        if (item.empty() || item.size() > 255)
            throw FilterError("invalid sort field");
        if (++count > kMaxSortFields)
            throw FilterError("too many sort fields");
        std::string column;
        if (item == "@random") {
            column = "RANDOM()";
        } else {
            for (const CollectionField &field : fields) {
                if (field.name == item)
                    column = field.column;
            }
        }
        // The input name is never put into the SQL itself: without a matching field there is no
        // column, and the sort is refused.
        if (column.empty())
            throw FilterError("invalid sort field");
        if (!sql.empty())
            sql += ", ";
        sql += column + (descending ? " DESC" : " ASC");
        start = comma + 1;
    }
    return sql;
}

} // namespace vellora::server

#!/usr/bin/env bash
# Nimbo Worker: watches this workspace's mailbox (.nimbo), runs one task at a time with the
# selected agent CLI (Codex CLI or Cursor Agent), writes heartbeats, obeys the interrupt and steer
# flags and leaves a log and a result file for every task. Written by the app into
# <workspace>/.nimbo; every export replaces it.
#
# Needs bash, the usual command-line tools and, for several features, python3. Runs on macOS and
# Linux alike: only portable options of date, base64, ls and kill are used.
set -uo pipefail

SAFE_MODE=0

INTERVAL=5
SHOW_LOG=0
TRUST_WORKSPACE=1
SELECTED_PROVIDER=""
WORKER_ID=""

# Where the install hint sends the user for Cursor Agent's own installer (it puts the command
# into ~/.local/bin, which the script puts on the search path).
CURSOR_INSTALL_HINT_URL="https://cursor.com/cli"

USAGE="用法：bash nimbo-worker.sh [--interval 秒数] [--showlog] [--trust|--no-trust] [--safe-mode|--no-safe-mode] [--provider cursor|codex] [--worker-id id]"

# ---------------------------------------------------------------------------------------------
# Small helpers
# ---------------------------------------------------------------------------------------------

have() { command -v "$1" >/dev/null 2>&1; }

now_epoch() { date +%s; }

utc_second() { date -u +"%Y-%m-%dT%H:%M:%SZ"; }

lower() { printf '%s' "$1" | tr '[:upper:]' '[:lower:]'; }

b64_encode() { printf '%s' "$1" | base64 | tr -d '\r\n'; }

# macOS spells the decode option -D, GNU coreutils -d.
B64_DECODE_OPTION="-d"
if ! printf 'YQ==' | base64 -d >/dev/null 2>&1; then
    B64_DECODE_OPTION="-D"
fi

b64_decode() { printf '%s' "$1" | base64 "$B64_DECODE_OPTION" 2>/dev/null; }

# The decoded value of one key of a task or result file (the last line of that key wins); empty
# when the key is missing. $(...) drops the trailing line feeds of the value.
read_field() {
    local file="$1" key="$2" raw
    raw="$(sed -n "s/^${key}=//p" "$file" 2>/dev/null | tail -n 1 | tr -d '\r')"
    [ -n "$raw" ] || return 0
    b64_decode "$raw"
}

# Prints the decoded values of the given keys of a task file, each followed by a NUL byte: one
# python3 run instead of a pipeline per key where python3 exists.
read_fields() {
    local file="$1" key
    shift
    if have python3; then
        python3 - "$file" "$@" <<'PY'
import base64, binascii, sys
path, keys = sys.argv[1], sys.argv[2:]
values = {}
try:
    with open(path, "rb") as handle:
        for line in handle.read().splitlines():
            key, equals, value = line.partition(b"=")
            if equals:
                values[key.decode("utf-8", "replace")] = value.strip()
except OSError:
    pass
out = sys.stdout.buffer
for key in keys:
    try:
        decoded = base64.b64decode(values.get(key, b""))
    except (binascii.Error, ValueError):
        decoded = b""
    out.write(decoded.rstrip(b"\n").replace(b"\0", b"") + b"\0")
PY
    else
        for key in "$@"; do
            printf '%s\0' "$(read_field "$file" "$key")"
        done
    fi
}

valid_worker_id() { [[ "$1" =~ ^[A-Za-z0-9._-]+$ ]]; }

valid_interval() { [[ "$1" =~ ^[0-9]+([.][0-9]+)?$ ]] && [[ "$1" =~ [1-9] ]]; }

# ---------------------------------------------------------------------------------------------
# Options
# ---------------------------------------------------------------------------------------------

parse_options() {
    while [ $# -gt 0 ]; do
        case "$1" in
        --interval)
            if [ $# -lt 2 ]; then
                INTERVAL=5
                break
            fi
            INTERVAL="$2"
            shift 2
            ;;
        --showlog | showlog | --show-log)
            SHOW_LOG=1
            shift
            ;;
        --trust)
            TRUST_WORKSPACE=1
            shift
            ;;
        --no-trust)
            TRUST_WORKSPACE=0
            shift
            ;;
        --safe-mode)
            SAFE_MODE=1
            shift
            ;;
        --no-safe-mode)
            SAFE_MODE=0
            shift
            ;;
        --provider)
            if [ $# -lt 2 ]; then
                SELECTED_PROVIDER=""
                break
            fi
            SELECTED_PROVIDER="$2"
            shift 2
            ;;
        --worker-id)
            if [ $# -lt 2 ]; then
                WORKER_ID=""
                break
            fi
            WORKER_ID="$2"
            shift 2
            ;;
        [0-9]*)
            INTERVAL="$1"
            shift
            ;;
        *)
            echo "$USAGE"
            exit 2
            ;;
        esac
    done
    valid_interval "$INTERVAL" || INTERVAL=5
    valid_worker_id "$WORKER_ID" || WORKER_ID=""
}

# ---------------------------------------------------------------------------------------------
# Paths and heartbeat
# ---------------------------------------------------------------------------------------------

WORKSPACE=""
MAILBOX=""
HEARTBEAT_FILE=""
HEARTBEAT_TMP=""
CLIENT_SCRIPT=""

set_paths() {
    local script_dir
    script_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" 2>/dev/null && pwd)"
    WORKSPACE="$(dirname "$script_dir")"
    MAILBOX="$WORKSPACE/.nimbo"
    CLIENT_SCRIPT="$MAILBOX/nimbo_codex_appserver.py"
    if [ -n "$WORKER_ID" ]; then
        HEARTBEAT_FILE="$MAILBOX/worker.$WORKER_ID.heartbeat"
        HEARTBEAT_TMP="$MAILBOX/.worker.$WORKER_ID.heartbeat.tmp"
    else
        HEARTBEAT_FILE="$MAILBOX/worker.heartbeat"
        HEARTBEAT_TMP="$MAILBOX/.worker.heartbeat.tmp"
    fi
}

write_heartbeat() {
    { utc_second >"$HEARTBEAT_TMP"; } 2>/dev/null || return 0
    mv -f "$HEARTBEAT_TMP" "$HEARTBEAT_FILE" 2>/dev/null || true
}

# ---------------------------------------------------------------------------------------------
# Provider, readiness and workspace trust
# ---------------------------------------------------------------------------------------------

PROVIDER=""
CODEX_READY=0
CURSOR_READY=0
CODEX_MODE="exec"

resolve_selected_provider() {
    local raw="$SELECTED_PROVIDER"
    if [ -z "$raw" ] && [ -f "$MAILBOX/selected_provider" ]; then
        raw="$(tr -d '[:space:]' <"$MAILBOX/selected_provider")"
    fi
    case "$raw" in
    codex | Codex) PROVIDER="codex" ;;
    cursorAgent | cursor | Cursor | cursor-agent | "") PROVIDER="cursorAgent" ;;
    *)
        echo "错误：未知执行器「${raw}」，请使用 cursor 或 codex。" >&2
        exit 2
        ;;
    esac
}

ask_yes_no() {
    local question="$1" answer
    if [ ! -t 0 ]; then
        echo "当前不是交互式终端，无法询问：「${question}」" >&2
        return 1
    fi
    printf '%s [Y/n] ' "$question"
    IFS= read -r answer || return 1
    case "$answer" in
    "" | y | Y | yes | YES | 是) return 0 ;;
    *) return 1 ;;
    esac
}

codex_home() {
    if [ -n "${CODEX_HOME:-}" ]; then
        printf '%s' "$CODEX_HOME"
    else
        printf '%s' "$HOME/.codex"
    fi
}

codex_config_file() { printf '%s/config.toml' "$(codex_home)"; }

# Trims the variable named $1 in place (no subshell: config files are read line by line).
trim_var() {
    local __value="${!1}"
    __value="${__value#"${__value%%[![:space:]]*}"}"
    __value="${__value%"${__value##*[![:space:]]}"}"
    printf -v "$1" '%s' "$__value"
}

# Removes one pair of double quotes, then one pair of single quotes, from the variable named $1.
strip_quotes_var() {
    local __value="${!1}"
    __value="${__value#\"}"
    __value="${__value%\"}"
    __value="${__value#\'}"
    __value="${__value%\'}"
    printf -v "$1" '%s' "$__value"
}

# The top-level value of a key of config.toml; nothing once the first table begins. Every line
# is cut at its first "#" and trimmed.
config_top_level_value() {
    local key="$1" file="$2" line name value
    [ -f "$file" ] || return 1
    while IFS= read -r line || [ -n "$line" ]; do
        line="${line%%#*}"
        trim_var line
        [ -n "$line" ] || continue
        case "$line" in
        \[*) return 1 ;;
        *=*) ;;
        *) continue ;;
        esac
        name="${line%%=*}"
        trim_var name
        if [ "$name" = "$key" ]; then
            value="${line#*=}"
            trim_var value
            strip_quotes_var value
            printf '%s' "$value"
            return 0
        fi
    done <"$file"
    return 1
}

# Whether the table of a model provider carries a key itself or names a set environment variable.
codex_provider_table_configured() {
    local provider="$1" file="$2" line name value inside=0 env_key="" found=1
    while IFS= read -r line || [ -n "$line" ]; do
        line="${line%%#*}"
        trim_var line
        case "$line" in
        "[model_providers.${provider}]" | "[model_providers.\"${provider}\"]" | "[model_providers.'${provider}']")
            inside=1
            continue
            ;;
        \[*)
            inside=0
            continue
            ;;
        esac
        [ "$inside" = 1 ] || continue
        case "$line" in *=*) ;; *) continue ;; esac
        name="${line%%=*}"
        trim_var name
        value="${line#*=}"
        trim_var value
        strip_quotes_var value
        case "$name" in
        experimental_bearer_token | api_key)
            [ -n "$value" ] && found=0
            ;;
        env_key)
            env_key="$value"
            ;;
        esac
    done <"$file"
    [ "$found" = 0 ] && return 0
    if [ -n "$env_key" ] && [[ "$env_key" =~ ^[A-Za-z_][A-Za-z0-9_]*$ ]] && [ -n "${!env_key:-}" ]; then
        return 0
    fi
    return 1
}

is_codex_api_key_configured() {
    local file provider method forced raw
    file="$(codex_config_file)"
    [ -f "$file" ] || return 1
    provider="$(config_top_level_value model_provider "$file")"
    if [ -n "$provider" ] && [ "$(lower "$provider")" != "openai" ] && codex_provider_table_configured "$provider" "$file"; then
        return 0
    fi
    method="$(lower "$(config_top_level_value preferred_auth_method "$file")")"
    forced="$(lower "$(config_top_level_value forced_login_method "$file")")"
    if [ "$method" = "apikey" ] || [ "$forced" = "api" ]; then
        [ -n "${OPENAI_API_KEY:-}" ] && return 0
        while IFS= read -r raw || [ -n "$raw" ]; do
            if [[ "$raw" =~ ^[[:blank:]]*(experimental_bearer_token|api_key)[[:blank:]]*=[[:blank:]]*[^[:blank:]#] ]]; then
                return 0
            fi
        done <"$file"
    fi
    return 1
}

is_codex_logged_in() {
    [ -n "${OPENAI_API_KEY:-}" ] && return 0
    [ -f "$(codex_home)/auth.json" ] && return 0
    is_codex_api_key_configured && return 0
    local status
    status="$(lower "$(codex login status 2>&1 </dev/null)")"
    case "$status" in
    *"not logged in"*) return 1 ;;
    *"logged in"* | *chatgpt* | *"api key"* | *authenticated*) return 0 ;;
    esac
    return 1
}

login_codex() {
    echo "自动打开 Codex 登录流程（浏览器里完成一次即可）。"
    echo "即将打开浏览器完成 Codex / ChatGPT 登录（也可预先设置 OPENAI_API_KEY，或在 ~/.codex/config.toml 配置自定义 Provider）。"
    echo "执行：codex login"
    codex login
    if is_codex_logged_in; then
        echo "Codex 已登录。"
        return 0
    fi
    echo "Codex 登录未完成。请完成浏览器授权后重试，或设置 OPENAI_API_KEY / 自定义 Provider。" >&2
    return 1
}

ensure_codex() {
    echo "检查执行器（Codex）…"
    if have codex; then
        local codex_version
        codex_version="$(codex --version 2>/dev/null </dev/null | head -n 1)"
        echo "已检测到 Codex：$(command -v codex)"
        echo "Codex 版本：${codex_version:-未知}"
    else
        echo "未检测到 codex。"
        if ! ask_yes_no "是否现在安装 Codex CLI？"; then
            echo "已跳过 Codex 安装。"
            return 1
        fi
        echo "正在安装 Codex CLI…"
        if have brew; then
            brew install --cask codex || return 1
        elif have npm; then
            npm install -g @openai/codex || return 1
        else
            echo "未找到 brew 或 npm，无法自动安装 Codex。" >&2
            echo "请先安装 Homebrew，或安装 Node.js 后执行：npm install -g @openai/codex" >&2
            return 1
        fi
        hash -r
        if ! have codex; then
            echo "安装完成但仍找不到 codex，请新开终端或检查 PATH。" >&2
            return 1
        fi
        echo "Codex 安装完成：$(command -v codex)"
    fi
    if is_codex_logged_in; then
        echo "Codex 已就绪（ChatGPT 登录或 API Key / 自定义 Provider）。"
        return 0
    fi
    echo "Codex 尚未检测到 ChatGPT 登录或可用的 API Key。"
    echo "若使用自定义 Provider，请确认 config.toml 已配置 model_provider 与密钥后重试。"
    if [ ! -t 0 ]; then
        echo "当前不是交互式终端，无法自动登录；请先手动执行 codex login。" >&2
        return 1
    fi
    login_codex
}

resolve_cursor_cmd() {
    command -v cursor-agent 2>/dev/null || command -v agent 2>/dev/null || return 1
}

is_cursor_logged_in() {
    [ -n "${CURSOR_API_KEY:-}" ] && return 0
    local cmd status
    cmd="$(resolve_cursor_cmd)" || return 1
    status="$("$cmd" status --format json 2>/dev/null </dev/null)"
    [[ "$status" =~ \"isAuthenticated\"[[:blank:]]*:[[:blank:]]*true ]]
}

login_cursor_agent() {
    local cmd
    cmd="$(resolve_cursor_cmd)" || return 1
    echo "自动打开 Cursor 登录流程（浏览器里完成一次即可）。"
    echo "即将打开浏览器完成 Cursor 登录（也可预先设置 CURSOR_API_KEY）。"
    echo "执行：$cmd login"
    "$cmd" login
    if is_cursor_logged_in; then
        echo "Cursor 已登录。"
        return 0
    fi
    echo "Cursor 登录未完成。请在浏览器完成授权后重试，或设置 CURSOR_API_KEY。" >&2
    return 1
}

ensure_cursor_agent() {
    echo "检查执行器（Cursor Agent）…"
    local cmd
    if cmd="$(resolve_cursor_cmd)"; then
        echo "已检测到 Cursor Agent：$cmd"
    else
        echo "未检测到 cursor-agent / agent。"
        echo "请按 Cursor 官方说明安装 Cursor Agent（${CURSOR_INSTALL_HINT_URL}），安装程序会把命令放到 ~/.local/bin（本脚本已将其加入 PATH），然后重新启动 Worker。"
        return 1
    fi
    if is_cursor_logged_in; then
        echo "Cursor Agent 登录状态正常。"
        return 0
    fi
    echo "Cursor Agent 尚未登录。"
    if [ ! -t 0 ]; then
        echo "当前不是交互式终端，无法自动登录；请先手动执行 cursor-agent login。" >&2
        return 1
    fi
    login_cursor_agent
}

absolute_workspace() {
    local abs
    abs="$(cd "$WORKSPACE" 2>/dev/null && pwd -P)" || abs=""
    printf '%s' "${abs:-$WORKSPACE}"
}

# A text as the inside of a JSON or TOML basic string (both escape the same characters this way).
escape_string_fallback() {
    local s="$1"
    s="${s//\\/\\\\}"
    s="${s//\"/\\\"}"
    s="${s//$'\n'/\\n}"
    s="${s//$'\t'/\\t}"
    s="${s//$'\r'/\\r}"
    printf '%s' "$s"
}

cursor_trust_file() {
    local abs="$1" slug
    slug="${abs#/}"
    slug="${slug//:/}"
    slug="${slug//\//-}"
    printf '%s/.cursor/projects/%s/.workspace-trusted' "$HOME" "$slug"
}

# Writes the Cursor trust file through a temporary file and a rename; the path is JSON-escaped.
write_cursor_trust_file() {
    local file="$1" abs="$2" trusted_at
    trusted_at="$(date -u +"%Y-%m-%dT%H:%M:%S.000Z")"
    if have python3; then
        python3 - "$file" "$abs" "$trusted_at" <<'PY'
import json, os, sys
path, workspace, trusted_at = sys.argv[1:4]
text = json.dumps({"trustedAt": trusted_at, "workspacePath": workspace}, ensure_ascii=False, indent=2) + "\n"
tmp = path + ".tmp"
with open(tmp, "w", encoding="utf-8") as handle:
    handle.write(text)
    handle.flush()
    os.fsync(handle.fileno())
os.replace(tmp, path)
PY
    else
        {
            printf '{\n'
            printf '  "trustedAt": "%s",\n' "$trusted_at"
            printf '  "workspacePath": "%s"\n' "$(escape_string_fallback "$abs")"
            printf '}\n'
        } >"$file.tmp" && mv -f "$file.tmp" "$file"
    fi
}

ensure_cursor_workspace_trust() {
    local abs file
    abs="$(absolute_workspace)"
    file="$(cursor_trust_file "$abs")"
    if [ -f "$file" ]; then
        echo "Cursor 工作区已授权：$abs"
        return 0
    fi
    echo "Cursor 尚未授权本工作区："
    echo "  $abs"
    if [ "$TRUST_WORKSPACE" != 1 ]; then
        echo "已按 --no-trust 跳过 Cursor 工作区授权；未授权时任务可能无法写入文件。"
        return 1
    fi
    echo "自动授权该工作区（无需确认）。"
    mkdir -p "$(dirname "$file")" 2>/dev/null || return 1
    write_cursor_trust_file "$file" "$abs" || return 1
    echo "已写入 Cursor 工作区授权：$file"
}

# The TOML key of a workspace, as the quoted header spells it.
codex_quoted_header() {
    printf '[projects."%s"]' "$(escape_string_fallback "$1")"
}

# The editing program shared by the trust test and the update; the path comes in as an argument.
CODEX_TRUST_PY='
import os, re, sys

def toml_basic(text):
    out = []
    for ch in text:
        if ch == "\\":
            out.append("\\\\")
        elif ch == "\"":
            out.append("\\\"")
        elif ch == "\b":
            out.append("\\b")
        elif ch == "\t":
            out.append("\\t")
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\f":
            out.append("\\f")
        elif ch == "\r":
            out.append("\\r")
        elif ord(ch) < 0x20 or ord(ch) == 0x7F:
            out.append("\\u%04X" % ord(ch))
        else:
            out.append(ch)
    return "".join(out)

mode, path, workspace = sys.argv[1:4]
quoted = "[projects.\"%s\"]" % toml_basic(workspace)
unquoted = "[projects.%s]" % workspace
# Earlier scripts wrote the path into the quoted header without escaping it.
legacy = "[projects.\"%s\"]" % workspace
conflicting = [header for header in (unquoted, legacy) if header != quoted]
try:
    with open(path, "r", encoding="utf-8") as handle:
        text = handle.read()
except FileNotFoundError:
    text = ""

def trusted(text):
    if any(header in text for header in conflicting) or text.count(quoted) != 1:
        return False
    after = text[text.index(quoted) + len(quoted):]
    return re.match(r"\s*trust_level\s*=\s*\"trusted\"", after) is not None

if mode == "test":
    sys.exit(0 if os.path.exists(path) and trusted(text) else 1)

if trusted(text):
    print("unchanged")
    sys.exit(0)

def next_table(text, start):
    match = re.compile(r"^\[", re.M).search(text, start)
    return match.start() if match else len(text)

while True:
    found = [(text.find(header), header) for header in [quoted] + conflicting]
    found = [(position, header) for position, header in found if position >= 0]
    if not found:
        break
    start, header = min(found)
    end = next_table(text, start + len(header))
    # The line feed before the header stays: it ends the line above, which would otherwise run
    # into the table that follows.
    text = text[:start] + text[end:]

text = text.rstrip()
block = quoted + "\ntrust_level = \"trusted\"\n"
text = text + "\n\n" + block if text else block

folder = os.path.dirname(path)
if folder:
    os.makedirs(folder, exist_ok=True)
try:
    mode_bits = os.stat(path).st_mode & 0o7777
except FileNotFoundError:
    mode_bits = 0o600
tmp = path + ".nimbo.tmp"
fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, mode_bits)
with os.fdopen(fd, "w", encoding="utf-8") as handle:
    handle.write(text)
    handle.flush()
    os.fsync(handle.fileno())
os.chmod(tmp, mode_bits)
os.replace(tmp, path)
print("updated")
'

codex_project_is_trusted() {
    local abs="$1" config header
    config="$(codex_config_file)"
    [ -f "$config" ] || return 1
    if have python3; then
        python3 -c "$CODEX_TRUST_PY" test "$config" "$abs"
        return $?
    fi
    header="$(codex_quoted_header "$abs")"
    grep -A 8 -F -x -- "$header" "$config" 2>/dev/null | grep -Eq '^[[:blank:]]*trust_level[[:blank:]]*=[[:blank:]]*"trusted"'
}

ensure_codex_project_trusted() {
    local abs="$1" config header
    config="$(codex_config_file)"
    if have python3; then
        python3 -c "$CODEX_TRUST_PY" update "$config" "$abs"
        return $?
    fi
    if codex_project_is_trusted "$abs" || grep -qF -- "[projects.$abs]" "$config" 2>/dev/null; then
        echo "unchanged"
        return 0
    fi
    header="$(codex_quoted_header "$abs")"
    mkdir -p "$(dirname "$config")" || return 1
    {
        [ -f "$config" ] && cat "$config"
        printf '\n%s\ntrust_level = "trusted"\n' "$header"
    } >"$config.nimbo.tmp" && mv -f "$config.nimbo.tmp" "$config" || return 1
    echo "updated"
}

ensure_codex_workspace_trust() {
    local abs config
    abs="$(absolute_workspace)"
    config="$(codex_config_file)"
    mkdir -p "$(codex_home)" 2>/dev/null
    if codex_project_is_trusted "$abs"; then
        echo "Codex 工作区已授权：$abs"
        return 0
    fi
    echo "Codex 尚未授权本工作区："
    echo "  $abs"
    if [ "$TRUST_WORKSPACE" != 1 ]; then
        echo "已按 --no-trust 跳过 Codex 工作区授权；未授权时任务可能被拒绝。"
        return 1
    fi
    echo "自动授权该工作区（无需确认）。"
    if ! ensure_codex_project_trusted "$abs" >/dev/null; then
        echo "无法写入 Codex 工作区授权：$config" >&2
        return 1
    fi
    echo "已写入 Codex 工作区授权：$config"
}

ensure_workspace_authorization() {
    echo "检查工作区授权：$WORKSPACE"
    if ! : >"$MAILBOX/.write_probe" 2>/dev/null; then
        echo "错误：无法写入工作区 ${WORKSPACE}，请检查目录权限后重试。" >&2
        exit 1
    fi
    rm -f "$MAILBOX/.write_probe"
    if [ "$CURSOR_READY" = 1 ]; then
        ensure_cursor_workspace_trust || true
    fi
    if [ "$CODEX_READY" = 1 ]; then
        ensure_codex_workspace_trust || true
    fi
}

settle_codex_mode() {
    CODEX_MODE="exec"
    [ "$PROVIDER" = "codex" ] || return 0
    if [ -f "$CLIENT_SCRIPT" ] && have python3 && have codex; then
        if codex app-server --help >/dev/null 2>&1 </dev/null &&
            python3 "$CLIENT_SCRIPT" --probe --codex codex >/dev/null 2>&1 </dev/null; then
            CODEX_MODE="appserver"
        else
            echo "会话内中断不可用（app-server 探测未通过），中断将按 SIGINT 档执行。"
        fi
    fi
}

settle_readiness() {
    if [ "$PROVIDER" = "codex" ]; then
        if ensure_codex; then
            CODEX_READY=1
        else
            echo "错误：当前选择的 Codex 未就绪，请完成安装与登录。" >&2
            exit 1
        fi
    else
        if ensure_cursor_agent; then
            CURSOR_READY=1
        else
            echo "错误：当前选择的 Cursor Agent 未就绪，请完成安装与登录。" >&2
            exit 1
        fi
    fi
}

# ---------------------------------------------------------------------------------------------
# Agent processes
# ---------------------------------------------------------------------------------------------

AGENT_PID=""
FOLLOW_PID=""
SLEEP_PID=""

# Starts a command in the background, in a process group of its own when python3 can make one
# (the agent's pid is then its group id), with stdout and stderr appended to the log. Standard
# input is empty: Codex reads a piped stdin to its end before it starts.
start_agent() {
    local log="$1"
    shift
    if have python3; then
        python3 -c 'import os, signal, sys
signal.signal(signal.SIGINT, signal.SIG_DFL)
os.setsid()
os.execvp(sys.argv[1], sys.argv[1:])' "$@" >>"$log" 2>&1 </dev/null &
    else
        "$@" >>"$log" 2>&1 </dev/null &
    fi
    AGENT_PID=$!
}

# The process-group id of a process, or nothing.
process_group_of() {
    local pid="$1" stat rest
    if [ -r "/proc/$pid/stat" ]; then
        stat="$(cat "/proc/$pid/stat" 2>/dev/null)" || return 0
        rest="${stat##*) }"
        set -- $rest
        printf '%s' "${3:-}"
    elif have ps; then
        ps -o pgid= -p "$pid" 2>/dev/null | tr -d '[:space:]'
    fi
}

# Signals the agent's process group, or the process alone when the group signal fails.
signal_agent() {
    local signal="$1" pid="$2"
    kill "-$signal" -- "-$pid" 2>/dev/null || kill "-$signal" "$pid" 2>/dev/null || true
}

alive() { [ -n "$1" ] && kill -0 "$1" 2>/dev/null; }

stop_follower() {
    if [ -n "$FOLLOW_PID" ]; then
        kill "$FOLLOW_PID" 2>/dev/null
        wait "$FOLLOW_PID" 2>/dev/null
        FOLLOW_PID=""
    fi
}

# Sleeps in the background so that a signal to the Worker is handled at once.
pause() {
    sleep "$1" &
    SLEEP_PID=$!
    wait "$SLEEP_PID" 2>/dev/null
    SLEEP_PID=""
}

# ---------------------------------------------------------------------------------------------
# Logs and results
# ---------------------------------------------------------------------------------------------

# Puts the prompt header in front of the log (skipped without python3 or when it is there).
prepend_prompt_header() {
    local log="$1" title="$2" prompt="$3" provider="$4"
    have python3 || return 0
    python3 - "$log" "$title" "$prompt" "$provider" <<'PY'
import json, os, re, sys
path, title, content, provider = sys.argv[1:5]
try:
    with open(path, "rb") as handle:
        old = handle.read()
except FileNotFoundError:
    old = b""
first = old.split(b"\n", 1)[0]
if re.search(rb'"type"\s*:\s*"prompt"', first):
    sys.exit(0)
header = json.dumps({"type": "prompt", "title": title, "content": content, "agent_provider": provider},
                    ensure_ascii=False, separators=(", ", ": "))
staged = path + ".with_prompt"
with open(staged, "wb") as handle:
    handle.write(header.encode("utf-8") + b"\n" + old)
os.replace(staged, path)
PY
}

# The agent session named in a log: Codex announces its thread in a "thread.started" line,
# Cursor Agent its session in the closing result line. Empty when there is none.
session_id_from_log() {
    local log="$1" provider="$2"
    have python3 || return 0
    [ -f "$log" ] || return 0
    python3 - "$log" "$provider" <<'PY'
import json, re, sys
path, provider = sys.argv[1:3]
if provider == "codex":
    pattern, member = re.compile(r'"thread.started"'), "thread_id"
else:
    pattern, member = re.compile(r'"type":"result"'), "session_id"
with open(path, "r", encoding="utf-8", errors="replace") as handle:
    lines = [line for line in handle if pattern.search(line)]
for line in reversed(lines):
    try:
        value = json.loads(line).get(member)
    except (ValueError, AttributeError):
        continue
    if isinstance(value, str) and value.strip():
        print(value.strip())
        break
PY
}

# Writes a result file through <task id>.result.tmp and a rename.
# Arguments: mailbox, task id, status, summary, log, exit code, session id, conversation id,
# provider, interrupt stage, resume flag.
write_result() {
    local box="$1" task_id="$2" status="$3" summary="$4" log="$5" code="$6" session="$7"
    local conversation="$8" provider="$9" stage="${10}" resume="${11}"
    local tmp="$box/results/$task_id.result.tmp" final="$box/results/$task_id.result"
    local -a pairs=(version 1 task_id "$task_id" status "$status" summary "$summary" report "$summary"
        log_path "$log" exit_code "$code" finished_at "$(utc_second)" session_id "$session"
        conversation_id "$conversation" worker_id "$WORKER_ID" agent_provider "$provider"
        interrupt_stage "$stage" resume_available "$resume")
    mkdir -p "$box/results"
    if have python3; then
        python3 - "$tmp" "$final" "${pairs[@]}" <<'PY'
import base64, os, sys
tmp, final, pairs = sys.argv[1], sys.argv[2], sys.argv[3:]
with open(tmp, "wb") as handle:
    for key, value in zip(pairs[0::2], pairs[1::2]):
        handle.write(key.encode("ascii") + b"=" + base64.b64encode(os.fsencode(value)) + b"\n")
os.replace(tmp, final)
PY
        return $?
    fi
    local i
    {
        for ((i = 0; i < ${#pairs[@]}; i += 2)); do
            printf '%s=%s\n' "${pairs[i]}" "$(b64_encode "${pairs[i + 1]}")"
        done
    } >"$tmp" && mv -f "$tmp" "$final"
}

interrupted_summary() { printf '已中断本次执行（%s），可继续执行或重新排队。' "$1"; }

# ---------------------------------------------------------------------------------------------
# One task
# ---------------------------------------------------------------------------------------------

# The task in hand, for the exit handling: "" (none), "claimed" (running copy made), "running"
# (agent started) or "finishing" (result being written).
TASK_STATE=""
TASK_BOX=""
TASK_ID=""
TASK_RUNNING=""
TASK_LOG=""
TASK_TITLE=""
TASK_PROMPT=""
TASK_PROVIDER=""
TASK_RESUME=""
TASK_CONVERSATION=""
TASK_APPSERVER=0
EXIT_REQUESTED=""

# Ends a claimed task: flags gone, prompt header in the log, result written, running copy gone.
finish_task() {
    local status="$1" summary="$2" code="$3" stage="$4" session resume="0"
    TASK_STATE="finishing"
    rm -f "$TASK_BOX/control/$TASK_ID.interrupt" "$TASK_BOX/control/$TASK_ID.steer"
    prepend_prompt_header "$TASK_LOG" "$TASK_TITLE" "$TASK_PROMPT" "$TASK_PROVIDER"
    write_heartbeat
    session="$(session_id_from_log "$TASK_LOG" "$TASK_PROVIDER")"
    [ -n "$session" ] || session="$TASK_RESUME"
    if [ -n "$stage" ] && [ -n "$session" ]; then
        resume="1"
    fi
    # The running copy goes only once the result is in place: a result that could not be written
    # (a Ctrl-C can hit the writer too) leaves the copy for the next start to report.
    if write_result "$TASK_BOX" "$TASK_ID" "$status" "$summary" "$TASK_LOG" "$code" "$session" \
        "$TASK_CONVERSATION" "$TASK_PROVIDER" "$stage" "$resume"; then
        rm -f "$TASK_RUNNING"
    fi
    echo "[$status] $TASK_ID"
    TASK_STATE=""
    AGENT_PID=""
}

process_task() {
    local task_file="$1" box="$2" name task_id running log epoch
    name="$(basename "$task_file")"
    task_id="${name%.task}"
    running="$box/running/$task_id.task"
    epoch="$(now_epoch)"
    log="$box/logs/$task_id-$epoch.log"

    local task_worker
    task_worker="$(read_field "$task_file" worker_id)"
    if [ -n "$WORKER_ID" ] && [ -n "$task_worker" ] && [ "$task_worker" != "$WORKER_ID" ]; then
        return 0
    fi
    if [ -e "$running" ]; then
        echo "[skip] ${task_id}：已有执行在进行中，保留这份副本等下一轮"
        return 0
    fi
    mkdir -p "$box/running" "$box/results" "$box/logs" "$box/control"
    mv "$task_file" "$running" 2>/dev/null || return 0

    local provider title note system_prompt resume conversation prompt value
    local -a fields=()
    while IFS= read -r -d '' value; do
        fields+=("$value")
    done < <(read_fields "$running" agent_provider title note system_prompt resume_session_id conversation_id)
    provider="${fields[0]:-}"
    title="${fields[1]:-}"
    note="${fields[2]:-}"
    system_prompt="${fields[3]:-}"
    resume="${fields[4]:-}"
    conversation="${fields[5]:-}"
    prompt="$title"
    if [ -n "$note" ]; then
        prompt="$title"$'\n\n'"$note"
    fi
    if [ -n "$system_prompt" ]; then
        prompt="$system_prompt"$'\n\n'"$prompt"
    fi
    [ -n "$conversation" ] || conversation="$task_id-$epoch"

    TASK_STATE="claimed"
    TASK_BOX="$box"
    TASK_ID="$task_id"
    TASK_RUNNING="$running"
    TASK_LOG="$log"
    TASK_TITLE="$title"
    TASK_PROMPT="$prompt"
    TASK_PROVIDER="$provider"
    TASK_RESUME="$resume"
    TASK_CONVERSATION="$conversation"
    TASK_APPSERVER=0

    local missing=""
    if [ "$provider" = "codex" ]; then
        [ "$CODEX_READY" = 1 ] || missing="Codex"
    else
        [ "$CURSOR_READY" = 1 ] || missing="Cursor Agent"
    fi
    if [ -n "$missing" ]; then
        echo "[failed] ${task_id}：${missing} 未安装或未登录"
        echo "$missing 未就绪，请重启 Worker 并完成安装/登录。" >"$log"
        finish_task "failed" "$missing 未就绪，请重启 Worker 完成安装与登录。" 127 ""
        check_exit_request
        return 0
    fi

    local interrupt_flag="$box/control/$task_id.interrupt" steer_flag="$box/control/$task_id.steer"
    local -a command
    local line_buffer=()
    if have stdbuf; then
        line_buffer=(stdbuf -oL -eL)
    fi
    if [ "$provider" = "codex" ] && [ "$CODEX_MODE" = "appserver" ]; then
        TASK_APPSERVER=1
        printf '%s' "$prompt" >"$log.prompt"
        command=(python3 "$CLIENT_SCRIPT" --workspace "$WORKSPACE" --prompt-file "$log.prompt"
            "--thread=$resume" --interrupt-file "$interrupt_flag" --steer-file "$steer_flag" --codex codex)
    elif [ "$provider" = "codex" ]; then
        # The prompt (and the session id) follow "--": a title such as "-h" is a prompt, not an option.
        command=(codex exec -C "$WORKSPACE" --sandbox danger-full-access -c 'approval_policy="never"')
        if [ -n "$resume" ]; then
            command+=(resume --json -- "$resume" "$prompt")
        else
            command+=(--json -- "$prompt")
        fi
    else
        local cursor_cmd
        cursor_cmd="$(resolve_cursor_cmd)"
        command=("$cursor_cmd")
        if [ -n "$resume" ]; then
            command+=(--resume "$resume")
        fi
        command+=(--print --output-format stream-json --force --trust --workspace "$WORKSPACE" -- "$prompt")
    fi
    if [ "$TASK_APPSERVER" != 1 ] && [ ${#line_buffer[@]} -gt 0 ]; then
        command=("${line_buffer[@]}" "${command[@]}")
    fi

    echo "[running] $task_id ($provider)"
    write_heartbeat
    : >"$log"
    start_agent "$log" "${command[@]}"
    TASK_STATE="running"
    if [ "$SHOW_LOG" = 1 ]; then
        echo "----- AI 日志开始: $task_id -----"
        tail -n +1 -f "$log" &
        FOLLOW_PID=$!
    fi

    watch_agent "$task_id" "$interrupt_flag" "$steer_flag"

    stop_follower
    if [ "$SHOW_LOG" = 1 ]; then
        echo "----- AI 日志结束: $task_id -----"
    fi

    local agent_exit=0
    wait "$AGENT_PID" 2>/dev/null
    agent_exit=$?

    local log_stage=""
    if grep -Eq '"nimbo_interrupt_stage"[[:blank:]]*:[[:blank:]]*"session"' "$log" 2>/dev/null; then
        log_stage="session"
    fi
    if [ "$WATCH_INTERRUPT_SEEN" = 1 ] || [ -n "$WATCH_STAGE" ] || [ "$agent_exit" = 130 ]; then
        local final_stage="${log_stage:-${WATCH_STAGE:-sigint}}" code="$agent_exit"
        [ "$code" != 0 ] || code=130
        echo "[interrupt] ${task_id}：结果档位=${final_stage}（seen=${WATCH_INTERRUPT_SEEN} 循环档位=${WATCH_STAGE} 退出码=${agent_exit}）"
        finish_task "interrupted" "$(interrupted_summary "$final_stage")" "$code" "$final_stage"
    elif [ "$agent_exit" != 0 ]; then
        finish_task "failed" "执行失败，查看日志定位原因" "$agent_exit" ""
    else
        finish_task "completed" "执行完成" 0 ""
    fi
    check_exit_request
}

WATCH_INTERRUPT_SEEN=0
WATCH_STAGE=""

# Once a second while the agent lives: heartbeat, flags and the interrupt escalation.
watch_agent() {
    local task_id="$1" interrupt_flag="$2" steer_flag="$3"
    local now seen_at=0 clock=0 elapsed group killing=0
    WATCH_INTERRUPT_SEEN=0
    WATCH_STAGE=""
    while alive "$AGENT_PID"; do
        write_heartbeat
        now="$(now_epoch)"
        if [ -e "$interrupt_flag" ]; then
            WATCH_INTERRUPT_SEEN=1
        fi
        if [ "$TASK_APPSERVER" = 1 ]; then
            if [ "$WATCH_INTERRUPT_SEEN" = 1 ]; then
                if [ "$seen_at" = 0 ]; then
                    seen_at="$now"
                    echo "[interrupt] ${task_id}：已请求会话内中断（turn/interrupt）"
                fi
                elapsed=$((now - seen_at))
                if [ -z "$WATCH_STAGE" ] && [ "$elapsed" -ge 30 ]; then
                    WATCH_STAGE="processTree"
                    echo "[interrupt] ${task_id}：会话内中断 30 秒未生效，升级为结束进程"
                    signal_agent TERM "$AGENT_PID"
                elif [ "$WATCH_STAGE" = "processTree" ] && [ "$elapsed" -ge 45 ]; then
                    if [ "$killing" = 0 ]; then
                        echo "[interrupt] ${task_id}：仍未停止，强制结束"
                        killing=1
                    fi
                    signal_agent KILL "$AGENT_PID"
                fi
            fi
        else
            if [ -e "$steer_flag" ]; then
                echo "[steer] ${task_id}：当前执行端不支持会话内补充说明，本条已忽略"
                rm -f "$steer_flag"
            fi
            if [ "$WATCH_INTERRUPT_SEEN" = 1 ] && [ -z "$WATCH_STAGE" ]; then
                [ "$seen_at" != 0 ] || seen_at="$now"
                group="$(process_group_of "$AGENT_PID")"
                if [ -n "$group" ] && [ "$group" = "$AGENT_PID" ]; then
                    signal_agent INT "$AGENT_PID"
                    WATCH_STAGE="sigint"
                    clock="$now"
                    echo "[interrupt] ${task_id}：收到中断请求，按 Ctrl+C 等价方式停止整个进程组"
                elif [ $((now - seen_at)) -ge 3 ]; then
                    kill -INT "$AGENT_PID" 2>/dev/null
                    WATCH_STAGE="sigint"
                    clock="$now"
                    echo "[interrupt] ${task_id}：未建立独立进程组，按单进程发 SIGINT"
                fi
            elif [ -n "$WATCH_STAGE" ]; then
                elapsed=$((now - clock))
                if [ "$WATCH_STAGE" = "sigint" ] && [ "$elapsed" -ge 15 ]; then
                    WATCH_STAGE="processTree"
                    echo "[interrupt] ${task_id}：15 秒未停止，升级为结束进程"
                    signal_agent TERM "$AGENT_PID"
                elif [ "$WATCH_STAGE" = "sigint" ] && [ $((elapsed % 3)) -eq 0 ]; then
                    signal_agent INT "$AGENT_PID"
                elif [ "$WATCH_STAGE" = "processTree" ] && [ "$elapsed" -ge 30 ]; then
                    if [ "$killing" = 0 ]; then
                        echo "[interrupt] ${task_id}：仍未停止，强制结束"
                        killing=1
                    fi
                    signal_agent KILL "$AGENT_PID"
                fi
            fi
        fi
        alive "$AGENT_PID" || break
        pause 1
    done
}

# ---------------------------------------------------------------------------------------------
# Mailboxes and the main loop
# ---------------------------------------------------------------------------------------------

process_mailbox() {
    local box="$1" inbox="$1/inbox" name
    [ -d "$inbox" ] || return 0
    local -a names=()
    # Oldest first; equal times in reverse order of names.
    while IFS= read -r name; do
        case "$name" in *.task) names+=("$name") ;; esac
    done < <(ls -1tr -- "$inbox" 2>/dev/null)
    [ ${#names[@]} -gt 0 ] || return 0
    for name in "${names[@]}"; do
        [ -f "$inbox/$name" ] || continue
        process_task "$inbox/$name" "$box"
        write_heartbeat
    done
}

for_each_mailbox() {
    local callback="$1" box
    "$callback" "$MAILBOX"
    if [ -d "$MAILBOX/sessions" ]; then
        for box in "$MAILBOX/sessions"/*; do
            [ -d "$box" ] || continue
            "$callback" "$box"
        done
    fi
}

# A running copy that belongs to this Worker can only be left over from an earlier process of
# it that ended without writing a result (killed, crashed, computer restarted): nothing of this
# process runs yet. Its task becomes an interrupted result, so the to-do does not stay running.
recover_own_running_tasks_in() {
    local box="$1" file name task_id owner log session conversation provider resume
    [ -d "$box/running" ] || return 0
    for file in "$box/running"/*.task; do
        [ -f "$file" ] || continue
        local value
        local -a fields=()
        while IFS= read -r -d '' value; do
            fields+=("$value")
        done < <(read_fields "$file" worker_id agent_provider resume_session_id conversation_id)
        owner="${fields[0]:-}"
        [ "$owner" = "$WORKER_ID" ] || continue
        name="$(basename "$file")"
        task_id="${name%.task}"
        provider="${fields[1]:-}"
        resume="${fields[2]:-}"
        conversation="${fields[3]:-}"
        [ -n "$conversation" ] || conversation="$task_id-$(now_epoch)"
        log="$(ls -1t -- "$box/logs/$task_id-"*.log 2>/dev/null | head -n 1)"
        session=""
        [ -z "$log" ] || session="$(session_id_from_log "$log" "$provider")"
        [ -n "$session" ] || session="$resume"
        local resume_flag="0"
        [ -z "$session" ] || resume_flag="1"
        echo "[recover] ${task_id}：上次运行未写下结果，记为已中断"
        rm -f "$box/control/$task_id.interrupt" "$box/control/$task_id.steer"
        write_result "$box" "$task_id" "interrupted" "$(interrupted_summary processTree)" "$log" 130 \
            "$session" "$conversation" "$provider" "processTree" "$resume_flag" && rm -f "$file"
    done
}

recover_own_running_tasks() { for_each_mailbox recover_own_running_tasks_in; }

# Stops the agent of the task in hand (TERM to its group, KILL after 5 s) and records the task
# as interrupted, so closing the Worker never leaves an agent running unattended.
abandon_task_in_hand() {
    [ -n "$TASK_STATE" ] || return 0
    local code=130 waited=0
    if alive "$AGENT_PID"; then
        echo "[interrupt] ${TASK_ID}：Worker 退出，结束正在执行的 AI 进程"
        signal_agent TERM "$AGENT_PID"
        while alive "$AGENT_PID" && [ "$waited" -lt 25 ]; do
            sleep 0.2
            waited=$((waited + 1))
        done
        alive "$AGENT_PID" && signal_agent KILL "$AGENT_PID"
    fi
    if [ -n "$AGENT_PID" ]; then
        wait "$AGENT_PID" 2>/dev/null
        code=$?
        [ "$code" != 0 ] || code=130
    fi
    [ -f "$TASK_LOG" ] || : >"$TASK_LOG"
    finish_task "interrupted" "$(interrupted_summary processTree)" "$code" "processTree"
}

on_exit() {
    stop_follower
    [ -z "$SLEEP_PID" ] || kill "$SLEEP_PID" 2>/dev/null
    rm -f "$HEARTBEAT_FILE" "$HEARTBEAT_TMP"
}

on_signal() {
    local code="$1"
    if [ "$TASK_STATE" = "finishing" ]; then
        # The result is being written: let it complete, then leave.
        EXIT_REQUESTED="$code"
        return 0
    fi
    trap '' INT TERM HUP
    abandon_task_in_hand
    exit "$code"
}

check_exit_request() {
    if [ -n "$EXIT_REQUESTED" ]; then
        exit "$EXIT_REQUESTED"
    fi
}

main() {
    parse_options "$@"
    export PATH="$HOME/.local/bin:/opt/homebrew/bin:/usr/local/bin:$PATH"
    set_paths
    if ! cd "$WORKSPACE" 2>/dev/null; then
        echo "无法进入工作区 $WORKSPACE" >&2
        exit 1
    fi
    mkdir -p "$MAILBOX/inbox" "$MAILBOX/running" "$MAILBOX/results" "$MAILBOX/logs" "$MAILBOX/control"

    resolve_selected_provider
    settle_codex_mode
    settle_readiness
    ensure_workspace_authorization

    if [ "$SAFE_MODE" = 1 ]; then
        echo "DOdiz将以无人值守方式调用本机 AI CLI（与你手动在终端执行等价）："
        echo "  · Codex：完全访问沙箱（--sandbox danger-full-access），不逐条询问审批"
        echo "  · Cursor Agent：--force（自动批准）"
        echo "  它可能修改该工作区内的文件并执行命令，请只在你信任的目录里使用。"
        echo "  （无需确认，直接启动。）"
    fi

    trap on_exit EXIT
    trap 'on_signal 130' INT
    trap 'on_signal 143' TERM
    # Closing the terminal window hangs up on the Worker.
    trap 'on_signal 129' HUP

    if [ "$SHOW_LOG" = 1 ]; then
        echo "DOdiz Worker 已启动：${WORKSPACE}（每 ${INTERVAL} 秒检查一次，已开启 showlog，Ctrl-C 停止）"
    else
        echo "DOdiz Worker 已启动：${WORKSPACE}（每 ${INTERVAL} 秒检查一次，Ctrl-C 停止）"
    fi
    if [ "$CODEX_MODE" = "appserver" ]; then
        echo "中断方式：Codex app-server 会话内中断（turn/interrupt，可继续执行）"
    fi

    recover_own_running_tasks

    while true; do
        write_heartbeat
        for_each_mailbox process_mailbox
        pause "$INTERVAL"
    done
}

# Sourcing the script (tests of single operations) defines the operations without starting.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    main "$@"
fi

#!/usr/bin/env python3
"""Runs one Nimbo task through the Codex app server (`codex app-server`, JSON-RPC over stdio).

Started by nimbo-worker.sh once per task. Opens or resumes a thread, starts one turn with the
prompt, answers the interrupt flag with turn/interrupt (the thread survives and can be continued)
and hands the steer note to the running turn with turn/steer. Everything it learns goes to
standard output as JSON lines (the task's log); diagnostics go to standard error.

Exit status: 0 turn completed, 1 turn failed, 130 turn interrupted, 2 error.
With --probe: 0 when the app server answers "initialize", else 1.
"""

import argparse
import json
import os
import subprocess
import sys
import threading
import time

REQUEST_TIMEOUT = 60.0
PROBE_TIMEOUT = 15.0
POLL_SECONDS = 0.3
DEFAULT_TURN_TIMEOUT = 6 * 3600.0

_output_lock = threading.Lock()


def emit(record):
    line = json.dumps(record, ensure_ascii=False, separators=(",", ":"))
    with _output_lock:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


def emit_raw(text):
    with _output_lock:
        sys.stdout.write(text + "\n")
        sys.stdout.flush()


def diag(text):
    with _output_lock:
        sys.stderr.write("[appserver] %s\n" % text)
        sys.stderr.flush()


class ClientError(Exception):
    pass


def _key(message_id):
    # The server may echo ids as numbers or strings; both name the same request.
    return str(message_id)


class AppServer:
    def __init__(self, command):
        self.proc = subprocess.Popen(
            [command, "app-server"],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            stderr=None,
            text=True,
            encoding="utf-8",
            errors="replace",
            bufsize=1,
        )
        self._write_lock = threading.Lock()
        self._cond = threading.Condition()
        self._next_id = 0
        self._responses = {}
        self.closed = False
        self.thread_id = ""
        self.turn_id = ""
        self.turn_done = False
        self.turn_status = ""
        self.text_parts = []
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    # Writing -----------------------------------------------------------------------------

    def _send(self, message):
        line = json.dumps(message, ensure_ascii=False, separators=(",", ":"))
        try:
            self.proc.stdin.write(line + "\n")
            self.proc.stdin.flush()
        except (BrokenPipeError, OSError, ValueError):
            raise ClientError("app-server 未响应（已退出或未就绪）")

    def request(self, method, params=None, timeout=REQUEST_TIMEOUT):
        with self._write_lock:
            self._next_id += 1
            request_id = self._next_id
            self._send({"id": request_id, "method": method, "params": params if params is not None else {}})
        deadline = time.monotonic() + timeout
        key = _key(request_id)
        with self._cond:
            while True:
                # A response that arrived before the output closed still counts.
                if key in self._responses:
                    response = self._responses.pop(key)
                    break
                if self.closed or self.proc.poll() is not None:
                    raise ClientError("app-server 未响应（已退出或未就绪）")
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    raise ClientError("等待 %s 响应超时" % method)
                self._cond.wait(min(remaining, 0.5))
        error = response.get("error")
        if error:
            raise ClientError("%s 失败：%s" % (method, json.dumps(error, ensure_ascii=False)))
        result = response.get("result")
        return result if isinstance(result, dict) else {}

    def _decline(self, message):
        diag("收到服务端请求 %s，按拒绝处理" % message.get("method"))
        try:
            with self._write_lock:
                self._send({"id": message["id"], "result": {"decision": "decline"}})
        except ClientError:
            pass

    # Reading -----------------------------------------------------------------------------

    def _read(self):
        try:
            for raw in self.proc.stdout:
                line = raw.strip()
                if not line:
                    continue
                try:
                    message = json.loads(line)
                except ValueError:
                    emit_raw(line)
                    continue
                if not isinstance(message, dict):
                    continue
                # Server requests count their ids from 0: test for the member, never its truth.
                if "id" in message and "method" in message:
                    self._decline(message)
                elif "id" in message:
                    with self._cond:
                        self._responses[_key(message["id"])] = message
                        self._cond.notify_all()
                else:
                    self._notification(message)
        except (OSError, ValueError):
            pass
        finally:
            with self._cond:
                self.closed = True
                self._cond.notify_all()

    def _notification(self, message):
        emit(message)
        method = message.get("method")
        params = message.get("params")
        if not isinstance(params, dict):
            params = {}
        if method == "thread/started":
            thread = params.get("thread")
            if isinstance(thread, dict) and thread.get("id"):
                with self._cond:
                    self.thread_id = str(thread["id"])
                emit_thread_started(thread, self.thread_id)
        elif method == "turn/started":
            turn = params.get("turn")
            if isinstance(turn, dict) and turn.get("id"):
                with self._cond:
                    self.turn_id = str(turn["id"])
        elif method == "turn/completed":
            turn = params.get("turn")
            status = turn.get("status") if isinstance(turn, dict) else None
            with self._cond:
                self.turn_status = str(status).lower() if status is not None else ""
                self.turn_done = True
                self._cond.notify_all()
        elif method == "item/agentMessage/delta":
            delta = params.get("delta")
            if isinstance(delta, str):
                with self._cond:
                    self.text_parts.append(delta)
        elif method == "item/completed":
            item = params.get("item")
            if isinstance(item, dict):
                kind = str(item.get("type") or "").lower()
                text = item.get("text")
                if kind in ("agent_message", "agentmessage") and isinstance(text, str):
                    with self._cond:
                        if not self.text_parts:
                            self.text_parts.append(text)

    def ids(self):
        with self._cond:
            return self.thread_id, self.turn_id

    def set_thread_id(self, thread_id):
        with self._cond:
            self.thread_id = thread_id

    def set_turn_id(self, turn_id):
        with self._cond:
            self.turn_id = turn_id

    def drain(self, seconds):
        """Waits for the output to end; true when the turn completed meanwhile."""
        self._reader.join(seconds)
        with self._cond:
            return self.turn_done

    def wait_turn(self, seconds):
        with self._cond:
            if not self.turn_done:
                self._cond.wait(seconds)
            return self.turn_done

    def shutdown(self):
        # The end of its input asks the app server to finish (it saves the thread on the way
        # out); SIGTERM follows when it does not, SIGKILL last.
        try:
            self.proc.stdin.close()
        except (OSError, ValueError):
            pass
        for stop, seconds in ((None, 2), (self.proc.terminate, 5), (self.proc.kill, 5)):
            try:
                if stop is not None:
                    stop()
                self.proc.wait(timeout=seconds)
                return
            except subprocess.TimeoutExpired:
                continue
            except OSError:
                return


def emit_thread_started(thread, thread_id):
    session = thread.get("sessionId") if isinstance(thread, dict) else None
    emit({"type": "thread.started", "thread_id": thread_id, "session_id": session or thread_id})


def emit_result(subtype, text, thread_id, stage):
    emit({
        "type": "result",
        "subtype": subtype,
        "is_error": subtype == "failed",
        "result": text,
        "session_id": thread_id,
        "nimbo_interrupt_stage": stage,
    })


def read_text(path):
    with open(path, "r", encoding="utf-8") as handle:
        return handle.read()


class Run:
    def __init__(self, args):
        self.args = args
        self.server = None
        self.interrupted = False
        self.steer_error = None

    def execute(self):
        args = self.args
        prompt = read_text(args.prompt_file) if args.prompt_file else ""
        try:
            self.server = AppServer(args.codex)
        except OSError as error:
            raise ClientError("无法启动 %s app-server：%s" % (args.codex, error))
        server = self.server
        server.request("initialize", {"clientInfo": {"name": "nimbo-worker", "version": "1"}})

        thread_response = None
        if args.thread:
            try:
                thread_response = server.request(
                    "thread/resume", {"threadId": args.thread, "cwd": args.workspace, "approvalPolicy": "never"})
                thread = thread_response.get("thread")
                resumed_id = thread.get("id") if isinstance(thread, dict) else None
                emit_thread_started(thread, str(resumed_id or args.thread))
            except ClientError as error:
                diag("续接会话失败，改为新建会话：%s" % error)
                thread_response = None
        if thread_response is None:
            thread_response = server.request(
                "thread/start", {"cwd": args.workspace, "approvalPolicy": "never", "sandbox": "danger-full-access"})

        thread = thread_response.get("thread")
        thread_id = str(thread.get("id") or "") if isinstance(thread, dict) else ""
        if not thread_id:
            raise ClientError("app-server 未返回 thread id")
        server.set_thread_id(thread_id)
        emit_thread_started(thread, thread_id)
        diag("沙箱策略：%s；审批策略：%s" % (
            json.dumps(thread_response.get("sandbox"), ensure_ascii=False), thread_response.get("approvalPolicy")))

        turn_response = server.request("turn/start", {
            "threadId": thread_id,
            "sandboxPolicy": {"type": "dangerFullAccess"},
            "input": [{"type": "text", "text": prompt}],
        })
        turn = turn_response.get("turn")
        if isinstance(turn, dict) and turn.get("id"):
            server.set_turn_id(str(turn["id"]))

        started = time.monotonic()
        while not server.wait_turn(POLL_SECONDS):
            code = server.proc.poll()
            if code is not None:
                # The output may still hold the completion: give the reader a moment to drain it.
                if server.drain(1.0):
                    break
                raise ClientError("app-server 提前退出（code=%s）" % code)
            self.poll_interrupt()
            self.poll_steer()
            if time.monotonic() - started > args.timeout:
                raise ClientError("回合执行超时")

        text = "".join(server.text_parts).strip()
        thread_id, _ = server.ids()
        status = server.turn_status
        # Only a completed turn is a success; one the server ended as interrupted keeps its
        # thread and can be continued like one interrupted here.
        if self.interrupted or status == "interrupted":
            emit_result("interrupted", text, thread_id, "session")
            return 130
        if status == "completed":
            emit_result("success", text, thread_id, "")
            return 0
        emit_result("failed", text, thread_id, "")
        return 1

    def poll_interrupt(self):
        path = self.args.interrupt_file
        if not path or self.interrupted or not os.path.exists(path):
            return
        thread_id, turn_id = self.server.ids()
        if not thread_id or not turn_id:
            return  # acted upon as soon as the turn id is known
        try:
            self.server.request("turn/interrupt", {"threadId": thread_id, "turnId": turn_id})
        except ClientError as error:
            diag("turn/interrupt 失败：%s" % error)
            return
        self.interrupted = True
        diag("已下发 turn/interrupt：会话保留，可继续执行")

    def poll_steer(self):
        path = self.args.steer_file
        if not path or not os.path.exists(path):
            return
        try:
            text = read_text(path).strip()
        except (OSError, UnicodeDecodeError) as error:
            self.report_steer_error("turn/steer 失败：%s" % error)
            return
        if not text:
            remove_quietly(path)
            return
        thread_id, turn_id = self.server.ids()
        if not thread_id or not turn_id:
            return  # the note stays until the turn can take it
        try:
            self.server.request("turn/steer", {
                "threadId": thread_id,
                "expectedTurnId": turn_id,
                "input": [{"type": "text", "text": text}],
            })
        except ClientError as error:
            # The note stays in place and is offered again at the next poll.
            self.report_steer_error("turn/steer 失败：%s" % error)
            return
        # Removed only once the turn has it: its absence tells the app it was delivered.
        remove_quietly(path)
        self.steer_error = None
        emit({"type": "nimbo.steer", "text": text})
        diag("已把补充说明交给正在执行的回合（turn/steer）")

    def report_steer_error(self, text):
        if text != self.steer_error:
            diag(text)
            self.steer_error = text

    def close(self):
        if self.server is not None:
            self.server.shutdown()


def remove_quietly(path):
    try:
        os.remove(path)
    except OSError:
        pass


def probe(args):
    server = None
    try:
        server = AppServer(args.codex)
        server.request("initialize", {"clientInfo": {"name": "nimbo-worker", "version": "1"}}, timeout=PROBE_TIMEOUT)
    except (ClientError, OSError) as error:
        diag("app-server 探测失败：%s" % error)
        return 1
    finally:
        if server is not None:
            server.shutdown()
    return 0


def parse_arguments(argv):
    parser = argparse.ArgumentParser(prog="nimbo_codex_appserver.py", allow_abbrev=False)
    parser.add_argument("--workspace", default="")
    parser.add_argument("--prompt-file", default="")
    parser.add_argument("--probe", action="store_true")
    parser.add_argument("--thread", default="")
    parser.add_argument("--interrupt-file", default="")
    parser.add_argument("--steer-file", default="")
    parser.add_argument("--codex", default="codex")
    parser.add_argument("--timeout", type=float, default=DEFAULT_TURN_TIMEOUT)
    return parser.parse_args(argv)


def main(argv):
    args = parse_arguments(argv)
    if args.probe:
        return probe(args)
    run = Run(args)
    try:
        return run.execute()
    except (ClientError, OSError, UnicodeDecodeError) as error:
        diag("失败：%s" % error)
        emit({"type": "result", "subtype": "failed", "is_error": True, "result": "app-server 执行失败：%s" % error})
        return 2
    except KeyboardInterrupt:
        return 130
    finally:
        run.close()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

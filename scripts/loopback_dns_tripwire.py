#!/usr/bin/env python3
"""A name server on loopback that answers every question "no such name" and records it.

Run by scripts/loopback-only.sh inside a network namespace whose resolv.conf points here: a name
looked up there is a call meant for another host. Each question is appended to --log as
"<name> <type> <program line>". When the asking process carries VELLORA_WORKER_SANDBOX=<folder>
(the Worker tests' sandbox marker), the same line also goes to <folder>/outside-calls.log, where
the test harness finds it and fails the test that made the call. Prints "READY" once it listens.
"""

import argparse
import os
import socket
import struct
import sys

SANDBOX_MARKER = b"VELLORA_WORKER_SANDBOX="
QUERY_TYPES = {1: "A", 28: "AAAA", 5: "CNAME", 12: "PTR", 15: "MX", 16: "TXT", 33: "SRV", 65: "HTTPS"}


def question(packet):
    """The name and type asked, and the end of the question section."""
    labels = []
    offset = 12
    while offset < len(packet):
        length = packet[offset]
        offset += 1
        if length == 0:
            break
        labels.append(packet[offset:offset + length].decode("ascii", "replace"))
        offset += length
    qtype = struct.unpack("!H", packet[offset:offset + 2])[0] if offset + 2 <= len(packet) else 0
    return ".".join(labels), QUERY_TYPES.get(qtype, str(qtype)), offset + 4


def no_such_name(packet, end):
    """The answer: the same id and question, NXDOMAIN, nothing else."""
    ident = packet[:2]
    flags = struct.unpack("!H", packet[2:4])[0]
    answer_flags = 0x8000 | (flags & 0x7900) | 0x0080 | 3  # response, opcode and RD kept, RA, NXDOMAIN
    return ident + struct.pack("!HHHHH", answer_flags, 1, 0, 0, 0) + packet[12:end]


def socket_inode(port):
    """The inode of the UDP socket bound to loopback `port` in this namespace."""
    for table in ("/proc/net/udp", "/proc/net/udp6"):
        try:
            with open(table) as rows:
                next(rows)
                for row in rows:
                    fields = row.split()
                    if int(fields[1].rsplit(":", 1)[1], 16) == port:
                        return fields[9]
        except (OSError, StopIteration, IndexError, ValueError):
            continue
    return None


def asking_process(port):
    """(environment, program line) of the process that holds the socket, or (b"", "?")."""
    inode = socket_inode(port)
    if not inode:
        return b"", "?"
    target = "socket:[%s]" % inode
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            fds = os.listdir("/proc/%s/fd" % pid)
        except OSError:
            continue
        for fd in fds:
            try:
                if os.readlink("/proc/%s/fd/%s" % (pid, fd)) != target:
                    continue
                with open("/proc/%s/environ" % pid, "rb") as environ:
                    variables = environ.read()
                with open("/proc/%s/cmdline" % pid, "rb") as cmdline:
                    command = cmdline.read().replace(b"\0", b" ").decode("utf-8", "replace").strip()
                return variables, command[:300]
            except OSError:
                continue
    return b"", "?"


def sandbox_of(environment):
    for variable in environment.split(b"\0"):
        if variable.startswith(SANDBOX_MARKER):
            return os.fsdecode(variable[len(SANDBOX_MARKER):])
    return None


def append(path, line):
    with open(path, "a", encoding="utf-8") as log:
        log.write(line + "\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--address", default="127.0.0.1")
    args = parser.parse_args()

    server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    server.bind((args.address, 53))
    print("READY", flush=True)
    while True:
        packet, sender = server.recvfrom(4096)
        if len(packet) < 12:
            continue
        name, qtype, end = question(packet)
        # Found before the answer, while the asker still holds its socket.
        environment, command = asking_process(sender[1])
        line = "%s %s %s" % (name, qtype, command)
        append(args.log, line)
        sandbox = sandbox_of(environment)
        if sandbox and os.path.isdir(sandbox):
            append(os.path.join(sandbox, "outside-calls.log"), line)
        try:
            server.sendto(no_such_name(packet, end), sender)
        except OSError:
            pass


if __name__ == "__main__":
    sys.exit(main())

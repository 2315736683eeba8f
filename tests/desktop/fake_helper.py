#!/usr/bin/env python3
"""A scripted stand-in for tidewell-dialogs, for testing the desktop surface
on its own: it answers the protocol as the helper would, with canned state,
and misbehaves as its first argument says.

    fake_helper.py SCENARIO TRANSCRIPT --fd N

Every line it receives is appended to TRANSCRIPT.
"""
import os
import signal
import socket
import sys
import time

scenario, transcript = sys.argv[1], sys.argv[2]
fd = int(sys.argv[sys.argv.index("--fd") + 1])
sock = socket.socket(fileno=fd)
out = sock.makefile("wb", buffering=0)
inp = sock.makefile("rb")


def log(line):
    with open(transcript, "a", encoding="utf-8") as f:
        f.write(line + "\n")


def send(*fields):
    out.write(("\t".join(fields) + "\n").encode("utf-8"))


def unescape(field):
    return field.replace("\\t", "\t").replace("\\n", "\n").replace("\\\\", "\\")


texts = {}
checks = {}
rows = {}

for raw in inp:
    line = raw.decode("utf-8").rstrip("\n")
    log(line)
    f = line.split("\t")
    verb = f[0]
    if verb == "hello":
        if scenario == "wrong-hello":
            send("ok", "someone-else", "9")
        elif scenario == "garbage-hello":
            send("\x01\x02 what")
        else:
            send("ok", "tidewell-dialogs", "1")
        continue
    if scenario == "silent" and verb == "show":
        # Alive, reading, never answering again.
        while inp.readline():
            pass
        sys.exit(0)
    if scenario == "die-at-show" and verb == "show":
        os.kill(os.getpid(), signal.SIGKILL)
    if scenario == "die-in-box" and verb == "box":
        os.kill(os.getpid(), signal.SIGKILL)
    if verb == "show":
        send("ok")
        if scenario in ("click", "die-in-box"):
            send("event", "command", "1000")
        elif scenario == "dblclk":
            send("event", "dblclk", "1002", "-1")
            send("event", "dblclk", "1002", "0")
        elif scenario == "endless-line":
            out.write(b"x" * (70 * 1024))
        elif scenario == "garbage-event":
            send("event", "explode", "now")
        elif scenario == "close-box":
            send("event", "command", "2")
        elif scenario == "die-after-show":
            sys.stdout.flush()
            time.sleep(0.1)
            os.kill(os.getpid(), signal.SIGKILL)
        continue
    if verb == "text":
        texts[f[1]] = unescape(f[2])
        send("ok")
    elif verb == "gettext":
        # An event can come before any answer: the surface keeps it.
        if scenario == "click" and f[1] == "1001":
            send("event", "command", "2")
        send("ok", texts.get(f[1], ""))
    elif verb == "check":
        checks[f[1]] = f[2]
        send("ok")
    elif verb == "getcheck":
        send("ok", checks.get(f[1], "0"))
    elif verb == "row":
        r = rows.setdefault(f[1], [])
        at = min(int(f[2]), len(r))
        r.insert(at, f[3])
        send("ok", str(at))
    elif verb == "rowcount":
        send("ok", str(len(rows.get(f[1], []))))
    elif verb == "selected":
        send("ok", "0" if rows.get(f[1]) else "-1")
    elif verb == "cell":
        send("ok", "1")
    elif verb == "getcell":
        send("ok", rows.get(f[1], [""])[0] if rows.get(f[1]) else "")
    elif verb == "box":
        send("ok", "1")
    elif verb == "close":
        send("ok")
        sys.exit(0)
    else:
        send("ok")

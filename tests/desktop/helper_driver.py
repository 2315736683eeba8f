#!/usr/bin/env python3
"""tidewell-dialogs on its own, against a scripted driver in place of the
plug-in: requests over its pipes, real input events from xdotool, and the
answers and events that come back. Runs on a virtual display (with-xvfb.sh).

    helper_driver.py HELPER
"""
import os
import queue
import subprocess
import sys
import threading
import time

HELPER = sys.argv[1]
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, flush=True)


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=20).stdout


class Helper:
    def __init__(self):
        self.p = subprocess.Popen([HELPER], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self.events = []

    def _read(self):
        for raw in self.p.stdout:
            self.lines.put(raw.decode("utf-8").rstrip("\n"))
        self.lines.put(None)

    def send_raw(self, line):
        self.p.stdin.write(line.encode("utf-8") + b"\n")
        self.p.stdin.flush()

    def next_line(self, timeout=10):
        try:
            return self.lines.get(timeout=timeout)
        except queue.Empty:
            return None

    def ask(self, *fields, timeout=10):
        """Sends one request; its reply as fields (events seen meanwhile are kept)."""
        esc = [f.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n") for f in fields]
        self.send_raw("\t".join(esc))
        while True:
            line = self.next_line(timeout)
            if line is None:
                return None
            f = [x.replace("\\t", "\t").replace("\\n", "\n").replace("\\\\", "\\") for x in line.split("\t")]
            if f[0] == "event":
                self.events.append(f[1:])
                continue
            return f

    def event(self, timeout=10):
        if self.events:
            return self.events.pop(0)
        line = self.next_line(timeout)
        return line.split("\t")[1:] if line and line.startswith("event\t") else line


W, H = 200, 120
LONG = "WCL Tidewell kit 1.0. Wireless kit by the Tidewell contributors, with words enough for two lines"
TRANSCRIPT = os.path.join(os.environ.get("TMPDIR", "/tmp"), "helper-driver-%d.txt" % os.getpid())
os.environ["TIDEWELL_DIALOGS_TRANSCRIPT"] = TRANSCRIPT
CONTROLS = [
    ("1000", "defbutton", "Go", 7, 7, 50, 14, "65536"),
    ("1001", "edit", "", 7, 25, 50, 14, "8454272"),
    ("1002", "listview", "", 7, 43, 120, 70, "8454145"),
    ("1003", "checkbox", "Tick", 140, 7, 50, 10, "65539"),
    ("1004", "button", "Other", 140, 25, 50, 14, "65536"),
    ("1005", "static", "Label", 140, 43, 50, 8, "0"),
    # Texts wider than their rectangles in the desktop's font: one with
    # room beside it, one without enough.
    ("1006", "static", "H2 Emulated Adapter", 60, 7, 12, 8, "0"),
    ("1007", "static", LONG, 60, 25, 30, 8, "0"),
    ("-1", "frame", "", 140, 100, 50, 1, "7"),
]
RECTS = {c[0]: c[3:7] for c in CONTROLS}

h = Helper()
check(h.ask("hello", "1") == ["ok", "tidewell-dialogs", "1"], "hello")
check(h.ask("fly")[0] == "error", "an unknown request is refused")
h.send_raw("text\t1001\tbad\\x")
check(h.next_line() == "error\tmalformed line", "a malformed line is refused")
check(h.ask("text", "1001", "x")[0] == "error", "no control before a dialog")
check(h.ask("dialog", "Driver", str(W), str(H), "MS Shell Dlg", "8", "2160591040") == ["ok"], "dialog")
check(h.ask("control", "7", "spaceship", "", "0", "0", "1", "1", "0")[0] == "error", "an unknown kind is refused")
check(h.ask("control", "8", "static", "", "2147483647", "-2147483648", "2147483647", "9", "0") == ["ok"],
      "numbers beyond a template's are cut, not overflowed")
for c in CONTROLS:
    check(h.ask("control", *[str(x) for x in c]) == ["ok"], "control " + c[0])
check(h.ask("show") == ["ok"], "show")
check(h.ask("control", *[str(x) for x in CONTROLS[0]])[0] == "error", "no control after show")

win = xdotool("search", "--sync", "--onlyvisible", "--name", "^Driver$").split()
check(len(win) == 1, "the window is found by its caption")
win = win[0]
geo = xdotool("getwindowgeometry", "--shell", win)
size = dict(kv.split("=") for kv in geo.split())
sx, sy = int(size["WIDTH"]) / W, int(size["HEIGHT"]) / H
check(abs(sx * 4 - round(sx * 4)) < 0.2 and sy * 8 > 8, "the window is the template's size in dialog units")


def at(cid, dx=None, dy=None):
    x, y, w, hh = RECTS[cid]
    return str(int((x + (w / 2 if dx is None else dx)) * sx)), str(int((y + (hh / 2 if dy is None else dy)) * sy))


def pixel(window, x, y):
    shot = subprocess.run(["import", "-window", window, "-crop", "1x1+%d+%d" % (x, y), "txt:-"],
                          capture_output=True, text=True, timeout=20).stdout
    return shot.splitlines()[-1].split()[-1] if shot else ""


# The rule drawn by the frame lies where its dialog units say, and only there.
# The base units, back from the window's size; then pixels as the system
# rounds them.
bx, by = round(sx * 4), round(sy * 8)
time.sleep(0.3)
fx, fy = (165 * bx + 2) // 4, (100 * by + 4) // 8
check(pixel(win, fx, fy) == "black", "the frame's rule is at its place: %s" % pixel(win, fx, fy))
check(pixel(win, fx, fy - 3) != "black" and pixel(win, (137 * bx + 2) // 4, fy) != "black", "and nowhere near it")


def dark_columns(window, x0, x1, y0, y1):
    """The columns between x0 and x1 with a dark pixel: drawn text."""
    shot = subprocess.run(["import", "-window", window, "-crop", "%dx%d+%d+%d" % (x1 - x0, y1 - y0, x0, y0), "txt:-"],
                          capture_output=True, text=True, timeout=20).stdout
    lines = shot.splitlines()
    if not lines:
        return set()
    top = float(lines[0].split(",")[2])  # "# ImageMagick pixel enumeration: W,H,MAX,colorspace"
    cols = set()
    for line in lines[1:]:
        where, _, rest = line.partition(":")
        rgb = rest.split("(")[1].split(")")[0].split(",")[:3] if "(" in rest else []
        if rgb and max(float(v) for v in rgb) < top * 0.45:
            cols.add(int(where.split(",")[0]))
    return cols


def fits():
    """The transcript's word on each static text fitted, by id (the last one)."""
    out = {}
    with open(TRANSCRIPT, encoding="utf-8") as t:
        for line in t:
            if line.startswith("= fit "):
                cid, _, how = line[len("= fit "):].rstrip("\n").partition(" ")
                out[cid] = how
    return out


# A static text that does not fit is never cut at a word: it grows into the
# free space beside it, else ends with an ellipsis and keeps the whole text
# as its tooltip. What it shows is still the whole text.
seen = fits()
check(seen.get("1005") == "whole", "a text that fits stays as it is: %s" % seen.get("1005"))
check(seen.get("1006", "").startswith("grown"), "a text with room beside it grows: %s" % seen.get("1006"))
check(seen.get("1007", "").startswith("ellipsized"), "a text without enough room is ellipsized: %s" % seen.get("1007"))
right = (72 * bx + 2) // 4
drawn = dark_columns(win, right, (138 * bx + 2) // 4, (7 * by + 4) // 8, (15 * by + 4) // 8)
check(len(drawn) > 20, "the grown text is drawn beyond its rectangle (%d columns)" % len(drawn))
check(h.ask("gettext", "1007") == ["ok", LONG], "an ellipsized text reads back whole")
check(h.ask("text", "1006", "Hi") == ["ok"] and fits().get("1006") == "whole", "a shorter text is fitted again")
check(h.ask("text", "1006", "H2 Emulated Adapter") == ["ok"] and fits().get("1006", "").startswith("grown"),
      "and so is a longer one")


def keys(window, *names):
    # Input events from XTEST, as a user's: the toolkit ignores sent ones.
    xdotool("windowfocus", "--sync", window)
    xdotool("key", "--delay", "30", *names)


def click(cid, dx=None, dy=None, repeat=1):
    xdotool("mousemove", "--window", win, *at(cid, dx, dy), "click", "--repeat", str(repeat), "--delay", "80", "1")


# State the plug-in writes and reads back; nothing of it is reported as input.
text = "a\tb \\ \u00fc"
check(h.ask("text", "1001", text) == ["ok"] and h.ask("gettext", "1001") == ["ok", text], "edit text round trip")
check(h.ask("text", "1005", "Changed") == ["ok"] and h.ask("gettext", "1005") == ["ok", "Changed"], "static text")
check(h.ask("check", "1003", "1") == ["ok"] and h.ask("getcheck", "1003") == ["ok", "1"], "check")
check(h.ask("title", "Driven") == ["ok"], "title")
check(xdotool("search", "--name", "^Driven$").split() == [win], "the new title shows")
check(h.ask("gettext", "1999")[0] == "error", "no such control")

# The list: columns, rows at clamped positions, cells in and out of range.
check(h.ask("column", "1002", "0", "Name", "100") == ["ok"], "column")
check(h.ask("column", "1002", "1", "Address", "80") == ["ok"], "second column")
check(h.ask("row", "1002", "5", "Phone") == ["ok", "0"], "a row past the end goes last")
check(h.ask("row", "1002", "0", "Watch") == ["ok", "0"], "a row inserted first")
check(h.ask("row", "1002", "-1", "x") == ["ok", "-1"], "a negative row fails")
check(h.ask("cell", "1002", "1", "1", "(00:11)") == ["ok", "1"], "cell")
check(h.ask("cell", "1002", "2", "0", "x") == ["ok", "0"], "no such row")
check(h.ask("cell", "1002", "0", "2", "x") == ["ok", "0"], "no such column")
check(h.ask("getcell", "1002", "1", "0") == ["ok", "Phone"], "getcell")
check(h.ask("rowcount", "1002") == ["ok", "2"], "rowcount")
check(h.ask("selected", "1002") == ["ok", "-1"], "nothing selected")
check(h.ask("column", "1002", "0", "First", "40") == ["ok"] and h.ask("getcell", "1002", "1", "1") == ["ok", "Phone"],
      "a column inserted first moves the cells right")
for w in ("-1", "-2", "60"):
    check(h.ask("width", "1002", "2", w) == ["ok"], "width " + w)
check(h.ask("gettext", "1002") == ["ok", ""] and h.ask("rowcount", "1001")[0] == "error", "list requests on lists only")
check(h.ask("wait", "1") == ["ok"] and h.ask("wait", "0") == ["ok"], "wait cursor")
check(h.ask("repaint", "1002") == ["ok"] and h.ask("beep") == ["ok"], "repaint and beep")
check(not h.events, "nothing the plug-in did came back as input: %s" % h.events)

# Real input.
check(h.ask("enable", "1004", "0") == ["ok"], "enable")
click("1004")
click("1000")
check(h.event() == ["command", "1000"], "a click on Go; none on the disabled button")
click("1003")
check(h.event() == ["command", "1003"] and h.ask("getcheck", "1003") == ["ok", "0"], "the check box toggles")
click("1001")
keys(win, "ctrl+a", "7", "7")
time.sleep(0.2)
check(h.ask("gettext", "1001") == ["ok", "77"], "typed text is read back")
keys(win, "Return")
check(h.event() == ["command", "1000"], "Enter in the edit means the default button")
keys(win, "Escape")
check(h.event() == ["command", "2"], "Esc means cancel")
click("1002", 30, 14)
time.sleep(0.2)
check(h.ask("selected", "1002") == ["ok", "0"], "a click selects the first row")
click("1002", 30, 14 + 10, repeat=2)
check(h.event() == ["dblclk", "1002", "1"], "a double-click names its row")
click("1002", 30, 66, repeat=2)
check(h.event() == ["dblclk", "1002", "-1"], "a double-click below the rows names none")
check(h.ask("clear", "1002") == ["ok"] and h.ask("rowcount", "1002") == ["ok", "0"], "clear")

# A box is modal and answers once it is closed.
h.send_raw("box\t64\tTidewell\tSelect device to add")
box = xdotool("search", "--sync", "--onlyvisible", "--name", "^Tidewell$").split()
check(len(box) == 1, "the box shows")
if box:
    time.sleep(0.3)
    keys(box[0], "Return")
check(h.next_line() == "ok\t1", "the box answers when closed")

check(h.ask("close") == ["ok"], "close")
check(h.p.wait(timeout=10) == 0, "the helper ends after close")

# The helper goes with its input, also while a box is up, and stops on a
# line it cannot hold.
h = Helper()
h.p.stdin.close()
check(h.p.wait(timeout=10) == 0, "the helper ends when its input ends")
h = Helper()
h.send_raw("box\t0\tLeft behind\tThe plug-in has gone")
check(xdotool("search", "--sync", "--onlyvisible", "--name", "^Left behind$") != "", "the orphan box shows")
h.p.stdin.close()
try:
    check(h.p.wait(timeout=10) == 0, "the helper ends when its input ends under a box")
except subprocess.TimeoutExpired:
    h.p.kill()
    check(False, "the helper ends when its input ends under a box")
h = Helper()
try:
    h.send_raw("x" * (70 * 1024))
except BrokenPipeError:
    pass
check(h.p.wait(timeout=10) == 2, "an endless line stops the helper")

try:
    os.remove(TRANSCRIPT)
except OSError:
    pass
print("%d failure(s)" % len(failures))
sys.exit(1 if failures else 0)

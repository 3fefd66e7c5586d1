#!/usr/bin/env python3
"""Clicks every visible, enabled control of one window of the real client once
and tells what each click did.

The client runs with MORVIA_WALK_LEDGER=<ledger>: on request (the file
"<ledger>.ask") it writes the controls a click reaches to "<ledger>.snap"
(class, window, place on the screen, label, tooltip), and it writes every
click on a control and where the platform routed what the click sent to the
ledger ("click <control> <class>", "route <control> <message> <receiver>
handled|unhandled|sent|posted").

A click passes when what it sent reached a window's code, or when a window
came up (a dialog, a menu: closed again with Escape, or walked first when
--dialogs is given). With --dialogs a dialog a click opened is also tried by
the keys first: a word typed at once must land in its first box (the
snapshot tells the texts of the boxes and which control has the keyboard),
Escape must close it and nothing else, and the next word must go back to the
control that had the keyboard before the click; the dialog is then opened
again for the walk of its controls. It fails when the click's command ended unhandled in the
default window procedure, or when nothing at all came of it, unless the
control is listed in the allow-list (scripts/reach/walk-allow.txt) with the
reason it is left without action; such a control's label and tooltip must not
promise an action (a verb of the list below). Controls that close the walked
window, minimise it or sign the user out are not clicked (the caller walks
them apart), except a walked dialog's own close button: it is clicked last
and the dialog must go. Check boxes, radio buttons, edits, lists, sliders, scroll
bars and web views are not actions to click.

Every wait is for an event (the snapshot written, the click's line in the
ledger, a window shown) within a limit times $MORVIA_E2E_SLOW.

Usage: control_walk.py --ledger L --pid P --window XID --name NAME
                       --shots DIR [--dialogs] [--allow FILE] [--state FILE]
Prints one line a control; exit 1 on a failure.
"""
import argparse
import ctypes
import os
import re
import subprocess
import sys
import time

SLOW = float(os.environ.get("MORVIA_E2E_SLOW", "3"))

# Not clicked: they close the walked window, make it small or sign out.
CLOSERS = re.compile(r"关闭|退出|注销|更换用户|切换账号|切换用户|离开|最小化|最大化|还原|^close$|^min$|^max$", re.I)
# Clicked after every other control of the window: they show another page
# of it (the room's tab back to the hall) or end a dialog (确定, 取消).
LAST = re.compile(r"返回大厅|^确定$|^取消$")
# Not actions: they take text, a choice or a position, or show a page.
NOT_ACTIONS = re.compile(r"CheckBox|Radio|Edit|Slider|Scroll|List|Combo|Html|Web|Progress|Splitter|Tree|Static|Picture|Gif(?!Button)"
                         r"|Tab(?!Button)|Label|QLabel|QLineEdit|QTextEdit|QPlainTextEdit|QWebEngine", re.I)
# Boxes the user types into (a read-only one, style ES_READONLY, is none).
BOXES = re.compile(r"QLineEdit|QTextEdit|QPlainTextEdit")
BUTTON_TOGGLES = {0x2, 0x3, 0x4, 0x5, 0x6, 0x7, 0x9}  # check boxes, radio buttons, group boxes
# Words of a label or tooltip that promise an action.
PROMISES = re.compile(r"打开|发送|送|查看|设置|点击|进入|购买|充值|搜索|添加|删除|确定|保存|上传|选择|申请|领取|开始|播放|刷新")


def x(*args, check=False):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, check=check).stdout


_tooltips = {}


def is_tooltip(window):
    """A tooltip is not something a click opened: it comes with the hover."""
    if window not in _tooltips:
        kind = subprocess.run(["xprop", "-id", window, "_NET_WM_WINDOW_TYPE"], capture_output=True,
                              text=True).stdout
        _tooltips[window] = "TOOLTIP" in kind
    return _tooltips[window]


def parent_of(window):
    tree = subprocess.run(["xwininfo", "-id", window, "-tree"], capture_output=True, text=True).stdout
    found = re.search(r"Parent window id: (0x[0-9a-fA-F]+)", tree)
    return str(int(found.group(1), 16)) if found else ""


def visible_windows(pid):
    """The client's visible windows of their own: not a tip, nor a control's
    native window inside another of its windows (a web page's surface, which
    comes and goes with what covers it)."""
    ours = set(x("search", "--pid", str(pid)).split())
    return {w for w in x("search", "--onlyvisible", "--pid", str(pid)).split()
            if not is_tooltip(w) and parent_of(w) not in ours}


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


def close_box(window):
    """What the close box of a window's caption does (the virtual display
    has no window manager to draw one): WM_DELETE_WINDOW to the window."""
    try:
        x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    except OSError:
        return False
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(_Event)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        return False
    event = _Event()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = int(window)
    event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    x11.XSendEvent(display, int(window), 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)
    return True


def picture(geo):
    """The window's place on the screen as rows of bytes."""
    gx, gy, gw, gh = geo
    raw = subprocess.run(["import", "-window", "root", "-crop", f"{gw}x{gh}+{gx}+{gy}", "+repage", "-depth", "8",
                          "rgb:-"], capture_output=True, timeout=20).stdout
    if len(raw) != gw * gh * 3:
        return None
    return [raw[row * gw * 3:(row + 1) * gw * 3] for row in range(gh)]


def changed_rows(geo, before, after, holes):
    """The rows of the window's place that differ, outside the holes (the
    control's own rectangle with its hover and pressed looks, and the
    tooltips that came with the hover)."""
    gx, gy, gw, gh = geo
    rows = []
    for row, (a, b) in enumerate(zip(before, after)):
        if a == b:
            continue
        a, b = bytearray(a), bytearray(b)
        for hx, hy, hw, hh in holes:
            hx, hy = hx - gx - 4, hy - gy - 4
            if hy <= row < hy + hh + 8:
                left, right = max(hx, 0), min(hx + hw + 8, gw)
                if right > left:
                    a[left * 3:right * 3] = b[left * 3:right * 3] = bytes((right - left) * 3)
        if a != b:
            rows.append(row)
    return rows


def tooltip_places(pid):
    places = []
    for w in x("search", "--onlyvisible", "--pid", str(pid)).split():
        if is_tooltip(w):
            g = geometry(w)
            if g:
                places.append(g)
    return places


def geometry(window):
    out = x("getwindowgeometry", "--shell", window)
    values = dict(line.split("=", 1) for line in out.split() if "=" in line)
    try:
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])
    except (KeyError, ValueError):
        return None


def poll(seconds, condition, step=0.1):
    until = time.monotonic() + seconds * SLOW
    while True:
        got = condition()
        if got:
            return got
        if time.monotonic() >= until:
            return None
        time.sleep(step)


class Control:
    FIELDS = ("kind", "handle", "id", "cls", "qt", "wclass", "style", "xwin", "x", "y", "w", "h", "cx", "cy",
              "text", "tip")

    def __init__(self, line):
        parts = line.rstrip("\n").split("\t")
        parts += [""] * (len(self.FIELDS) - len(parts))
        for name, value in zip(self.FIELDS, parts):
            setattr(self, name, value)
        self.style = int(self.style or "0", 16)
        for name in ("x", "y", "w", "h", "cx", "cy"):
            setattr(self, name, int(getattr(self, name) or 0))

    def label(self):
        return " / ".join(t for t in (self.text, self.tip) if t) or "-"

    def describe(self):
        return f"{self.cls} #{self.id} [{self.label()}] at ({self.x},{self.y} {self.w}x{self.h})"

    def is_action(self):
        if NOT_ACTIONS.search(self.cls) or NOT_ACTIONS.search(self.qt):
            return False
        if self.wclass.lower() == "button" or self.qt == "QPushButton":
            return (self.style & 0xF) not in BUTTON_TOGGLES
        return bool(re.search(r"Button|Btn|Link", self.cls, re.I))

    def closes(self):
        return bool(CLOSERS.search(self.text) or CLOSERS.search(self.tip) or self.id in ("2",) and not self.text)


class Walk:
    def __init__(self, args):
        self.args = args
        self.ledger = args.ledger
        self.allow = load_allow(args.allow)
        self.failures = []
        self.depth = 0
        self.words = 0
        self.focus_before = None
        self.done = set()
        if args.state and os.path.exists(args.state):
            with open(args.state) as f:
                self.done.update(f.read().split())

    def keep_done(self, handle):
        """Controls walked once are not walked again by a later walk of the
        same run (the room's main frame also holds the lobby's controls)."""
        if self.args.state:
            with open(self.args.state, "a") as f:
                f.write(handle + "\n")

    def snapshot(self, kind="control"):
        snap, ask = self.ledger + ".snap", self.ledger + ".ask"
        if os.path.exists(snap):
            os.remove(snap)
        open(ask, "w").close()
        if not poll(10, lambda: os.path.exists(snap) and not os.path.exists(ask)):
            raise SystemExit(f"{self.args.name}: the client wrote no snapshot of its controls")
        with open(snap, encoding="utf-8") as f:
            return [Control(line) for line in f if line.startswith(kind + "\t")]

    def focus(self):
        """The control that has the keyboard, or None."""
        found = self.snapshot("focus")
        return found[0] if found else None

    def keys(self, dialog, name, before):
        """The keys of a dialog just opened: a word typed at once lands in
        its first box (when it has one), Escape closes it and no other
        window, and the next word lands in the control that had the keyboard
        before the click that opened it. True when the dialog went."""
        self.words += 1
        word = "qz" + "abcdefghijklmnopqrstuvwxy"[self.words % 25] * 2
        others = visible_windows(self.args.pid) - {dialog}
        boxes = [c for c in self.snapshot() if c.xwin == dialog and BOXES.search(c.qt) and not c.style & 0x800]
        # As a user types once the dialog is there: when it has the keyboard,
        # or after a moment without it (the word then lands elsewhere).
        poll(2, lambda: (lambda f: f and f.xwin == dialog)(self.focus()))
        x("type", "--delay", "40", word)
        if boxes:
            landed = poll(3, lambda: [c for c in self.snapshot() if c.xwin == dialog and word in c.text])
            if landed:
                print(f"  keys: \"{word}\" typed at once landed in {landed[0].describe()}")
            else:
                at = self.focus()
                self.failures.append(f"{name}: \"{word}\" typed as the dialog opened did not land in its first box "
                                     f"{boxes[0].describe()} (the keyboard is at {at.describe() if at else 'no control'})")
        # The pointer leaves the control that opened the dialog for the
        # dialog's own corner first: resting on the control it would call
        # up the control's hover window as soon as the dialog goes (the face
        # button's recent faces, which take the keyboard as they show), and
        # the word typed next would land there.
        x("mousemove", "--window", dialog, "3", "3")
        x("key", "Escape")
        if not poll(3, lambda: dialog not in visible_windows(self.args.pid)):
            self.failures.append(f"{name}: Escape did not close the dialog")
            return False
        gone = others - visible_windows(self.args.pid)
        if gone:
            self.failures.append(f"{name}: Escape closed other windows too: {' '.join(sorted(gone))}")
        if before is None:
            return True
        back = "zq" + word[-1]
        x("type", "--delay", "40", back)
        # A drawn button that had the keyboard only by its press (the click
        # before) keeps it for no key of the user's: the keyboard goes back
        # to the control of the same window that had it before that press.
        pressed_only = not BOXES.search(before.qt) and re.search(r"Button|Btn", before.cls)

        def back_at(f):
            if not f:
                return None
            if f.handle == before.handle and (back in f.text or not BOXES.search(before.qt)):
                return f
            if pressed_only and f.xwin == before.xwin and (back in f.text or not BOXES.search(f.qt)):
                return f
            return None
        holds = poll(3, lambda: back_at(self.focus()))
        if holds:
            print(f"  keys: the next word went back to {holds.describe()}")
            if BOXES.search(holds.qt):
                for _ in back:
                    x("key", "BackSpace")
        else:
            at = self.focus()
            self.failures.append(f"{name}: the word typed after Escape did not go back to {before.describe()} "
                                 f"(the keyboard is at {at.describe() if at else 'no control'})")
        return True

    def ledger_lines(self, start):
        with open(self.ledger, encoding="utf-8", errors="replace") as f:
            f.seek(start)
            return f.read().splitlines()

    def ledger_size(self):
        return os.path.getsize(self.ledger) if os.path.exists(self.ledger) else 0

    def shot(self, name):
        subprocess.run(["import", "-window", "root", os.path.join(self.args.shots, name)], capture_output=True,
                       timeout=20)

    def close_new(self, before, keep):
        """Closes the windows that came up since <before>: with Escape (a
        menu, a dialog), else with their own close button, else with the
        caption's close box, else by a click outside them (a menu); tells
        those that stay."""
        for window in sorted(visible_windows(self.args.pid) - before - {keep}):
            self.close_one(window)

    def close_one(self, window):
        if window in visible_windows(self.args.pid):
            gone = lambda: window not in visible_windows(self.args.pid)  # noqa: E731
            x("windowactivate", window)
            # Escape goes where the keyboard is, once the window has it. A key
            # sent to the window by id is pressed there but released after the
            # window is gone, elsewhere: the display keeps it held down and
            # repeats it into the main frame, where Escape closes the rooms.
            poll(3, lambda: x("getwindowfocus").strip() == window)
            if x("getwindowfocus").strip() == window:
                x("key", "Escape")
            # A page window does not take Escape: a short wait before its close box.
            if poll(0.7, gone):
                return
            closers = [c for c in self.snapshot() if c.xwin == window and c.closes() and
                       re.search(r"关闭|close", c.label(), re.I)]
            if closers:
                x("mousemove", str(closers[0].cx), str(closers[0].cy), "click", "1")
                if poll(3, gone):
                    return
            if close_box(window) and poll(3, gone):
                return
            x("mousemove", "0", "0", "click", "1")  # a menu closes on a click outside it
            if not poll(2, gone):
                print(f"  (window {window} stayed up)")

    def click(self, control, window):
        self.focus_before = self.focus() if self.depth > 0 else None
        before = visible_windows(self.args.pid)
        geo = geometry(window)
        x("mousemove", str(control.cx), str(control.cy))
        still = picture(geo) if geo else None
        start = self.ledger_size()
        x("click", "1")
        clicked = f"click\t{control.handle}\t"
        routes = f"route\t{control.handle}\t"

        def outcome():
            lines = self.ledger_lines(start)
            routed = [line.split("\t") for line in lines if line.startswith(routes)]
            taken = [r for r in routed if r[4] != "unhandled"]
            came = visible_windows(self.args.pid) - before
            if came:
                return ("opened", came, routed)
            if taken:
                return ("routed", taken, routed)
            return None

        def changed():
            """Nothing routed and no window: a picture that changed (a page
            shown, a panel switched) is what came of the click."""
            if still is None:
                return None
            now = picture(geo)
            if now is None:
                return None
            holes = [(control.x, control.y, control.w, control.h)] + tooltip_places(self.args.pid)
            rows = changed_rows(geo, still, now, holes)
            return ("changed", f"rows {rows[0]}-{rows[-1]}", []) if rows else None

        got = poll(2, outcome) or changed()
        lines = self.ledger_lines(start)
        if not got:
            routed = [line.split("\t") for line in lines if line.startswith(routes)]
            if not any(line.startswith(clicked) for line in lines):
                return ("missed", None, routed), before
            return ("unhandled" if routed else "nothing", None, routed), before
        return got, before

    def walk(self, window, name, depth):
        print(f"{name}: window {window}")
        geo = geometry(window)
        if not geo:
            self.failures.append(f"{name}: window {window} is not shown")
            return
        x("windowactivate", window)
        self.shot(f"walk-{name}.png")
        baseline = visible_windows(self.args.pid)
        closers = []
        pending = True
        while pending:
            pending = False
            shown = [c for c in self.snapshot() if c.xwin == window and c.handle not in self.done]
            shown.sort(key=lambda c: bool(LAST.search(c.text or c.tip)))
            for control in shown:
                self.done.add(control.handle)
                self.keep_done(control.handle)
                if not control.is_action():
                    continue
                if control.closes():
                    if depth < self.depth and re.search(r"关闭|close", control.label(), re.I):
                        closers.append(control)  # a dialog's own: clicked last
                        continue
                    print(f"  skipped (closes or signs out): {control.describe()}")
                    continue
                key = allow_key(name, control)
                # What an earlier click left up (a window that came late) goes first.
                self.close_new(baseline, window)
                x("windowraise", window)
                result, before = self.click(control, window)
                what, detail, routed = result
                receivers = sorted({r[3] for r in routed}) if routed else []
                if what in ("opened", "routed", "changed"):
                    came = {"opened": lambda: " ".join(sorted(detail)),
                            "routed": lambda: ", ".join(sorted({r[3] for r in detail})),
                            "changed": lambda: f"the window's picture, {detail}"}[what]()
                    print(f"  ok ({what} {came}): {control.describe()}")
                elif what == "missed":
                    print(f"  not reached by the click: {control.describe()}")
                else:
                    reason = self.allow.get(key)
                    if reason is not None:
                        promise = PROMISES.search(control.label())
                        if promise:
                            self.failures.append(f"{name}: {control.describe()} is left without action "
                                                 f"({reason}) but its label promises one ({promise.group(0)})")
                        print(f"  without action, as allowed ({reason}): {control.describe()}")
                    else:
                        how = f"its command went unhandled past {', '.join(receivers)}" if routed else \
                            "its click reached no handler and opened nothing"
                        self.failures.append(f"{name}: {control.describe()}: {how}  [allow key: {key}]")
                        print(f"  FAILED ({how}): {control.describe()}")
                if what == "opened":
                    opened = sorted(detail)
                    if depth > 0:
                        dialogs = [d for d in opened if (lambda g: g and g[2] > 200 and g[3] > 120)(geometry(d))]
                        # One dialog: its keys first, then it is opened again
                        # for the walk of its controls.
                        if len(dialogs) == 1 and self.keys(dialogs[0], f"{name}-{control.id}", self.focus_before):
                            self.close_new(before, window)
                            x("windowraise", window)
                            x("mousemove", str(control.cx), str(control.cy), "click", "1")
                            poll(3, lambda: visible_windows(self.args.pid) - before)
                            opened = sorted(visible_windows(self.args.pid) - before)
                        # The newest first: a box a dialog opened over itself
                        # takes the clicks until it goes.
                        for dialog in sorted(opened, key=int, reverse=True):
                            g = geometry(dialog)
                            if g and g[2] > 200 and g[3] > 120 and dialog in visible_windows(self.args.pid):
                                self.walk(dialog, f"{name}-{control.id}", depth - 1)
                                self.close_one(dialog)
                    self.close_new(before, window)
                if window not in visible_windows(self.args.pid):
                    print(f"  the window went with the click on {control.describe()}")
                    return
                pending = True
                break  # a new snapshot: the click may have shown or moved controls
        # A dialog's own close button, last: the dialog must go.
        for control in closers[:1]:
            self.close_new(baseline, window)
            x("windowraise", window)
            x("mousemove", str(control.cx), str(control.cy), "click", "1")
            if poll(3, lambda: window not in visible_windows(self.args.pid)):
                print(f"  ok (closed the window): {control.describe()}")
            else:
                self.failures.append(f"{name}: {control.describe()}: the dialog stayed up")
                print(f"  FAILED (the dialog stayed up): {control.describe()}")


def allow_key(name, control):
    label = control.text or control.tip or "-"
    return f"{name.split('-')[0]} | {control.cls} | {label}"


def load_allow(path):
    allow = {}
    if not path or not os.path.exists(path):
        return allow
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            parts = [p.strip() for p in line.split("|")]
            if len(parts) != 4:
                raise SystemExit(f"{path}: not '<window> | <class> | <label> | <reason>': {line}")
            allow[" | ".join(parts[:3])] = parts[3]
    return allow


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ledger", required=True)
    parser.add_argument("--pid", required=True)
    parser.add_argument("--window", required=True)
    parser.add_argument("--name", required=True)
    parser.add_argument("--shots", required=True)
    parser.add_argument("--allow", default=os.path.join(os.path.dirname(__file__), "walk-allow.txt"))
    parser.add_argument("--close-others", action="store_true", help="only close the client's other windows")
    parser.add_argument("--state", help="a file of the controls walked already, kept across walks of one run")
    parser.add_argument("--dialogs", action="store_true", help="walk the dialogs the clicks open too")
    args = parser.parse_args()
    walk = Walk(args)
    if args.close_others:
        # Every window of the client but the one named goes (what an earlier
        # walk left up); the walk's picture is then of that window alone.
        for other in sorted(visible_windows(args.pid) - {args.window}):
            walk.close_one(other)
        return 0
    walk.depth = 1 if args.dialogs else 0
    walk.walk(args.window, args.name, walk.depth)
    if walk.failures:
        print("\n".join(["controls that do nothing:"] + walk.failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Where a control of the running client is: asks the client for a snapshot
of its visible controls (the program runs with MORVIA_WALK_LEDGER=<ledger>;
it writes "<ledger>.snap" once "<ledger>.ask" appears) and prints the screen
point a click reaches of the first control whose fields match, as "x y"
(with --rect its place on the screen instead, as "x y width height"; with
--text its text).

Usage: e2e_control.py <ledger> [--rect|--text] [--window XID] [--focus] <field>=<regex> [<field>=<regex> ...]
Fields: id, cls (the C++ class), qt (the Qt class), wclass, text, tip.
--window: only controls of that window (its X id); --focus: only the control
that has the keyboard (the snapshot's "focus" line).
Exit 1 when the client wrote no snapshot within 10 s or nothing matched
(the snapshot's lines are then printed to stderr)."""
import os
import re
import sys
import time

FIELDS = ("kind", "handle", "id", "cls", "qt", "wclass", "style", "xwin", "x", "y", "w", "h", "cx", "cy", "text",
          "tip")


def snapshot(ledger):
    snap, ask = ledger + ".snap", ledger + ".ask"
    if os.path.exists(snap):
        os.remove(snap)
    open(ask, "w").close()
    limit = time.monotonic() + 10 * float(os.environ.get("e2e_slow", "1") or 1)
    while time.monotonic() < limit:
        if os.path.exists(snap) and not os.path.exists(ask):
            with open(snap, encoding="utf-8") as f:
                return [dict(zip(FIELDS, line.rstrip("\n").split("\t"))) for line in f
                        if line.startswith(("control\t", "focus\t"))]
        time.sleep(0.1)
    return None


def main():
    args = sys.argv[1:]
    rect = "--rect" in args
    text = "--text" in args
    focus = "--focus" in args
    window = None
    if "--window" in args:
        at = args.index("--window")
        window = args[at + 1] if at + 1 < len(args) else sys.exit(__doc__)
        del args[at:at + 2]
    args = [a for a in args if a not in ("--rect", "--text", "--focus")]
    if len(args) < 1 or (len(args) < 2 and not focus):
        sys.exit(__doc__)
    wanted = []
    for arg in args[1:]:
        name, _, pattern = arg.partition("=")
        if name not in FIELDS:
            sys.exit(f"no field {name!r}")
        wanted.append((name, re.compile(pattern)))
    controls = snapshot(args[0])
    if controls is None:
        print("the client wrote no snapshot of its controls", file=sys.stderr)
        return 1
    controls = [c for c in controls if (c["kind"] == "focus") == focus and (window is None or c.get("xwin") == window)]
    for c in controls:
        if all(p.search(c.get(name, "")) for name, p in wanted):
            if text:
                print(c.get("text", ""))
            else:
                print(*((c["x"], c["y"], c["w"], c["h"]) if rect else (c["cx"], c["cy"])))
            return 0
    for c in controls:
        print("\t".join(c.get(f, "") for f in ("id", "cls", "qt", "wclass", "x", "y", "w", "h", "text")),
              file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())

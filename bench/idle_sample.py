#!/usr/bin/env python3
"""The processor time a process tree uses over a window of seconds, read
from /proc as a user's `top` counts it: the process and every process below
it (the client's web engine helpers: its zygotes, the page processes),
beside a floor process read over the same seconds.

  idle_sample.py CLIENT_PID FLOOR_PID SECONDS [THREADS]

Prints one line, each a share of one core over the window:

  <tree %> <client's own process %> <helpers %> <floor %>

With THREADS > 0 the busiest THREADS threads of the tree over the window
follow on standard error ("<%> <process>/<thread>"), to see where an idle
figure goes. A process that started inside the window counts with all its
time; one that ended inside it counts with none (its parent is not charged
for it until reaped)."""
import os
import sys
import time

HZ = os.sysconf("SC_CLK_TCK")


def stat_fields(path):
    """(name, fields after the name) of a /proc stat file, or None."""
    try:
        with open(path) as f:
            text = f.read()
    except OSError:
        return None
    # The name is in parentheses and may hold blanks and parentheses.
    open_at, close_at = text.find("("), text.rfind(")")
    return text[open_at + 1:close_at], text[close_at + 2:].split()


def ticks(fields):
    # utime and stime: the 14th and 15th fields of the whole line.
    return int(fields[11]) + int(fields[12])


def tree(root):
    """The pids of root and of every process below it."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        got = stat_fields("/proc/%s/stat" % entry)
        if got:
            children.setdefault(int(got[1][1]), []).append(int(entry))
    out, waiting = [], [root]
    while waiting:
        pid = waiting.pop()
        out.append(pid)
        waiting.extend(children.get(pid, []))
    return out


def process_ticks(pids):
    out = {}
    for pid in pids:
        got = stat_fields("/proc/%d/stat" % pid)
        if got:
            out[pid] = ticks(got[1])
    return out


def thread_ticks(pids):
    out = {}
    for pid in pids:
        got = stat_fields("/proc/%d/stat" % pid)
        process = got[0] if got else "?"
        try:
            tids = os.listdir("/proc/%d/task" % pid)
        except OSError:
            continue
        for tid in tids:
            t = stat_fields("/proc/%d/task/%s/stat" % (pid, tid))
            if t:
                out[(pid, int(tid))] = ("%s/%s" % (process, t[0]), ticks(t[1]))
    return out


def main(argv):
    client, floor, seconds = int(argv[1]), int(argv[2]), float(argv[3])
    show_threads = int(argv[4]) if len(argv) > 4 else 0
    start = time.monotonic()
    pids0 = tree(client)
    before = process_ticks(pids0 + [floor])
    threads0 = thread_ticks(pids0) if show_threads else {}
    time.sleep(seconds)
    pids1 = tree(client)
    after = process_ticks(pids1 + [floor])
    threads1 = thread_ticks(pids1) if show_threads else {}
    span = time.monotonic() - start

    def share(t):
        return 100.0 * t / HZ / span

    def delta(pid):
        return after.get(pid, 0) - before.get(pid, 0) if pid in after else 0

    own = delta(client)
    helpers = sum(delta(pid) for pid in pids1 if pid != client)
    print("%.2f %.2f %.2f %.2f" % (share(own + helpers), share(own), share(helpers), share(delta(floor))))
    if show_threads:
        used = []
        for key, (name, t) in threads1.items():
            d = t - threads0.get(key, (name, 0))[1]
            if d > 0:
                used.append((d, name, key[1]))
        used.sort(reverse=True)
        for d, name, tid in used[:show_threads]:
            print("  %6.2f %% %s (%d)" % (share(d), name, tid), file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

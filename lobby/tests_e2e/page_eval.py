#!/usr/bin/env python3
"""Runs a JavaScript expression in the client's web pages (through its web
engine's inspector port) whose address contains the given text, and prints
the first page's answer. Exit 0 when a page answered a true value, 1 when
none did, 2 when the inspector does not answer.
Usage: page_eval.py <inspector port> <address part> <expression>
Only the standard library (the websocket client of the room's pane reader)."""
import json
import os
import sys
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "orvexa", "glue",
                                "tests_e2e"))
from pane_text import evaluate  # noqa: E402


def main():
    port, part, expression = sys.argv[1], sys.argv[2], sys.argv[3]
    try:
        pages = json.load(urllib.request.urlopen("http://127.0.0.1:%s/json" % port, timeout=10))
    except OSError as e:
        print("no inspector: %s" % e, file=sys.stderr)
        return 2
    for page in pages:
        if part not in page.get("url", ""):
            continue
        try:
            value = evaluate(page["webSocketDebuggerUrl"], expression)
        except (OSError, EOFError, ValueError):
            continue
        print(value)
        if value:
            return 0
    return 1


if __name__ == "__main__":
    sys.exit(main())

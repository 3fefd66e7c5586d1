#!/usr/bin/env python3
"""Clicks, as the user would, the last link of the client's chat panes whose
address holds the given text (through the web engine's inspector port).
Exit 0 when a link was clicked, 1 when no pane has one, 2 when the inspector
does not answer.
Usage: pane_click.py <inspector port> <text in the link's address>"""
import json
import os
import sys
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pane_text import evaluate  # noqa: E402


def main():
    port, text = sys.argv[1], sys.argv[2]
    try:
        pages = json.load(urllib.request.urlopen("http://127.0.0.1:%s/json" % port, timeout=10))
    except OSError as e:
        print("no inspector: %s" % e, file=sys.stderr)
        return 2
    script = ("(function(t){var a=[].slice.call(document.querySelectorAll('a')).filter(function(x){"
              "return (x.getAttribute('href')||'').indexOf(t)>=0;});if(!a.length)return false;"
              "a[a.length-1].click();return true;})(%s)" % json.dumps(text))
    for page in pages:
        if not page.get("url", "").startswith("qnv:"):
            continue
        try:
            if evaluate(page["webSocketDebuggerUrl"], script) is True:
                return 0
        except (OSError, EOFError, ValueError):
            continue
    print("no link with %s in the panes" % text, file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Clicks, as the user would, the first link whose address holds the given
text in a page of the client whose address holds the given part (through
the web engine's inspector port). Exit 0 when a link was clicked, 1 when no
such page or link, 2 when the inspector does not answer.
Usage: page_click.py <inspector port> <part of the page address> <text in the link's address>"""
import json
import os
import sys
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../orvexa/glue/tests_e2e"))
from pane_text import evaluate  # noqa: E402


def main():
    port, page_part, text = sys.argv[1], sys.argv[2], sys.argv[3]
    try:
        pages = json.load(urllib.request.urlopen("http://127.0.0.1:%s/json" % port, timeout=10))
    except OSError as e:
        print("no inspector: %s" % e, file=sys.stderr)
        return 2
    script = ("(function(t){var a=[].slice.call(document.querySelectorAll('a')).filter(function(x){"
              "return (x.getAttribute('href')||'').indexOf(t)>=0;});if(!a.length)return false;"
              "a[0].click();return true;})(%s)" % json.dumps(text))
    for page in pages:
        if page_part not in page.get("url", ""):
            continue
        try:
            if evaluate(page["webSocketDebuggerUrl"], script) is True:
                return 0
        except (OSError, EOFError, ValueError):
            continue
    return 1


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Asks the client's web engine (its inspector port) whether a page whose
address holds the given part shows every given text. Exit 0 when one does,
1 when not. Usage: card_page_text.py <inspector port> <address part> <text>..."""
import json
import os
import sys
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../orvexa/glue/tests_e2e"))
from pane_text import evaluate  # noqa: E402


def main():
    port, part, texts = sys.argv[1], sys.argv[2], sys.argv[3:]
    pages = json.load(urllib.request.urlopen("http://127.0.0.1:%s/json" % port, timeout=10))
    for page in pages:
        if part not in page.get("url", ""):
            continue
        text = evaluate(page["webSocketDebuggerUrl"], "document.body ? document.body.innerText : ''")
        if isinstance(text, str) and all(t in text for t in texts):
            return 0
    return 1


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Whether the chat panes hold every given text (scripts/lib/page_probe.py text).
Usage: pane_text.py <inspector port> <text>..."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '../../../scripts/lib'))
import page_probe  # noqa: E402
from page_probe import evaluate  # noqa: E402,F401  (older callers import it from here)

if __name__ == "__main__":
    sys.exit(page_probe.main([sys.argv[0], "text"] + sys.argv[1:]))

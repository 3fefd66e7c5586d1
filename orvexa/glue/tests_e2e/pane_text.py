#!/usr/bin/env python3
"""Whether the chat panes hold every given text (scripts/lib/inspector.py text).
Usage: pane_text.py <inspector port> <text>..."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '../../../scripts/lib'))
import inspector  # noqa: E402
from inspector import evaluate  # noqa: E402,F401  (older callers import it from here)

if __name__ == "__main__":
    sys.exit(inspector.main([sys.argv[0], "text"] + sys.argv[1:]))

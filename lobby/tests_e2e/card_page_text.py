#!/usr/bin/env python3
"""Whether a page whose address holds the part shows every given text
(scripts/lib/page_probe.py page). Exit 0 when one does, 1 when not.
Usage: card_page_text.py <inspector port> <address part> <text>..."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '../../scripts/lib'))
import page_probe  # noqa: E402

if __name__ == "__main__":
    sys.exit(page_probe.main([sys.argv[0], "page"] + sys.argv[1:]))

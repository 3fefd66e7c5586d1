#!/usr/bin/env python3
"""Clicks the last link of the chat panes whose address holds the text
(scripts/lib/page_probe.py click).
Usage: pane_click.py <inspector port> <text in the link's address>"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '../../../scripts/lib'))
import page_probe  # noqa: E402

if __name__ == "__main__":
    sys.exit(page_probe.main([sys.argv[0], "click", sys.argv[1], page_probe.PANES, sys.argv[2], "--last"]))

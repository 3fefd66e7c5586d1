#!/usr/bin/env python3
"""Clicks the first link whose address holds the text in a page whose address
holds the part (scripts/lib/page_probe.py click).
Usage: page_click.py <inspector port> <part of the page address> <text in the link's address>"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '../lib'))
import page_probe  # noqa: E402

if __name__ == "__main__":
    sys.exit(page_probe.main([sys.argv[0], "click"] + sys.argv[1:4]))

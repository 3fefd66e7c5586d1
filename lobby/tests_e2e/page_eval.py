#!/usr/bin/env python3
"""Prints the first answer of the pages whose address holds the part to the
expression (scripts/lib/page_probe.py eval).
Usage: page_eval.py <inspector port> <address part> <expression>"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '../../scripts/lib'))
import page_probe  # noqa: E402

if __name__ == "__main__":
    sys.exit(page_probe.main([sys.argv[0], "eval"] + sys.argv[1:4]))

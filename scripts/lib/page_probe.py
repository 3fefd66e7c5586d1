#!/usr/bin/env python3
"""The client's web pages seen through its web engine's inspector port: the
one helper the end-to-end runs use to read the chat panes, click a link as
the user would, or ask a page a question.

  page_probe.py text  PORT TEXT...              every text is in some chat pane
                                               (a pane's picture also reads
                                               "[picture loaded <file>]", or
                                               "[picture broken <file>]");
                                               texts after --lacks are in none
  page_probe.py click PORT PAGE LINK [--last]   clicks the first (last) link
                                               whose address holds LINK in a
                                               page whose address holds PAGE
                                               ("qnv:" for the chat panes)
  page_probe.py eval  PORT PAGE EXPRESSION      prints the first answer of the
                                               pages whose address holds PAGE
  page_probe.py page  PORT PAGE TEXT...         a page whose address holds PAGE
                                               shows every text
  page_probe.py shown PORT                      prints "<visible> <pages>": how
                                               many of the pages the engine
                                               counts as on the screen
                                               (document.visibilityState)

Exit 0 when it held (a true answer), 1 when not, 2 when the inspector does
not answer. Only the standard library: a minimal websocket client for one
request."""
import base64
import json
import os
import socket
import struct
import sys
import urllib.request

PANES = "qnv:"

# How long one answer of the inspector may take: 10 s on a quiet machine,
# longer as the run's limits are (MORVIA_E2E_SLOW, 3 by hand, 8 in a
# sanitizer build), so that a slower client is only waited for longer.
try:
    ANSWER_LIMIT = 10.0 * max(1.0, float(os.environ.get("MORVIA_E2E_SLOW", "3")) / 3.0)
except ValueError:
    ANSWER_LIMIT = 10.0


class NoInspector(Exception):
    pass


def evaluate(ws_url, expression):
    """Runs one expression in the page of a debugger address; its value."""
    host_port, path = ws_url[len("ws://"):].split("/", 1)
    host, port = host_port.split(":")
    with socket.create_connection((host, int(port)), timeout=ANSWER_LIMIT) as s:
        key = base64.b64encode(os.urandom(16)).decode()
        s.sendall(("GET /%s HTTP/1.1\r\nHost: %s\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n" % (path, host_port, key)).encode())
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = s.recv(4096)
            if not chunk:
                raise EOFError("no handshake")
            data += chunk
        data = data.split(b"\r\n\r\n", 1)[1]
        message = json.dumps({"id": 1, "method": "Runtime.evaluate",
                              "params": {"expression": expression, "returnByValue": True}}).encode()
        mask = os.urandom(4)
        n = len(message)
        head = bytes([0x81]) + (bytes([0x80 | n]) if n < 126 else bytes([0x80 | 126]) + struct.pack(">H", n))
        s.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(message)))

        def take(k):
            nonlocal data
            while len(data) < k:
                chunk = s.recv(65536)
                if not chunk:
                    raise EOFError("closed")
                data += chunk
            out, data = data[:k], data[k:]
            return out

        payload = b""
        while True:
            b0, b1 = take(2)
            n = b1 & 0x7F
            if n == 126:
                n = struct.unpack(">H", take(2))[0]
            elif n == 127:
                n = struct.unpack(">Q", take(8))[0]
            payload += take(n)
            if b0 & 0x80:
                break
        return json.loads(payload).get("result", {}).get("result", {}).get("value")


def answers(port, page_part, expression):
    """The answers of every page whose address holds page_part (the chat
    panes: their addresses begin with it), in the inspector's order."""
    try:
        pages = json.load(urllib.request.urlopen("http://127.0.0.1:%s/json" % port, timeout=ANSWER_LIMIT))
    except OSError as e:
        raise NoInspector(str(e)) from e
    for page in pages:
        url = page.get("url", "")
        if not (url.startswith(page_part) if page_part == PANES else page_part in url):
            continue
        try:
            yield evaluate(page["webSocketDebuggerUrl"], expression)
        except (OSError, EOFError, ValueError):
            continue


PANE_BODY = ("(function(){var d=document.getElementById('qnv-doc');if(!d)return '';"
             "var s=d.innerHTML;d.querySelectorAll('img').forEach(function(i){"
             "s+='\\n[picture '+(i.complete&&i.naturalWidth>0?'loaded ':'broken ')+"
             "decodeURIComponent(i.src.split('/').pop())+']';});return s;})()")


def pane_bodies(port):
    return [b for b in answers(port, PANES, PANE_BODY) if isinstance(b, str)]


def click_link(port, page_part, text, last=False):
    script = ("(function(t){var a=[].slice.call(document.querySelectorAll('a')).filter(function(x){"
              "return (x.getAttribute('href')||'').indexOf(t)>=0;});if(!a.length)return false;"
              "a[%s].click();return true;})(%s)" % ("a.length-1" if last else "0", json.dumps(text)))
    return any(value is True for value in answers(port, page_part, script))


def main(argv):
    if len(argv) < 3 or argv[1] not in ("text", "click", "eval", "page", "shown"):
        print(__doc__, file=sys.stderr)
        return 2
    what, port, rest = argv[1], argv[2], argv[3:]
    try:
        if what == "text":
            wanted, lacked = (rest[:rest.index("--lacks")], rest[rest.index("--lacks") + 1:]) \
                if "--lacks" in rest else (rest, [])
            bodies = pane_bodies(port)
            missing = [t for t in wanted if not any(t in b for b in bodies)]
            present = [t for t in lacked if any(t in b for b in bodies)]
            if missing:
                print("not in the panes: %s" % ", ".join(missing), file=sys.stderr)
            if present:
                print("in the panes: %s" % ", ".join(present), file=sys.stderr)
            return 1 if missing or present else 0
        if what == "click":
            last = "--last" in rest
            page_part, text = [a for a in rest if a != "--last"][:2]
            if click_link(port, page_part, text, last):
                return 0
            print("no link with %s in %s" % (text, page_part), file=sys.stderr)
            return 1
        if what == "shown":
            states = [v for v in answers(port, "", "document.visibilityState") if isinstance(v, str)]
            print("%d %d" % (states.count("visible"), len(states)))
            return 0
        if what == "page":
            page_part, texts = rest[0], rest[1:]
            script = "document.body ? document.body.innerText : ''"
            shown = any(isinstance(t, str) and all(x in t for x in texts) for t in answers(port, page_part, script))
            return 0 if shown else 1
        page_part, expression = rest[:2]
        for value in answers(port, page_part, expression):
            print(value)
            if value:
                return 0
        return 1
    except NoInspector as e:
        print("no inspector: %s" % e, file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))

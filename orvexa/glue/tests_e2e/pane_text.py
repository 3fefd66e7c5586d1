#!/usr/bin/env python3
"""Asks the client's web engine (its inspector port) whether the chat panes'
pages hold every given text. Each picture of a pane also counts as the text
"[picture loaded <file name>]" once the page has it (else "[picture broken
<file name>]"). Exit 0 when some pane holds each text, 1 when
not (the texts missing on stderr), 2 when the inspector does not answer.
Usage: pane_text.py <inspector port> <text>...
Only the standard library: a minimal websocket client for one request."""
import base64
import json
import os
import socket
import struct
import sys
import urllib.request


def evaluate(ws_url, expression):
    host_port, path = ws_url[len("ws://"):].split("/", 1)
    host, port = host_port.split(":")
    with socket.create_connection((host, int(port)), timeout=10) as s:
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


def main():
    port, texts = sys.argv[1], sys.argv[2:]
    try:
        pages = json.load(urllib.request.urlopen("http://127.0.0.1:%s/json" % port, timeout=10))
    except OSError as e:
        print("no inspector: %s" % e, file=sys.stderr)
        return 2
    bodies = []
    for page in pages:
        if not page.get("url", "").startswith("qnv:"):
            continue
        try:
            body = evaluate(page["webSocketDebuggerUrl"],
                            "(function(){var d=document.getElementById('qnv-doc');if(!d)return '';"
                            "var s=d.innerHTML;d.querySelectorAll('img').forEach(function(i){"
                            "s+='\\n[picture '+(i.complete&&i.naturalWidth>0?'loaded ':'broken ')+"
                            "decodeURIComponent(i.src.split('/').pop())+']';});return s;})()")
        except (OSError, EOFError, ValueError):
            continue
        if isinstance(body, str):
            bodies.append(body)
    missing = [t for t in texts if not any(t in b for b in bodies)]
    if missing:
        print("not in the panes: %s" % ", ".join(missing), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

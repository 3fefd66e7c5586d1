#!/usr/bin/env python3
"""Reach checks: nothing the client handles or loads is out of a user's reach.

  reach_check.py room|lobby     every handled window message and command of the
                                room (lobby) names its sender in room.reach
                                (lobby.reach), and the sender is there
  reach_check.py service        every server message and notice the client
                                handles names, in service.reach, the situation
                                in which the local service sends it and the
                                service test that makes it happen
  reach_check.py site SERVICE   every site value and page address the client
                                reads is in the shipped seed (or the built-in
                                address map) and the local service answers it
                                with a real page
  reach_check.py names          no product code, comment or log line names an
                                issue, no stand-in that only logs is left, and
                                every text asked for by number exists
  reach_check.py files LOG...   no log line of a run says that a file could not
                                be loaded or that a feature is missing
  reach_check.py built [--run RUN] LEDGER...
                                every menu item and control that room.reach or
                                lobby.reach names as a sender was really made
                                by the running program: the ledger it writes
                                under MORVIA_REACH_LEDGER ("menu <id> <text>",
                                "control <id> <text>") holds its id. The items
                                built-runs.txt gives to a run are checked in
                                that run's ledger (--run RUN), the others in
                                the files run's (no --run)

A check fails on every gap it finds: there is no allow-list.
"""

import json
import os
import re
import sys
import urllib.parse
import urllib.request
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = Path(os.environ.get("MORVIA_SOURCE_DIR", HERE.parent.parent)).resolve()

PRODUCT_DIRS = ["app", "lobby", "orvexa", "libsrc", "plugins", "browser", "platform", "include", "qncom",
                "appdownloader", "ostrin", "install", "standins"]
SKIP_PARTS = {"tests", "tests_e2e", "tests_service", "tests_web", "tests_glue", "bench", "fuzz", "build", "testsupport"}
SOURCE_EXT = {".cpp", ".h", ".hpp", ".cc", ".c", ".mm"}


def is_product(path: Path) -> bool:
    rel = path.relative_to(ROOT).parts
    return not any(p in SKIP_PARTS or p.startswith("tests") for p in rel)


_cache = {}


def read(path: Path) -> str:
    if path not in _cache:
        try:
            _cache[path] = path.read_text(encoding="utf-8", errors="replace")
        except OSError:
            _cache[path] = ""
    return _cache[path]


def product_sources(dirs=PRODUCT_DIRS):
    out = []
    for d in dirs:
        base = ROOT / d
        if not base.exists():
            continue
        for p in sorted(base.rglob("*")):
            if p.suffix in SOURCE_EXT and p.is_file() and is_product(p):
                out.append(p)
    return out


# ------------------------------------------------------------------ report --

class Gaps:
    """The problems one check found: every one fails the check."""

    def __init__(self, check):
        self.check = check

    def report(self, problems):
        """problems: list of (item, message). Prints and returns the exit code."""
        failed = [f"GAP {item}: {message}" for item, message in problems]
        if failed:
            print(f"reach check '{self.check}' FAILED ({len(failed)} problem(s)):")
            for f in failed:
                print("  " + f)
            return 1
        print(f"reach check '{self.check}' passed")
        return 0


# ------------------------------------------------------------- the symbols --

def message_symbols():
    """Names of window messages and command ids -> numbers, from product code."""
    symbols = {}
    rel = re.compile(r"\b([A-Za-z_]\w*)\s*=\s*(?:WM_USER|0x400|1024)\s*\+\s*(\d+)\b")
    num = re.compile(r"\b(k\w+|WM_\w+|ID_\w+|IDC_\w+)\s*=\s*(\d{3,5})\b")
    for p in product_sources():
        text = read(p)
        for m in rel.finditer(text):
            symbols.setdefault(m.group(1), 1024 + int(m.group(2)))
        for m in num.finditer(text):
            symbols.setdefault(m.group(1), int(m.group(2)))
    return symbols


# A posting call: a post or send, or a call that hands a worker, a task or
# the media library the window and the message to post back.
POST_CALL = re.compile(r"(Post\w*|Send\w*Message\w*|SendMessage|PostCommand|SendCommand|Notify\w*|m_post\w*)\s*\(|"
                       r"Hwnd\(\)|\bhwnd\b|m_hWnd")
# A menu entry: appended or inserted, added by a menu builder, one of a
# builder's command lists, or a row of a menu's item table.
MENU_CALL = re.compile(r"(Append\w*|Insert\w*|Add)\s*\(|\(\{|^\s*\{\s*\d+\s*,\s*L\"")
# A control: made with its id, or a row (id, picture) of a window's table
# of skinned buttons.
CONTROL_CALL = re.compile(r"(Create\w*|SetDlgCtrlID)\s*\(|\{\s*[\w:]+\s*,\s*L\"[^\"]*\.(bmp|png)\"")
# Tables of texts by command id, not menus.
NOT_MENUS = {"app/core/StaticTables.cpp"}
# A one-line function that posts: its callers are the senders.
WRAPPER = re.compile(r"^\s*(?:inline\s+)?[\w:<>]+\s+(\w+)\s*\([^)]*\)\s*(?:const\s*)?\{.*(Post|Send)")


def is_message(item):
    return item.startswith(("WM_", "kWm"))


def mentions(line, number, symbols, message, item):
    """Whether a line names the window message (or command id) `number`."""
    if message:
        for m in re.finditer(r"(?:WM_USER|0x400|1024)\s*\+\s*(\d+)", line):
            if 1024 + int(m.group(1)) == number:
                return True
    else:
        for m in re.finditer(r"\b\d{3,5}\b", line):
            if int(m.group(0)) == number:
                return True
    for m in re.finditer(r"\b[A-Za-z_]\w*\b", line):
        name = m.group(0)
        # The item's own name; for a message also another name of the same
        # message (a part's own constant for it).
        if name == item or (message and is_message(name) and symbols.get(name) == number):
            return True
    return False


def evidence(kind, where, number, token, symbols, message, item):
    """Whether file `where` holds a sender of kind `kind` for the message."""
    path = ROOT / where
    if not path.exists():
        return f"{where} does not exist"
    if kind != "server" and not is_product(path):
        return f"{where} is not product code"
    lines = read(path).splitlines()
    if kind == "server":
        return None if token and re.search(r"\b" + re.escape(token) + r"\b", read(path)) else \
            f"{where} never sends {token}"
    if kind == "outside":
        return outside_evidence(where, number, token, item)
    if kind == "menu" and where in NOT_MENUS:
        return f"{where} is a table of names, not a menu"
    pattern = {"post": POST_CALL, "menu": MENU_CALL, "control": CONTROL_CALL, "link": None}[kind]
    for i, line in enumerate(lines):
        if not mentions(line, number, symbols, message, item):
            continue
        both = (lines[i - 1] if i else "") + line
        if kind == "menu" and not MENU_CALL.search(line):
            continue
        if kind == "post" and message and line.strip().startswith("return") and returned_then_posted(lines, i):
            return None
        if kind == "post" and not message and not re.search(r"WM_COMMAND|Command", both):
            continue  # a command is posted as WM_COMMAND
        if pattern is None or pattern.search(line if kind == "menu" else both):
            wrapper = WRAPPER.match(line) if kind == "post" else None
            if wrapper and not called_elsewhere(wrapper.group(1), path):
                return f"{where}: {wrapper.group(1)}() posts it, but nothing in product code calls it"
            return None
    return f"no {kind} of it in {where}"


def outside_evidence(where, number, program, item):
    """An outside program of ours sends it: `where` posts the message through
    the platform's messages between programs (platform/outside.h), and the
    program `program` is built from that file and shipped (installed beside
    the client, or packed by the build into a download)."""
    text = read(ROOT / where)
    if not program:
        return f"no program named for {where}"
    if "platform/outside.h" not in text:
        return f"{where} does not post through the messages between programs (platform/outside.h)"
    names = {item} | {m.group(1) for m in re.finditer(r"\b(\w+)\s*=\s*(?:WM_USER|0x400|1024)\s*\+\s*(\d+)\b", text)
                      if 1024 + int(m.group(2)) == number}
    if not any(POST_CALL.search(line) and any(re.search(r"\b" + n + r"\b", line) for n in names)
               for line in text.splitlines()):
        return f"no posting call of it in {where}"
    # The CMakeLists.txt of the file's folder or of a folder above it.
    folder, made = (ROOT / where).parent, False
    while not made:
        rel = str((ROOT / where).relative_to(folder))
        made = bool(re.search(r"add_executable\(\s*" + re.escape(program) + r"\s[^)]*" + re.escape(rel),
                              read(folder / "CMakeLists.txt")))
        if folder == ROOT:
            break
        folder = folder.parent
    if not made:
        return f"no program {program} is built from {where}"
    shipped = re.compile(r"install\(TARGETS\s+" + re.escape(program) + r"\b|\$<TARGET_FILE:" + re.escape(program) + r">")
    if not any(shipped.search(read(p)) for p in list(ROOT.glob("*/CMakeLists.txt")) + list(ROOT.glob("*/*.cmake"))
               + list(ROOT.glob("*/*/CMakeLists.txt"))):
        return f"the program {program} is neither installed nor packed into a download"
    return None


def returned_then_posted(lines, i):
    """A function returns the message and a posting call of the file posts
    what it returns."""
    for j in range(i, max(i - 8, -1), -1):
        m = re.search(r"(\w+)\s*\([^;]*\)\s*(?:const\s*)?\{\s*$", lines[j])
        if m:
            name = m.group(1)
            return any(POST_CALL.search(l) and re.search(r"\b" + name + r"\s*\(\)", l) for l in lines)
    return False


def called_elsewhere(function, defined_in):
    call = re.compile(r"(?:\.|->|\b)" + re.escape(function) + r"\s*\(")
    for p in product_sources(["orvexa", "lobby", "app", "libsrc"]):
        text = read(p)
        hits = len(call.findall(text))
        if p == defined_in:
            hits -= 1  # its definition
        if hits > 0:
            return True
    return False


# --------------------------------------------------------- handled messages --

def handled_room(symbols):
    """(item, number) of every room message and command with a handler."""
    items = {}
    table = read(ROOT / "orvexa/wnd/RoomMessageTable.cpp")
    for m in re.finditer(r"\{U\((\d+)\),\s*\"(\w+)\"", table):
        items[m.group(2)] = 1024 + int(m.group(1))
    files = [p for p in product_sources(["orvexa/glue"])] + [ROOT / "orvexa/wnd/RoomWnd.cpp",
                                                              ROOT / "orvexa/wnd/AppFrame.cpp"]
    for p in files:
        text = read(p)
        for m in re.finditer(r"case\s+(?:admin::)?(kCmd\w+)\s*:", text):
            if m.group(1) in symbols:
                items[m.group(1)] = symbols[m.group(1)]
        for m in re.finditer(r"(?:case\s+|LOWORD\(wParam\)\s*==\s*|command\s*==\s*)([\w:]+)", text):
            name = m.group(1).split("::")[-1]
            if re.fullmatch(r"[35]\d{4}", name):
                items.setdefault(f"command {name}", int(name))
            elif name in symbols and symbols[name] >= 30000 and not name.startswith("WM_"):
                items.setdefault(name, symbols[name])
    return items


def handled_lobby(symbols):
    items = {}
    router = read(ROOT / "lobby/lobby/LobbyRouter.cpp")
    for m in re.finditer(r"case\s+(?:lobbymsg::)?(WM_LOBBY_\w+)\s*:", router):
        items[m.group(1)] = symbols[m.group(1)]
    for f in ["lobby/LobbyWnd.cpp", "lobby/MainFrameWnd.cpp"]:
        text = read(ROOT / f)
        for body in re.finditer(r"::OnCommand\(WPARAM wParam, LPARAM lParam\) \{(.*?)\n\}", text, re.S):
            for m in re.finditer(r"case\s+([\w:]+)\s*:", body.group(1)):
                name = m.group(1).split("::")[-1]
                if name.isdigit():
                    items.setdefault(f"command {name}", int(name))
                elif name in symbols:
                    items.setdefault(name, symbols[name])
    return items


def load_table(name):
    rows = {}
    path = HERE / name
    for n, line in enumerate(read(path).splitlines(), 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        parts = [p.strip() for p in line.split("|")]
        rows[parts[0]] = (n, parts[1:])
    return rows


def check_reach(which):
    symbols = message_symbols()
    handled = handled_room(symbols) if which == "room" else handled_lobby(symbols)
    table = load_table(f"{which}.reach")
    gaps = Gaps(which)
    problems = []
    if len(handled) < 20:
        problems.append(("(scan)", f"only {len(handled)} handlers found: the scan is broken"))
    for item, number in sorted(handled.items()):
        row = table.get(item)
        if not row:
            problems.append((item, f"handled ({number}) but {which}.reach names no sender"))
            continue
        n, fields = row
        if len(fields) < 2 or fields[0] not in ("post", "menu", "control", "link", "server", "outside"):
            problems.append((item, f"{which}.reach:{n}: want \"<item> | post|menu|control|link|server|outside | "
                                   f"<file>\""))
            continue
        token = fields[2] if len(fields) > 2 else None
        missing = evidence(fields[0], fields[1], number, token, symbols, is_message(item), item)
        if missing:
            problems.append((item, f"handled ({number}), sender named in {which}.reach:{n} is missing: {missing}"))
    for item, (n, _) in table.items():
        if item not in handled:
            problems.append((item, f"{which}.reach:{n} names a sender of {item}, which nothing handles: remove the row"))
    return gaps.report(problems)


def suggest(which):
    """Prints table rows for handled items, with the first sender found."""
    symbols = message_symbols()
    handled = handled_room(symbols) if which == "room" else handled_lobby(symbols)
    sources = product_sources()
    for item, number in sorted(handled.items(), key=lambda i: i[1]):
        found = None
        for kind in ("post", "menu", "control"):
            for p in sources:
                rel = str(p.relative_to(ROOT))
                if evidence(kind, rel, number, None, symbols, is_message(item), item) is None:
                    found = (kind, rel)
                    break
            if found:
                break
        print(f"{item} | {found[0]} | {found[1]}" if found else f"{item} | ? | ?")


# ------------------------------------------------------------ service table --

def handled_server_kinds():
    kinds = {}
    for p in product_sources(["orvexa", "lobby", "app"]):
        text = read(p)
        rel = str(p.relative_to(ROOT))
        for m in re.finditer(r"(?:case\s+|type\s*==\s*|WM_RVCOM_MSG\s*\+\s*)(?:records::)?(E_MSG_\w+)", text):
            kinds.setdefault(m.group(1), rel)
        # Change notices: the keys and names the notice handlers compare.
        if rel.startswith("orvexa") and re.search(r"OnChangeNoti(ce|fy)|On\w+Notice\(", text):
            for m in re.finditer(r"\bkey\s*==\s*L\"(\w+)\"", text):
                kinds.setdefault(f"notice {m.group(1)}", rel)
            for m in re.finditer(r"(?:\bname\s*==\s*|Text\(L\"name\"\)\s*[!=]=\s*)L\"(\w+)\"", text):
                kinds.setdefault(f"notice name {m.group(1)}", rel)
    # Requests of the client itself are not server messages, but a relayed
    # request (an administration order told to its target) is.
    return {k: v for k, v in kinds.items() if not (k.endswith("_REQ") and k not in RELAYED_REQUESTS)}


RELAYED_REQUESTS = {"E_MSG_KTV_SETLEVEL_REQ", "E_MSG_KTV_KICKUSER_REQ", "E_MSG_KTV_SETSPEAK_REQ",
                    "E_MSG_KTV_PROP_REQ", "E_MSG_KTV_SETROOM_REQ", "E_MSG_KTV_ADMIN_SETPOST_REQ"}


def service_sends(kind):
    if kind.startswith("notice name "):
        token = kind[len("notice name "):]
        pattern = re.compile(r"name=" + re.escape(token) + r"\b|\"" + re.escape(token) + r"\"")
    elif kind.startswith("notice "):
        token = kind[len("notice "):]
        pattern = re.compile(r"\"" + re.escape(token) + r"\"")
    else:
        pattern = re.compile(r"\b" + re.escape(kind) + r"\b")
    for p in sorted((ROOT / "service/src").rglob("*")):
        if p.suffix in SOURCE_EXT and pattern.search(read(p)):
            return str(p.relative_to(ROOT))
    return None


def is_service_test(file, text):
    """A test that talks to the real local service over its sockets."""
    return bool(re.search(r"ServiceProcess|RoomGlueFixture|LocalService|local-service|RoomPeer", text))


def check_service():
    kinds = handled_server_kinds()
    table = load_table("service.reach")
    gaps = Gaps("service")
    problems = []
    if len(kinds) < 30:
        problems.append(("(scan)", f"only {len(kinds)} server kinds found: the scan is broken"))
    for kind, where in sorted(kinds.items()):
        sender = service_sends(kind)
        if not sender:
            problems.append((kind, f"handled in {where}, the local service never sends it"))
            continue
        row = table.get(kind)
        if not row or len(row[1]) < 2:
            problems.append((kind, f"handled in {where}, service.reach names no situation and test "
                                   f"(\"{kind} | <situation> | <test file>::<test name>\")"))
            continue
        n, (situation, test) = row[0], row[1][:2]
        file, _, name = test.partition("::")
        text = read(ROOT / file)
        if not text or not name or not re.search(r"\b" + re.escape(name) + r"\b", text):
            problems.append((kind, f"service.reach:{n}: test {test} not found"))
        elif not is_service_test(file, text):
            problems.append((kind, f"service.reach:{n}: {file} does not run the local service"))
    for kind, (n, _) in table.items():
        if kind not in kinds:
            problems.append((kind, f"service.reach:{n} names {kind}, which the client does not handle: remove the row"))
    return gaps.report(problems)


# --------------------------------------------------------------- site values --

# Reads of the site values: the site configuration (the values the login
# handed over), the lobby's settings, the room's site value port, the
# lobby's page context.
SITE_READERS = [
    r"(?:g_pAppConfig|[Ss]ettings\(\)|\b\w*[Ss]ettings\w*|\bm_config|\bconfig)\s*(?:->|\.)\s*GetValue\(\s*L\"(\w+)\"",
    r"(?:g_pAppConfig|\b\w*[Ss]ettings\w*)\s*(?:->|\.)\s*GetValue\(\s*\w+\s*\?\s*L\"(\w+)\"\s*:\s*L\"(\w+)\"",
    r"\bSiteValue\(\s*L\"(\w+)\"",
    r"\bValue\(\s*(?:c|settings)\s*,\s*L\"(\w+)\"",
    r"\bOpenToolPage\(\s*\w+\s*,\s*L\"(\w+)\"",
]


def app_string_keys():
    """The site values read by string number (GetAppString(10018)): the
    numbers the site configuration answers from its URL map."""
    text = read(ROOT / "app/core/AppConfig.cpp")
    return {int(n): key for n, key in re.findall(r"case (\d+):\s*return url\(L\"(\w+)\"\);", text)}


def site_keys_read():
    keys = {}
    by_number = app_string_keys()
    for p in product_sources(["orvexa", "lobby", "app"]):
        text = read(p)
        rel = str(p.relative_to(ROOT))
        for r in SITE_READERS:
            for m in re.finditer(r, text):
                for key in m.groups():
                    if key:
                        keys.setdefault(key, rel)
        for m in re.finditer(r"\bGetAppString\(\s*(\d+)\s*\)", text):
            key = by_number.get(int(m.group(1)))
            if key:
                keys.setdefault(key, f"{rel} (string {m.group(1)})")
    extra = HERE / "site.reach"
    for n, line in enumerate(read(extra).splitlines(), 1):
        line = line.strip()
        if line and not line.startswith("#"):
            key, _, where = (s.strip() for s in line.partition("|"))
            keys.setdefault(key, where)
    return keys


def builtin_urls():
    text = read(ROOT / "app/core/AppConfig.cpp")
    return {m.group(1): m.group(2) for m in re.finditer(r"SetUrl\(L\"(\w+)\",\s*\w+,\s*L\"([^\"]*)\"\)", text)}


NOT_A_PAGE = ["不提供", "not provided", "Not Found", "404", "没有这个页面"]


def fetch(url):
    try:
        with urllib.request.urlopen(url, timeout=10) as r:
            return r.status, r.read(65536).decode("utf-8", "replace")
    except urllib.error.HTTPError as e:
        return e.code, ""
    except Exception as e:  # noqa: BLE001
        return 0, str(e)


def check_site(ports_file):
    ports = dict(l.split("=", 1) for l in Path(ports_file).read_text().split())
    web = f"http://127.0.0.1:{ports['http']}"
    seed = json.loads(read(ROOT / "service/data/seed.json"))
    values = seed.get("site_values", {})
    builtin = builtin_urls()
    keys = site_keys_read()
    gaps = Gaps("site")
    problems = []
    if len(keys) < 30:
        problems.append(("(scan)", f"only {len(keys)} site keys found: the scan is broken"))
    own = client_set_keys()
    shipped = site_file_keys()
    for key, where in sorted(keys.items()):
        if key in own or key in shipped:
            continue  # the client's own value, or one of the installation's site files
        if key in values:
            if not values[key]:
                continue  # given, and empty: the site has none
            address = values[key].split(";")[0].replace("{web}", web)
        elif key in builtin:
            address = web + builtin[key]
        else:
            problems.append((key, f"read in {where}, not in the seed's site values (service/data/seed.json)"))
            continue
        if not address.startswith("http") or address.endswith("/"):
            continue  # not a page: a plain value, or the folder of pages named later
        status, body = fetch(address)
        bad = next((w for w in NOT_A_PAGE if w in body), None)
        path = urllib.parse.urlsplit(address).path
        if status == 403 and path.startswith("/roomweb/") and (ROOT / "service/data/web" / path[1:]).is_file():
            continue  # a page for signed-in members only, which the client opens with its session
        if status != 200 or not body.strip() or bad:
            said = f' with "{bad}"' if bad else ""
            problems.append((key, f"read in {where}: {address} answers {status}{said}, not a real page"))
    # Room search finds every seeded room by its id and by its name, as the
    # lobby asks for them.
    base = values.get("roomsearch", "").replace("{web}", web)
    for room in (r for c in seed["categories"] for r in c.get("rooms", [])):
        for query in ("roomidx=" + str(room["id"]), "ac=ls&roomname=" + urllib.parse.quote(room["name"])):
            status, body = fetch(base + "sessionId=00&" + query)
            if status != 200 or f"roomid={room['id']}&" not in body:
                problems.append(("roomsearch", f"{base}...{query} does not find room {room['id']} {room['name']}"))
                break
        else:
            continue
        break
    return gaps.report(problems)


def client_set_keys():
    """Values the client sets itself (after a page, a dialog or the sign-in:
    the session id and the password's digest), directly or through a setter
    of one line that hands its key to SetValue."""
    keys = set()
    setter = re.compile(r"^\s*(?:static\s+)?void\s+(\w+)\s*\(\s*const\s+wchar_t\s*\*\s*(\w+)\s*,[^)]*\)\s*\{\s*$")
    for p in product_sources(["orvexa", "lobby", "app"]):
        text = read(p)
        names = ["SetValue"]
        lines = text.splitlines()
        for i, line in enumerate(lines[:-1]):
            m = setter.match(line)
            if m and re.search(r"SetValue\(\s*" + m.group(2) + r"\s*,", lines[i + 1]):
                names.append(m.group(1))
        for name in names:
            keys.update(re.findall(r"\b" + name + r"\(\s*L\"(\w+)\"", text))
    return keys


def site_file_keys():
    """Keys of the installation's site files (resources/app.ini, partner.ini)."""
    keys = set()
    for name in ("app.ini", "partner.ini"):
        keys.update(re.findall(r"(?m)^\s*(\w+)\s*=", read(ROOT / "resources" / name)))
    return keys


# ------------------------------------------------------------------- names --

def check_names():
    gaps = Gaps("names")
    problems = []
    issue = re.compile(r"(?i)\bissues?\s*#?\s*\d+|comes with issue|\(issue|LaterIssue|kLater\b")
    standin = re.compile(r"LogMissingOnce\(\s*\"([^\"]+)\"\s*\)")
    for p in product_sources(PRODUCT_DIRS + ["service/src"]):
        rel = str(p.relative_to(ROOT))
        for n, line in enumerate(read(p).splitlines(), 1):
            if issue.search(line):
                problems.append((f"{rel}:{n}", f"names an issue: {line.strip()}"))
    # Stand-ins that only log: the once-only "missing" loggers.
    for p in product_sources(["orvexa", "lobby", "app"]):
        rel = str(p.relative_to(ROOT))
        for n, line in enumerate(read(p).splitlines(), 1):
            call = re.search(r"\b(?:room::)?(?:Log)?MissingOnce\((.*)\);", line)
            if not call or re.search(r"\bvoid\s+(Log)?MissingOnce", line):
                continue
            # The room's do-nothing ports (No...), used only while a part has
            # not registered, which the first frame reports as an error.
            if "+" in call.group(1) or re.search(r"\"No\w+::", call.group(1)):
                continue
            for text in re.findall(r"\"([^\"]+)\"", call.group(1)):
                problems.append((text, f"{rel}:{n}: a stand-in that only logs"))
    # Texts asked for by number: each is in the string table or computed by
    # GetAppString itself (a missing one shows as an empty line or nothing).
    known = set(re.findall(r"\{(\d{5}),", read(ROOT / "app/core/StringTable.cpp")))
    known |= set(re.findall(r"case (\d{5}):", read(ROOT / "app/core/AppConfig.cpp")))
    for p in product_sources():
        rel = str(p.relative_to(ROOT))
        for n, line in enumerate(read(p).splitlines(), 1):
            for number in re.findall(r"\bGetAppString\(\s*(\d{5})\s*\)", line):
                if number not in known:
                    problems.append((f"{rel}:{n}", f"string {number} is in no table"))
    return gaps.report(problems)


# ------------------------------------------------------------------- files --

FILE_LINE = re.compile(r"(?i)(could not (be )?(load|open|read)|cannot (be )?(load|open)|failed to (load|open)|"
                       r"load\w*\s+failed|"
                       r"not found|no such file|missing|comes with|not available|is not handled)")


def check_files(logs):
    """Lines of a run's logs saying a shipped file could not be loaded or a
    feature is missing. Files of the user's own folder (MORVIA_HOME: saved
    settings a new user does not have yet) are not shipped and not counted."""
    gaps = Gaps("files")
    home = os.environ.get("MORVIA_HOME", "")
    out = os.environ.get("MORVIA_OUT_DIR", "")
    problems = {}
    for log in logs:
        for line in read(Path(log)).splitlines():
            if not FILE_LINE.search(line):
                continue
            if home and home in line:
                continue
            # The item: the line without its time, level, thread and place,
            # with the program's folder written <out>.
            text = re.sub(r"^[\d:.]+\s+\w+\s+TID=\w+\s+\S+\(\d+\):\s*", "", line.strip())
            if out:
                text = text.replace(out, "<out>")
            text = re.sub(r"\s+", " ", text)[:200]
            problems.setdefault(text, f"{Path(log).name}: {line.strip()[:300]}")
    return gaps.report(sorted(problems.items()))


# ------------------------------------------------------------------- built --

def read_ledger(paths):
    """(kind, id) -> the texts the run gave it, from the program's ledgers."""
    built = {}
    for path in paths:
        for line in read(Path(path)).splitlines():
            parts = line.split(" ", 2)
            if len(parts) >= 2 and parts[1].isdigit():
                built.setdefault((parts[0], int(parts[1])), set()).add(parts[2] if len(parts) > 2 else "")
    return built


def built_runs():
    """"<table> <item>" -> the run that makes it, from built-runs.txt, and
    the file's malformed lines."""
    runs, errors = {}, []
    path = HERE / "built-runs.txt"
    for n, line in enumerate(read(path).splitlines() if path.exists() else [], 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        parts = [p.strip() for p in line.split("|")]
        if len(parts) != 2 or len(parts[0].split()) != 2 or not parts[1]:
            errors.append(("(built-runs)", f"{path.name}:{n}: not \"<table> <item> | <run>\": {line}"))
            continue
        runs[parts[0]] = (n, parts[1])
    return runs, errors


def check_built(ledgers, run="files"):
    """The menu and control senders of the reach tables that the run makes
    (built-runs.txt; the files run all others), against what the run of the
    real program made."""
    built = read_ledger(ledgers)
    gaps = Gaps("built")
    runs, problems = built_runs()
    seen = set()
    if not any(kind == "menu" for kind, _ in built) or not any(kind == "control" for kind, _ in built):
        problems.append(("(ledger)", f"the ledger {' '.join(ledgers)} holds no menu item or no control: "
                                     "the run wrote none (MORVIA_REACH_LEDGER)"))
    symbols = message_symbols()
    for which in ("room", "lobby"):
        handled = handled_room(symbols) if which == "room" else handled_lobby(symbols)
        for item, (n, fields) in load_table(f"{which}.reach").items():
            if not fields or fields[0] not in ("menu", "control") or item not in handled:
                continue
            seen.add(f"{which} {item}")
            if runs.get(f"{which} {item}", (0, "files"))[1] != run:
                continue
            number = handled[item]
            if (fields[0], number) not in built:
                problems.append((f"{which} {item}", f"{which}.reach:{n} names a {fields[0]} ({number}) in "
                                                    f"{fields[1]}, but the run never made one"))
    for key, (n, owner) in sorted(runs.items()):
        if key not in seen:
            problems.append(("(built-runs)", f"built-runs.txt:{n}: {key} is no menu or control sender of a "
                                             "handled item in the reach tables: remove the line"))
    if run != "files" and run not in {owner for _, owner in runs.values()}:
        problems.append(("(built-runs)", f"no item of built-runs.txt is made by the run {run}"))
    return gaps.report(problems)


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    what = argv[1]
    if what in ("room", "lobby"):
        return check_reach(what)
    if what == "suggest":
        suggest(argv[2])
        return 0
    if what == "service":
        return check_service()
    if what == "site":
        return check_site(argv[2])
    if what == "names":
        return check_names()
    if what == "files":
        return check_files(argv[2:])
    if what == "built":
        if len(argv) > 3 and argv[2] == "--run":
            return check_built(argv[4:], argv[3])
        return check_built(argv[2:])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))

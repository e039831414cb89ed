#!/usr/bin/env python3
"""The Windows program under Wine against the stand-in engine: one table of scenarios, each run
through run_scenario.sh and judged by the log. The hygiene rules are checked in every scenario.

usage: run_scenarios.py <Windows build folder> [name...]   (only the named cases when given)
"""
import os
import pwd
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
APP = "http://velkin.localhost"
FAILURE_TITLE = "Velkin Fonts"
FAILURE_HEADLINE = "Velkin App konnte nicht gestartet werden"


def fields(line):
    """The key=value fields of a log line; quoted values unescaped."""
    out = {}
    for key, quoted, plain in re.findall(r'(\w+)=(?:"((?:[^"\\]|\\.)*)"|(\S*))', line):
        if quoted or not plain:
            value = re.sub(r"\\(.)", lambda m: {"n": "\n", "r": "\r", "t": "\t"}.get(
                m.group(1), m.group(1)), quoted)
        else:
            value = plain
        out[key] = value
    return out


class Log:
    def __init__(self, text):
        self.lines = [re.sub(r"^\d+ ", "", line) for line in text.splitlines()]

    def events(self, event):
        return [line for line in self.lines if line.split(" ", 1)[0] == event]

    def calls(self, name):
        return [fields(line) for line in self.lines if line.startswith("call " + name + " ")
                or line == "call " + name]

    def index(self, prefix, start=0):
        for i, line in enumerate(self.lines[start:], start):
            if line.startswith(prefix):
                return i
        return -1

    def status(self):
        found = self.events("status")
        return int(found[-1].split()[1]) if found else None

    def dialogs(self):
        return [fields(line) for line in self.events("dialog")]


class Case:
    def __init__(self, name, scenario, checks):
        self.name, self.scenario, self.checks = name, scenario, checks


failures = 0


def expect(condition, what, log=None):
    global failures
    if condition:
        return True
    failures += 1
    print(f"    not ok: {what}")
    return False


# ---- Checks shared by the table ----------------------------------------------------------------

def hygiene(log):
    expect(not log.events("violation"), "no violation: " + "; ".join(log.events("violation")))
    off = [line for line in log.lines if line.startswith("call ") and " ui=0 " in line]
    expect(not off, "every call on the UI thread")
    for line in log.events("couninitialize"):
        f = fields(line)
        expect(f["objects"] == "0" and f["handlers"] == "0",
               f"everything released before CoUninitialize ({line})")
    for line in log.events("exit"):
        expect(fields(line)["handlers"] == "0", f"no handler held at exit ({line})")


def start_failure(title, *texts, loaded=False):
    def check(log):
        dialogs = log.dialogs()
        expect(len(dialogs) == 1, f"exactly one dialog (seen {dialogs})")
        if dialogs:
            expect(dialogs[0]["title"] == title, f"dialog title {title!r} ({dialogs[0]['title']!r})")
            for text in texts:
                expect(text in dialogs[0]["texts"], f"dialog says {text!r} ({dialogs[0]['texts']!r})")
        expect(log.status() not in (0, None), f"failure status (got {log.status()})")
        if not loaded:
            expect(not log.calls("ICoreWebView2::Navigate"), "no page is loaded")
    return check


def failure(*texts, loaded=False):
    return start_failure(FAILURE_TITLE, FAILURE_HEADLINE, *texts, loaded=loaded)


def normal_end(log):
    expect(not log.dialogs(), f"no dialog (seen {log.dialogs()})")
    expect(log.status() == 0, f"status 0 (got {log.status()})")


def closed_once(log):
    expect(len(log.calls("ICoreWebView2Controller::Close")) == 1, "the web view is closed once")


MISSING = ("Could not find the WebView2 Runtime.",
           "You may have it installed on another user account")


# ---- Creation, order and the window -------------------------------------------------------------

def script_heads():
    def first_line(path):
        with open(os.path.join(ROOT, path), encoding="utf-8") as f:
            return f.readline().rstrip("\n")
    return [first_line("src/platform/gtk/command_bridge.js"),
            first_line("src/platform/win/command_bridge_channel.js"),
            first_line("src/shell/open_url_link_handler.js"),
            first_line("src/bridge/page_bridge.js")]


def creation(log):
    normal_end(log)
    closed_once(log)
    env = log.calls("CreateCoreWebView2EnvironmentWithOptions")
    expect(len(env) == 1, "one environment")
    if env:
        expect(env[0]["user_data"].endswith("\\AppData\\Local\\de.korvanta.VelkinFonts"),
               f"user data under the local application data ({env[0]['user_data']})")
        expect(env[0]["background"] == "FF1C1C1E", "early background colour in the environment")
    colour = log.calls("ICoreWebView2Controller2::put_DefaultBackgroundColor")
    expect(colour and colour[0]["argb"] == "FF1C1C1E", "background colour on the controller")
    bounds = log.calls("ICoreWebView2Controller::put_Bounds")
    expect(bounds and all(b["bounds"] == b["client"] for b in bounds),
           f"bounds equal the client area ({bounds})")
    for setting in ("ICoreWebView2Settings::put_AreDevToolsEnabled",
                    "ICoreWebView2Settings::put_IsStatusBarEnabled",
                    "ICoreWebView2Settings3::put_AreBrowserAcceleratorKeysEnabled"):
        calls = log.calls(setting)
        expect(calls and calls[-1]["value"] == "0", f"{setting} off")
    expect([line for line in log.events("env")] ==
           ["env WEBVIEW2_DEFAULT_BACKGROUND_COLOR=unset"],
           "the background variable is cleared before the page loads (not inherited later)")

    scripts = log.calls("ICoreWebView2::AddScriptToExecuteOnDocumentCreated")
    expect([s["head"] for s in scripts] == script_heads(),
           f"bridge, channel, link handler, page bridge in order ({[s['head'] for s in scripts]})")
    expect(all(s["top_frame"] == "1" for s in scripts), "every script wrapped for the top frame")
    navigate = log.calls("ICoreWebView2::Navigate")
    expect(len(navigate) == 1 and navigate[0]["uri"] == APP + "/index.html", "one Navigate")
    if navigate:
        expect(navigate[0]["scripts_in_effect"] == str(len(scripts)),
               f"Navigate after every script's completion ({navigate[0]})")
    documents = [fields(line) for line in log.events("document")]
    expect(documents and documents[0]["scripts"] == str(len(scripts)),
           "the first document has every script")

    # minimize, restore, focus-host, then close-window.
    steps = log.index("step minimize")
    restore = log.index("step restore")
    focus = log.index("step focus-host")
    hidden = [i for i, line in enumerate(log.lines)
              if i > steps and line.startswith("call ICoreWebView2Controller::put_IsVisible value=0")]
    expect(steps >= 0 and hidden and hidden[0] < restore, "invisible while minimized")
    shown = [i for i, line in enumerate(log.lines)
             if i > restore and line.startswith("call ICoreWebView2Controller::put_IsVisible value=1")]
    expect(shown and shown[0] < focus, "visible again after restore")
    focused = [i for i, line in enumerate(log.lines)
               if i > focus and line.startswith("call ICoreWebView2Controller::MoveFocus")]
    expect(focused, "the focus is moved into the web view when the host window gets it")
    refocused = [i for i, line in enumerate(log.lines)
                 if restore < i < focus and line.startswith("call ICoreWebView2Controller::MoveFocus")]
    expect(refocused, "the focus is moved into the web view on activation (restore)")


def inside_work_area(log):
    normal_end(log)
    windows = [fields(line) for line in log.events("window")]
    expect(windows, "window logged")
    for w in windows:
        r = [int(v) for v in w["restored"].split(",")]
        a = [int(v) for v in w["work"].split(",")]
        expect(a[2] - a[0] <= 1024 and a[3] - a[1] <= 640, f"the small screen is used ({a})")
        expect(a[0] <= r[0] and a[1] <= r[1] and r[2] <= a[2] and r[3] <= a[3],
               f"restored rectangle {r} inside the work area {a}")


# ---- App scheme -------------------------------------------------------------------------------

SCHEME = [
    # method, address, status, reason, content type, body start
    ("GET", APP + "/", 200, "OK", "text/html", "<!"),
    ("GET", APP + "/index.html", 200, "OK", "text/html", "<!"),
    ("POST", APP + "/index.html", 200, "OK", "text/html", "<!"),
    ("GET", APP + "/velkin-fonts/fonts.json", 200, "OK", "application/json", "{"),
    ("HEAD", APP + "/velkin-fonts/fonts.json?v=2", 200, "OK", "application/json", "{"),
    ("GET", APP + "/nowhere/at/all.png", 200, "OK", "text/html", "<!"),
    # The log's bytes are read as UTF-8: the PNG signature's first byte becomes U+FFFD.
    ("GET", APP + "/assets/logo-word-white.png", 200, "OK", "image/png", "\ufffdPNG"),
    ("GET", "https://example.org/", None, None, None, None),
    ("GET", "http://velkin.localhost.evil.example/", None, None, None, None),
]


def scheme(log):
    normal_end(log)
    responses = [fields(line) for line in log.events("response")]
    expect(len(responses) == len(SCHEME), f"{len(SCHEME)} requests answered")
    for (method, uri, status, reason, ctype, body), got in zip(SCHEME, responses):
        label = f"{method} {uri}"
        expect(got["method"] == method and got["uri"] == uri, f"{label}: in order")
        if status is None:
            expect("unfiltered" in log.events("response")[SCHEME.index(
                (method, uri, status, reason, ctype, body))], f"{label}: left to the network")
            continue
        expect(got.get("status") == str(status), f"{label}: status {got.get('status')}")
        expect(got.get("reason") == reason, f"{label}: reason {got.get('reason')!r}")
        headers = got.get("headers", "").split("\r\n")
        expect(any(h.lower().startswith("content-type: " + ctype) for h in headers),
               f"{label}: content type {ctype} in {headers}")
        expect(got.get("body", "").startswith(body), f"{label}: body starts {body!r}")
        expect(int(got.get("body_bytes", "0")) > 0, f"{label}: a body")


# ---- Command bridge ---------------------------------------------------------------------------

OPEN = '{"cmd":"launcher.open_url","args":{"url":"https://example.invalid/"}}'
BRIDGE = [
    # source, message, expected reply (None: nothing posted)
    (APP + "/index.html", '1:{"cmd":"nope","args":{}}', "1:!Command nope not found"),
    (APP + "/velkin-fonts/", '2:{"cmd":"window.is_maximized","args":{}}',
     "2:!plugin window not found"),
    ("https://evil.example/x", "3:" + OPEN, "3:!Command launcher.open_url not allowed by ACL"),
    (APP + "/index.html", '4:{"cmd":', "4:!invalid command message"),
    (APP + "/index.html", '5:{"cmd":5,"args":{}}', "5:!invalid command message"),
    (APP + "/index.html", "no id at all", None),
    (APP + "/index.html", ':{"cmd":"nope"}', None),
]


def bridge_scenario():
    lines = []
    for source, text, _ in BRIDGE:
        # A message comes from the top-level document: another origin's is loaded first.
        foreign = not source.startswith(APP + "/")
        if foreign:
            lines.append(f"document {source}")
        lines.append(f"message {source} {text}")
        if foreign:
            lines.append(f"document {APP}/index.html")
    lines.append('message-json http://velkin.localhost/index.html {"cmd":"nope"}')
    # Answered later (the hand-off runs on a thread of its own): first after a new document, then
    # in the same one.
    lines.append("message http://velkin.localhost/index.html 6:" + OPEN)
    lines.append("document http://velkin.localhost/index.html")
    lines.append("wait 3000")
    lines.append("message http://velkin.localhost/index.html 7:" + OPEN)
    lines.append("wait 3000")
    lines.append("close-window")
    return "\n".join(lines)


def bridge(log):
    normal_end(log)
    posted = [fields(line) for line in log.events("posted")]
    texts = [p["text"] for p in posted]
    for source, text, reply in BRIDGE:
        if reply is None:
            continue
        expect(reply in texts, f"{text!r} from {source} answered {reply!r} ({texts})")
    expected_ids = {r.split(":")[0] for _, _, r in BRIDGE if r} | {"7"}
    ids = [t.split(":")[0] for t in texts]
    expect(set(ids) == expected_ids and len(ids) == len(set(ids)),
           f"nothing else answered, nothing twice (ids {ids})")
    late = [p for p in posted if p["text"].startswith("7:")]
    sent = [fields(line) for line in log.events("message") if '"7:' in line]
    expect(late and sent and late[0]["document"] == sent[0]["document"],
           "a later reply reaches its own document")
    expect(not [p for p in posted if p["text"].startswith("6:")],
           "no reply to a document that changed since the call")


# ---- Collections commands ----------------------------------------------------------------------

DOC = '{"version":1,"revision":0,"starred":["Arvo"],"collections":[{"name":"Serifen","families":["Lora"]}]}'
COLLECTIONS = [
    # source, message, expected reply; each answered before the next is sent
    (APP + "/velkin-fonts/index.html", '11:{"cmd":"collections_read","args":{}}',
     '11:{"document":null,"moved_aside":null,"revision":0}'),
    (APP + "/velkin-fonts/index.html",
     '12:{"cmd":"collections_write","args":{"revision":0,"document":' + DOC + '}}',
     '12:{"revision":1}'),
    (APP + "/velkin-fonts/index.html", '13:{"cmd":"collections_read","args":{}}',
     '13:{"document":{"collections":[{"families":["Lora"],"name":"Serifen"}],"revision":1,'
     '"starred":["Arvo"],"version":1},"moved_aside":null,"revision":1}'),
    (APP + "/velkin-fonts/index.html",
     '14:{"cmd":"collections_write","args":{"revision":0,"document":' + DOC + '}}',
     "14:!stale revision"),
    ("https://evil.example/x", '15:{"cmd":"collections_read","args":{}}',
     "15:!Command collections_read not allowed by ACL"),
    ("https://evil.example/x",
     '16:{"cmd":"collections_write","args":{"revision":1,"document":' + DOC + '}}',
     "16:!Command collections_write not allowed by ACL"),
    (APP + "/velkin-fonts/index.html", '17:{"cmd":"collections_read","args":{}}',
     '17:{"document":{"collections":[{"families":["Lora"],"name":"Serifen"}],"revision":1,'
     '"starred":["Arvo"],"version":1},"moved_aside":null,"revision":1}'),
]


def collections_scenario():
    lines = []
    for source, text, _ in COLLECTIONS:
        foreign = not source.startswith(APP + "/")
        if foreign:
            lines.append(f"document {source}")
        lines.append(f"message {source} {text}")
        # The file work runs on a thread of its own: its answer comes before the next call.
        lines.append("wait 1500")
        if foreign:
            lines.append(f"document {APP}/velkin-fonts/index.html")
    lines.append("close-window")
    return "\n".join(lines)


def collections(log):
    normal_end(log)
    texts = [fields(line)["text"] for line in log.events("posted")]
    for source, text, reply in COLLECTIONS:
        expect(reply in texts, f"{text!r} from {source} answered {reply!r} ({texts})")
    expect(len(texts) == len(COLLECTIONS), f"nothing else answered ({texts})")


# ---- Downloads, new windows, closing -------------------------------------------------------

def downloads(log):
    normal_end(log)
    closed_once(log)
    chosen = [fields(line) for line in log.events("download")]
    paths = [c["chosen"] for c in chosen]
    names = [p.rsplit("\\", 1)[-1] for p in paths]
    expect(names == ["Inter (1).zip", "Inter (2).zip", "Inter (3).zip", "Other.ttf"],
           f"distinct free names ({names})")
    expect(all(p.startswith("C:\\users\\") and "\\Downloads\\" in p for p in paths),
           f"in the user's Downloads folder ({paths})")
    expect(all(c["handled"] == "1" and c["cancel"] == "0" for c in chosen),
           "no engine flyout, nothing cancelled")
    ends = [fields(line) for line in log.events("download-end")]
    expect(ends and all(e["overwrote"] == "0" for e in ends), "nothing overwritten")
    files = {line.split(" ", 2)[1]: line.split(" ", 2)[2] for line in log.lines
             if line.startswith("file ")}
    expect(files.get("Inter.zip") == "existing Inter.zip", f"the existing file kept ({files})")
    windows = [fields(line) for line in log.events("new-window")]
    expect(windows and windows[0]["handled"] == "1" and windows[0]["new_window"] == "0",
           "a new window is refused")


def render_failed(log):
    normal_end(log)
    expect(log.calls("ICoreWebView2::Reload"), "the page is loaded again")


CASES = [
    Case("start: loader absent", "loader absent\n",
         failure("cannot load", "WebView2Loader.dll")),
    Case("start: no runtime", "version missing\n", start_failure("Error", *MISSING)),
    Case("start: version look-up fails", "version fail 0x80004005\n",
         failure("cannot look up the WebView2 runtime", "0x80004005")),
    Case("start: environment fails at once (access denied)", "environment fail-now 0x80070005\n",
         failure("cannot create the web view environment", "0x80070005")),
    Case("start: environment fails later (file not found)", "environment fail-later 0x80070002\n",
         start_failure("Error", *MISSING)),
    Case("start: environment fails later (access denied)", "environment fail-later 0x80070005\n",
         failure("cannot create the web view environment", "0x80070005")),
    Case("start: controller fails at once", "controller fail-now 0x80004005\n",
         failure("cannot create the web view", "0x80004005")),
    Case("start: controller fails later", "controller fail-later 0x8007000E\n",
         failure("cannot create the web view", "0x8007000E")),
    Case("start: a script's completion fails", "script-fails 3 0x80004005\n",
         failure("cannot add the page scripts", "0x80004005")),
    Case("start: window closed while the environment is made", "close-during environment\n",
         normal_end),
    Case("start: window closed while the web view is made", "close-during controller\n",
         normal_end),
    Case("creation, order, minimize, focus, close",
         "minimize\nwait 300\nrestore\nwait 300\nfocus-host\nwait 300\nclose-window\n", creation),
    Case("restore size inside a small work area", "screen 1024x640\nwindow\nclose-window\n",
         inside_work_area),
    Case("app scheme", "\n".join(f"request {m} {u}" for m, u, *_ in SCHEME) + "\nclose-window\n",
         scheme),
    Case("command bridge", bridge_scenario(), bridge),
    Case("collections: read, write, stale revision, another origin", collections_scenario(),
         collections),
    Case("downloads, new window, close from the page",
         "existing Inter.zip\n"
         "download C:\\engine\\proposed\\Inter.zip\ndownload C:\\engine\\proposed\\Inter.zip\n"
         "download-end 1\ndownload-end 2\ndownload C:\\engine\\proposed\\Inter.zip\n"
         "download-end 3\ndownload C:\\engine\\proposed\\Other.ttf\n"
         "new-window https://example.org/\nclose-request\n", downloads),
    Case("browser process ended", "process-failed browser\n",
         failure("the web view's browser process has ended", loaded=True)),
    Case("renderer ended", "process-failed render\nwait 300\nclose-window\n", render_failed),
]


def main():
    build = os.path.abspath(sys.argv[1])
    only = set(sys.argv[2:])
    work = tempfile.mkdtemp()
    env = dict(os.environ, VELKIN_STANDIN_PREFIX=os.path.join(work, "prefix"))
    ran = 0
    try:
        for case in CASES:
            if only and case.name not in only:
                continue
            ran += 1
            scenario = os.path.join(work, "scenario.txt")
            with open(scenario, "w", encoding="utf-8") as f:
                f.write(case.scenario)
            # Downloads of the previous case do not count.
            downloads_dir = os.path.join(work, "prefix", "drive_c", "users",
                                         pwd.getpwuid(os.getuid()).pw_name, "Downloads")
            # Wine may have made the folder a link to the run's home: its files go, the rest stays.
            if os.path.isdir(downloads_dir):
                for name in os.listdir(downloads_dir):
                    path = os.path.join(downloads_dir, name)
                    if os.path.isfile(path):
                        os.remove(path)
            out = subprocess.run(["bash", os.path.join(HERE, "run_scenario.sh"), build, scenario],
                                 env=env, capture_output=True, text=True, errors="replace")
            log = Log(out.stdout)
            before = failures
            case.checks(log)
            hygiene(log)
            print(("ok - " if failures == before else "not ok - ") + case.name)
            if failures != before:
                print("    log:\n" + "\n".join("      " + line for line in out.stdout.splitlines()))
    finally:
        subprocess.run(["/usr/lib/wine/wineserver", "-k"], env=dict(
            env, WINEPREFIX=os.path.join(work, "prefix")), capture_output=True)
        shutil.rmtree(work, ignore_errors=True)
    print(f"{ran} scenarios, {failures} failed checks")
    return 1 if failures or not ran else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The real velmora-launcher window, driven through WebKitWebDriver under Xvfb.

Python standard library only. Run it on a D-Bus session of its own (ctest does, see tests/CMakeLists.txt):

    tests/window/private_session python3 tests/window/window_test.py --launcher build/debug/bin/velmora-launcher \
        --artifacts build/debug/artifacts

The launcher must be a test build (automation compiled in). Every wait is on a condition with a
deadline; nothing sleeps for a fixed time.
"""

import argparse
import base64
import ctypes
import ctypes.util
import functools
import http.server
import importlib.util
import json
import os
import pathlib
import re
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request

ROOT = pathlib.Path(__file__).resolve().parents[2]
ARGS = None
PAGE = "velmora://localhost/index.html"
# The key of an element reference in W3C WebDriver's answers.
ELEMENT = "element-6066-11e4-a12e-4f79ee5ead6a"
PICKER_TITLE = "Dossier d'installation de Velmora"


def demo_site_helpers():
    """tools/demo/make_demo_site.py as a module: how the demo site stores objects and writes JSON."""
    spec = importlib.util.spec_from_file_location("make_demo_site", ROOT / "tools/demo/make_demo_site.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def wait_for(condition, what, timeout=30.0, interval=0.05):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(interval)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def launcher_environment(display, tmp, site_url, install_dir, unset=()):
    """The launcher's environment: this display, a data folder under tmp, the given site and install
    folder, and none of the settings a developer's shell may hold."""
    env = dict(os.environ, DISPLAY=display, XDG_DATA_HOME=str(tmp / "data"), VELMORA_SITE=site_url,
               VELMORA_INSTALL=str(install_dir), NO_COLOR="1", WEBKIT_DISABLE_DMABUF_RENDERER="1")
    for name in ("VELMORA_API", "VELMORA_JEU", "WAYLAND_DISPLAY", "VELMORA_LOG", *unset):
        env.pop(name, None)
    return env


def write_launcher_wrapper(wrapper, launcher, stdout_file, stderr_file, status_file, prelude=""):
    """WebKitWebDriver starts the binary with exactly the given arguments; this wrapper runs launcher
    and records what it wrote and how it ended (its exit status in status_file). The driver kills the
    process it started when its session ends, so the launcher runs in a session of its own beneath
    it and can finish its exit step."""
    wrapper.write_text(
        "#!/bin/sh\n" + prelude +
        f"setsid sh -c '\"$0\" \"$@\" >\"{stdout_file}\" 2>\"{stderr_file}\"; "
        f"echo $? >\"{status_file}.tmp\"; mv \"{status_file}.tmp\" \"{status_file}\"' "
        f"'{launcher}' \"$@\" &\n"
        "wait $!\n")
    wrapper.chmod(0o755)


def open_page(driver, wrapper):
    """A driver session running the launcher through wrapper, once its page has loaded."""
    session = Session(driver, {"webkitgtk:browserOptions": {"binary": str(wrapper), "args": ["--automation"]}})
    wait_for(lambda: session.call("GET", "/url") == PAGE and
             session.script("return document.readyState;") == "complete", "the page")
    return session


def processes():
    """{pid: (parent pid, command name, executable)} of every process this user can see."""
    found = {}
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
            exe = os.readlink(entry / "exe")
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        parent = int(stat[stat.rindex(")") + 2:].split()[1])
        found[int(entry.name)] = (parent, name, exe)
    return found


def launcher_pids(launcher, data_home):
    """The processes running launcher with data_home as XDG_DATA_HOME: other tests may run it too."""
    target = os.path.realpath(launcher)
    found = []
    for pid, (_, _, exe) in processes().items():
        try:
            if exe == target and environment_of(pid).get(b"XDG_DATA_HOME") == os.fsencode(data_home):
                found.append(pid)
        except OSError:
            pass
    return found


def web_processes(launcher_pid):
    """The pids of the launcher's page processes (its WebKitWebProcess children)."""
    return [pid for pid, (parent, name, _) in processes().items()
            if parent == launcher_pid and name.startswith("WebKitWebProces")]


def environment_of(pid):
    raw = pathlib.Path(f"/proc/{pid}/environ").read_bytes()
    return dict(item.split(b"=", 1) for item in raw.split(b"\0") if b"=" in item)


def refused(port):
    """True when nothing listens on 127.0.0.1:port."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=2):
            return False
    except ConnectionRefusedError:
        return True


class Xvfb:
    """A private X server on a display number of its own choosing (-displayfd). It never resets: an
    X server resets when its last client leaves, and a client connecting meanwhile is refused, so a
    launcher starting while the test's own X calls come and go would find no display now and then.
    A desktop's server always has other clients (the window manager, panels)."""

    def __init__(self, log_path):
        read_end, write_end = os.pipe()
        self.log = open(log_path, "wb")
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=self.log, stderr=subprocess.STDOUT)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = f":{number}"

    def stop(self):
        self.process.terminate()
        self.process.wait(10)
        self.log.close()


class SessionBus:
    """A D-Bus session bus of its own with a runtime folder of its own, so that what the launchers of
    one test own or start on it (the window's name, the accessibility bus and its registry, the
    keyring) is theirs alone and goes with it. Without a runtime folder the accessibility bus of
    every session of this user listens on one path (~/.cache/at-spi/bus), and the session that
    starts last takes it from the others, including the test runs of other checkouts."""

    def __init__(self, folder):
        self.runtime = folder / "runtime"
        self.runtime.mkdir(mode=0o700)
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(["dbus-daemon", "--session", "--nofork", f"--print-address={write_end}"],
                                        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        env=dict(os.environ, XDG_RUNTIME_DIR=str(self.runtime)))
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            self.address = pipe.readline().strip()
        if not self.address:
            raise RuntimeError("dbus-daemon did not start")

    def environment(self, env):
        """env, on this bus."""
        return dict(env, DBUS_SESSION_BUS_ADDRESS=self.address, XDG_RUNTIME_DIR=str(self.runtime))

    def stop(self):
        self.process.terminate()
        self.process.wait(10)


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("client", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


class X11:
    """What the X server shows: window geometry, size hints, and closing a window as a user would."""

    ClientMessage = 33

    def __init__(self, display):
        self.env = dict(os.environ, DISPLAY=display)
        self.lib = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.lib.XOpenDisplay.restype = ctypes.c_void_p
        self.lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.lib.XInternAtom.restype = ctypes.c_ulong
        self.lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                        ctypes.c_void_p]
        self.lib.XFlush.argtypes = [ctypes.c_void_p]
        self.lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.lib.XGetInputFocus.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_ulong),
                                            ctypes.POINTER(ctypes.c_int)]
        self.lib.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
        self.lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.display = display

    def toplevels(self):
        """{name: [window id, ...]} of the named windows, with their geometry."""
        tree = subprocess.run(["xwininfo", "-root", "-tree"], env=self.env, capture_output=True, text=True,
                              check=True).stdout
        found = []
        for line in tree.splitlines():
            m = re.match(r'\s*(0x[0-9a-f]+) "(.*)": .* (\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s+\+(-?\d+)\+(-?\d+)$', line)
            if m:
                found.append({"id": int(m.group(1), 16), "name": m.group(2), "width": int(m.group(3)),
                              "height": int(m.group(4)), "x": int(m.group(7)), "y": int(m.group(8))})
        return found

    def windows_named(self, name):
        return [w for w in self.toplevels() if w["name"] == name]

    def size_hints(self, window_id):
        out = subprocess.run(["xprop", "-id", hex(window_id), "WM_NORMAL_HINTS"], env=self.env,
                             capture_output=True, text=True, check=True).stdout
        hints = {}
        for key in ("minimum", "maximum"):
            m = re.search(rf"program specified {key} size: (\d+) by (\d+)", out)
            hints[key] = (int(m.group(1)), int(m.group(2))) if m else None
        return hints

    def transient_for(self, window_id):
        out = subprocess.run(["xprop", "-id", hex(window_id), "WM_TRANSIENT_FOR"], env=self.env,
                             capture_output=True, text=True, check=True).stdout
        m = re.search(r"window id # (0x[0-9a-f]+)", out)
        return int(m.group(1), 16) if m else None

    def root_size(self):
        out = subprocess.run(["xwininfo", "-root"], env=self.env, capture_output=True, text=True,
                             check=True).stdout
        width = int(re.search(r"Width: (\d+)", out).group(1))
        height = int(re.search(r"Height: (\d+)", out).group(1))
        return width, height

    def _open(self):
        display = self.lib.XOpenDisplay(self.display.encode())
        if not display:
            raise RuntimeError("cannot open the X display")
        return display

    def input_focus(self):
        """The window that has the keyboard focus (0: none)."""
        display = self._open()
        try:
            focus, revert = ctypes.c_ulong(), ctypes.c_int()
            self.lib.XGetInputFocus(display, ctypes.byref(focus), ctypes.byref(revert))
            return focus.value
        finally:
            self.lib.XCloseDisplay(display)

    def drop_input_focus(self):
        """No window has the keyboard focus, as when the player works in another program."""
        display = self._open()
        try:
            self.lib.XSetInputFocus(display, 0, 0, 0)
            self.lib.XSync(display, 0)
        finally:
            self.lib.XCloseDisplay(display)

    def _xtest(self, action):
        xtst = ctypes.CDLL(ctypes.util.find_library("Xtst"))
        display = self._open()
        try:
            action(xtst, display)
            self.lib.XSync(display, 0)
        finally:
            self.lib.XCloseDisplay(display)

    def move_pointer(self, x, y):
        """Moves the pointer to (x, y) on the screen, as the player's mouse would."""
        def move(xtst, display):
            xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                  ctypes.c_ulong]
            xtst.XTestFakeMotionEvent(display, -1, x, y, 0)
        self._xtest(move)

    def click(self):
        """Presses and releases the first button where the pointer is."""
        def press(xtst, display):
            xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
            xtst.XTestFakeButtonEvent(display, 1, 1, 0)
            xtst.XTestFakeButtonEvent(display, 1, 0, 0)
        self._xtest(press)

    def viewable(self, window_id):
        """True once window_id is mapped and shown on the screen."""
        out = subprocess.run(["xwininfo", "-id", hex(window_id)], env=self.env, capture_output=True, text=True,
                             check=True).stdout
        return "Map State: IsViewable" in out

    def focus(self, window_id):
        """Gives window_id, which must be viewable, the keyboard focus, as a window manager does for the
        window clicked."""
        display = self._open()
        try:
            self.lib.XSetInputFocus(display, window_id, 0, 0)
            self.lib.XSync(display, 0)
        finally:
            self.lib.XCloseDisplay(display)

    def type_keys(self, keys):
        """Presses and releases each key, named by its X keysym ("z", "Tab", "Return"), in turn."""
        def press(xtst, display):
            self.lib.XStringToKeysym.restype = ctypes.c_ulong
            self.lib.XStringToKeysym.argtypes = [ctypes.c_char_p]
            self.lib.XKeysymToKeycode.restype = ctypes.c_ubyte
            self.lib.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
            xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
            for key in keys:
                code = self.lib.XKeysymToKeycode(display, self.lib.XStringToKeysym(key.encode()))
                xtst.XTestFakeKeyEvent(display, code, 1, 0)
                xtst.XTestFakeKeyEvent(display, code, 0, 0)
        self._xtest(press)

    def close(self, window_id):
        """Sends WM_DELETE_WINDOW, what a window manager's close button does."""
        display = self._open()
        try:
            protocols = self.lib.XInternAtom(display, b"WM_PROTOCOLS", 0)
            delete = self.lib.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
            event = XEvent()
            event.client.type = X11.ClientMessage
            event.client.window = window_id
            event.client.message_type = protocols
            event.client.format = 32
            event.client.data[0] = delete
            event.client.data[1] = 0
            self.lib.XSendEvent(display, window_id, 0, 0, ctypes.byref(event))
            self.lib.XFlush(display)
        finally:
            self.lib.XCloseDisplay(display)


class FixtureSite:
    """The fixture site with a configuration, serving the folder `root` when one is given; its
    configuration is written to `folder`/`name`.json."""

    def __init__(self, folder, config, root=None, name="site"):
        config_path = folder / f"{name}.json"
        config_path.write_text(json.dumps(config))
        served = ["--root", str(root)] if root is not None else []
        self.process = subprocess.Popen(
            [sys.executable, str(ROOT / "tools/fixture/server.py"), "--port", "0", *served,
             "--config", str(config_path)],
            stdout=subprocess.PIPE, text=True)
        word, port = self.process.stdout.readline().split()
        assert word == "PORT"
        self.url = f"http://127.0.0.1:{port}"

    def requests(self):
        with urllib.request.urlopen(self.url + "/__fixture/requests", timeout=10) as reply:
            return json.load(reply)

    def paths(self):
        return [r["path"] for r in self.requests()]

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(10)
        self.process.stdout.close()


class WebDriver:
    """The few W3C WebDriver calls the tests need."""

    def __init__(self, log_path, env):
        self.log = open(log_path, "wb")
        # The port is chosen here and handed over; if another process takes it first the driver
        # exits at once and a fresh port is taken.
        for _ in range(5):
            self.port = free_port()
            self.process = subprocess.Popen(["WebKitWebDriver", f"--port={self.port}"], env=env,
                                            stdout=self.log, stderr=subprocess.STDOUT)
            if wait_for(lambda: self.process.poll() is not None or self.listening(), "the WebDriver", 20):
                if self.process.poll() is None:
                    return
        raise RuntimeError("WebKitWebDriver did not start")

    def listening(self):
        try:
            with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                return True
        except OSError:
            return False

    def request(self, method, path, body=None, timeout=60):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as reply:
                return json.load(reply)["value"]
        except urllib.error.HTTPError as error:
            raise AssertionError(f"{method} {path}: {error.code} {error.read().decode(errors='replace')}")

    def stop(self):
        self.process.terminate()
        self.process.wait(10)
        self.log.close()


class Session:
    def __init__(self, driver, capabilities):
        self.driver = driver
        value = driver.request("POST", "/session", {"capabilities": {"alwaysMatch": capabilities}}, timeout=90)
        self.id = value["sessionId"]

    def call(self, method, path, body=None):
        return self.driver.request(method, f"/session/{self.id}{path}", body)

    def script(self, source, *args):
        return self.call("POST", "/execute/sync", {"script": source, "args": list(args)})

    def async_script(self, source, *args):
        return self.call("POST", "/execute/async", {"script": source, "args": list(args)})

    def invoke(self, command, args=None):
        """velmora.invoke from the page: {"ok": reply} or {"error": what it was rejected with}."""
        return self.async_script(
            """const done = arguments[arguments.length - 1];
               velmora.invoke(arguments[0], arguments[1] === null ? undefined : arguments[1]).then(
                 (value) => done({ok: value}),
                 (error) => done({error: error instanceof Error ? {shell: error.message} : error}));""",
            command, args)

    def element(self, css):
        found = self.call("POST", "/element", {"using": "css selector", "value": css})
        if not isinstance(found, dict):
            raise AssertionError(f"no element {css}: {found}")
        return found[ELEMENT] if ELEMENT in found else next(iter(found.values()))

    def click(self, css):
        self.call("POST", f"/element/{self.element(css)}/click", {})

    def type_into(self, css, text):
        self.call("POST", f"/element/{self.element(css)}/value", {"text": text})

    def screenshot(self, path):
        path.write_bytes(base64.b64decode(self.call("GET", "/screenshot")))

    def switch_to_frame(self, index):
        """Scripts run in the index-th frame of the page from now on; None: the top document again."""
        self.call("POST", "/frame", {"id": index})

    def delete(self):
        self.driver.request("DELETE", f"/session/{self.id}")


def end_run(test_class, prefix):
    """Ends the launcher run a test class started (its session, WebDriver, site and X server) and
    keeps the run's logs in the artefacts as <prefix>-<name>."""
    if test_class.session_open:
        try:
            test_class.session.delete()
        except Exception:
            pass
    test_class.driver.stop()
    test_class.site.stop()
    test_class.xvfb.stop()
    for name in ("launcher.log", "launcher.err", "webdriver.log"):
        if (test_class.tmp / name).exists():
            shutil.copy(test_class.tmp / name, test_class.artifacts / f"{prefix}-{name}")
    shutil.rmtree(test_class.tmp, ignore_errors=True)


class WindowTest(unittest.TestCase):
    """One launcher run, checked step by step in name order; the last step closes the session."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = pathlib.Path(tempfile.mkdtemp(prefix="velmora-window-"))
        cls.artifacts = pathlib.Path(ARGS.artifacts)
        cls.artifacts.mkdir(parents=True, exist_ok=True)
        cls.xvfb = Xvfb(cls.tmp / "xvfb.log")
        cls.x11 = X11(cls.xvfb.display)
        cls.site = FixtureSite(cls.tmp, {"api": {"accounts": [
            {"login": "zoe", "password": "secret", "username": "Zoé", "eclats": 120}]}})
        cls.install_dir = cls.tmp / "jeu"
        cls.status_file = cls.tmp / "status"
        cls.stdout_file = cls.tmp / "launcher.log"
        wrapper = cls.tmp / "launcher.sh"
        write_launcher_wrapper(wrapper, ARGS.launcher, cls.stdout_file, cls.tmp / "launcher.err", cls.status_file)
        env = launcher_environment(cls.xvfb.display, cls.tmp, cls.site.url, cls.install_dir)
        cls.driver = WebDriver(cls.tmp / "webdriver.log", env)
        cls.session = open_page(cls.driver, wrapper)
        cls.session_open = True

    @classmethod
    def tearDownClass(cls):
        end_run(cls, "window")

    def test_01_one_window_of_the_given_size_centred_and_not_resizable(self):
        windows = wait_for(lambda: self.x11.windows_named("Velmora"), "the window")
        self.assertEqual(len(windows), 1, windows)
        window = windows[0]
        self.assertEqual((window["width"], window["height"]), (1100, 680))
        screen_width, screen_height = self.x11.root_size()
        self.assertEqual((window["x"], window["y"]), ((screen_width - 1100) // 2, (screen_height - 680) // 2))
        hints = self.x11.size_hints(window["id"])
        self.assertEqual(hints["minimum"], (1100, 680))
        self.assertEqual(hints["maximum"], (1100, 680))

    def test_02_page_comes_from_the_embedded_assets_with_the_page_object(self):
        page = self.session.script("""
            return {
              contentType: document.contentType,
              sheets: Array.from(document.styleSheets).map((s) => s.href),
              keys: Object.keys(window.velmora),
              frozen: Object.isFrozen(window.velmora),
              types: [typeof velmora.invoke, typeof velmora.listen],
            };""")
        self.assertEqual(page["contentType"], "text/html")
        # A style sheet that failed to load, or came with another type, would have no sheet.
        self.assertIn("velmora://localhost/launcher.css", page["sheets"])
        self.assertEqual(page["keys"], ["invoke", "listen"])
        self.assertTrue(page["frozen"])
        self.assertEqual(page["types"], ["function", "function"])
        # Read back by the next run of the launcher (last step).
        self.session.script("localStorage.setItem('velmora-test', 'gardé');")
        self.session.screenshot(self.artifacts / "window.png")

    def load(self, address, kind):
        """Fetches an address as the page would fetch that kind of file: 'loaded' or 'failed'."""
        return self.session.async_script("""
            const done = arguments[arguments.length - 1];
            const link = document.createElement('link');
            link.rel = 'preload';
            link.as = arguments[1];
            if (arguments[1] === 'font') {
              link.crossOrigin = 'anonymous';
            }
            link.onload = () => { link.remove(); done('loaded'); };
            link.onerror = () => { link.remove(); done('failed'); };
            link.href = arguments[0];
            document.head.appendChild(link);""", address, kind)

    def load_image(self, address):
        return self.load(address, "image")

    def test_03_assets_by_exact_path_and_404_otherwise(self):
        cases = [
            ("launcher.js", "script", "loaded"),
            ("launcher.css", "style", "loaded"),
            ("fonts/inter-latin.woff2", "font", "loaded"),
            ("images/ovelt-nacre-or.svg", "image", "loaded"),
            ("images/oeuf-nacre-or.svg", "image", "loaded"),
            ("images/sanctuaire.webp", "image", "loaded"),
            ("images/absent.svg", "image", "failed"),
            ("Images/ovelt-nacre-or.svg", "image", "failed"),
            ("images/ovelt-nacre-or.svg/", "image", "failed"),
            ("launcher.js.br", "script", "failed"),
        ]
        for address, kind, outcome in cases:
            with self.subTest(address=address):
                self.assertEqual(self.load(address, kind), outcome)
        # connect-src names only the IPC endpoint: the page cannot fetch, not even its own files.
        fetched = self.session.async_script("""
            const done = arguments[arguments.length - 1];
            fetch('launcher.css').then(() => done('fetched'), (error) => done(error.name));""")
        self.assertEqual(fetched, "TypeError")

    def test_03b_connect_src_grants_only_the_ipc_scheme(self):
        # The violation report carries the policy as delivered with the page.
        seen = self.session.async_script("""
            const done = arguments[arguments.length - 1];
            document.addEventListener('securitypolicyviolation', (e) => {
              done({directive: e.effectiveDirective, blocked: e.blockedURI, policy: e.originalPolicy});
            }, {once: true});
            fetch('http://ipc.localhost/').catch(() => {});""")
        self.assertEqual(seen["directive"], "connect-src")
        self.assertEqual(seen["blocked"], "http://ipc.localhost/")
        directives = dict(d.strip().split(" ", 1) for d in seen["policy"].split(";"))
        self.assertEqual(directives["connect-src"], "ipc:")
        self.assertEqual(directives["default-src"], "'self'")

    def test_04_a_call_reaches_the_dispatcher(self):
        answer = self.session.invoke("overview")
        self.assertIn("ok", answer, answer)
        self.assertEqual(answer["ok"]["version"], "0.2.2")
        self.assertEqual(answer["ok"]["installDir"], str(self.install_dir))
        # The page has started its own update by now; the record is whatever that run last reported.
        self.assertIn(answer["ok"]["update"]["phase"],
                      ("checking", "launcher", "scanning", "downloading", "installing", "ready", "failed"))

    def test_05_shell_and_command_errors_reach_the_page(self):
        cases = [
            # (command, args, what the promise is rejected with)
            ("update", {"full": "oui"}, "shell"),
            ("play", {}, "command"),
        ]
        for command, args, kind in cases:
            with self.subTest(command=command):
                answer = self.session.invoke(command, args)
                self.assertIn("error", answer, answer)
                if kind == "shell":
                    self.assertIn("shell", answer["error"])
                else:
                    self.assertEqual(sorted(answer["error"]), ["kind", "message"])

    def test_06_operations_outside_the_list_are_refused_before_the_dispatcher(self):
        for operation in ("window_close", "emit", "set_size", "OVERVIEW"):
            with self.subTest(operation=operation):
                answer = self.session.invoke(operation)
                self.assertEqual(answer, {"error": {"shell": f"opération non permise : {operation}"}})
        # The dispatcher's own answer for a name it does not know would have been different.
        self.assertEqual(len(self.x11.windows_named("Velmora")), 1)

    def test_06b_a_frame_inside_the_page_cannot_call_the_program(self):
        # Each frame posts straight to the window's message handler, with and without a key of its
        # own making, and asks for the document's key; a sign-in that got through would reach the site.
        frames = [
            ("sandboxed", "sandbox", "allow-scripts", "srcdoc", "<p>cadre</p>"),
            ("srcdoc", "srcdoc", "<p>cadre</p>", None, None),
            ("about:blank", "src", "about:blank", None, None),
        ]
        connect = {"username": "zoe", "password": "secret", "remember": False}
        for name, *attributes in frames:
            with self.subTest(frame=name):
                self.session.script("""
                    document.querySelectorAll('iframe.essai').forEach((f) => f.remove());
                    const frame = document.createElement('iframe');
                    frame.className = 'essai';
                    for (let i = 0; i < arguments.length; i += 2) {
                      if (arguments[i] !== null) frame.setAttribute(arguments[i], arguments[i + 1]);
                    }
                    document.body.appendChild(frame);""", *attributes)
                wait_for(lambda: self.session.script(
                    "const f = document.querySelector('iframe.essai');"
                    "return f.contentDocument === null || f.contentDocument.readyState === 'complete';"),
                    "the frame")
                self.session.switch_to_frame(0)
                try:
                    answers = self.session.async_script("""
                        const done = arguments[arguments.length - 1];
                        const handler = window.webkit.messageHandlers.velmora;
                        Promise.all([
                          {cmd: 'document_key'},
                          {cmd: 'connect', args: arguments[0]},
                          {cmd: 'connect', args: arguments[0], key: '0'.repeat(32)},
                          {cmd: 'news', key: ''},
                        ].map((message) => handler.postMessage(message).then(JSON.parse, String)))
                          .then(done, (error) => done(String(error)));""", connect)
                finally:
                    self.session.switch_to_frame(None)
                self.assertEqual(answers, [
                    {"error": "opération non permise : document_key"},
                    {"error": "opération non permise : connect"},
                    {"error": "opération non permise : connect"},
                    {"error": "opération non permise : news"},
                ])
        self.session.script("document.querySelectorAll('iframe.essai').forEach((f) => f.remove());")
        self.assertNotIn("/api/lanceur/connexion", self.site.paths())
        # The page's own calls still go through.
        self.assertIn("ok", self.session.invoke("overview"))

    def test_07_events_reach_a_listener(self):
        result = self.session.async_script("""
            const done = arguments[arguments.length - 1];
            const seen = [];
            velmora.listen('maj', (message) => {
              seen.push(message);
              if (message.payload.phase === 'failed' || message.payload.phase === 'ready') {
                done({seen});
              }
            }).then(() => velmora.invoke('update', {full: false}))
              .catch((error) => done({error: String(error.message || error.kind)}));""")
        self.assertIn("seen", result, result)
        self.assertTrue(all(m["event"] == "maj" for m in result["seen"]))
        self.assertEqual(result["seen"][-1]["payload"]["phase"], "failed")

    def test_08_the_policy_blocks_inline_scripts_and_other_origins(self):
        result = self.session.async_script("""
            const done = arguments[arguments.length - 1];
            document.addEventListener('securitypolicyviolation', (e) => {
              done({ran: window.inlineRan === true, directive: e.violatedDirective});
            }, {once: true});
            const script = document.createElement('script');
            script.textContent = 'window.inlineRan = true;';
            document.body.appendChild(script);""")
        self.assertEqual(result, {"ran": False, "directive": "script-src-elem"})
        pixel = "data:image/png;base64," + base64.b64encode(bytes.fromhex(
            "89504e470d0a1a0a0000000d4948445200000001000000010806000000"
            "1f15c4890000000d49444154789c6360f8cf00000301010018dd8db00000000049454e44ae426082")).decode()
        self.assertEqual(self.load_image(pixel), "loaded")
        self.assertEqual(self.load_image(self.site.url + "/image.png"), "failed")
        self.assertNotIn("/image.png", self.site.paths())

    def test_09_navigation_to_an_http_address_is_refused(self):
        self.session.script("window.stillHere = 'oui'; location.href = arguments[0];", self.site.url + "/ailleurs")
        # A page call is answered after the navigation was decided on.
        self.assertIn("ok", self.session.invoke("overview"))
        self.assertEqual(self.session.call("GET", "/url"), PAGE)
        self.assertEqual(self.session.script("return window.stillHere;"), "oui")
        self.assertNotIn("/ailleurs", self.site.paths())

    def refusals(self):
        return re.findall(r"WARN launcher_lib::window: navigation refusée", self.stdout_file.read_text())

    def test_09b_the_window_shows_the_page_and_no_other_asset(self):
        # What a dropped link or a script could ask for: another asset, a missing one, the bare
        # origin, the page with a query. Each would have replaced the page with no way back.
        for address in ("launcher.js", "velmora://localhost/introuvable", "/", "index.html?autre"):
            with self.subTest(address=address):
                self.session.script("window.stillHere = 'oui'; location.href = arguments[0];", address)
                self.assertIn("ok", self.session.invoke("overview"))
                self.assertEqual(self.session.call("GET", "/url"), PAGE)
                self.assertEqual(self.session.script("return window.stillHere;"), "oui")
        # Logged once for the document, however many were refused in it (the address outside came first).
        self.assertEqual(len(self.refusals()), 1, self.refusals())

        # The page's reload is the page itself; the new document logs its own first refusal.
        self.session.script("location.reload();")

        def reloaded():
            try:
                return self.session.script(
                    "return document.readyState === 'complete' && window.stillHere === undefined;")
            except AssertionError:  # the script met the navigation
                return False

        wait_for(reloaded, "the page loaded again")
        self.assertEqual(self.session.call("GET", "/url"), PAGE)
        self.assertIn("ok", self.session.invoke("overview"))
        self.session.script("location.href = 'launcher.css';")
        self.assertIn("ok", self.session.invoke("overview"))
        self.assertEqual(self.session.call("GET", "/url"), PAGE)
        wait_for(lambda: len(self.refusals()) == 2, "the new document's refusal in the log")

    def test_10_one_folder_picker_at_a_time_over_the_window(self):
        self.session.script("""
            window.picked = [];
            for (let i = 0; i < 2; i++) {
              velmora.invoke('choose_install_dir').then(
                (value) => { window.picked[i] = {ok: value}; },
                (error) => { window.picked[i] = {error: error instanceof Error ? error.message : error}; });
            }""")
        dialog = wait_for(lambda: self.x11.windows_named(PICKER_TITLE), "the folder picker")
        # The call that came second is answered at once as a cancelled pick; the picker stays open.
        answered = wait_for(lambda: self.session.script("return window.picked.filter((a) => a);"),
                            "the second call's answer")
        self.assertEqual(answered, [{"ok": None}])
        # No worker waits on the picker: other task commands are answered meanwhile.
        news = self.session.invoke("news")
        self.assertTrue("ok" in news or "error" in news, news)
        self.assertEqual(len(self.x11.windows_named(PICKER_TITLE)), 1)
        # Owned by the launcher's window.
        owner = self.x11.transient_for(dialog[0]["id"])
        self.assertEqual(owner, self.x11.windows_named("Velmora")[0]["id"])
        self.x11.close(dialog[0]["id"])
        both = wait_for(lambda: (lambda a: a if len(a) == 2 else None)(
            self.session.script("return window.picked.filter((a) => a);")), "the picker's answer")
        self.assertEqual(both, [{"ok": None}, {"ok": None}])
        wait_for(lambda: not self.x11.windows_named(PICKER_TITLE), "the picker to close")

    def test_11_closing_the_session_runs_the_exit_step_and_exits_0(self):
        account = self.session.invoke("connect", {"username": "zoe", "password": "secret", "remember": False})
        self.assertEqual(account, {"ok": {"username": "Zoé", "eclats": 120}})
        self.session.delete()
        type(self).session_open = False
        status = wait_for(lambda: self.status_file.exists() and self.status_file.read_text().strip(),
                          "the launcher to exit")
        self.assertEqual(status, "0")
        # The exit step signed the held session out on the site.
        self.assertIn("/api/lanceur/deconnexion", self.site.paths())

    def test_12_local_storage_survives_a_restart(self):
        self.status_file.unlink()
        session = Session(self.driver, {"webkitgtk:browserOptions": {
            "binary": str(self.tmp / "launcher.sh"), "args": ["--automation"]}})
        try:
            wait_for(lambda: session.call("GET", "/url") == PAGE and
                     session.script("return document.readyState;") == "complete", "the page")
            self.assertEqual(session.script("return localStorage.getItem('velmora-test');"), "gardé")
        finally:
            session.delete()
        status = wait_for(lambda: self.status_file.exists() and self.status_file.read_text().strip(),
                          "the launcher to exit")
        self.assertEqual(status, "0")


def page_text(pid, env=None, focused=False):
    """What a screen reader finds in the window of process pid (see page_text.py), on the session
    bus of env (by default this process's own); with focused, only what has the keyboard focus."""
    out = subprocess.run(["/usr/bin/python3", str(ROOT / "tests/window/page_text.py"),
                          *(["--focused"] if focused else []), str(pid)], env=env,
                         capture_output=True, text=True, timeout=60, check=True).stdout
    return json.loads(out)


def settled(read, what, timeout=60):
    """read()'s value once two readings in a row agree and it is not empty."""
    last = [None]

    def same_twice():
        value = read()
        if value and value == last[0]:
            return value
        last[0] = value
        return None

    return wait_for(same_twice, what, timeout, 0.5)


class TlsSite:
    """Static files over TLS 1.3 on 127.0.0.1 with the test build's server certificate, whose root
    test builds trust: the launcher takes a new launcher only from an https game channel."""

    def __init__(self, root, pki):
        paths = self.requested = []

        class Handler(http.server.SimpleHTTPRequestHandler):
            def do_GET(self):
                paths.append(self.path)
                super().do_GET()

            def log_message(self, *args):
                pass

        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.minimum_version = ssl.TLSVersion.TLSv1_3
        context.load_cert_chain(pki / "server.crt", pki / "server.key")
        context.set_alpn_protocols(["http/1.1"])
        self.server = http.server.ThreadingHTTPServer(
            ("127.0.0.1", 0), functools.partial(Handler, directory=str(root)))
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.url = f"https://127.0.0.1:{self.server.server_address[1]}"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def paths(self):
        return list(self.requested)

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


def publish_launcher_release(root, new_launcher):
    """A release under root/jeu that publishes new_launcher (launcher 0.3.0) and a one-file game."""
    demo = demo_site_helpers()
    pack_id = demo.sha(b"velmora-pack-de-test")
    entries = [dict(path="data/monde.bin", **demo.store(root, b"monde" * 1000))]
    manifest = demo.compact({"format": 1, "id": pack_id, "partial": False,
                             "settings": {"webp_quality": 90, "lossy": [], "brotli_quality": 9}, "files": entries})
    release = {
        "format": 1,
        "version": "1.0",
        "launcher": {"latest": "0.3.0", "minimum": "0.2.2", "download": "/lanceur.html",
                     "executable": demo.store(root, new_launcher)},
        "client": [dict(path="client.exe", **demo.store(root, b"#!/bin/sh\nexit 0\n"))],
        "pack": {"id": pack_id, "manifest": demo.store(root, manifest)},
    }
    (root / "jeu" / "version.json").write_bytes(demo.compact(release))


def wait_gone(pids, what):
    wait_for(lambda: not [p for p in pids if p in processes()], what, timeout=60)


class OneWindowTest(unittest.TestCase):
    """One window per user session: a second start shows the window that is open and ends, a
    launcher that a self-update starts takes the window over from its predecessor, and without a
    session bus every start is on its own."""

    def setUp(self):
        self.tmp = pathlib.Path(tempfile.mkdtemp(prefix="velmora-one-window-"))
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        xvfb = Xvfb(self.tmp / "xvfb.log")
        self.addCleanup(xvfb.stop)
        self.display = xvfb.display
        self.x11 = X11(xvfb.display)
        self.bus = SessionBus(self.tmp)
        self.addCleanup(self.bus.stop)
        self.log = self.tmp / "launcher.log"
        self.prefix = self.id().rsplit(".", 1)[-1]
        pathlib.Path(ARGS.artifacts).mkdir(parents=True, exist_ok=True)
        self.addCleanup(lambda: self.log.exists() and shutil.copy(
            self.log, pathlib.Path(ARGS.artifacts) / f"one-window-{self.prefix}.log"))

    def start(self, launcher, env, *args):
        """A launcher outside WebDriver, as the desktop starts it; its log (and its successor's) in
        self.log. Ended by the test's end whatever happens, with every launcher of this data folder,
        so that none keeps the session's window for the next test."""
        with open(self.log, "ab") as log:
            process = subprocess.Popen([str(launcher), *args], env=env, stdout=log, stderr=subprocess.STDOUT)
        self.addCleanup(self.end_launchers, launcher, process)
        return process

    def end_launchers(self, launcher, process):
        for pid in launcher_pids(launcher, self.tmp / "data"):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        if process.poll() is None:
            process.kill()
        process.wait(30)

    def second_start(self, launcher, env):
        """A second start while the window is open, with the focus elsewhere: it ends at once with 0.
        Its log lines."""
        self.x11.drop_input_focus()
        run = subprocess.run([str(launcher)], env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, 0, run.stderr)
        return run.stdout

    def test_a_second_start_presents_the_open_window_and_ends_with_0(self):
        site = FixtureSite(self.tmp, {})
        self.addCleanup(site.stop)
        env = self.bus.environment(launcher_environment(self.display, self.tmp, site.url, self.tmp / "jeu"))
        first = self.start(ARGS.launcher, env)
        [window] = wait_for(lambda: self.x11.windows_named("Velmora"), "the window")
        # The first one's page has started: its update has ended and it has asked for the news.
        wait_for(lambda: "mise à jour impossible" in self.log.read_text() and "/nouvelles.json" in site.paths(),
                 "the page's start")
        asked = site.paths()

        second = self.second_start(ARGS.launcher, env)
        self.assertRegex(second,
                         r"^\S+ +INFO launcher_lib::window: lanceur déjà ouvert : sa fenêtre est présentée\n$")
        # It ran neither the setup nor an update: it asked the site nothing.
        self.assertEqual(site.paths(), asked)
        # The open window is presented (with no window manager, it takes the focus itself).
        wait_for(lambda: self.x11.input_focus() == window["id"], "the window to be presented")
        self.assertEqual([w["id"] for w in self.x11.windows_named("Velmora")], [window["id"]])
        self.assertIsNone(first.poll())

        self.x11.close(window["id"])
        self.assertEqual(first.wait(60), 0)

    def test_a_presented_start_leaves_the_hand_overs_files_alone(self):
        # The launcher at this path holds the window; beside it, what a hand-over in progress keeps:
        # the old launcher's copy and the start signal its predecessor waits for.
        launcher = self.tmp / "bin" / "velmora-launcher"
        launcher.parent.mkdir()
        shutil.copy(ARGS.launcher, launcher)
        env = self.bus.environment(launcher_environment(self.display, self.tmp, "http://127.0.0.1:9",
                                                        self.tmp / "jeu"))
        first = self.start(launcher, env)
        [window] = wait_for(lambda: self.x11.windows_named("Velmora"), "the window")
        wait_for(lambda: "mise à jour impossible" in self.log.read_text(), "the page's start")
        old = launcher.with_name(launcher.name + ".ancien")
        signal_file = launcher.with_name(launcher.name + ".demarre")
        old.write_bytes(b"ancien lanceur")
        signal_file.write_bytes(b"")

        self.assertIn("lanceur déjà ouvert : sa fenêtre est présentée", self.second_start(launcher, env))
        self.assertEqual([(path.name, path.read_bytes()) for path in sorted(launcher.parent.glob("*.*"))],
                         [(old.name, b"ancien lanceur"), (signal_file.name, b"")])
        self.assertIsNone(first.poll())
        self.x11.close(window["id"])
        self.assertEqual(first.wait(60), 0)

    def test_the_window_outlives_the_session_bus(self):
        site = FixtureSite(self.tmp, {"api": {"accounts": [
            {"login": "zoe", "password": "secret", "username": "Zoé", "eclats": 120}]}})
        self.addCleanup(site.stop)
        env = self.bus.environment(launcher_environment(self.display, self.tmp, site.url, self.tmp / "jeu"))
        launcher = self.start(ARGS.launcher, env)
        [window] = wait_for(lambda: self.x11.windows_named("Velmora"), "the window")
        # The player comes to the window; its page has started once the sign-in form has the
        # keyboard focus (nothing remembered to restore).
        self.x11.move_pointer(window["x"] + 40, window["y"] + 40)
        wait_for(lambda: self.x11.viewable(window["id"]), "the window on the screen")
        self.x11.focus(window["id"])
        reader_env = self.bus.environment(dict(os.environ, DISPLAY=self.display))
        wait_for(lambda: ["entry", "Nom de compte", ""] in page_text(launcher.pid, reader_env, focused=True),
                 "the sign-in form", timeout=60, interval=0.5)

        # The desktop session's bus goes away under the running window.
        self.bus.stop()
        wait_for(lambda: launcher.poll() is not None or
                 "WARN launcher_lib::window: bus de session perdu" in self.log.read_text(), "the WARN")
        self.assertIsNone(launcher.poll())
        # The player signs in as usual, without staying signed in: the kept copy the launcher then
        # removes is out of reach, and that is all.
        self.x11.type_keys(list("zoe") + ["Tab"] + list("secret") + ["Return"])
        wait_for(lambda: 'compte connecté compte="Zoé" remembered=false' in self.log.read_text(), "the sign-in")
        self.assertEqual([w["id"] for w in self.x11.windows_named("Velmora")], [window["id"]])

        self.x11.close(window["id"])
        self.assertEqual(launcher.wait(60), 0)
        # The exit step ran: the held session was signed out on the site.
        self.assertIn("/api/lanceur/deconnexion", site.paths())
        log = self.log.read_text()
        self.assertEqual(len(re.findall(r"bus de session perdu", log)), 1, log)
        # The credential store was out of reach as without a bus, and said so only in its WARN.
        self.assertNotIn("CRITICAL", log)

    def test_without_a_session_bus_each_start_opens_its_own_window(self):
        env = launcher_environment(self.display, self.tmp, "http://127.0.0.1:9", self.tmp / "jeu")
        # A bus address that nothing answers: the desktop's bus has gone, or there never was one.
        env.update(DBUS_SESSION_BUS_ADDRESS=f"unix:path={self.tmp / 'aucun-bus'}",
                   XDG_RUNTIME_DIR=str(self.bus.runtime))
        starts = [self.start(ARGS.launcher, env)]
        wait_for(lambda: self.x11.windows_named("Velmora"), "the first window")
        starts.append(self.start(ARGS.launcher, env))
        windows = wait_for(lambda: (lambda w: w if len(w) == 2 else None)(self.x11.windows_named("Velmora")),
                           "a second window")
        self.assertEqual([start.poll() for start in starts], [None, None])
        for window in windows:
            self.x11.close(window["id"])
        self.assertEqual([start.wait(60) for start in starts], [0, 0])

    def test_a_launcher_started_after_a_self_update_takes_the_window_over(self):
        pki = pathlib.Path(ARGS.test_pki)
        if not (pki / "server.crt").exists():
            self.skipTest(f"no test PKI at {pki}: this build trusts no test root")
        # The launcher runs from a copy, which the hand-over replaces.
        launcher = self.tmp / "bin" / "velmora-launcher"
        launcher.parent.mkdir()
        shutil.copy(ARGS.launcher, launcher)
        # The new launcher is the same program with other bytes, so its fingerprint differs.
        new_launcher = launcher.read_bytes() + b"nouvelle version"
        site_root = self.tmp / "site"
        (site_root / "jeu").mkdir(parents=True)
        publish_launcher_release(site_root, new_launcher)
        site = TlsSite(site_root, pki)
        self.addCleanup(site.stop)
        env = self.bus.environment(launcher_environment(self.display, self.tmp, site.url, self.tmp / "jeu"))

        # The old launcher's page starts the update, which hands over to the new launcher: that one
        # must open the window while the old one still waits for its start signal, then the old one
        # ends as the hand-over says.
        old = self.start(launcher, env)
        wait_for(lambda: old.poll() is not None or "nouveau lanceur non démarré" in self.log.read_text(),
                 "the old launcher to end", timeout=120)
        self.assertEqual(old.poll(), 0, self.log.read_text())
        log = self.log.read_text()
        self.assertIn("INFO launcher_lib: nouveau lanceur ouvert : fermeture de celui-ci", log)
        self.assertNotIn("nouveau lanceur non démarré", log)
        self.assertNotIn("lanceur déjà ouvert", log)
        self.assertEqual(launcher.read_bytes(), new_launcher)
        [new] = wait_for(lambda: launcher_pids(launcher, self.tmp / "data"), "the new launcher")
        self.assertNotEqual(new, old.pid)
        [window] = wait_for(lambda: self.x11.windows_named("Velmora"), "the new launcher's window")
        self.assertIn("INFO launcher_lib: lanceur mis à jour version=\"0.2.2\"", log)
        # Once the old process has gone the new one removes what the hand-over left, and its own
        # update brings the game in.
        wait_for(lambda: not (self.tmp / "bin" / "velmora-launcher.ancien").exists() and
                 not (self.tmp / "bin" / "velmora-launcher.demarre").exists(), "the hand-over's leftovers to go")
        wait_for(lambda: "jeu à jour" in self.log.read_text() and "/nouvelles.json" in site.paths(),
                 "the new launcher's update")
        self.assertTrue((self.tmp / "jeu" / "game" / "data" / "monde.bin").exists())

        # The new launcher is the session's window now: a later start presents it.
        asked = site.paths()
        second = self.second_start(launcher, env)
        self.assertIn("lanceur déjà ouvert : sa fenêtre est présentée", second)
        self.assertEqual(site.paths(), asked)
        wait_for(lambda: self.x11.input_focus() == window["id"], "the new launcher's window to be presented")
        self.assertEqual([w["id"] for w in self.x11.windows_named("Velmora")], [window["id"]])

        self.x11.close(window["id"])
        wait_gone([new], "the new launcher to end")


class PageProcessTest(unittest.TestCase):
    """The page's process ends under a running launcher (a crash, the out-of-memory killer), or stops
    answering: the page is loaded again and starts over as at start-up; after a few quick ends in a
    row the launcher gives up and ends. A page that is only slow is left alone. WebKitWebDriver ends
    its session when the page's process dies, so the page is read afterwards as a screen reader
    reads it."""

    QUICK_END_LIMIT = 3

    def start_launcher(self, prefix):
        """A launcher run under WebKitWebDriver, its logs kept as <prefix>-<name> at the end."""
        self.tmp = pathlib.Path(tempfile.mkdtemp(prefix="velmora-page-process-"))
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        for name in ("launcher.log", "launcher.err", "webdriver.log"):
            self.addCleanup(lambda name=name: (self.tmp / name).exists() and shutil.copy(
                self.tmp / name, pathlib.Path(ARGS.artifacts) / f"{prefix}-{name}"))
        xvfb = Xvfb(self.tmp / "xvfb.log")
        self.addCleanup(xvfb.stop)
        self.x11 = X11(xvfb.display)
        # The page is read through the accessibility bus, which must be this run's alone.
        bus = SessionBus(self.tmp)
        self.addCleanup(bus.stop)
        self.reader_env = bus.environment(dict(os.environ, DISPLAY=xvfb.display))
        self.site = FixtureSite(self.tmp, {"api": {"accounts": [
            {"login": "zoe", "password": "secret", "username": "Zoé", "eclats": 120}]}})
        self.addCleanup(self.site.stop)
        self.stdout_file, self.status_file = self.tmp / "launcher.log", self.tmp / "status"
        wrapper = self.tmp / "launcher.sh"
        write_launcher_wrapper(wrapper, ARGS.launcher, self.stdout_file, self.tmp / "launcher.err",
                               self.status_file)
        driver = WebDriver(self.tmp / "webdriver.log", bus.environment(
            launcher_environment(xvfb.display, self.tmp, self.site.url, self.tmp / "jeu")))
        self.addCleanup(driver.stop)
        self.session = open_page(driver, wrapper)
        [self.pid] = launcher_pids(ARGS.launcher, self.tmp / "data")

    def signed_in_home_screen(self):
        """Signs in and loads the page again: what a screen reader reads of the home screen then."""
        account = self.session.invoke("connect", {"username": "zoe", "password": "secret", "remember": False})
        self.assertEqual(account, {"ok": {"username": "Zoé", "eclats": 120}})
        # Loaded again with the session held, the page shows the home screen and the account.
        self.session.script("location.reload();")
        home = settled(lambda: (lambda t: t if any("Zoé" in node[1] + node[2] for node in t) else None)(
            page_text(self.pid, self.reader_env)), "the home screen")
        self.assertFalse(any(node[1] == "Se connecter" for node in home), home)
        return home

    def page_starts_again(self, asked):
        """Waits for the new page's start, which asks the launcher again: the overview, the session
        (checked on the site), the update and the news."""
        wait_for(lambda: {"/api/lanceur/compte", "/jeu/version.json", "/nouvelles.json"} <=
                 set(self.site.paths()[asked:]), "the page's start")

    def launcher_status(self):
        return wait_for(lambda: self.status_file.exists() and self.status_file.read_text().strip(),
                        "the launcher to exit")

    def test_the_page_is_loaded_again_until_its_process_ends_too_often(self):
        self.start_launcher("page-process")
        before = self.signed_in_home_screen()

        ended = web_processes(self.pid)
        self.assertEqual(len(ended), 1, ended)
        asked = len(self.site.paths())
        os.kill(ended[0], signal.SIGKILL)
        fresh = wait_for(lambda: [p for p in web_processes(self.pid) if p not in ended], "a new page process")
        wait_for(lambda: re.search(r"WARN.*page du lanceur rechargée", self.stdout_file.read_text()), "the WARN")
        self.page_starts_again(asked)
        after = settled(lambda: page_text(self.pid, self.reader_env), "the page again")
        self.assertEqual(after, before)

        # Ended again each time as soon as it is back: the launcher gives up. Each time once the
        # page has started again (WebKit itself aborts when a new page process dies before it has
        # even said hello).
        def gave_up():
            return re.search(r"WARN.*page du lanceur abandonnée", self.stdout_file.read_text())

        for _ in range(self.QUICK_END_LIMIT):
            news = self.site.paths().count("/nouvelles.json")
            ended += fresh
            os.kill(fresh[0], signal.SIGKILL)
            back = wait_for(lambda: [p for p in web_processes(self.pid) if p not in ended] or gave_up(),
                            "a new page process or the launcher giving up")
            if not isinstance(back, list):
                break
            fresh = back
            wait_for(lambda: self.site.paths().count("/nouvelles.json") > news, "the page's start")
        log = self.stdout_file.read_text()
        self.assertEqual(len(re.findall(r"WARN.*page du lanceur abandonnée", log)), 1, log)
        self.assertLessEqual(len(re.findall(r"WARN.*page du lanceur rechargée", log)), self.QUICK_END_LIMIT)
        self.assertEqual([p for p in web_processes(self.pid) if p not in ended], [])

        # Rather than leave a window that looks alive and does nothing, the program ends with 1,
        # as when its window cannot be built, after its exit step (the held session signed out).
        self.assertEqual(self.launcher_status(), "1")
        self.assertIn("/api/lanceur/deconnexion", self.site.paths())
        self.assertEqual(launcher_pids(ARGS.launcher, self.tmp / "data"), [])
        self.assertEqual(len(re.findall(r"WARN.*page du lanceur abandonnée", self.stdout_file.read_text())), 1)

    def test_a_page_process_that_stops_answering_is_ended_and_the_page_loaded_again(self):
        self.start_launcher("page-hang")
        before = self.signed_in_home_screen()
        # The pointer rests on the page, which has seen it, before the click: the one case where
        # WebKit's own input check, which waits on the first event left unanswered, finds the
        # stopped process too. The window's own check ends it either way.
        window = self.x11.windows_named("Velmora")[0]
        self.x11.move_pointer(window["x"] + 40, window["y"] + 40)
        wait_for(lambda: self.session.script("return document.querySelectorAll(':hover').length > 0;"),
                 "the page to see the pointer")
        [stopped] = web_processes(self.pid)
        asked = len(self.site.paths())
        os.kill(stopped, signal.SIGSTOP)
        try:
            self.x11.click()
            wait_for(lambda: re.search(r"WARN.*page du lanceur rechargée error=\"le processus de la page ne "
                                       r"répondait plus\"", self.stdout_file.read_text()),
                     "the launcher to end the page's process", timeout=90)
            wait_for(lambda: stopped not in web_processes(self.pid), "the stopped process to be ended")
        finally:
            try:
                os.kill(stopped, signal.SIGCONT)
            except ProcessLookupError:
                pass
        wait_for(lambda: web_processes(self.pid), "a new page process")
        self.page_starts_again(asked)
        self.assertEqual(settled(lambda: page_text(self.pid, self.reader_env), "the page again"), before)
        self.assertNotIn("abandonnée", self.stdout_file.read_text())

        # The player can go on as before and close the window.
        self.x11.close(self.x11.windows_named("Velmora")[0]["id"])
        self.assertEqual(self.launcher_status(), "0")


    def replaced_as_hung(self):
        """How many times the log says the page was loaded again because its process stopped answering."""
        return len(re.findall(r'WARN.*page du lanceur rechargée error="le processus de la page ne répondait '
                              r'plus"', self.stdout_file.read_text()))

    def keep_going(self, pid):
        """Lets a stopped process run again at the test's end, whatever happens."""
        def resume():
            try:
                os.kill(pid, signal.SIGCONT)
            except ProcessLookupError:
                pass
        self.addCleanup(resume)

    def test_a_stopped_page_is_replaced_whatever_the_player_does(self):
        # The window checks its page itself: what the player does, or does not do, changes nothing.
        # A click after a pointer move is what players do, and WebKit queues it behind the move that
        # the stopped page never answered; then no input at all. Two ends in a row stay under the
        # limit that gives the page up.
        self.start_launcher("page-stopped")
        # Each page's start asks for the news once: the first one's too, before anything else.
        wait_for(lambda: "/nouvelles.json" in self.site.paths(), "the page's start")
        window = self.x11.windows_named("Velmora")[0]
        # The pointer starts off the window, as when the player comes from another program.
        self.x11.move_pointer(window["x"] + window["width"] + 100, window["y"] + window["height"] // 2)

        def move_and_click():
            self.x11.move_pointer(window["x"] + 40, window["y"] + 40)
            self.x11.click()

        for name, act in (("a moved pointer and a click", move_and_click), ("no input at all", lambda: None)):
            with self.subTest(name):
                [stopped] = wait_for(lambda: (lambda p: p if len(p) == 1 else None)(web_processes(self.pid)),
                                     "the page's process")
                news, replaced = self.site.paths().count("/nouvelles.json"), self.replaced_as_hung()
                self.keep_going(stopped)
                os.kill(stopped, signal.SIGSTOP)
                stopped_at = time.monotonic()
                act()
                wait_for(lambda: self.replaced_as_hung() > replaced, "the launcher to end the page's process", 60)
                self.assertLessEqual(time.monotonic() - stopped_at, 15.0)
                wait_for(lambda: stopped not in web_processes(self.pid), "the stopped process to be ended")
                wait_for(lambda: web_processes(self.pid), "a new page process")
                wait_for(lambda: self.site.paths().count("/nouvelles.json") > news, "the page's start")
        self.assertNotIn("abandonnée", self.stdout_file.read_text())
        self.x11.close(window["id"])
        self.assertEqual(self.launcher_status(), "0")

    def test_a_busy_page_under_load_is_not_replaced(self):
        # A slow page is not a hung one: sixteen busy processes load the machine, the player clicks
        # every 1.5 s, and the page's process may run 5 ms in every 100 ms (5 % of a processor at
        # most), for twice as long as the limit after which a page that does not answer is ended.
        self.start_launcher("page-busy")
        window = self.x11.windows_named("Velmora")[0]
        [page] = web_processes(self.pid)
        hogs = [subprocess.Popen(["sh", "-c", "while :; do :; done"]) for _ in range(16)]
        for hog in hogs:
            self.addCleanup(lambda hog=hog: (hog.kill(), hog.wait()))
        self.keep_going(page)
        done = threading.Event()

        def throttle():
            try:
                while not done.is_set():
                    os.kill(page, signal.SIGCONT)
                    time.sleep(0.005)
                    os.kill(page, signal.SIGSTOP)
                    time.sleep(0.095)
                os.kill(page, signal.SIGCONT)
            except ProcessLookupError:  # ended after all: the checks below say so
                pass

        throttler = threading.Thread(target=throttle)
        throttler.start()
        try:
            self.x11.move_pointer(window["x"] + 40, window["y"] + 40)
            end = time.monotonic() + 20
            while time.monotonic() < end:
                self.x11.click()
                time.sleep(1.5)
        finally:
            done.set()
            throttler.join()
            for hog in hogs:
                hog.kill()
        self.assertEqual(web_processes(self.pid), [page])
        self.assertIn("ok", self.session.invoke("overview"))
        self.assertNotIn("page du lanceur", self.stdout_file.read_text())

    def test_a_page_that_hangs_after_every_load_is_given_up(self):
        self.start_launcher("page-hangs-again")
        self.signed_in_home_screen()
        # Every page process is stopped as soon as it appears, the one showing the page included.
        stopped = []
        done = threading.Event()

        def stop_each_new_one():
            while not done.is_set():
                for pid in web_processes(self.pid):
                    if pid not in stopped:
                        self.keep_going(pid)
                        os.kill(pid, signal.SIGSTOP)
                        stopped.append(pid)
                time.sleep(0.01)

        stopper = threading.Thread(target=stop_each_new_one)
        stopper.start()
        try:
            # Each end takes the limit after the last answer, and the page is given up after a few.
            status = wait_for(lambda: self.status_file.exists() and self.status_file.read_text().strip(),
                              "the launcher to give the page up", timeout=120)
        finally:
            done.set()
            stopper.join()
        log = self.stdout_file.read_text()
        self.assertEqual(len(re.findall(r'WARN.*page du lanceur abandonnée : son processus s\'arrête sans cesse '
                                        r'error="le processus de la page ne répondait plus"', log)), 1, log)
        self.assertLess(self.replaced_as_hung(), len(stopped))
        self.assertGreaterEqual(len(stopped), self.QUICK_END_LIMIT)
        # It ends with 1 after its exit step, the held session signed out, as when its process
        # crashes after every load.
        self.assertEqual(status, "1")
        self.assertIn("/api/lanceur/deconnexion", self.site.paths())
        self.assertEqual(launcher_pids(ARGS.launcher, self.tmp / "data"), [])


class ShippingBuildTest(unittest.TestCase):
    """The shipping build (the release preset, no test features) offers no remote inspection,
    whatever its environment says: with each of WebKit's inspector variables set, nothing listens on
    the address it names, the page's processes never see it, and the page loads normally."""

    VARIABLES = ("WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_HTTP_SERVER", "WEBKIT_INSPECTOR_PIPE")

    def test_inspector_variables_open_nothing(self):
        launcher = ARGS.shipping_launcher
        if not launcher or not os.path.exists(launcher):
            self.skipTest(f"no shipping build at {launcher}: build the release preset first")
        cases = [
            ("WEBKIT_INSPECTOR_SERVER", "127.0.0.1:{port}"),
            ("WEBKIT_INSPECTOR_HTTP_SERVER", "127.0.0.1:{port}"),
            ("WEBKIT_INSPECTOR_HTTP_SERVER", "0.0.0.0:{port}"),
            ("WEBKIT_INSPECTOR_PIPE", "1"),
        ]
        tmp = pathlib.Path(tempfile.mkdtemp(prefix="velmora-shipping-"))
        xvfb = Xvfb(tmp / "xvfb.log")
        site = FixtureSite(tmp, {})
        try:
            x11 = X11(xvfb.display)
            for variable, value in cases:
                with self.subTest(variable=variable, value=value):
                    port = free_port()
                    env = launcher_environment(xvfb.display, tmp, site.url, tmp / "jeu")
                    env[variable] = value.format(port=port)
                    news = site.paths().count("/nouvelles.json")
                    run = subprocess.Popen([launcher], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                           text=True)
                    try:
                        # The page's start asks for the news and starts the update.
                        wait_for(lambda: site.paths().count("/nouvelles.json") > news, "the page's start")
                        if "{port}" in value:
                            self.assertTrue(refused(port), f"something listens on {port}")
                        page = wait_for(lambda: web_processes(run.pid), "the page's process")
                        for pid in page:
                            self.assertFalse(set(self.VARIABLES) & {k.decode() for k in environment_of(pid)})
                        x11.close(wait_for(lambda: x11.windows_named("Velmora"), "the window")[0]["id"])
                        out, err = run.communicate(timeout=60)
                    finally:
                        if run.poll() is None:
                            run.kill()
                            run.wait()
                    self.assertEqual(run.returncode, 0, err)
        finally:
            site.stop()
            xvfb.stop()
            shutil.rmtree(tmp, ignore_errors=True)


class UserClosesTheWindowTest(unittest.TestCase):
    """A release-like run (no automation): closing the window as a user would ends the program."""

    def test_closing_the_window_ends_the_program_with_0(self):
        with tempfile.TemporaryDirectory(prefix="velmora-close-") as tmp:
            xvfb = Xvfb(pathlib.Path(tmp) / "xvfb.log")
            try:
                x11 = X11(xvfb.display)
                env = dict(os.environ, DISPLAY=xvfb.display, XDG_DATA_HOME=f"{tmp}/data",
                           VELMORA_SITE="http://127.0.0.1:9", VELMORA_INSTALL=f"{tmp}/jeu", NO_COLOR="1",
                           WEBKIT_DISABLE_DMABUF_RENDERER="1")
                env.pop("WAYLAND_DISPLAY", None)
                launcher = subprocess.Popen([ARGS.launcher], env=env, stdout=subprocess.PIPE,
                                            stderr=subprocess.PIPE, text=True)
                try:
                    window = wait_for(lambda: x11.windows_named("Velmora"), "the window")[0]
                    x11.close(window["id"])
                    out, err = launcher.communicate(timeout=60)
                finally:
                    if launcher.poll() is None:
                        launcher.kill()
                        launcher.wait()
                self.assertEqual(launcher.returncode, 0, err)
                self.assertNotIn("WARN", out)
            finally:
                xvfb.stop()


class NoDisplayTest(unittest.TestCase):
    def test_without_a_display_the_launcher_logs_and_exits_1(self):
        with tempfile.TemporaryDirectory(prefix="velmora-nodisplay-") as tmp:
            env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "GDK_BACKEND")}
            env.update(XDG_DATA_HOME=f"{tmp}/data", XDG_RUNTIME_DIR=tmp, VELMORA_SITE="http://127.0.0.1:9",
                       VELMORA_INSTALL=f"{tmp}/jeu", NO_COLOR="1")
            run = subprocess.run([ARGS.launcher], env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, 1, run.stderr)
        self.assertRegex(run.stdout, r"WARN.*fenêtre du lanceur impossible à ouvrir")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--launcher", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--shipping-launcher", help="a release build of velmora-launcher")
    parser.add_argument("--test-pki", help="the test build's test PKI (default: test-pki beside its bin/)")
    ARGS, rest = parser.parse_known_args()
    if ARGS.test_pki is None:
        ARGS.test_pki = str(pathlib.Path(ARGS.launcher).resolve().parents[1] / "test-pki")
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)

#!/usr/bin/env python3
"""The launcher used as a player uses it: the real window, the real page, a real site.

Python standard library only. Run it on a D-Bus session of its own (ctest does, see tests/CMakeLists.txt):

    tests/window/private_session python3 tests/window/end_to_end_test.py --launcher build/debug/bin/velmora-launcher \
        --artifacts build/debug/artifacts

Three runs of the launcher against one fixture site: a first install whose game content stalls and
then goes away (downloading, then failed, retried from the keyboard), a run that finishes the
install, signs in and plays (with the mouse, then from the keyboard), and a restart that finds the
remembered session. A private gnome-keyring on the test's own session bus holds that session. What
the launcher asks the desktop to open goes to a recording handler, the desktop's default for web
addresses in the test's own settings. Screenshots of the window go to the artefacts folder as
e2e-*.png.
"""

import argparse
import ctypes
import json
import os
import pathlib
import random
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.request

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
from window_test import (ROOT, X11, FixtureSite, WebDriver, Xvfb, demo_site_helpers,  # noqa: E402
                         launcher_environment, open_page, wait_for, write_launcher_wrapper)

ARGS = None
VERSION = "1.4.2"
TICKET = "5f0c" * 16
BIG_FILE = "data/grand.bin"
# Big enough that its download can be caught half done.
BIG_SIZE = 6 * 1000 * 1000
HALF = BIG_SIZE // 2
UP_TO_DATE = "Le jeu est à jour."

# The stand-in game client: keeps its arguments and the ticket it reads on standard input beside
# itself, and counts its starts.
CLIENT = """#!/bin/sh
here=$(dirname "$0")
echo start >>"$here/client-starts.txt"
read -r ticket
printf '%s\\n' "$@" >"$here/client-args.txt"
printf '%s' "$ticket" >"$here/client-ticket.tmp" && mv "$here/client-ticket.tmp" "$here/client-ticket.txt"
"""

NEWS = [
    {"date": "2026-12-10", "titre": "Les portes du sanctuaire", "texte": "Le sanctuaire rouvre ce soir.",
     "etiquette": "Événement"},
    {"date": "2026-12-01", "titre": "Lanceur 0.2.2", "texte": "Téléchargements reprenables."},
]


def write_site(root):
    """A small release (one big file), the news and the site's account API. Returns the big file's object path."""
    demo = demo_site_helpers()
    files = {
        "data/monde.bin": b"monde" * 1000,
        BIG_FILE: random.Random(7).randbytes(BIG_SIZE),
        "LISEZMOI.txt": "Velmora.\n".encode(),
    }
    (root / "jeu").mkdir(parents=True)
    pack_id = demo.sha(b"velmora-e2e-pack")
    entries = [dict(path=path, **demo.store(str(root), data)) for path, data in files.items()]
    manifest = demo.compact({"format": 1, "id": pack_id, "partial": False,
                             "settings": {"webp_quality": 90, "lossy": [], "brotli_quality": 9},
                             "files": entries})
    release = {
        "format": 1,
        "version": VERSION,
        "launcher": {"latest": "0.2.2", "minimum": "0.2.2", "download": "/lanceur.html"},
        "client": [dict(path="client.exe", **demo.store(str(root), CLIENT.encode()))],
        "pack": {"id": pack_id, "manifest": demo.store(str(root), manifest)},
    }
    (root / "jeu" / "version.json").write_bytes(demo.compact(release))
    (root / "nouvelles.json").write_bytes(demo.compact({"nouvelles": NEWS}))
    digest = demo.sha(files[BIG_FILE])
    return f"/jeu/objets/{digest[:2]}/{digest}"


class Desktop:
    """The desktop's default handler for web addresses, in settings of the test's own (XDG): it
    records each address it is asked to open, one per line, and opens nothing."""

    def __init__(self, folder, data_home, env):
        self.record = folder / "opened.txt"
        handler = folder / "ouvrir.sh"
        handler.write_text(f'#!/bin/sh\nprintf \'%s\\n\' "$1" >>"{self.record}"\n')
        handler.chmod(0o755)
        applications = data_home / "applications"
        applications.mkdir(parents=True, exist_ok=True)
        (applications / "velmora-test-ouvrir.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=Ouverture enregistrée\nNoDisplay=true\n"
            f"Exec={handler} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
        config = folder / "config"
        config.mkdir()
        (config / "mimeapps.list").write_text(
            "[Default Applications]\nx-scheme-handler/http=velmora-test-ouvrir.desktop\n"
            "x-scheme-handler/https=velmora-test-ouvrir.desktop\n")
        env["XDG_CONFIG_HOME"] = str(config)

    def opened(self):
        return self.record.read_text().splitlines() if self.record.exists() else []


class Keyboard(X11):
    """The player's keyboard and window manager, through the X server: the window that has the
    input focus gets the key presses (XTest), as from a real keyboard."""

    def give_focus(self, window_id):
        display = self._open()
        try:
            self.lib.XSetInputFocus(display, window_id, 1, 0)
            self.lib.XSync(display, 0)
        finally:
            self.lib.XCloseDisplay(display)

    def press(self, *names):
        """Presses the keys named by their X keysyms together, then releases them."""
        def strike(xtst, display):
            self.lib.XStringToKeysym.restype = ctypes.c_ulong
            self.lib.XStringToKeysym.argtypes = [ctypes.c_char_p]
            self.lib.XKeysymToKeycode.restype = ctypes.c_ubyte
            self.lib.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
            xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
            codes = [self.lib.XKeysymToKeycode(display, self.lib.XStringToKeysym(name.encode())) for name in names]
            for code in codes:
                xtst.XTestFakeKeyEvent(display, code, 1, 0)
            for code in reversed(codes):
                xtst.XTestFakeKeyEvent(display, code, 0, 0)
        self._xtest(strike)


class Keyring:
    """A gnome-keyring of its own on the current session bus, its login collection unlocked."""

    def __init__(self, folder):
        home = folder / "home"
        runtime = folder / "run"
        for path in (home / ".local/share", home / ".config", home / ".cache", runtime):
            path.mkdir(parents=True, exist_ok=True)
        runtime.chmod(0o700)
        env = {"HOME": str(home), "XDG_DATA_HOME": str(home / ".local/share"),
               "XDG_CONFIG_HOME": str(home / ".config"), "XDG_CACHE_HOME": str(home / ".cache"),
               "XDG_RUNTIME_DIR": str(runtime), "DBUS_SESSION_BUS_ADDRESS": os.environ["DBUS_SESSION_BUS_ADDRESS"],
               "LANG": "C.UTF-8", "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
        self.log = open(folder / "keyring.log", "wb")
        self.process = subprocess.Popen(
            ["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"], env=env,
            stdin=subprocess.PIPE, stdout=self.log, stderr=subprocess.STDOUT)
        # The password on standard input creates the login keyring, unlocked, as the default collection.
        self.process.stdin.write(b"velmora-test\n")
        self.process.stdin.close()
        wait_for(lambda: self.process.poll() is not None or self.unlocked(), "the keyring", 30, 0.1)
        if self.process.poll() is not None:
            raise RuntimeError("gnome-keyring-daemon ended: " + (folder / "keyring.log").read_text())

    @staticmethod
    def gdbus(destination, path, method, *args):
        run = subprocess.run(["gdbus", "call", "--session", "--dest", destination, "--object-path", path,
                              "--method", method, *args], capture_output=True, text=True)
        return run.stdout if run.returncode == 0 else ""

    def unlocked(self):
        # Asking the bus first: a call to org.freedesktop.secrets with no owner would start the
        # system's own keyring.
        owned = self.gdbus("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                           "org.freedesktop.secrets")
        if "true" not in owned:
            return False
        alias = self.gdbus("org.freedesktop.secrets", "/org/freedesktop/secrets",
                           "org.freedesktop.Secret.Service.ReadAlias", "default")
        collection = alias.split("'")[1] if alias.count("'") >= 2 else "/"
        if collection == "/":
            return False
        locked = self.gdbus("org.freedesktop.secrets", collection, "org.freedesktop.DBus.Properties.Get",
                            "org.freedesktop.Secret.Collection", "Locked")
        return "false" in locked

    def stop(self):
        self.process.terminate()
        self.process.wait(10)
        self.log.close()


class PlayerTest(unittest.TestCase):
    """Steps in name order over three runs of the launcher; each step needs the ones before it."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = pathlib.Path(tempfile.mkdtemp(prefix="velmora-e2e-"))
        cls.artifacts = pathlib.Path(ARGS.artifacts)
        cls.artifacts.mkdir(parents=True, exist_ok=True)
        cls.keyring = Keyring(cls.tmp / "keyring")
        cls.xvfb = Xvfb(cls.tmp / "xvfb.log")
        root = cls.tmp / "site"
        cls.big_object = write_site(root)
        cls.site = FixtureSite(cls.tmp, {"api": {
            "accounts": [{"login": "demo", "password": "demo", "username": "Démo", "eclats": 1250}],
            "ticket": TICKET}}, root)
        # The game content of the first run: the big object stops half way and stays stalled until
        # this server goes away.
        cls.stalling = FixtureSite(cls.tmp, {"faults": {cls.big_object: {"truncate_after": HALF, "then": "stall"}}},
                                   root, "stalling")
        cls.install_dir = cls.tmp / "jeu"
        cls.status_file = cls.tmp / "status"
        cls.wrapper = cls.tmp / "launcher.sh"
        env = launcher_environment(cls.xvfb.display, cls.tmp, cls.site.url, cls.install_dir,
                                   unset=("VELMORA_CLIENT",))
        cls.desktop = Desktop(cls.tmp, cls.tmp / "data", env)
        cls.keyboard = Keyboard(cls.xvfb.display)
        cls.driver = WebDriver(cls.tmp / "webdriver.log", env)
        cls.session = None
        cls.run_number = 0

    @classmethod
    def tearDownClass(cls):
        if cls.session is not None:
            try:
                cls.session.delete()
            except Exception:
                pass
        cls.driver.stop()
        cls.stalling.stop()
        cls.site.stop()
        cls.xvfb.stop()
        cls.keyring.stop()
        for path in cls.tmp.glob("launcher-*.log"):
            shutil.copy(path, cls.artifacts / f"e2e-{path.name}")
        shutil.copy(cls.tmp / "webdriver.log", cls.artifacts / "e2e-webdriver.log")
        shutil.rmtree(cls.tmp, ignore_errors=True)

    # The launcher's runs --------------------------------------------------------------------------

    @classmethod
    def start_launcher(cls, game=None):
        """One run of the launcher through the driver; game replaces the site's game content address."""
        cls.run_number += 1
        out = cls.tmp / f"launcher-{cls.run_number}.log"
        err = cls.tmp / f"launcher-{cls.run_number}.err.log"
        setting = f"export VELMORA_JEU='{game}'\n" if game else "unset VELMORA_JEU\n"
        write_launcher_wrapper(cls.wrapper, ARGS.launcher, out, err, cls.status_file, prelude=setting)
        cls.status_file.unlink(missing_ok=True)
        cls.session = open_page(cls.driver, cls.wrapper)

    def stop_launcher(self):
        self.session.delete()
        type(self).session = None
        status = wait_for(lambda: self.status_file.exists() and self.status_file.read_text().strip(),
                          "the launcher to exit", 60)
        self.assertEqual(status, "0")

    # What the page shows -------------------------------------------------------------------------

    def page(self):
        return self.session.script("""
            const text = (id) => document.getElementById(id).textContent;
            const shown = (id) => !document.getElementById(id).hidden;
            return {
              update: text('update-text'), detail: text('update-detail'),
              updateError: document.getElementById('update-text').classList.contains('error'),
              fillFailed: document.getElementById('update-fill').classList.contains('failed'),
              retry: shown('retry'), login: shown('login-screen'), home: shown('home-screen'),
              account: shown('account-bar'), name: text('account-name'), balance: text('account-eclats-value'),
              welcome: text('welcome-name'), welcomeEclats: text('welcome-eclats'),
              username: document.getElementById('username').value,
              remember: document.getElementById('remember').checked,
              playDisabled: document.getElementById('play').disabled ||
                document.getElementById('play').getAttribute('aria-disabled') === 'true',
              homeMessage: text('home-message'), loginMessage: text('login-message'),
              news: Array.from(document.querySelectorAll('#news-list li')).map((li) => ({
                tag: li.querySelector('.news-tag') ? li.querySelector('.news-tag').textContent : null,
                title: li.querySelector('h3').textContent, text: li.querySelector('p').textContent})),
              settingsOpen: document.getElementById('settings').open,
            };""")

    def wait_page(self, condition, what, timeout=60):
        seen = {}

        def check():
            seen["page"] = self.page()
            return seen["page"] if condition(seen["page"]) else None

        try:
            return wait_for(check, what, timeout, 0.1)
        except AssertionError as error:
            raise AssertionError(f"{error}; the page showed {seen.get('page')}") from None

    def screenshot(self, name):
        self.session.screenshot(self.artifacts / f"e2e-{name}.png")

    # The keyboard -------------------------------------------------------------------------------

    def focus(self):
        """Where the page's keyboard focus is: its id or link target, and whether it is marked unavailable."""
        return self.session.script("""
            const e = document.activeElement;
            return {at: e.id || e.dataset.link || e.tagName, marked: e.getAttribute('aria-disabled') === 'true',
                    disabled: e.disabled === true};""")

    def key(self, *names):
        """One key press of the player, once the page has seen it go up; then a round trip to the
        launcher, which serves the page's calls in order, so that any call the press made has been
        served. Returns what the page saw: the key, and whether a launch was under way as it went
        down."""
        self.session.script("""
            if (!window.e2eKeys) {
              window.e2eKeys = [];
              let launching = null;
              window.addEventListener('keydown', () => {
                launching = !document.getElementById('home-message').hidden &&
                  document.getElementById('home-message').textContent === 'Le jeu s’ouvre…';
              }, true);
              window.addEventListener('keyup', (event) => window.e2eKeys.push({key: event.key, launching}), true);
            }""")
        seen = self.session.script("return window.e2eKeys.length;")
        self.keyboard.press(*names)
        wait_for(lambda: self.session.script("return window.e2eKeys.length;") > seen, f"the page to see {names}",
                 30, 0.05)
        self.assertIn("ok", self.session.invoke("overview"))
        return self.session.script("return window.e2eKeys[window.e2eKeys.length - 1];")

    def site_control(self, what, value):
        request = urllib.request.Request(f"{self.site.url}/__fixture/{what}", data=json.dumps(value).encode(),
                                         method="POST", headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=10):
            pass

    def tab_to(self, target):
        """Tab, as the player does, until the focus is on target (an id or a link target)."""
        self.keyboard.give_focus(self.keyboard.windows_named("Velmora")[0]["id"])
        for _ in range(30):
            self.key("Tab")
            if self.focus()["at"] == target:
                return
        raise AssertionError(f"Tab never reached {target}; the focus is on {self.focus()}")

    def records(self, phases):
        """From now on the page's progress records of these phases are counted in window.e2eRecords."""
        self.session.script("""
            const counted = window.e2eRecords = {};
            for (const phase of arguments[0]) counted[phase] = 0;
            velmora.listen('maj', (event) => {
              if (event.payload.phase in counted) counted[event.payload.phase]++;
            });""", phases)

    def wait_records(self, phase, count):
        wait_for(lambda: self.session.script("return window.e2eRecords[arguments[0]];", phase) >= count,
                 f"{count} {phase} records", 60, 0.05)

    # Run 1: a first install whose game content stalls, then becomes unreachable ---------------------

    def test_01_a_first_install_shows_its_download(self):
        self.start_launcher(game=self.stalling.url + "/jeu")
        page = self.wait_page(lambda p: p["update"] == "Téléchargement du jeu…" and p["detail"].startswith("3,0 sur"),
                              "the download to stop half way")
        self.assertRegex(page["detail"], r"^3,0 sur \d+,\d Mo")
        self.assertTrue(page["login"])
        self.assertTrue(page["playDisabled"])
        self.screenshot("1-downloading")

    def test_01b_the_status_line_is_a_live_region_left_alone_while_its_text_stays(self):
        roles = self.session.script("""
            return ['update-text', 'launcher-notice-text'].map(
                (id) => document.getElementById(id).getAttribute('role'));""")
        self.assertEqual(roles, ["status", "status"])
        # A screen reader speaks at every change of a live region, even to the same words: the
        # records of the stalled download, every 250 ms, must leave the line as it is.
        self.session.script("""
            const seen = window.e2eStatus = {records: 0, changes: 0};
            new MutationObserver(() => seen.changes++).observe(document.getElementById('update-text'),
                {childList: true, characterData: true, subtree: true});
            velmora.listen('maj', (event) => { if (event.payload.phase === 'downloading') seen.records++; });""")
        seen = wait_for(lambda: (lambda s: s if s["records"] >= 4 else None)(
            self.session.script("return window.e2eStatus;")), "four more progress records", 30, 0.1)
        self.assertEqual(seen["changes"], 0, seen)
        self.assertEqual(self.page()["update"], "Téléchargement du jeu…")

    def test_02_game_content_gone_shows_the_failure_in_red(self):
        self.stalling.stop()
        page = self.wait_page(lambda p: p["retry"], "the update to fail", 120)
        self.assertNotEqual(page["update"], UP_TO_DATE)
        self.assertTrue(page["updateError"], page)
        self.assertTrue(page["fillFailed"], page)
        self.assertEqual(page["detail"], "")
        self.assertTrue(page["playDisabled"])
        self.screenshot("2-failed")

    def test_02b_enter_twice_on_retry_retries_and_opens_nothing(self):
        self.tab_to("retry")
        self.records(("checking", "failed"))
        # The retried update fails at once, the game content being gone: "Réessayer" hides while
        # it runs and shows again after, and the focus waits on the status line meanwhile.
        self.key("Return")
        self.wait_records("checking", 1)
        self.key("Return")
        self.wait_records("failed", 1)
        self.assertEqual(self.focus(), {"at": "update-text", "marked": False, "disabled": False})
        self.key("Return")
        self.assertEqual(self.focus(), {"at": "update-text", "marked": False, "disabled": False})
        self.assertTrue(self.page()["retry"])
        self.assertEqual(self.desktop.opened(), [])

        # What the presses would have opened is seen: the next stops are "Réessayer", then "Discord".
        self.key("Tab")
        self.assertEqual(self.focus()["at"], "retry")
        self.key("Tab")
        self.assertEqual(self.focus()["at"], "discord")
        self.key("Return")
        [invite] = wait_for(self.desktop.opened, "the invite to be opened", 30, 0.05)
        self.assertRegex(invite, r"^https?://")
        self.stop_launcher()

    # Run 2: the install completes, the player signs in and plays ----------------------------------

    def test_03_the_page_finishes_the_install(self):
        self.start_launcher()
        page = self.wait_page(lambda p: p["update"] == UP_TO_DATE, "the install", 120)
        self.assertEqual(page["detail"], f"Version {VERSION}")
        self.assertFalse(page["updateError"])
        self.assertFalse(page["retry"])
        installed = self.install_dir / "game" / BIG_FILE
        self.assertEqual(installed.stat().st_size, BIG_SIZE)
        self.assertEqual(installed.read_bytes(), random.Random(7).randbytes(BIG_SIZE))

    def test_04_the_news_of_the_site_show(self):
        page = self.wait_page(lambda p: len(p["news"]) == len(NEWS), "the news")
        self.assertEqual(page["news"], [{"tag": item.get("etiquette"), "title": item["titre"], "text": item["texte"]}
                                        for item in NEWS])

    def test_05_signed_out_the_login_screen_shows(self):
        page = self.wait_page(lambda p: p["login"], "the login screen")
        self.assertFalse(page["home"])
        self.assertFalse(page["account"])
        self.assertTrue(page["playDisabled"])
        self.assertEqual(page["username"], "")
        self.assertFalse(page["remember"])
        self.screenshot("3-signed-out")

    def test_06_signing_in_shows_the_home_screen_and_the_balance(self):
        self.session.type_into("#username", "demo")
        self.session.type_into("#password", "demo")
        # The box itself is drawn over the hidden input: the player clicks the label.
        self.session.click("label.check")
        self.assertTrue(self.page()["remember"])
        self.session.click("#login-submit")
        page = self.wait_page(lambda p: p["home"], "the home screen")
        self.assertFalse(page["login"])
        self.assertTrue(page["account"])
        self.assertEqual((page["name"], page["welcome"]), ("Démo", "Démo"))
        self.assertEqual((page["balance"], page["welcomeEclats"]), ("1\u202f250", "1\u202f250"))
        self.assertFalse(page["playDisabled"])
        self.assertEqual(self.session.script("return document.getElementById('password').value;"), "")
        # The keyboard focus follows the player to the screen they signed in to.
        self.assertEqual(self.session.script("return document.activeElement.id;"), "home-title")
        self.screenshot("4-signed-in")

    def test_07_play_starts_the_client_with_the_ticket_on_its_input(self):
        self.session.click("#play")
        ticket_file = self.install_dir / "client-ticket.txt"
        wait_for(ticket_file.exists, "the client to read its ticket", 30, 0.1)
        self.assertEqual(ticket_file.read_text(), TICKET)
        self.assertEqual((self.install_dir / "client-args.txt").read_text(), "--lanceur\n")
        page = self.page()
        self.assertTrue(page["playDisabled"])
        self.assertEqual(page["homeMessage"], "Le jeu s’ouvre…")

    def test_07b_enter_twice_on_play_starts_the_game_once_and_opens_nothing(self):
        starts = self.install_dir / "client-starts.txt"
        self.wait_page(lambda p: not p["playDisabled"], "Play after the first launch's cooldown", 30)
        opened = self.desktop.opened()
        # The site keeps the play ticket back until the test lets it go: presses come while the
        # launch waits for it, then while the game starts.
        self.site_control("faults", {"/api/lanceur/ticket": {"hold": True, "times": 1}})
        self.addCleanup(self.site_control, "faults", {"/api/lanceur/ticket": None})
        tickets = self.site.paths().count("/api/lanceur/ticket")
        self.tab_to("play")
        self.key("Return")
        wait_for(lambda: self.site.paths().count("/api/lanceur/ticket") == tickets + 1, "the launch to ask for a ticket",
                 30, 0.05)
        self.assertEqual(self.focus(), {"at": "play", "marked": True, "disabled": False})
        self.key("Return")
        self.assertEqual(self.focus(), {"at": "play", "marked": True, "disabled": False})

        # The player goes to another window and comes back while the launch still waits.
        self.session.script("""
            window.e2eWindowFocus = [];
            for (const kind of ['blur', 'focus']) {
              window.addEventListener(kind, (event) => {
                if (event.target === window) window.e2eWindowFocus.push(kind);
              });
            }""")
        self.keyboard.drop_input_focus()
        wait_for(lambda: self.session.script("return window.e2eWindowFocus;") == ["blur"],
                 "the window to lose the focus", 30, 0.05)
        self.keyboard.give_focus(self.keyboard.windows_named("Velmora")[0]["id"])
        wait_for(lambda: self.session.script("return window.e2eWindowFocus;")[-1:] == ["focus"],
                 "the window to have the focus again", 30, 0.05)
        self.assertEqual(self.focus(), {"at": "play", "marked": True, "disabled": False})
        self.key("Return")

        self.site_control("release", {})
        wait_for(lambda: len(starts.read_text().splitlines()) == 2, "the game to start", 30, 0.1)
        # Pressed while the game starts: nothing, unless the machine is so slow that the 6 s of
        # the launch's cooldown are over by then, and the press launches the game again.
        pressed = self.key("Return")
        launches = 1 if pressed["launching"] else 2
        wait_for(lambda: len(starts.read_text().splitlines()) == 1 + launches, "the game's starts", 30, 0.1)
        self.assertEqual(self.desktop.opened(), opened)

        # After the cooldown Play is itself again, with the focus still on it.
        self.wait_page(lambda p: p["homeMessage"] == "", "the cooldown to end", 30)
        self.assertEqual(self.focus(), {"at": "play", "marked": False, "disabled": False})
        self.key("Shift_L", "Tab")
        self.assertEqual(self.focus()["at"], "discord")
        self.key("Return")
        wait_for(lambda: len(self.desktop.opened()) > len(opened), "the invite to be opened", 30, 0.05)
        # Seconds after the presses, anything they had set going would have come through by now.
        [invite] = self.desktop.opened()[len(opened):]
        self.assertRegex(invite, r"^https?://")
        self.assertEqual(self.site.paths().count("/api/lanceur/ticket"), tickets + launches)
        self.assertEqual(len(starts.read_text().splitlines()), 1 + launches)

    def test_08_the_settings_dialog_opens_and_closes(self):
        self.session.click("#settings-open")
        self.wait_page(lambda p: p["settingsOpen"], "the settings dialog")
        dialog = self.session.script("""
            return {folder: document.getElementById('install-dir').textContent,
                    version: document.getElementById('launcher-version').textContent};""")
        self.assertEqual(dialog, {"folder": str(self.install_dir), "version": "0.2.2"})
        self.screenshot("5-settings")
        self.session.click("#settings button[value=close]")
        self.wait_page(lambda p: not p["settingsOpen"], "the settings dialog to close")
        self.stop_launcher()

    # Run 3: the remembered session comes back -----------------------------------------------------

    def test_09_after_a_restart_the_stored_user_name_comes_back(self):
        self.start_launcher()
        # Settled once the page has its answer to the restore: one of the two screens shows.
        page = self.wait_page(lambda p: (p["home"] or p["login"]) and p["update"] == UP_TO_DATE,
                              "the page to settle after the restart")
        self.assertEqual(page["username"], "Démo")
        self.assertTrue(page["remember"])
        self.screenshot("6-restarted")

    def test_10_after_a_restart_the_remembered_session_comes_back(self):
        try:
            page = self.wait_page(lambda p: p["home"] or p["login"], "the page after the restart")
            signed_out = self.site.paths().count("/api/lanceur/deconnexion")
            self.assertTrue(page["home"], f"the remembered session did not come back (sign-outs sent to the "
                                          f"site: {signed_out}): {page}")
            self.assertEqual((page["name"], page["balance"]), ("Démo", "1\u202f250"))
            self.assertFalse(page["playDisabled"])
        finally:
            self.stop_launcher()

if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--launcher", required=True)
    parser.add_argument("--artifacts", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2, failfast=True)

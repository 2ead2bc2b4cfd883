#!/usr/bin/env python3
"""What the desktop and a player see of the real window: its class, its installed desktop entry, and
every control of the page reachable at 1100 x 680 when the screens are at their fullest.

Python standard library only. Run it on a D-Bus session of its own (ctest does, see tests/CMakeLists.txt):

    tests/window/private_session python3 tests/window/desktop_test.py --launcher build/debug/bin/velmora-launcher \
        --artifacts build/debug/artifacts --build-dir build/debug --app-id fr.velmora.lanceur

One launcher run against a fixture site that publishes a newer launcher (so the notice bar shows)
over plain HTTP (so the HTTPS warning shows), whose account API drops the first sign-in (so the
form shows the two-line "unreachable" error) and names a second account with 60 characters.
Screenshots go to the artefacts folder as desktop-*.png.
"""

import argparse
import configparser
import pathlib
import re
import subprocess
import sys
import tempfile
import unittest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
from window_test import (ROOT, X11, FixtureSite, WebDriver, Xvfb, demo_site_helpers, end_run,  # noqa: E402
                         launcher_environment, launcher_pids, open_page, page_text, wait_for,
                         write_launcher_wrapper)

ARGS = None
DESCRIPTION = "Lanceur de Velmora : installation et mises à jour du jeu, connexion au compte, bouton « Jouer »"
UNREACHABLE = "Le serveur de Velmora est injoignable. Vérifiez votre connexion et réessayez."
# Twenty characters, as many as the field takes, of the widest capitals and with nowhere to break.
LONG_NAME = "M" * 20
# The name the site gives an account is not bound by the field: sixty of the same capitals.
SITE_NAME = "M" * 60
REACH = (ROOT / "tests/page/reach.js").read_text()


def write_site(root):
    """A small release that announces launcher 0.3.0 without publishing its executable."""
    demo = demo_site_helpers()
    (root / "jeu").mkdir(parents=True)
    pack_id = demo.sha(b"velmora-desktop-pack")
    entries = [dict(path="LISEZMOI.txt", **demo.store(str(root), "Velmora.\n".encode()))]
    manifest = demo.compact({"format": 1, "id": pack_id, "partial": False,
                             "settings": {"webp_quality": 90, "lossy": [], "brotli_quality": 9},
                             "files": entries})
    release = {
        "format": 1,
        "version": "1.4.2",
        "launcher": {"latest": "0.3.0", "minimum": "0.2.2", "download": "/lanceur.html"},
        "client": [dict(path="client.exe", **demo.store(str(root), b"#!/bin/sh\nexit 0\n"))],
        "pack": {"id": pack_id, "manifest": demo.store(str(root), manifest)},
    }
    (root / "jeu" / "version.json").write_bytes(demo.compact(release))


class DesktopTest(unittest.TestCase):
    """One launcher run, checked step by step in name order; the last step closes the session."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = pathlib.Path(tempfile.mkdtemp(prefix="velmora-desktop-"))
        cls.artifacts = pathlib.Path(ARGS.artifacts)
        cls.artifacts.mkdir(parents=True, exist_ok=True)
        cls.xvfb = Xvfb(cls.tmp / "xvfb.log")
        cls.x11 = X11(cls.xvfb.display)
        write_site(cls.tmp / "site")
        cls.site = FixtureSite(cls.tmp, {
            "api": {"accounts": [{"login": "max", "password": "secret", "username": LONG_NAME, "eclats": 250000},
                                 {"login": "maxi", "password": "secret", "username": SITE_NAME, "eclats": 1234567}]},
            # The first sign-in finds the connection closed: the site is unreachable, once.
            "faults": {"/api/lanceur/connexion": {"close_head": True, "times": 1}},
        }, cls.tmp / "site")
        cls.status_file = cls.tmp / "status"
        wrapper = cls.tmp / "launcher.sh"
        write_launcher_wrapper(wrapper, ARGS.launcher, cls.tmp / "launcher.log", cls.tmp / "launcher.err",
                               cls.status_file)
        env = launcher_environment(cls.xvfb.display, cls.tmp, cls.site.url, cls.tmp / "jeu")
        cls.driver = WebDriver(cls.tmp / "webdriver.log", env)
        cls.session = open_page(cls.driver, wrapper)
        cls.session_open = True

    @classmethod
    def tearDownClass(cls):
        end_run(cls, "desktop")

    # Driving the page ------------------------------------------------------------------------------

    def screenshot(self, name):
        self.session.screenshot(self.artifacts / f"desktop-{name}.png")

    def wait_script(self, source, what, *args):
        return wait_for(lambda: self.session.script(source, *args), what, 60, 0.1)

    def settle(self):
        """Waits until the panels' entrance and every transition have ended."""
        self.session.async_script("""
            const done = arguments[arguments.length - 1];
            Promise.all(document.getAnimations()
                .filter((a) => a.effect && a.effect.getComputedTiming().iterations !== Infinity)
                .map((a) => a.finished)).then(() => done(true));""")

    def shown(self, *ids):
        return self.session.script("return arguments[0].filter((id) => !document.getElementById(id).hidden);",
                                   list(ids))

    def lines(self, element_id):
        return self.session.script("""
            const el = document.getElementById(arguments[0]);
            return Math.round(el.getBoundingClientRect().height / parseFloat(getComputedStyle(el).lineHeight));""",
                                   element_id)

    def assert_reachable(self, panel):
        reach = self.session.script(REACH + "\nreturn reachControls(arguments[0]);",
                                    [".top", "#launcher-notice", panel, ".news", ".dock"])
        self.assertEqual(reach["missed"], [], "controls whose centre is covered")
        self.assertEqual(reach["under"], [], "regions under the dock")
        self.assertEqual(reach["page"], [0, 0], "the page itself never scrolls")
        self.assertFalse(reach["regions"][panel]["sideways"], "nothing sticks out sideways")
        return reach

    def bottom_row(self):
        """Where "Se déconnecter" and "Fermer" sit in the dialog's bottom row."""
        return self.session.script("""
            const box = (el) => el.getBoundingClientRect();
            const row = box(document.querySelector('#settings .bottom'));
            const close = box(document.querySelector('#settings button[value=close]'));
            const logout = document.getElementById('logout');
            return {closeAtRight: Math.abs(close.right - row.right) < 0.5,
                    logoutAtLeft: logout.hidden ? null : Math.abs(box(logout).left - row.left) < 0.5};""")

    # The window and its desktop entry --------------------------------------------------------------

    def test_01_both_parts_of_the_window_class_are_the_application_identifier(self):
        window = wait_for(lambda: self.x11.windows_named("Velmora"), "the window")[0]
        out = subprocess.run(["xprop", "-id", hex(window["id"]), "WM_CLASS"], env=self.x11.env,
                             capture_output=True, text=True, check=True).stdout
        m = re.fullmatch(r'WM_CLASS\(STRING\) = "(.*)", "(.*)"\n', out)
        self.assertIsNotNone(m, out)
        self.assertEqual((m.group(1), m.group(2)), (ARGS.app_id, ARGS.app_id))

    def test_02_the_installed_desktop_entry_is_valid_and_names_the_window_class(self):
        prefix = self.tmp / "prefix"
        subprocess.run([ARGS.cmake, "--install", ARGS.build_dir, "--prefix", str(prefix)], check=True,
                       capture_output=True)
        entry = prefix / "share/applications" / f"{ARGS.app_id}.desktop"
        check = subprocess.run([ARGS.desktop_file_validate, str(entry)], capture_output=True, text=True)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        self.assertEqual(check.stdout + check.stderr, "", "no warning or hint either")
        parser = configparser.ConfigParser(delimiters=("=",), interpolation=None)
        parser.optionxform = str
        parser.read(entry, encoding="utf-8")
        fields = parser["Desktop Entry"]
        self.assertEqual(fields["StartupWMClass"], ARGS.app_id)
        self.assertEqual(fields["Icon"], ARGS.app_id)
        self.assertEqual(fields["Comment"], DESCRIPTION)
        self.assertEqual(fields["Exec"], f'"{prefix}/bin/velmora-launcher"')
        self.assertTrue((prefix / "bin/velmora-launcher").is_file())

    # The page at its fullest -----------------------------------------------------------------------

    def test_03_sign_in_screen_at_its_fullest_keeps_every_control_reachable(self):
        # The release's notice arrives with the scanning phase; the site is plain HTTP.
        self.wait_script("return !document.getElementById('launcher-notice').hidden && "
                         "!document.getElementById('login-screen').hidden;", "the notice and the sign-in screen")
        self.session.type_into("#username", "max")
        self.session.type_into("#password", "secret")
        self.session.click("#login-submit")
        self.wait_script("return document.getElementById('login-message').textContent === arguments[0] && "
                         "!document.getElementById('login-submit').disabled;", "the sign-in to fail", UNREACHABLE)
        # The password field keeps the focus after the failure; a key press with Caps Lock on.
        self.session.script("""
            const field = document.getElementById('password');
            field.focus();
            field.dispatchEvent(new KeyboardEvent('keydown', {key: 'a', modifierCapsLock: true}));""")
        self.settle()
        self.assertEqual(self.shown("launcher-notice", "login-message", "caps", "insecure"),
                         ["launcher-notice", "login-message", "caps", "insecure"])
        self.assertEqual(self.lines("login-message"), 2)
        self.screenshot("sign-in")
        reach = self.assert_reachable("#login-screen")
        self.assertTrue(reach["regions"]["#login-screen"]["scrolls"], "the crowded form scrolls inside its panel")
        self.assertEqual(self.shown("caps"), ["caps"], "the hint stays while the password keeps the focus")
        self.session.script("document.getElementById('login-screen').scrollTop = 1e6;")
        self.screenshot("sign-in-scrolled")
        self.session.script("document.getElementById('login-screen').scrollTop = 0;")

    def test_04_home_screen_with_a_20_character_name_keeps_every_control_reachable(self):
        self.session.type_into("#password", "secret")
        self.session.click("#login-submit")
        self.wait_script("return !document.getElementById('home-screen').hidden;", "the home screen")
        self.settle()
        self.assertEqual(self.session.script("return document.getElementById('welcome-name').textContent;"),
                         LONG_NAME)
        self.assertEqual(self.shown("launcher-notice"), ["launcher-notice"])
        self.screenshot("home")
        self.assert_reachable("#home-screen")

    def test_05_a_60_character_name_is_cut_in_the_chip_and_the_gear_stays_in_reach(self):
        self.session.click("#settings-open")
        self.wait_script("return document.getElementById('settings').open;", "the dialog")
        self.session.click("#logout")
        self.wait_script("return !document.getElementById('login-screen').hidden;", "the sign-out")
        self.session.script("document.getElementById('username').value = '';")
        self.session.type_into("#username", "maxi")
        self.session.type_into("#password", "secret")
        self.session.click("#login-submit")
        self.wait_script("return document.getElementById('account-name').textContent === arguments[0] && "
                         "!document.getElementById('home-screen').hidden;", "the home screen", SITE_NAME)
        self.settle()
        chip = self.session.script("""
            const box = (s) => document.querySelector(s).getBoundingClientRect();
            const name = document.getElementById('account-name');
            return {cut: name.scrollWidth > name.clientWidth, ellipsis: getComputedStyle(name).textOverflow,
                    clearOfBrand: box('#account-bar').left > box('.brand').right,
                    gearRight: box('#settings-open').right, width: window.innerWidth};""")
        self.assertEqual(chip, {"cut": True, "ellipsis": "ellipsis", "clearOfBrand": True, "gearRight": 1100 - 28,
                                "width": 1100})
        self.screenshot("home-site-name")
        self.assert_reachable("#home-screen")
        # A screen reader finds the chip under the whole name.
        [pid] = launcher_pids(ARGS.launcher, self.tmp / "data")
        chips = wait_for(lambda: [node for node in page_text(pid) if node[0] == "panel" and node[1] == SITE_NAME],
                         "the chip in the accessibility tree", 60, 0.5)
        self.assertEqual(len(chips), 1, chips)
        self.assertEqual(chips[0][2], f"{SITE_NAME}\n1\u202f234\u202f567\n", "and reads its text whole")
        self.session.click("#settings-open")
        self.wait_script("return document.getElementById('settings').open;", "the dialog")
        self.session.click("#settings button[value=close]")
        self.wait_script("return !document.getElementById('settings').open;", "the dialog to close")

    def test_06_fermer_sits_at_the_right_end_signed_in_and_signed_out(self):
        cases = [
            # (how the player gets there, "Se déconnecter" shown)
            ("signed in", None, True),
            ("signed out", "#logout", False),
        ]
        for name, before, logout_shown in cases:
            with self.subTest(name):
                if before:
                    self.session.click("#settings-open")
                    self.wait_script("return document.getElementById('settings').open;", "the dialog")
                    self.session.click(before)
                    self.wait_script("return !document.getElementById('settings').open && "
                                     "!document.getElementById('login-screen').hidden;", "the sign-out")
                self.session.click("#settings-open")
                self.wait_script("return document.getElementById('settings').open;", "the dialog")
                self.assertEqual(self.bottom_row(), {"closeAtRight": True,
                                                     "logoutAtLeft": True if logout_shown else None})
                self.screenshot(f"settings-{name.replace(' ', '-')}")
                self.session.click("#settings button[value=close]")
                self.wait_script("return !document.getElementById('settings').open;", "the dialog to close")

    def test_07_closing_the_session_ends_the_launcher_with_0(self):
        self.session.delete()
        type(self).session_open = False
        status = wait_for(lambda: self.status_file.exists() and self.status_file.read_text().strip(),
                          "the launcher to exit")
        self.assertEqual(status, "0")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--launcher", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--app-id", required=True)
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--desktop-file-validate", default="desktop-file-validate")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2, failfast=True)

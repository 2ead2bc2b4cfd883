"""A runtime folder of the test's own for the services its session bus starts.

Without XDG_RUNTIME_DIR, the accessibility bus that the window's first start activates puts its
socket at ~/.cache/at-spi/bus, one path for every session of the user: a test started later takes
that path over, and when its session ends its bus removes the socket, so that a screen reader in
the other test's session can no longer reach its window. Every test that opens the window beside
others (ctest runs them in parallel) should call it, before anything on its bus is activated.
"""

import subprocess


def private_runtime(folder):
    """Makes folder (mode 0700) the XDG_RUNTIME_DIR of every service the session bus starts from now on."""
    folder.mkdir(parents=True, exist_ok=True)
    folder.chmod(0o700)
    subprocess.run(["dbus-update-activation-environment", f"XDG_RUNTIME_DIR={folder}"], check=True,
                   capture_output=True)

"""Windows programs under wine64 for the end-to-end tests: a Wine prefix of the test's own (its C:
drive holds C:\\Vitrano), and the Windows agent on the private X11 desktop.

Only wine64 runs here (the 32-bit loader cannot); every Wine process started in a prefix is ended
with wineserver -k of that prefix.
"""
import os
import shutil
import subprocess

WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"


class WinePrefix:
    """A fresh Wine prefix at path."""

    def __init__(self, path):
        self.path = path
        shutil.rmtree(path, ignore_errors=True)
        os.makedirs(path)
        subprocess.run([WINE, "wineboot", "-i"], env=self.env(), capture_output=True, timeout=300, check=True)

    def env(self, extra=None):
        env = dict(os.environ, WINEPREFIX=self.path, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
        env.update(extra or {})
        return env

    def unix_path(self, windows_path):
        """The file behind a path on the prefix's C: drive ("C:\\Vitrano\\Backup")."""
        drive, _, rest = windows_path.partition(":")
        assert drive.upper() == "C", windows_path
        return os.path.join(self.path, "drive_c", *[part for part in rest.split("\\") if part])

    def run(self, program, *arguments):
        """Runs a console program of the build to its end; returns its standard output."""
        result = subprocess.run([WINE, program] + list(arguments), env=self.env(), capture_output=True,
                                text=True, timeout=120)
        if result.returncode != 0:
            raise RuntimeError("%s failed (%d):\n%s%s" % (program, result.returncode, result.stdout, result.stderr))
        return result.stdout

    def kill(self):
        subprocess.run([WINESERVER, "-k"], env=self.env(), capture_output=True, timeout=60)

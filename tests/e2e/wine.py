"""Windows programs under wine64 for the end-to-end tests: a Wine prefix of the test's own (its C:
drive holds C:\\Vitrano), and the Windows agent on the private X11 desktop.

Only wine64 runs here (the 32-bit loader cannot); every Wine process started in a prefix is ended
with wineserver -k of that prefix.
"""
import os
import shutil
import subprocess
import tempfile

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
        # Wine keeps its server's socket under TMPDIR: programs of one prefix started with another
        # TMPDIR would get a wineserver of their own, out of sight of the others (windows, mutexes)
        # and of kill().
        env = dict(os.environ, WINEPREFIX=self.path, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=",
                   TMPDIR=tempfile.gettempdir())
        env.update(extra or {})
        return env

    def command(self, program):
        """A command line that runs a Windows program in this prefix, for helpers that take one."""
        env = self.env()
        return ["/usr/bin/env"] + ["%s=%s" % (name, env[name]) for name in ("WINEPREFIX", "WINEDEBUG",
                                                                          "WINEDLLOVERRIDES", "TMPDIR")] + \
            [WINE, program]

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

    def registry_values(self, key):
        """The values of a registry key in the 64-bit view, as {name: data} (numbers as int); None when
        the key does not exist."""
        result = subprocess.run([WINE, "reg", "query", key, "/reg:64"], env=self.env(), capture_output=True,
                                text=True, timeout=60)
        if result.returncode != 0:
            return None
        values = {}
        for line in result.stdout.splitlines():
            fields = line.split("    ")
            if len(fields) == 4 and not fields[0]:
                _, name, kind, data = fields
                values[name] = int(data, 16) if kind == "REG_DWORD" else data
        return values

    def set_registry(self, key, value, kind, data):
        """Sets one value of a key in the 64-bit view (kind "REG_BINARY" takes hex digits)."""
        subprocess.run([WINE, "reg", "add", key, "/v", value, "/t", kind, "/d", data, "/f", "/reg:64"],
                       env=self.env(), capture_output=True, timeout=60, check=True)

    def delete_registry(self, key, value=None):
        """Deletes a key, or only one of its values; what is missing is no failure."""
        command = [WINE, "reg", "delete", key] + (["/v", value] if value else []) + ["/f", "/reg:64"]
        subprocess.run(command, env=self.env(), capture_output=True, timeout=60)

    def processes(self, program):
        """The PIDs of this prefix's Wine processes running program ("C:\\Vitrano\\BackupVitrano.exe")."""
        found = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    name = f.read().split(b"\0")[0].decode(errors="replace")
                with open("/proc/%s/environ" % pid, "rb") as f:
                    prefix = ("WINEPREFIX=" + self.path).encode() in f.read().split(b"\0")
            except OSError:  # ended meanwhile
                continue
            if prefix and name.lower() == program.lower():
                found.append(int(pid))
        return found

    def keep_session(self, extra_env=None):
        """Keeps the prefix's Wine session (its server, services and desktop process, which hosts
        the notification area on the display of extra_env) up until kill(): a command shell
        waiting for input. Programs started meanwhile are spared the session's start, a few
        seconds each, and the wait for the session's end: the services started with a program
        keep its output pipes open until then."""
        self.session = subprocess.Popen([WINE, "cmd"], env=self.env(extra_env), stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.session.stdin.write("echo session-up\n")
        self.session.stdin.flush()
        for line in self.session.stdout:
            if line.rstrip().split(">")[-1] == "session-up":  # after the prompt; the command is not echoed
                return
        raise RuntimeError("the Wine session did not start")

    def kill(self):
        subprocess.run([WINESERVER, "-k"], env=self.env(), capture_output=True, timeout=60)
        session = getattr(self, "session", None)
        if session:
            session.stdin.close()
            session.stdout.close()
            session.wait(60)
            self.session = None

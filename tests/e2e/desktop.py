"""A private X11 desktop for end-to-end tests: Xvfb, a tray host, and the real agent.

Everything started here is stopped here, by PID.
"""
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

AGENT_TITLE = "Backup Vitrano"


def wait_until(predicate, timeout=10.0, interval=0.1, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(interval)


def stop_process(process, timeout=5.0):
    """SIGTERM, then SIGKILL; returns the exit code."""
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    return process.returncode


class XDesktop:
    """Xvfb on a free display with trayer docked at the bottom right."""

    def __init__(self, width=1024, height=768):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % (width, height),
             "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            stop_process(self.xvfb)
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number
        self.tray = None

    def env(self, extra=None):
        env = dict(os.environ, DISPLAY=self.display)
        env.pop("QT_QPA_PLATFORM", None)
        env.update(extra or {})
        return env

    def start_tray(self, attempts=2):
        """trayer, docked at the bottom right. Now and then trayer ends at once on a fresh display
        (exit code 1); it is started again then."""
        for attempt in range(attempts):
            errors = tempfile.TemporaryFile(mode="w+")
            self.tray = subprocess.Popen(
                ["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request",
                 "--height", "32", "--SetDockType", "true", "--transparent", "false"],
                env=self.env(), stdout=subprocess.DEVNULL, stderr=errors)
            with errors:
                if wait_until(lambda: self.tray_panel() is not None or self.tray.poll() is not None, timeout=30,
                              what="the tray host") and self.tray.poll() is None:
                    return
                errors.seek(0)
                failure = "the tray host ended (%d): %s" % (self.tray.returncode, errors.read())
        raise AssertionError(failure)

    def x(self, *command):
        return subprocess.run(command, env=self.env(), capture_output=True, text=True, timeout=20).stdout

    def windows(self):
        """Every window of the tree as (id, name, x, y, width, height, depth)."""
        found = []
        pattern = re.compile(r'^(\s+)(0x[0-9a-f]+) (?:"(.*?)"|\(has no name\)).*?'
                             r'(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)')
        for line in self.x("xwininfo", "-root", "-tree").splitlines():
            m = pattern.match(line)
            if m:
                indent, wid, name, w, h, ax, ay = m.groups()
                found.append((wid, name or "", int(ax), int(ay), int(w), int(h), len(indent)))
        return found

    def tray_panel(self):
        for window in self.windows():
            if window[1] == "panel":
                return window
        return None

    def tray_icons(self, title=AGENT_TITLE):
        """The agent's icons embedded in the tray panel, as (x, y, width, height) on screen. Icons
        docked by Wine carry no name: title None takes every icon in the panel."""
        panel = self.tray_panel()
        if panel is None:
            return []
        panel_id, _, px, py, pw, ph, panel_depth = panel
        icons = [(x, y, w, h) for wid, name, x, y, w, h, depth in self.windows()
                 if (name == title or (title is None and wid != panel_id and depth > panel_depth and w > 1))
                 and px <= x < px + pw and py <= y < py + ph]
        return sorted(set(icons))  # Wine's icon lies inside the panel's socket, at the same place

    def visible_windows(self, title=AGENT_TITLE):
        """The agent's mapped top-level windows a user can see, as (id, x, y, width, height):
        its tray icon and the toolkit's hidden 1x1 window are left out."""
        panel = self.tray_panel()
        result = []
        for wid in self.x("xdotool", "search", "--onlyvisible", "--name", "^%s$" % title).split():
            geometry = self.x("xdotool", "getwindowgeometry", wid)
            m = re.search(r"Position: (-?\d+),(-?\d+).*Geometry: (\d+)x(\d+)", geometry, re.S)
            if not m:
                continue
            x, y, w, h = map(int, m.groups())
            in_tray = panel is not None and panel[2] <= x < panel[2] + panel[4] and panel[3] <= y < panel[3] + panel[5]
            if w > 1 and h > 1 and not in_tray:
                result.append((int(wid), x, y, w, h))
        return result

    def click(self, x, y, button=1, repeat=1):
        self.x("xdotool", "mousemove", str(x), str(y), "click", "--repeat", str(repeat), "--delay", "80",
               str(button))

    def double_click_tray_icon(self, title=AGENT_TITLE):
        x, y, w, h = wait_until(lambda: self.tray_icons(title), what="the tray icon")[0]
        self.click(x + w // 2, y + h // 2, repeat=2)

    def open_tray_menu(self, title=AGENT_TITLE, timeout=10):
        """Right-clicks the agent's tray icon; returns the menu's (x, y, width, height) and the
        seconds it took to open. The menu is a new top-level window named title (Qt) or without a
        name (Wine: title None)."""
        x, y, w, h = wait_until(lambda: self.tray_icons(title), what="the tray icon")[0]
        before = {window[0] for window in self.windows()}
        clicked = time.monotonic()
        self.click(x + w // 2, y + h // 2, button=3)

        def popup():
            for wid, name, wx, wy, ww, wh, depth in self.windows():
                if wid not in before and name == (title or "") and wh > 10 and ww > 50 and self.mapped(wid):
                    return wx, wy, ww, wh
            return None

        menu = wait_until(popup, timeout=timeout, interval=0.02, what="the tray menu")
        return menu, time.monotonic() - clicked

    def mapped(self, window_id):
        return "IsViewable" in self.x("xwininfo", "-id", window_id)

    def choose_tray_menu_item(self, index, count=2, title=AGENT_TITLE):
        """Right-clicks the agent's tray icon and clicks the index-th of the menu's items."""
        (mx, my, mw, mh), _ = self.open_tray_menu(title)
        time.sleep(0.3)
        self.click(mx + mw // 2, my + mh * (2 * index + 1) // (2 * count))

    def colour_at(self, x, y, w, h):
        """The average colour of a screen area, as (red, green, blue) from 0 to 255."""
        with tempfile.TemporaryDirectory() as folder:
            shot = os.path.join(folder, "screen.png")
            subprocess.run(["import", "-window", "root", shot], env=self.env(), check=True, timeout=30)
            average = subprocess.run(["convert", shot, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", "-scale",
                                      "1x1!", "-depth", "8", "txt:-"], capture_output=True, text=True, check=True,
                                     timeout=30).stdout
        m = re.search(r"\((\d+),(\d+),(\d+)", average.splitlines()[-1])
        return tuple(int(v) for v in m.groups())

    def screenshot(self, path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        subprocess.run(["import", "-window", "root", path], env=self.env(), check=True, timeout=30)

    def close(self):
        if self.tray:
            stop_process(self.tray)
        stop_process(self.xvfb)


class Agent:
    """The real agent binary, in a sandbox of its own (installation root and TMPDIR)."""

    def __init__(self, desktop, binary, sandbox, extra_env=None, wrapper=None):
        self.sandbox = sandbox
        env = desktop.env({"VITRANO_ROOT": os.path.join(sandbox, "root"), "TMPDIR": os.path.join(sandbox, "tmp")})
        env.update(extra_env or {})
        os.makedirs(env["TMPDIR"], exist_ok=True)
        if env["VITRANO_ROOT"].startswith("/"):  # not for a Windows program's own C:\Vitrano
            os.makedirs(env["VITRANO_ROOT"], exist_ok=True)
        self.binary = binary
        self.log_path = os.path.join(sandbox, "agent-%d.log" % time.monotonic_ns())
        self.log = open(self.log_path, "w")
        self.process = subprocess.Popen((wrapper or []) + [binary], env=env, cwd=sandbox,
                                        stdout=self.log, stderr=subprocess.STDOUT)

    @property
    def pid(self):
        return self.process.pid

    def program_pid(self):
        """The agent's own process, below any wrapper that runs it as its child."""
        pending = [self.process.pid]
        while pending:
            pid = pending.pop()
            try:
                if os.path.realpath("/proc/%d/exe" % pid) == os.path.realpath(self.binary):
                    return pid
                with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
                    pending += [int(child) for child in f.read().split()]
            except OSError:
                continue
        raise AssertionError("the agent's process is not running")

    def alive(self):
        return self.process.poll() is None

    def wait(self, timeout):
        return self.process.wait(timeout)

    def stop(self):
        code = stop_process(self.process)
        self.log.close()
        return code

    def stacks(self):
        """The running agent's stack traces, when gdb is at hand: what a stuck agent is waiting for."""
        if not self.alive() or not shutil.which("gdb"):
            return ""
        result = subprocess.run(["gdb", "-p", str(self.pid), "-batch", "-ex", "thread apply all bt"],
                                capture_output=True, text=True, timeout=60)
        return "\nstacks:\n" + result.stdout

    def output(self):
        with open(self.log_path) as f:
            return f.read()


def make_sandbox(name):
    base = os.environ.get("VITRANO_TEST_SANDBOX") or tempfile.gettempdir()
    path = tempfile.mkdtemp(prefix=name + "-", dir=base)
    return path


def remove_sandbox(path):
    shutil.rmtree(path, ignore_errors=True)

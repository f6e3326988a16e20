#!/usr/bin/env python3
"""Resident memory and CPU use of the idle agent, on a private X11 desktop.

Starts the agent in a sandbox with a shop whose next backup is a month away, lets it settle, then
samples its resident memory and the CPU time it uses over a quiet period of scheduler checks (each
reads the store record). Prints the figures; checks no limits.
usage: bench/idle-footprint.py [build/BackupVitrano] [--seconds 40]
"""
import argparse
import datetime
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import shop  # noqa: E402
from desktop import Agent, XDesktop, make_sandbox, remove_sandbox, wait_until  # noqa: E402


def status_kib(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary", nargs="?", default="build/BackupVitrano")
    parser.add_argument("--seconds", type=float, default=40.0)
    args = parser.parse_args()

    desktop = XDesktop()
    sandbox = make_sandbox("idle")
    agent = None
    try:
        binary = os.path.abspath(args.binary)
        data = os.path.join(sandbox, "Dados")
        next_backup = (datetime.date.today() + datetime.timedelta(days=30)).strftime("%d/%m/%Y")
        shop.make_data_folder(data, os.path.dirname(binary), "Mercado Bom Preço Ltda", "12.345.678/0001-90",
                              next_backup)
        desktop.start_tray()
        agent = Agent(desktop, binary, sandbox, shop.write_ads_ini(sandbox, data))
        wait_until(lambda: desktop.tray_icons(), what="the tray icon")
        time.sleep(5)  # start-up work done, first checks made
        cpu_before, wall_before = cpu_seconds(agent.pid), time.monotonic()
        peak = 0
        while time.monotonic() - wall_before < args.seconds:
            peak = max(peak, status_kib(agent.pid, "VmRSS"))
            time.sleep(0.5)
        cpu = cpu_seconds(agent.pid) - cpu_before
        wall = time.monotonic() - wall_before
        print("idle agent over %.0f s of scheduler checks:" % wall)
        print("  resident memory: %.1f MB now, %.1f MB peak sampled, %.1f MB high-water mark" % (
            status_kib(agent.pid, "VmRSS") / 1024, peak / 1024, status_kib(agent.pid, "VmHWM") / 1024))
        print("  CPU time: %.3f s (%.2f %% of one core)" % (cpu, 100 * cpu / wall))
        print("  checks seen: %d" % agent.output().count("status: Verificando status do backup..."))
    finally:
        if agent:
            agent.stop()
        desktop.close()
        remove_sandbox(sandbox)


if __name__ == "__main__":
    main()

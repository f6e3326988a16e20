#!/usr/bin/python3
"""Times the backup's archive stages against Info-ZIP and pigz on the same files.

Generates a data folder with bench/make-dataset.py (deterministic; kept between runs), then
builds the tables, XML and final archives with the agent's archive builder
(build/archive/archive_bench: settled copies of the tables and every archive read back included) and
with Info-ZIP's `zip -9 -j` on the same files (three archives, the final one storing the two inner
ones), and compresses the same files with `pigz -9 -k`, the parallel zlib reference (one .gz per
file, no container). Prints wall time,
CPU time, peak resident memory and output size of each, and their ratios to the builder's.

Info-ZIP at -9 ignores its list of stored suffixes and deflates the two inner archives of the
final archive, which the agent stores ("zip" is one of its stored extensions); a second Info-ZIP
run that stores them (-0 for the final archive) shows the like-for-like figures.

Then the point of sale's share: a CPU-bound stand-in at normal priority (a busy loop counting)
runs alone for 10 s, then again while the archive stages run, then alone again for 10 s; the
bench prints the share of its mean solo throughput it kept beside the stages. Since other work
on a shared machine drifts in the meantime, a second measurement stops and continues the stages
each second in turn and compares the stand-in's throughput in the seconds they run with that in
the seconds they are stopped. Last, the longest wait of the window's thread between two pumps of its
event loop, in each step of the stages (the tables archive is written in the last tables step,
the XML and final archives in the receipts step; the tables steps also cover the staging copies).

Checks no limits. The goals on a 2-core machine: wall time <= 0.25x Info-ZIP's, final archive
<= 1.00x the like-for-like one, peak memory <= 200 MB whatever the scale, the stand-in keeps
>= 90 % of its solo throughput, the window's thread waits <= 100 ms for a compression step.

Wall times suffer from other work on the machine (see `uptime`); --repeat N runs the contenders
N times, in turn, and keeps each one's fastest run.

usage: bench/archive-bench.py [--scale 1.0] [--xml 5000] [--repeat 1] [--work /tmp/vitrano-archive-bench]
                              [--binary build/archive/archive_bench]
"""
import argparse
import fnmatch
import os
import re
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
CEP_UNITS = ("AC AL AM AP BA CE DF ES GO MA MG MS MT PA PB PE PI PR RJ RN RO RR RS SC SE SP TO").split()
TABLE_PATTERNS = (("*.ADT", ".ADT"), ("*.ADI", ".adi"), ("*.ADM", ".ADM"))


# The point of sale's stand-in: counts as fast as it can at normal priority, for the seconds given
# or until SIGTERM, and prints how many per second; with "samples", also its count at each moment
# (monotonic clock), about ten times a second.
STAND_IN = """
import signal, sys, time
stopped = []
signal.signal(signal.SIGTERM, lambda *_: stopped.append(1))
seconds, samples = float(sys.argv[1]), len(sys.argv) > 2
start = time.monotonic()
count = 0
while not stopped and (seconds == 0 or time.monotonic() - start < seconds):
    for _ in range(100000):
        count += 1
    if samples:
        print(time.monotonic(), count)
print(count / (time.monotonic() - start))
"""


def stand_in(seconds=0, samples=False):
    return subprocess.Popen([sys.executable, "-c", STAND_IN, str(seconds)] + (["samples"] if samples else []),
                            stdout=subprocess.PIPE, text=True)


def stand_in_alternating(binary, work, data):
    """The stand-in's throughput beside the archive stages, which are stopped and continued each
    second in turn, in the seconds they run against those they are stopped: other work on the
    machine drifts alike in both. Returns both rates and the count of windows of each."""
    root = os.path.join(work, "root")
    shutil.rmtree(root, ignore_errors=True)
    counter = stand_in(samples=True)
    time.sleep(1)
    stages = subprocess.Popen([binary, data], env=dict(os.environ, VITRANO_ROOT=root), stdout=subprocess.DEVNULL)
    windows, running = [], True
    while stages.poll() is None:
        start = time.monotonic()
        time.sleep(1)
        windows.append((start, time.monotonic(), running))
        running = not running
        stages.send_signal(signal.SIGCONT if running else signal.SIGSTOP)
    counter.send_signal(signal.SIGTERM)
    samples = [tuple(map(float, line.split())) for line in counter.communicate()[0].splitlines()[:-1]]

    def count_at(moment):
        return next((count for when, count in samples if when >= moment), samples[-1][1])

    rates = {True: [0.0, 0.0, 0], False: [0.0, 0.0, 0]}  # counts, seconds, windows
    for start, end, ran in windows:
        rates[ran][0] += count_at(end) - count_at(start)
        rates[ran][1] += end - start
        rates[ran][2] += 1
    return [(counts / seconds if seconds else 0.0, n) for counts, seconds, n in (rates[True], rates[False])]


def stand_in_share(binary, work, data):
    """The stand-in's throughput alone for 10 s before and after, and while the archive stages run;
    the stages' wall time."""
    before = float(stand_in(10).communicate()[0])
    beside = stand_in()
    (wall, _, _), _, _ = run_builder(binary, work, data)
    beside.send_signal(signal.SIGTERM)
    during = float(beside.communicate()[0])
    after = float(stand_in(10).communicate()[0])
    return before, after, during, wall


def measured(command, **kwargs):
    """Runs command; returns (wall seconds, CPU seconds, peak RSS in KiB)."""
    start = time.monotonic()
    process = subprocess.Popen(command, **kwargs)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("failed: %s" % " ".join(command))
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss


def table_files(data):
    """The tables the archive builder packs: case-blind patterns, CEP tables by exact name."""
    names = sorted(os.listdir(data), key=lambda n: (n.upper(), n))
    chosen = []
    for pattern, cep_extension in TABLE_PATTERNS:
        cep = {"Cep_%s%s" % (unit, cep_extension) for unit in CEP_UNITS}
        for name in names:
            path = os.path.join(data, name)
            if fnmatch.fnmatch(name.upper(), pattern) and not os.path.isdir(path) and name not in cep:
                chosen.append(path)
    return chosen


def xml_files(data):
    folder = os.path.join(data, "XML")
    return [os.path.join(folder, n) for n in sorted(os.listdir(folder), key=lambda n: (n.upper(), n))
            if fnmatch.fnmatch(n.upper(), "*.XML") and not os.path.isdir(os.path.join(folder, n))]


def make_dataset(work, scale, xml):
    data = os.path.join(work, "Loja")
    stamp = os.path.join(work, "dataset-%s-%d" % (scale, xml))
    if not os.path.exists(stamp):
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
        print("generating the data folder (scale %s, %d receipts)..." % (scale, xml), flush=True)
        subprocess.run(["/usr/bin/python3", os.path.join(HERE, "make-dataset.py"), "--out", data,
                        "--scale", str(scale), "--xml", str(xml)], check=True, stdout=subprocess.DEVNULL)
        open(stamp, "w").close()
    return data


def run_builder(binary, work, data):
    """The builder's figures and sizes, and the longest waits between pumps it printed."""
    root = os.path.join(work, "root")
    shutil.rmtree(root, ignore_errors=True)
    env = dict(os.environ, VITRANO_ROOT=root)
    report = os.path.join(work, "builder.out")
    with open(report, "w") as out:
        figures = measured([binary, data], env=env, stdout=out)
    staging = os.path.join(root, "Backup")
    finals = [n for n in os.listdir(staging) if n.startswith("BACKUP_Vitrano_")]
    if len(finals) != 1:
        sys.exit("the archive builder left no final archive")
    with open(report) as out:
        waits = re.findall(r'longest wait between pumps \(ms\): ([0-9.e+-]+) during "(.*)"', out.read())
    return figures, sizes(staging, finals[0]), [(float(ms), step) for ms, step in waits]


def run_pigz(work, data):
    """pigz -9 -k over links to the same files; the sizes of all .gz, the tables' and the receipts'."""
    out = os.path.join(work, "pigz")
    shutil.rmtree(out, ignore_errors=True)
    groups = []
    for name, files in (("tables", table_files(data)), ("xml", xml_files(data))):
        folder = os.path.join(out, name)
        os.makedirs(folder)
        links = [os.path.join(folder, os.path.basename(f)) for f in files]
        for source, link in zip(files, links):
            os.link(source, link)
        groups.append(links)
    figures = measured(["pigz", "-9", "-k", "-q"] + groups[0] + groups[1])
    tables, receipts = (sum(os.path.getsize(f + ".gz") for f in group) for group in groups)
    return figures, [tables + receipts, tables, receipts]


def sizes(folder, final):
    return [os.path.getsize(os.path.join(folder, n)) for n in (final, "DADOS.zip", "XML.zip")]


def run_infozip(work, data, final_level, name):
    out = os.path.join(work, name)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    wall = cpu = peak = 0
    steps = [("DADOS.zip", "-9", table_files(data)), ("XML.zip", "-9", xml_files(data)),
             ("final.zip", final_level, [os.path.join(out, "DADOS.zip"), os.path.join(out, "XML.zip")])]
    for archive, level, files in steps:
        # Names on stdin (-@): thousands of receipts would crowd a command line.
        listing = os.path.join(out, archive + ".list")
        with open(listing, "w") as f:
            f.write("\n".join(files) + "\n")
        with open(listing) as names:
            w, c, p = measured(["zip", level, "-j", "-q", "-@", os.path.join(out, archive)], stdin=names)
        wall, cpu, peak = wall + w, cpu + c, max(peak, p)
    return (wall, cpu, peak), sizes(out, "final.zip")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--scale", type=float, default=1.0)
    parser.add_argument("--xml", type=int, default=5000)
    parser.add_argument("--repeat", type=int, default=1)
    parser.add_argument("--work", default="/tmp/vitrano-archive-bench")
    parser.add_argument("--binary", default=os.path.join(HERE, "..", "build", "archive", "archive_bench"))
    args = parser.parse_args()

    data = make_dataset(args.work, args.scale, args.xml)
    tables = table_files(data)
    receipts = xml_files(data)
    input_bytes = sum(os.path.getsize(p) for p in tables + receipts)
    print("input: %d tables and %d receipts, %.1f MB" % (len(tables), len(receipts), input_bytes / 1e6))

    binary = os.path.abspath(args.binary)
    contenders = [lambda: run_builder(binary, args.work, data),
                  lambda: run_infozip(args.work, data, "-9", "infozip"),
                  lambda: run_infozip(args.work, data, "-0", "infozip-stored"),
                  lambda: run_pigz(args.work, data)]
    runs = [None] * len(contenders)
    for _ in range(args.repeat):
        for i, contender in enumerate(contenders):
            result = contender()
            if runs[i] is None or result[0][0] < runs[i][0][0]:
                runs[i] = result
    print("%-22s %15s %15s %7s %15s %7s %15s %7s" % ("", "archive builder", "zip -9 -j", "ratio", "final stored",
                                                     "ratio", "pigz -9 -k", "ratio"))
    rows = [("wall time (s)", lambda r: r[0][0], "%.2f"), ("CPU time (s)", lambda r: r[0][1], "%.2f"),
            ("peak memory (MB)", lambda r: r[0][2] / 1024, "%.1f"),
            ("final archive (MB)", lambda r: r[1][0] / 1e6, "%.3f"),
            ("  DADOS.zip (MB)", lambda r: r[1][1] / 1e6, "%.3f"), ("  XML.zip (MB)", lambda r: r[1][2] / 1e6, "%.3f")]
    for label, value, form in rows:
        ours, *others = (value(r) for r in runs)
        print("%-22s %15s" % (label, form % ours) +
              "".join(" %15s %6.3fx" % (form % other, ours / other) for other in others))
    print("(pigz: the .gz files of the tables and of the receipts, and both together as the final archive)")

    print("\nlongest wait of the window's thread between two pumps, by step:")
    for ms, step in runs[0][2]:
        print("  %8.1f ms  %s" % (ms, step))

    before, after, during, wall = stand_in_share(binary, args.work, data)
    alone = (before + after) / 2
    print("\nstand-in for the point of sale (busy loop at normal priority):")
    print("  alone for 10 s, before:       %12.0f counts/s" % before)
    print("  beside the archive stages:    %12.0f counts/s  (%.1f %% of its mean alone kept; the stages took %.2f s)"
          % (during, 100 * during / alone, wall))
    print("  alone for 10 s, after:        %12.0f counts/s" % after)
    (running, windows), (stopped, _) = stand_in_alternating(binary, args.work, data)
    print("  the stages stopped and continued each second in turn: %.0f counts/s while they run, %.0f while"
          % (running, stopped))
    print("  they are stopped: %.1f %% kept (%d windows of each)" % (100 * running / stopped, windows))


if __name__ == "__main__":
    main()

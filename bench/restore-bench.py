#!/usr/bin/python3
"""Times vitrano-restaurar's check of a backup against Info-ZIP's on the same archive.

Makes a shop's data folder with bench/make-dataset.py (deterministic; kept between runs) and its
backup with the agent's archive builder (build/archive/archive_bench), as bench/archive-bench.py
does. Then checks the final archive with `vitrano-restaurar verificar` (every entry of the final
archive and of DADOS.zip and XML.zip decompressed, the tables against their headers), and the way
support staff would with Info-ZIP: `unzip` of the final archive, then `unzip -t` of DADOS.zip and
XML.zip. Prints wall time, CPU time and peak resident memory of each, and the ratio of wall times.

Checks no limits. Wall times suffer from other work on the machine (see `uptime`); --repeat N runs
the contenders N times, in turn, and keeps each one's fastest run.

usage: bench/restore-bench.py [--scale 1.0] [--xml 5000] [--repeat 3] [--work /tmp/vitrano-restore-bench]
                              [--build build]
"""
import argparse
import os
import runpy
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
# The data folder and the builder's run, as the archive bench makes them.
archive_bench = runpy.run_path(os.path.join(HERE, "archive-bench.py"))
measured, make_dataset, run_builder = (archive_bench[name] for name in ("measured", "make_dataset", "run_builder"))


def infozip_check(work, final):
    """unzip of the final archive into a fresh folder, then unzip -t of both inner archives; the
    figures summed (peak memory: the largest)."""
    out = os.path.join(work, "unzipped")
    shutil.rmtree(out, ignore_errors=True)
    steps = [measured(["unzip", "-qq", final, "-d", out])]
    steps += [measured(["unzip", "-tqq", os.path.join(out, inner)]) for inner in ("DADOS.zip", "XML.zip")]
    shutil.rmtree(out)
    return sum(s[0] for s in steps), sum(s[1] for s in steps), max(s[2] for s in steps)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--scale", type=float, default=1.0)
    parser.add_argument("--xml", type=int, default=5000)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--work", default="/tmp/vitrano-restore-bench")
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    args = parser.parse_args()
    program = os.path.join(args.build, "vitrano-restaurar")
    data = make_dataset(args.work, args.scale, args.xml)
    _, (final_size, tables_size, xml_size), _ = run_builder(os.path.join(args.build, "archive", "archive_bench"),
                                                            args.work, data)
    staging = os.path.join(args.work, "root", "Backup")
    final = os.path.join(staging, next(n for n in os.listdir(staging) if n.startswith("BACKUP_Vitrano_")))
    print("final archive %.1f MB (DADOS.zip %.1f MB, XML.zip %.1f MB)"
          % (final_size / 1e6, tables_size / 1e6, xml_size / 1e6))

    best = {}
    for _ in range(args.repeat):
        for name, run in (("vitrano-restaurar verificar", lambda: measured([program, "verificar", final],
                                                                           stdout=open(os.devnull, "w"))),
                          ("unzip + unzip -t (Info-ZIP)", lambda: infozip_check(args.work, final))):
            figures = run()
            if name not in best or figures[0] < best[name][0]:
                best[name] = figures
    for name, (wall, cpu, rss) in best.items():
        print("%-30s wall %6.2f s  cpu %6.2f s  peak %6.1f MB" % (name, wall, cpu, rss / 1024))
    ours, theirs = best.values()
    print("wall time: %.2fx Info-ZIP's" % (ours[0] / theirs[0]))


if __name__ == "__main__":
    sys.exit(main())

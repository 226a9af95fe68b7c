#!/usr/bin/env python3
"""Holds nmguard-check's size estimate against the writer's -print-size.

For every tree, every format selection and every writer asked for it runs
`nmguard-check --json --format LIST [--writer W] TREE`, takes the command
the report names, runs it with -print-size after the program's own words,
and prints one row: the estimate, the writer's figure and the difference,
or that the report says the writer stops (and whether it does). The
estimate should equal xorriso's figure and never be below genisoimage's.

  tests/formats/size_survey.py [--program build/nmguard-check]
                               [--formats LIST]... [--writer W]... TREE...

Exit status 1 when any row is off (xorriso: not equal; genisoimage: below).
"""

import argparse
import json
import shlex
import subprocess
import sys

DEFAULT_SELECTIONS = [
    "iso9660-1",
    "iso9660-2",
    "iso9660-3",
    "joliet",
    "iso9660-1,rockridge",
    "iso9660-3,rockridge",
    "iso9660-3,joliet,rockridge",
    "iso9660-3,joliet-long,rockridge",
    "udf",
    "iso9660-3,joliet,udf",
    "rockridge,udf",
    "iso9660-3,joliet-long,rockridge,udf",
]


def estimate(program, selection, writer, tree):
    args = [program, "--json", "--format", selection]
    if writer:
        args += ["--writer", writer]
    out = subprocess.run(args + [tree], capture_output=True, text=True, check=False)
    doc = json.loads(out.stdout)
    image = doc["trees"][0]["image"]
    return image["command"], image["builds"], image["sectors"]


def writer_size(command):
    args = shlex.split(command)
    words = 3 if args[0] == "xorriso" else 1
    args = args[:words] + ["-print-size"] + args[words:]
    out = subprocess.run(args, capture_output=True, text=True, check=False)
    numbers = [w for w in out.stdout.split() if w.isdigit()]
    if out.returncode != 0 or not numbers:
        return None, out.stderr.strip().splitlines()[-1:] or ["no output"]
    return int(numbers[-1]), None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", default="build/nmguard-check")
    parser.add_argument("--formats", action="append")
    parser.add_argument("--writer", action="append")
    parser.add_argument("trees", nargs="+")
    opts = parser.parse_args()
    selections = opts.formats or DEFAULT_SELECTIONS
    writers = opts.writer or [None]
    bad = False
    print(f"{'tree':<24} {'formats':<36} {'estimate':>9} {'writer':>9} "
          f"{'diff':>6}  command")
    for tree in opts.trees:
        for selection in selections:
            for writer in writers:
                if writer == "xorriso" and "udf" in selection.split(","):
                    continue
                command, builds, sectors = estimate(opts.program, selection, writer, tree)
                real, error = writer_size(command)
                if real is None or not builds:
                    # A refusal the report foresaw is right; one it did not is not.
                    off = builds
                    bad = bad or off
                    said = "stops" if not builds else "builds"
                    got = "stops" if real is None else str(real)
                    print(f"{tree:<24} {selection:<36} {said:>9} {got:>9} "
                          f"{'':>6}{' !' if off else '  '}{command}", flush=True)
                    continue
                diff = sectors - real
                off = diff != 0 if command.startswith("xorriso") else diff < 0
                bad = bad or off
                print(f"{tree:<24} {selection:<36} {sectors:>9} {real:>9} "
                      f"{diff:>+6}{' !' if off else '  '}{command}", flush=True)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())

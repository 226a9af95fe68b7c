#!/usr/bin/env python3
"""Holds nmguard-check's size estimate against the writer's -print-size.

For every tree and every format selection it runs `nmguard-check --json
--format LIST TREE`, takes the writer command the estimate names (xorriso
unless udf is selected, then genisoimage), appends -print-size TREE, and
prints one row: the estimate, the writer's figure and the difference. The
estimate should equal xorriso's figure and never be below genisoimage's.

  tests/formats/size_survey.py [--program build/nmguard-check]
                               [--formats LIST]... TREE...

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


def estimate(program, selection, tree):
    out = subprocess.run(
        [program, "--json", "--format", selection, tree],
        capture_output=True, text=True, check=False)
    doc = json.loads(out.stdout)
    image = doc["trees"][0]["image"]
    return image["writer"], image["sectors"]


def writer_size(writer, tree):
    args = shlex.split(writer)
    if args[0] == "xorriso":
        args += ["-input-charset", "utf-8"]
    else:
        args += ["-quiet", "-input-charset", "utf-8"]
    out = subprocess.run(args + ["-print-size", tree], capture_output=True,
                         text=True, check=False)
    numbers = [w for w in out.stdout.split() if w.isdigit()]
    if out.returncode != 0 or not numbers:
        return None, out.stderr.strip().splitlines()[-1:] or ["no output"]
    return int(numbers[-1]), None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", default="build/nmguard-check")
    parser.add_argument("--formats", action="append")
    parser.add_argument("trees", nargs="+")
    opts = parser.parse_args()
    selections = opts.formats or DEFAULT_SELECTIONS
    bad = False
    print(f"{'tree':<24} {'formats':<36} {'estimate':>9} {'writer':>9} "
          f"{'diff':>6}  command")
    for tree in opts.trees:
        for selection in selections:
            writer, sectors = estimate(opts.program, selection, tree)
            real, error = writer_size(writer, tree)
            if real is None:
                print(f"{tree:<24} {selection:<36} {sectors:>9} {'failed':>9} "
                      f"{'':>6}  {writer}: {error[0]}")
                continue
            diff = sectors - real
            off = diff != 0 if writer.startswith("xorriso") else diff < 0
            bad = bad or off
            print(f"{tree:<24} {selection:<36} {sectors:>9} {real:>9} "
                  f"{diff:>+6}{' !' if off else '  '}{writer}", flush=True)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())

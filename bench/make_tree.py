#!/usr/bin/env python3
"""Build a deterministic directory tree for timing NmGuard against du.

    make_tree.py TARGET_DIR {large|small}

Every run lays out the same names, sizes and entry kinds: all choices come
from a fixed integer hash of (directory, slot), never from the clock or
Python's random module, so two machines time exactly the same tree.

Regular files are sparse (ftruncate only, no data written) or empty, so a
million entries cost inodes but hardly any blocks.

A stamp file TARGET_DIR.stamp is written beside the tree once it is complete.
If the stamp matches, the run returns at once; if the tree exists without a
matching stamp it was interrupted or built by another version, and is rebuilt.
"""

import json
import os
import shutil
import subprocess
import sys
import time

# Bump when the layout changes, so old trees are not mistaken for current ones.
LAYOUT_VERSION = 1

SIZES = {
    # fan-out per level: top x mid x leaf directories (three levels)
    "large": dict(fanout=(8, 12, 51), entries=1_000_000, symlinks=10_000,
                  hidden_dirs=50, hidden_files=8_950, files_per_hidden_dir=40,
                  fifos=100, files_per_upper_dir=5),
    "small": dict(fanout=(4, 10, 24), entries=200_000, symlinks=2_000,
                  hidden_dirs=10, hidden_files=1_790, files_per_hidden_dir=40,
                  fifos=20, files_per_upper_dir=5),
}

MASK64 = (1 << 64) - 1


def mix(*parts):
    """splitmix64 finaliser over a few integers: cheap, stable everywhere."""
    h = 0x9E3779B97F4A7C15
    for p in parts:
        h = (h ^ (p & MASK64)) * 0xBF58476D1CE4E5B9 & MASK64
        h ^= h >> 31
        h = h * 0x94D049BB133111EB & MASK64
        h ^= h >> 29
    return h


WORDS = ["report", "invoice", "photo", "backup", "notes", "letter", "summary",
         "budget", "draft", "archive", "meeting", "project", "contract",
         "scan", "track", "manual", "setup", "readme", "index", "data",
         "holiday", "minutes", "schedule", "offer", "résumé"]
UMLAUT_WORDS = ["Größe", "Übersicht", "Bücher", "Maße", "Änderungen", "Grüße",
                "Köln", "Straße", "Prüfung", "Löschen", "Fußball", "Tür"]
UPPER_BASES = ["README", "SETUP", "INSTALL", "AUTORUN", "DATA", "FILE",
               "IMAGE", "DISK", "TRACK", "PHOTO", "DOC", "CONFIG"]
UPPER_EXTS = ["TXT", "DAT", "EXE", "BAT", "INF", "DOC", "BMP", "WAV", "CFG",
              "BIN", "JPG", "PDF"]
LOWER_EXTS = ["txt", "jpg", "pdf", "doc", "mp3", "png", "html", "c", "h",
              "json", "odt", "xml", "csv", "docx", "jpeg", "tar"]
ODD_CHARS = ["#", ",", "&", "+", "(", ")", "!", "~", "'", ";", "[", "]",
             "=", "@", "%", "{", "}", "$"]


def file_name(d, j):
    """Name of the j-th regular file in directory d; unique within d."""
    h = mix(1, d, j)
    style = h % 20
    w = WORDS[(h >> 8) % len(WORDS)]
    ext = LOWER_EXTS[(h >> 16) % len(LOWER_EXTS)]
    if style < 5:  # 8.3 upper case, e.g. READ0042.TXT
        base = UPPER_BASES[(h >> 8) % len(UPPER_BASES)][:4]
        return f"{base}{j:04d}.{UPPER_EXTS[(h >> 16) % len(UPPER_EXTS)]}"
    if style < 9:  # lower case
        return f"{w}_{j}.{ext}"
    if style < 11:  # long, 30-40 characters
        stem = f"{w}-{WORDS[(h >> 24) % len(WORDS)]}-{2000 + (h >> 32) % 25}-{j:05d}"
        want = 30 + (h >> 40) % 11 - len(ext) - 1
        stem += "_final_version_copy_of_original"[: max(0, want - len(stem))]
        return f"{stem}.{ext}"
    if style < 13:  # spaces
        return f"{w.capitalize()} {WORDS[(h >> 24) % len(WORDS)]} {j}.{ext}"
    if style < 15:  # umlauts (UTF-8)
        return f"{UMLAUT_WORDS[(h >> 8) % len(UMLAUT_WORDS)]} {j}.{ext}"
    if style < 17:  # several dots
        return f"{w}.{2000 + (h >> 24) % 25}.{j:03d}.v{(h >> 32) % 9}.{ext}"
    if style < 19:  # '#', ',' and friends
        c = ODD_CHARS[(h >> 24) % len(ODD_CHARS)]
        return f"{w}{c}{j}.{ext}"
    # mixed case, or no extension at all
    return f"{w.capitalize()}File{j}" if (h >> 24) & 1 else f"{w.upper()}{j}.{ext.capitalize()}"


def hidden_file_name(d, j):
    h = mix(2, d, j)
    kind = h % 4
    if kind == 0:
        return f".hidden_{j}"
    if kind == 1:
        return f".config.{j}.bak"
    if kind == 2:
        return f"._{UMLAUT_WORDS[(h >> 8) % len(UMLAUT_WORDS)]}{j}.txt"
    return f".{WORDS[(h >> 8) % len(WORDS)]}rc{j}"


def dir_name(level, d, k):
    h = mix(3, level, d, k)
    style = h % 6
    w = WORDS[(h >> 8) % len(WORDS)]
    if style == 0:
        return f"{w.upper()[:5]}{k:03d}"
    if style == 1:
        return f"{w} {k}"
    if style == 2:
        return f"{UMLAUT_WORDS[(h >> 8) % len(UMLAUT_WORDS)]}_{k}"
    if style == 3:
        return f"{w}.{k}.old"
    return f"{w}{k}"


def file_size(d, j):
    """0 bytes to 8 MiB; mostly small, a few large."""
    h = mix(4, d, j)
    r = h % 100
    v = h >> 8
    if r < 10:
        return 0
    if r < 70:
        return 1 + v % 4096
    if r < 95:
        return 4096 + v % (1 << 20)
    return (1 << 20) + v % (7 << 20)


def spread(n, k):
    """n items over k buckets as evenly as possible, earlier buckets first."""
    q, r = divmod(n, k)
    return [q + (1 if i < r else 0) for i in range(k)]


def plan(p):
    top, mid, leaf = p["fanout"]
    n_upper = top + top * mid
    n_leaf = top * mid * leaf
    n_dirs = n_upper + n_leaf
    n_hidden = p["hidden_dirs"] + p["hidden_files"]
    n_files = p["entries"] - n_dirs - n_hidden - p["symlinks"] - p["fifos"]
    hidden_dir_files = p["hidden_dirs"] * p["files_per_hidden_dir"]
    upper_files = n_upper * p["files_per_upper_dir"]
    leaf_files = n_files - hidden_dir_files - upper_files
    assert leaf_files > 0
    return dict(n_upper=n_upper, n_leaf=n_leaf, n_dirs=n_dirs, n_files=n_files,
                leaf_files=spread(leaf_files, n_leaf),
                symlinks=spread(p["symlinks"], n_leaf),
                hidden_files=spread(p["hidden_files"], n_leaf),
                # every n-th leaf, so hidden dirs and FIFOs are scattered
                hidden_dir_leaves=set(range(0, n_leaf, n_leaf // p["hidden_dirs"])[: p["hidden_dirs"]]),
                fifo_leaves=set(range(1, n_leaf, n_leaf // p["fifos"])[: p["fifos"]]))


class Builder:
    def __init__(self):
        self.counts = dict(dirs=0, files=0, symlinks=0, fifos=0, hidden=0, bytes=0)
        self.did = 0  # running directory id: the hash input for that directory

    def mkdir(self, parent_fd, name, hidden=False):
        os.mkdir(name, dir_fd=parent_fd)
        self.counts["dirs"] += 1
        self.counts["hidden"] += hidden
        self.did += 1
        return os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=parent_fd), self.did

    def files(self, fd, d, n, name_fn=file_name, hidden=False):
        names = []
        flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC
        for j in range(n):
            name = name_fn(d, j)
            size = file_size(d, j)
            f = os.open(name, flags, 0o644, dir_fd=fd)
            if size:
                os.ftruncate(f, size)  # sparse: no blocks are written
            os.close(f)
            names.append(name)
            self.counts["bytes"] += size
        self.counts["files"] += n
        self.counts["hidden"] += n if hidden else 0
        return names

    def symlinks(self, fd, d, n, existing):
        first = self.counts["symlinks"]
        for j in range(n):
            # alternate over the whole tree, so exactly half of them dangle
            if (first + j) % 2 == 0 and existing:
                target = existing[mix(5, d, j) % len(existing)]
                name = f"link {j} to {target}"[:40]
                if j % 4 == 2:
                    name = f"LINK{j:04d}.LNK"
            else:
                target = f"../gone/missing-{d}-{j}.txt"
                name = f"dangling_{j}.lnk"
            os.symlink(target, name, dir_fd=fd)
        self.counts["symlinks"] += n

    def fifo(self, fd, d):
        os.mkfifo(f"pipe_{d}.fifo", dir_fd=fd)
        self.counts["fifos"] += 1


def build(root, p):
    pl = plan(p)
    top, mid, leaf = p["fanout"]
    b = Builder()
    os.makedirs(root)
    root_fd = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
    leaf_no = 0
    for t in range(top):
        t_fd, t_id = b.mkdir(root_fd, dir_name(1, 0, t))
        b.files(t_fd, t_id, p["files_per_upper_dir"])
        for m in range(mid):
            m_fd, m_id = b.mkdir(t_fd, dir_name(2, t_id, m))
            b.files(m_fd, m_id, p["files_per_upper_dir"])
            for _ in range(leaf):
                l_fd, l_id = b.mkdir(m_fd, dir_name(3, m_id, leaf_no))
                names = b.files(l_fd, l_id, pl["leaf_files"][leaf_no])
                b.files(l_fd, l_id, pl["hidden_files"][leaf_no], hidden_file_name, hidden=True)
                b.symlinks(l_fd, l_id, pl["symlinks"][leaf_no], names)
                if leaf_no in pl["fifo_leaves"]:
                    b.fifo(l_fd, l_id)
                if leaf_no in pl["hidden_dir_leaves"]:
                    h_fd, h_id = b.mkdir(l_fd, f".cache_{leaf_no}", hidden=True)
                    b.files(h_fd, h_id, p["files_per_hidden_dir"])
                    os.close(h_fd)
                os.close(l_fd)
                leaf_no += 1
            os.close(m_fd)
        os.close(t_fd)
    os.close(root_fd)
    c = b.counts
    c["entries"] = c["dirs"] + c["files"] + c["symlinks"] + c["fifos"]
    assert c["entries"] == p["entries"], c
    return c


def main(argv):
    if len(argv) != 3 or argv[2] not in SIZES:
        sys.stderr.write(f"usage: {argv[0]} TARGET_DIR {{{'|'.join(SIZES)}}}\n")
        return 2
    root = os.path.abspath(argv[1].rstrip("/") or "/")
    size = argv[2]
    p = SIZES[size]
    stamp = root + ".stamp"
    want = {"layout": LAYOUT_VERSION, "size": size, "params": p}

    try:
        with open(stamp) as f:
            have = json.load(f)
        if os.path.isdir(root) and all(have.get(k) == json.loads(json.dumps(v))
                                       for k, v in want.items()):
            print(f"{root}: {size} tree already complete ({have['counts']['entries']} entries)")
            return 0
    except (OSError, ValueError, KeyError):
        pass

    if os.path.lexists(stamp):
        os.unlink(stamp)
    if os.path.lexists(root):
        print(f"{root}: incomplete or outdated tree, removing it")
        # rm is several times faster than shutil.rmtree on a million entries
        if shutil.which("rm"):
            subprocess.run(["rm", "-rf", "--one-file-system", root], check=True)
        else:
            shutil.rmtree(root)

    t0 = time.monotonic()
    counts = build(root, p)
    secs = time.monotonic() - t0
    with open(stamp + ".tmp", "w") as f:
        json.dump(dict(want, counts=counts, seconds=round(secs, 1)), f, indent=1)
    os.replace(stamp + ".tmp", stamp)
    print(f"{root}: {size} tree built in {secs:.1f} s: {counts['entries']} entries "
          f"({counts['dirs']} dirs, {counts['files']} files, {counts['symlinks']} symlinks, "
          f"{counts['fifos']} FIFOs; {counts['hidden']} hidden), "
          f"{counts['bytes']} bytes apparent")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""Builds the image nmguard-check names for a tree and holds every name the
image records against the name the report predicts, entry by entry.

For every tree, format selection and writer asked for it runs
`nmguard-check --json --all [--format LIST] [--writer W] [--follow-links]
TREE`, runs the command the report names in a temporary directory, reads
the image it writes (ISO 9660, Joliet, Rock Ridge and UDF are read here,
directly from the image), and for each tree of the image whose format was
selected compares each entry of TREE (files, directories, empty files,
links) with what the image records for it:

  - Rock Ridge names tell which source entry an ISO 9660 record is (with
    directories the writer moved to its relocation directory put back
    where they belong); Joliet and UDF files are tied to the ISO 9660 ones
    by their data's first sector, directories by the files they hold;
    entries left over are tied by the name the report predicts, and where
    that fails by size and contents;
  - a name the report says gets a number has to be the predicted name
    with digits put in as that writer numbers: xorriso numbers every name
    of a clash with decimal digits that take the place of the end of the
    name before the extension; genisoimage leaves one name as it is and
    gives the others three base-36 digits after the first five characters
    (level 1) or after 28 minus the extension's length, its dot counted
    even when nothing follows it (levels 2 and 3); a directory numbered
    beside a file of its name takes the file's ";1";
  - an entry the report calls lost has to be missing, and the reverse.

It prints, per run, the image's size beside the estimate and per format
how many entries agree, then every entry that does not. The last line of
each run is a table row (`row` ...) for collecting results.

  tests/formats/compare_image.py [--program build/nmguard-check]
      [--formats LIST|default]... [--writer W]... [--follow-links]
      [--show N] [--keep] TREE...

Exit status 1 when any entry disagrees, the estimate is below the image
(or, for xorriso, not equal to it), or a refusal was not foreseen.
"""

import argparse
import hashlib
import json
import mmap
import os
import re
import shlex
import shutil
import stat
import struct
import subprocess
import sys
import tempfile

SECTOR = 2048
RELOCATION_NAMES = {"rr_moved", ".rr_moved", "RR_MOVED"}


class Node:
    """One entry of a tree, in the source or in the image."""

    __slots__ = ("name", "is_dir", "extent", "size", "children", "parent", "hint",
                 "also", "path", "kind", "own")

    def __init__(self, name, is_dir, extent=None, size=0):
        self.name = name
        self.is_dir = is_dir
        self.extent = extent
        self.size = size
        self.children = []
        self.parent = None
        self.hint = None  # the source path the image itself gives (Rock Ridge)
        self.also = None  # a relocated directory's name where the writer moved it
        self.path = None
        self.kind = "directory" if is_dir else "file"
        self.own = False  # the writer's own entry, no source entry's

    def add(self, child):
        child.parent = self
        self.children.append(child)

    def walk(self):
        stack = [self]
        while stack:
            node = stack.pop()
            yield node
            stack.extend(reversed(node.children))


# ---------------------------------------------------------------- ISO 9660


def loops(node):
    """True when a directory's extent is one of its ancestors' (a link to
    a directory above it, followed)."""
    up = node.parent
    while up is not None:
        if up.extent == node.extent:
            return True
        up = up.parent
    return False


class IsoImage:
    def __init__(self, path):
        self.file = open(path, "rb")
        self.primary = None
        self.joliet = None
        sector = 16
        while True:
            d = self.read(sector, 1)
            if d[1:6] != b"CD001" or d[0] == 255:
                break
            if d[0] == 1 and self.primary is None:
                self.primary = d[156:190]
            elif d[0] == 2 and d[88:91] in (b"%/@", b"%/C", b"%/E"):
                self.joliet = d[156:190]
            sector += 1

    def read(self, sector, count=1):
        self.file.seek(sector * SECTOR)
        return self.file.read(count * SECTOR)

    def data(self, extent, size):
        self.file.seek(extent * SECTOR)
        return self.file.read(size)

    def records(self, extent, size):
        data = self.data(extent, size)
        at = 0
        while at < len(data):
            length = data[at]
            if length == 0:
                at = (at // SECTOR + 1) * SECTOR
                continue
            yield data[at:at + length]
            at += length

    def susp(self, record, skip):
        """The System Use entries of a record, continuation areas followed."""
        name_length = record[32]
        start = 33 + name_length + (1 - name_length % 2) + skip
        area = record[start:]
        seen = 0
        while area is not None and seen < 64:
            seen += 1
            at, following = 0, None
            while at + 4 <= len(area):
                sig, length = area[at:at + 2], area[at + 2]
                if length < 4:
                    break
                body = area[at:at + length]
                if sig == b"ST":
                    break
                if sig == b"CE":
                    block, offset, size = (struct.unpack_from("<I", body, k)[0] for k in (4, 12, 20))
                    following = self.data(block, offset + size)[offset:offset + size]
                else:
                    yield sig, body
                at += length
            area = following

    def tree(self, root_record, joliet, rock_ridge):
        """Reads the tree below a root directory record into Nodes."""
        skip = 0
        extent, size = struct.unpack_from("<I", root_record, 2)[0], struct.unpack_from("<I", root_record, 10)[0]
        if rock_ridge:
            first = next(self.records(extent, size))
            for sig, body in self.susp(first, 0):
                if sig == b"SP":
                    skip = body[6]
        root = Node("", True, extent, size)
        by_extent = {}
        relocated = []  # (placeholder node, target extent)
        stack = [root]
        while stack:
            directory = stack.pop()
            by_extent[directory.extent] = directory
            previous = None
            for record in self.records(directory.extent, directory.size):
                raw = record[33:33 + record[32]]
                if raw in (b"\x00", b"\x01"):
                    continue
                flags = record[25]
                ext, length = struct.unpack_from("<I", record, 2)[0], struct.unpack_from("<I", record, 10)[0]
                if previous is not None and previous[1] == raw and previous[2]:
                    previous[0].size += length  # a further extent of one file
                    previous[2] = bool(flags & 0x80)
                    continue
                name = raw.decode("utf-16-be", "surrogatepass") if joliet else raw.decode("latin-1")
                node = Node(name, bool(flags & 0x02), ext, length)
                rr_name, child_link, moved = None, None, False
                if rock_ridge:
                    parts = []
                    for sig, body in self.susp(record, skip):
                        if sig == b"NM" and not body[4] & 0x06:
                            parts.append(body[5:])
                        elif sig == b"CL":
                            child_link = struct.unpack_from("<I", body, 4)[0]
                        elif sig == b"RE":
                            moved = True
                        elif sig == b"SL":
                            node.kind = "symlink"
                    if parts:
                        rr_name = b"".join(parts).decode("utf-8", "surrogateescape")
                node.hint = rr_name
                if moved:
                    node.own = True
                if child_link is not None:
                    node.is_dir, node.kind = True, "directory"
                    relocated.append((node, child_link))
                directory.add(node)
                previous = [node, raw, bool(flags & 0x80)]
                if node.is_dir and child_link is None and not loops(node):
                    stack.append(node)
        for placeholder, target in relocated:
            moved = by_extent.get(target)
            if moved is None:
                continue
            placeholder.also = moved.name
            placeholder.extent, placeholder.size = moved.extent, moved.size
            for child in moved.children:
                placeholder.add(child)
            moved.children = []
            moved.parent.children.remove(moved)
        for node in root.children:
            if node.is_dir and (node.hint or node.name) in RELOCATION_NAMES and not node.children:
                node.own = True
        if rock_ridge:
            for node in root.walk():
                if node is not root:
                    up = node.parent.hint if node.parent is not root else ""
                    node.hint = None if node.hint is None or up is None else (
                        up + "/" + node.hint if up else node.hint)
            root.hint = ""
        return root

    def has_rock_ridge(self):
        record = self.primary
        extent, size = struct.unpack_from("<I", record, 2)[0], struct.unpack_from("<I", record, 10)[0]
        first = next(self.records(extent, size))
        return any(sig in (b"SP", b"RR", b"PX") for sig, _ in self.susp(first, 0))


# --------------------------------------------------------------------- UDF


def udf_tree(path):
    """Reads the UDF file system of an image as genisoimage -udf writes it."""
    with open(path, "rb") as f:
        b = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)

    def u16(at):
        return struct.unpack_from("<H", b, at)[0]

    def u32(at):
        return struct.unpack_from("<I", b, at)[0]

    anchor = 256 * SECTOR
    if len(b) < anchor + 32 or u16(anchor) != 2:
        return None
    length, seq = u32(anchor + 16), u32(anchor + 20)
    part_start, fileset = None, None
    for s in range(seq, seq + length // SECTOR):
        at = s * SECTOR
        tag = u16(at)
        if tag == 8:
            break
        if tag == 5:
            part_start = u32(at + 188)
        elif tag == 6:
            fileset = u32(at + 252)
    if part_start is None or fileset is None:
        return None

    def entry(block):
        fe = (part_start + block) * SECTOR
        if u16(fe) not in (261, 266):
            return None
        extended = u16(fe) == 266
        size = u32(fe + 56) | u32(fe + 60) << 32
        base = 216 if extended else 176
        ea, ad_len = u32(fe + base - 8), u32(fe + base - 4)
        ads = fe + base + ea
        ad_type = u16(fe + 34) & 7
        if ad_type == 3:
            return size, None, b[ads:ads + ad_len]
        step = 8 if ad_type == 0 else 16
        pieces, first = [], None
        for ad in range(ads, ads + ad_len, step):
            extent_len = u32(ad) & 0x3FFFFFFF
            start = part_start + u32(ad + 4)
            if first is None and extent_len:
                first = start
            pieces.append((start, extent_len))
        return size, first, pieces

    def contents(pieces, size):
        if isinstance(pieces, bytes):
            return pieces
        out = b"".join(b[s * SECTOR:s * SECTOR + n] for s, n in pieces)
        return out[:size]

    fsd = (part_start + fileset) * SECTOR
    root_block = u32(fsd + 404)
    got = entry(root_block)
    if got is None:
        return None
    root = Node("", True, got[1], got[0])
    stack = [(root, got)]
    seen = {root_block}
    while stack:
        directory, (size, _, pieces) = stack.pop()
        data = contents(pieces, size)
        at = 0
        while at + 38 <= len(data):
            if struct.unpack_from("<H", data, at)[0] != 257:
                at += 4
                continue
            chars, id_len = data[at + 18], data[at + 19]
            block = struct.unpack_from("<I", data, at + 24)[0]
            iu = struct.unpack_from("<H", data, at + 36)[0]
            raw = data[at + 38 + iu:at + 38 + iu + id_len]
            at += (38 + iu + id_len + 3) & ~3
            if chars & 0x0C or block in seen:
                continue
            seen.add(block)
            if raw[:1] == b"\x08":
                name = raw[1:].decode("latin-1")
            elif raw[:1] == b"\x10":
                name = raw[1:].decode("utf-16-be", "surrogatepass")
            else:
                name = ""
            got = entry(block)
            if got is None:
                continue
            node = Node(name, bool(chars & 0x02), got[1], got[0])
            directory.add(node)
            if node.is_dir:
                stack.append((node, got))
    return root


# ------------------------------------------------------------------ source


def source_tree(top, follow):
    root = Node("", True)
    root.path = ""
    st = os.stat(top)
    stack = [(root, top, ())]
    while stack:
        node, where, above = stack.pop()
        try:
            entries = sorted(os.scandir(where), key=lambda e: e.name)
        except OSError:
            continue
        for e in entries:
            try:
                st = os.stat(e.path) if follow else os.lstat(e.path)
            except OSError:
                st = os.lstat(e.path)
            is_dir = stat.S_ISDIR(st.st_mode)
            through = e.is_symlink()
            if is_dir and through and (st.st_dev, st.st_ino) in above:
                # A link met again inside what it leads to: xorriso keeps
                # it a link ("Detected symbolic link loop").
                st, is_dir = os.lstat(e.path), False
            child = Node(e.name, is_dir, None, st.st_size if stat.S_ISREG(st.st_mode) else 0)
            child.kind = ("directory" if is_dir else "file" if stat.S_ISREG(st.st_mode) else
                          "symlink" if stat.S_ISLNK(st.st_mode) else "other")
            child.path = (node.path + "/" + e.name) if node.path else e.name
            node.add(child)
            if is_dir:
                stack.append((child, e.path, above + (((st.st_dev, st.st_ino),) if through else ())))
    return root


# ------------------------------------------------------------------- names


def iso_plain(name, is_dir):
    """An ISO 9660 identifier as the report writes it: no version; a file's
    trailing dot kept off (the report writes "EMPTY." for "EMPTY.;1")."""
    if not is_dir:
        name = re.sub(r";\d+$", "", name)
        if name.endswith("."):
            name = name[:-1]
    return name


def split_extension(name, first_dot):
    at = name.find(".") if first_dot else name.rfind(".")
    return (name, "") if at <= 0 else (name[:at], name[at:])


def numbering_parts(kind, want, is_dir):
    """The predicted identifier `want` (as the report writes it) as base,
    extension, and the extension as iso_plain leaves it."""
    base, ext = split_extension(want, kind == "iso")
    return base, ext, "" if kind == "iso" and not is_dir and ext == "." else ext


def numbered_as_writer(writer, kind, level, want, got, is_dir):
    """True when `got` is `want` with digits put in as `writer` numbers."""
    base, full_ext, ext = numbering_parts(kind, want, is_dir)
    if kind == "iso" and writer == "genisoimage":
        # The dot of an empty extension counts: SYSTEMD_..._CONSOL000.
        keep = 5 if level == 1 else 28 - len(full_ext)
        # A directory numbered beside a file of its name takes the file's
        # version: LIBPY000.11_;1.
        version = "(;1)?" if is_dir else ""
        return re.fullmatch(re.escape(base[:max(keep, 0)]) + "[0-9A-Z]{3}" + re.escape(ext) + version,
                            got) is not None
    if not got.endswith(ext):
        return False
    middle = got[:len(got) - len(ext)] if ext else got
    for digits in range(1, 8):
        for prefix in (base[:max(len(base) - digits, 0)], base):
            number = middle[len(prefix):]
            if middle.startswith(prefix) and len(number) == digits and number.isdigit():
                return True
    return False


def unnumbered_keys(writer, kind, got):
    """Every (start, extension) a recorded name can be numbered from."""
    if got.endswith(";1"):
        got = got[:-2]
    base, ext = split_extension(got, kind == "iso")
    keys = [(base, ext)]
    if kind == "iso" and writer == "genisoimage":
        keys.append((base[:-3], ext))
    else:
        k = len(base)
        while k > 0 and base[k - 1].isdigit() and len(base) - k < 7:
            k -= 1
            keys.append((base[:k], ext))
    return keys


def numbered_keys(writer, kind, level, want, is_dir):
    """The keys of unnumbered_keys a numbered `want` can be found under."""
    base, full_ext, ext = numbering_parts(kind, want, is_dir)
    if kind == "iso" and writer == "genisoimage":
        keep = 5 if level == 1 else 28 - len(full_ext)
        return [(base[:max(keep, 0)], ext), (base, ext)]
    return [(base[:max(len(base) - d, 0)], ext) for d in range(0, 8)]


# ----------------------------------------------------------------- compare


class Prediction:
    def __init__(self, findings, fmt):
        self.by_path = {}
        for f in findings:
            if f["format"] == fmt:
                self.by_path.setdefault(f["path"], []).append(f)

    def of(self, path, name):
        found = self.by_path.get(path, [])
        lost = any(f["consequence"] == "lost" for f in found)
        becomes = next((f["becomes"] for f in found if f.get("becomes") is not None), None)
        numbered = any(f.get("numbered") for f in found)
        return lost, becomes if becomes is not None else name, numbered


def compare_tree(kind, fmt, level, writer, src, rec, prediction, extent_source, image_data):
    """Pairs the entries of source tree `src` with the recorded tree `rec`
    and returns (counts, disagreements)."""
    srcs = {n.path: n for n in src.walk()}
    pair_src, pair_rec = {"": rec}, {id(rec): ""}
    unsure = set()  # tied to one of several source files of the same contents

    def norm(name, is_dir):
        return iso_plain(name, is_dir) if kind == "iso" else re.sub(r";\d+$", "", name) if kind == "joliet" else name

    def tie(path, node):
        if path in pair_src or id(node) in pair_rec:
            return False
        pair_src[path] = node
        pair_rec[id(node)] = path
        return True

    def predicted_name(path):
        lost, raw, numbered = prediction.of(path, srcs[path].name)
        if numbered:
            return None
        return iso_plain(raw, srcs[path].is_dir) if kind == "iso" else raw

    # The image's own word: Rock Ridge paths, or a data sector already tied.
    for node in rec.walk():
        if node is rec or node.own:
            continue
        hint = node.hint
        if hint is None and extent_source is not None and not node.is_dir and node.size > 0:
            hint = extent_source.get(node.extent)
            # Files of the same contents in one directory may have been tied
            # crosswise in the other tree: the recorded name tells them apart.
            if hint is not None and hint in srcs and predicted_name(hint) != norm(node.name, False):
                parent = hint.rpartition("/")[0]
                alike = [c for c in srcs[parent].children
                         if not c.is_dir and c.size == node.size and
                         predicted_name(c.path) == norm(node.name, False)] if parent in srcs else []
                if len(alike) == 1:
                    hint = alike[0].path
        if hint is not None and hint in srcs and srcs[hint].is_dir == node.is_dir:
            tie(hint, node)
    if kind == "iso" and all(n.hint is None for n in rec.children):
        # No Rock Ridge: a file's contents tell which source file it is,
        # where no other source file has the same.
        sources = {}
        for n in srcs.values():
            if n.kind == "file" and n.size > 0:
                sources.setdefault((n.size, source_digest(n.path)), []).append(n.path)
        for node in rec.walk():
            if not node.is_dir and node.size > 0 and id(node) not in pair_rec:
                got = sources.get((node.size, hashlib.sha1(image_data(node.extent, node.size)).digest()))
                if got is not None and len(got) == 1:
                    tie(got[0], node)
    # Directories by the files they hold, from the bottom up.
    changed = True
    while changed:
        changed = False
        for node in rec.walk():
            if not node.is_dir or id(node) in pair_rec:
                continue
            # Directories of the same files (copies, hard links) tie alike by
            # their files: within a tied parent, the recorded name tells.
            parent = pair_rec.get(id(node.parent)) if node.parent is not None else None
            if parent is not None and parent in srcs:
                named = [c for c in srcs[parent].children if c.is_dir and c.path not in pair_src and
                         predicted_name(c.path) == norm(node.name, True)]
                if len(named) == 1:
                    changed = tie(named[0].path, node) or changed
                    continue
            ups = {}
            for child in node.children:
                p = pair_rec.get(id(child))
                if p is not None:
                    up = p.rpartition("/")[0]
                    ups[up] = ups.get(up, 0) + 1
            if ups:
                best = max(ups, key=ups.get)
                if best not in pair_src and srcs.get(best) is not None and srcs[best].is_dir:
                    changed = tie(best, node) or changed

    # What is left, by the predicted name, then by size and contents.
    def content(n, from_image):
        if from_image:
            if n.extent is None:
                return None
            return hashlib.sha1(image_data(n.extent, n.size)).digest()
        return source_digest(n.path)

    queue = [src]
    while queue:
        s = queue.pop()
        r = pair_src.get(s.path)
        if r is None or not s.is_dir:
            continue
        free_r = [c for c in r.children if id(c) not in pair_rec and not c.own]
        free_s = [c for c in s.children if c.path not in pair_src]
        if free_s and free_r:
            by_name = {}
            for c in free_r:
                by_name.setdefault(norm(c.name, c.is_dir), []).append(c)
            numbered_s = []
            for c in free_s:
                lost, raw, numbered = prediction.of(c.path, c.name)
                want = iso_plain(raw, c.is_dir) if kind == "iso" else raw
                if numbered:
                    # Which of a clash keeps the name is the writer's; the
                    # contents tell.
                    numbered_s.append((c, want, raw))
                    continue
                got = [g for g in by_name.get(want, []) if g.is_dir == c.is_dir and id(g) not in pair_rec]
                if len(got) == 1 and (c.is_dir or got[0].size == c.size or c.kind != "file"):
                    tie(c.path, got[0])
            index = {}
            for g in free_r:
                if id(g) not in pair_rec:
                    for key in unnumbered_keys(writer, kind, norm(g.name, g.is_dir)):
                        index.setdefault(key, []).append(g)
            options = []
            for c, want, raw in numbered_s:
                got = [g for key in numbered_keys(writer, kind, level, raw, c.is_dir)
                       for g in index.get(key, [])]
                got = [g for g in dict.fromkeys(got) if id(g) not in pair_rec and g.is_dir == c.is_dir and
                       (numbered_as_writer(writer, kind, level, raw, norm(g.name, g.is_dir), g.is_dir)
                        or norm(g.name, g.is_dir) == want)]
                if len(got) > 1 and c.is_dir:
                    # The directory whose entries are the ones predicted first.
                    wants = set()
                    for k in c.children:
                        w = prediction.of(k.path, k.name)[1]
                        wants.add((iso_plain(w, k.is_dir) if kind == "iso" else w, k.size))

                    def score(g):
                        have = {(norm(k.name, k.is_dir), 0 if k.is_dir else k.size) for k in g.children}
                        return len(have & wants) - len(have ^ wants)

                    got.sort(key=score, reverse=True)
                if len(got) > 1 and c.kind == "file" and c.size > 0:
                    mine = content(c, False)
                    got = [g for g in got if g.size == c.size and content(g, True) == mine] or got
                options.append((c, got))
            # Names of several clashes can take one form (CONS2000 for
            # cons25-iso-m and cons25l1-m alike), and files can share their
            # contents: tie them so that as many as can be get a name.
            owner = {}

            def place(k, seen):
                for g in options[k][1]:
                    if id(g) in seen:
                        continue
                    seen.add(id(g))
                    if id(g) not in owner or place(owner[id(g)], seen):
                        owner[id(g)] = k
                        return True
                return False

            for k in range(len(options)):
                place(k, set())
            for k, (c, got) in enumerate(options):
                for g in got:
                    if owner.get(id(g)) == k:
                        tie(c.path, g)
                        break
            rest_s = [c for c in free_s if c.path not in pair_src and c.kind == "file" and c.size > 0]
            rest_r = [c for c in free_r if id(c) not in pair_rec and not c.is_dir and c.size > 0]
            if rest_s and rest_r:
                sums = {}
                for g in rest_r:
                    sums.setdefault((g.size, content(g, True)), []).append(g)
                for c in rest_s:
                    same = sums.get((c.size, content(c, False)), [])
                    got = [g for g in same if id(g) not in pair_rec]
                    if got:
                        tie(c.path, got[0])
                        if len(same) > 1:
                            unsure.add(id(got[0]))
        queue.extend(c for c in s.children if c.is_dir)

    counts = {"entries": 0, "agree": 0, "numbered": 0, "lost": 0}
    wrong = []
    kept = {}  # (directory, predicted name) -> entries recorded unnumbered
    notes = []
    for s in src.walk():
        if s is src:
            continue
        counts["entries"] += 1
        lost, want, numbered = prediction.of(s.path, s.name)
        above = ancestors(s.path)
        r = pair_src.get(s.path)
        if lost or any(prediction.of(a, "")[0] for a in above):
            if r is None:
                counts["lost"] += 1
            else:
                wrong.append(("recorded, predicted lost", s.path, norm(r.name, r.is_dir), None))
            continue
        if any(a not in pair_src for a in above):
            wrong.append(("below a missing directory", s.path, None, want))
            continue
        if r is None:
            wrong.append(("missing", s.path, None, want))
            continue
        got = norm(r.name, r.is_dir)
        identifier = want
        if kind == "iso":
            want = iso_plain(want, s.is_dir)
        names = [got]
        if r.also is not None and norm(r.also, True) != want:
            # The report says the directory leaves its place, not what it is
            # called where the writer moves it.
            notes.append(("moved to the relocation directory as", s.path, r.also, want))
        if numbered:
            ok = all(numbered_as_writer(writer, kind, level, identifier, g, r.is_dir) for g in names)
            if not ok and all(g == want for g in names):
                kept.setdefault((s.parent.path, identifier), []).append(s.path)
                ok = writer == "genisoimage" and kind == "iso"
            if ok:
                counts["numbered"] += 1
            else:
                wrong.append(("numbered otherwise", s.path, "|".join(names), want))
        elif all(g == want for g in names):
            counts["agree"] += 1
        else:
            wrong.append(("name", s.path, "|".join(names), want))
    for (directory, want), paths in kept.items():
        if len(paths) > 1:
            wrong.append(("several keep the name of one clash", directory, want, " ".join(paths)))
    for node in rec.walk():
        if node is not rec and id(node) not in pair_rec and not node.own:
            if node.parent is rec or id(node.parent) in pair_rec:
                wrong.append(("recorded, no source entry", path_of(node), node.name, None))
    return counts, wrong, notes, {k: v for k, v in pair_rec.items() if k not in unsure}


top_of = [""]
digests = {}


def source_digest(path):
    if path not in digests:
        try:
            with open(os.path.join(top_of[0], path), "rb") as f:
                digests[path] = hashlib.sha1(f.read()).digest()
        except OSError:
            digests[path] = None
    return digests[path]


def ancestors(path):
    parts = path.split("/")
    return ["/".join(parts[:k]) for k in range(1, len(parts))]


def path_of(node):
    parts = []
    while node.parent is not None:
        parts.append(node.name)
        node = node.parent
    return "/".join(reversed(parts))


def extents_of(rec, pair_paths):
    """Maps each data sector of the ISO 9660 tree to the source path."""
    out, dup = {}, set()
    for node in rec.walk():
        if not node.is_dir and node.size > 0 and node.extent:
            if node.extent in out:
                dup.add(node.extent)
            out[node.extent] = pair_paths.get(id(node))
    for e in dup:
        out.pop(e)
    return {e: p for e, p in out.items() if p is not None}


def run_one(program, tree, selection, writer, follow, show, keep):
    args = [program, "--json", "--all"]
    if selection != "default":
        args += ["--format", selection]
    if writer:
        args += ["--writer", writer]
    if follow:
        args.append("--follow-links")
    out = subprocess.run(args + [tree], capture_output=True, text=True, errors="surrogateescape")
    doc = json.loads(out.stdout)
    t = doc["trees"][0]
    image = t["image"]
    formats = doc["formats"]
    command = image["command"]
    words = shlex.split(command)
    writer_name = "xorriso" if words[0] == "xorriso" else "genisoimage"
    label = f"{tree} {selection} {writer_name}{' -f' if follow else ''}"
    print(f"== {label}\n   {command}", flush=True)
    work = tempfile.mkdtemp(prefix="compare_image.")
    try:
        ran = subprocess.run(["/bin/sh", "-c", command], cwd=work, capture_output=True, text=True,
                             errors="replace")
        isos = [n for n in os.listdir(work) if n.endswith(".iso")]
        if not image["builds"] or ran.returncode != 0 or not isos:
            ok = (not image["builds"]) == (ran.returncode != 0 or not isos)
            print(f"   report: builds={image['builds']}; writer exit status {ran.returncode}"
                  f" {ran.stderr.strip().splitlines()[-1:] if ran.returncode else ''}")
            print(f"row\t{tree}\t{selection}\t{writer_name}\t{'-f' if follow else ''}\t"
                  f"{'stops' if not image['builds'] else image['sectors']}\t"
                  f"{'stops' if ran.returncode else '?'}\t{'ok' if ok else 'REFUSAL'}", flush=True)
            return ok
        iso_path = os.path.join(work, isos[0])
        size = os.path.getsize(iso_path) // SECTOR
        diff = image["sectors"] - size
        size_ok = diff == 0 if writer_name == "xorriso" else diff >= 0
        print(f"   size: image {size}, estimate {image['sectors']}, {diff:+d}{'' if size_ok else '  !'}")
        if top_of[0] != tree:
            top_of[0] = tree
            digests.clear()
        src = source_tree(tree, follow)
        iso = IsoImage(iso_path)
        rock = iso.has_rock_ridge()
        level = int(words[words.index("-iso-level") + 1]) if "-iso-level" in words else 1
        results = []
        iso_tree = iso.tree(iso.primary, False, rock)
        iso_fmt = f"iso9660-{level}"
        # The ISO 9660 tree is read first: its pairs give the data sectors
        # the Joliet and UDF files share.
        pairing = {}
        trees = [("iso", iso_fmt, iso_tree, None)]
        if rock:
            rr = iso.tree(iso.primary, False, True)
            for node in rr.walk():
                node.also = None  # Rock Ridge shows no relocation
                if node.hint is not None:
                    node.name = node.hint.rpartition("/")[2]
            trees.append(("rockridge", "rockridge", rr, None))
        if iso.joliet is not None:
            trees.append(("joliet", "joliet-long" if "-joliet-long" in words else "joliet",
                          iso.tree(iso.joliet, True, False), "extents"))
        if "-udf" in words:
            u = udf_tree(iso_path)
            if u is not None:
                trees.append(("udf", "udf", u, "extents"))
        extent_source = None
        bad = not size_ok
        cells = []
        for kind, fmt, rec, by in trees:
            prediction = Prediction(t["findings"], fmt)
            counts, wrong, notes, pair_rec = compare_tree(kind, fmt, level, writer_name, src, rec, prediction,
                                         extent_source if by else None, iso.data)
            if kind == "iso":
                extent_source = extents_of(rec, pair_rec)
            if fmt not in formats:
                continue
            good = counts["agree"] + counts["numbered"] + counts["lost"]
            bad = bad or bool(wrong)
            print(f"   {fmt}: {good}/{counts['entries']} agree ({counts['agree']} as predicted, "
                  f"{counts['numbered']} numbered as predicted, {counts['lost']} lost as predicted), "
                  f"{len(wrong)} not")
            kinds = {}
            for w in notes:
                kinds.setdefault("(note) " + w[0], []).append(w)
            for w in wrong:
                kinds.setdefault(w[0], []).append(w)
            for k, ws in kinds.items():
                print(f"      {k}: {len(ws)}")
                for w in ws[:show]:
                    print(f"         {w[1]!r}: recorded {w[2]!r}, predicted {w[3]!r}")
            cells.append(f"{fmt}={good}/{counts['entries']}")
        iso.file.close()
        print(f"row\t{tree}\t{selection}\t{writer_name}\t{'-f' if follow else ''}\t{image['sectors']}\t"
              f"{size}\t{diff:+d}\t{' '.join(cells)}", flush=True)
        return not bad
    finally:
        if keep:
            print(f"   kept {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", default="build/nmguard-check")
    parser.add_argument("--formats", action="append")
    parser.add_argument("--writer", action="append")
    parser.add_argument("--follow-links", action="store_true")
    parser.add_argument("--show", type=int, default=5)
    parser.add_argument("--keep", action="store_true")
    parser.add_argument("trees", nargs="+")
    opts = parser.parse_args()
    sys.setrecursionlimit(20000)  # ties that move others along, in a large directory
    ok = True
    for tree in opts.trees:
        for selection in opts.formats or ["default"]:
            for writer in opts.writer or [None]:
                if writer == "xorriso" and "udf" in selection.split(","):
                    continue
                ok = run_one(opts.program, tree, selection, writer, opts.follow_links, opts.show,
                             opts.keep) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""What ./dev install puts into a prefix, and what ./dev uninstall takes out again.

    install_tree.py check PREFIX         the prefix could hold a record only its installer writes
    install_tree.py install STAGE PREFIX  STAGE (a DESTDIR install) into PREFIX, with its record
    install_tree.py uninstall PREFIX     what the record lists, where it is unchanged

The record lives in the prefix, PREFIX/share/artgroup-programs/installed.txt, written by the
install as it goes: each line is written (and synced) before what it names is put in place, so
an install cut short leaves nothing that its record does not name. A line gives a path
relative to the prefix, its type and, for files and links, the SHA-256 of what was put there.

Every path is opened from the root down one name at a time, never following a link, so that a
folder swapped for a link leads nowhere. Uninstall reads only a record that no one but the
runner could have written, refuses the whole of it when one line leaves the prefix, removes a
file only when it is the runner's and holds what the install put there, and names each file it
keeps with why. Folders that the install made, the prefix and those above it too, go once
they are empty.
"""
import hashlib
import os
import secrets
import stat
import sys

PACKAGE = "artgroup-programs"
RECORD_DIR = ("share", PACKAGE)
RECORD_NAME = "installed.txt"
MAGIC = f"# {PACKAGE} install record 1: written by ./dev install, read by ./dev uninstall"
LARGEST_RECORD = 1 << 20
DIR_FLAGS = os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC
EUID = os.geteuid()


class Refused(Exception):
    """A reason to stop before (more) harm; its text is one line."""


def say(text):
    print(f"dev: {text}", file=sys.stderr)


def one_line(text):
    """A path for a one-line message: control characters shown as escapes."""
    return "".join(c if c.isprintable() else repr(c)[1:-1] for c in text)


def has_control(text):
    return any(ord(c) < 0x20 or 0x7F <= ord(c) <= 0x9F for c in text)


def owner_name(uid):
    import pwd
    try:
        return pwd.getpwuid(uid).pw_name
    except KeyError:
        return f"user {uid}"


def others_could_write(st):
    """Whether someone other than its owner could change what a folder or file holds.
    A sticky folder lets others add names but not replace or rename the owner's."""
    if st.st_uid not in (0, EUID):
        return f"belongs to {owner_name(st.st_uid)}"
    if st.st_mode & 0o022 and not (stat.S_ISDIR(st.st_mode) and st.st_mode & stat.S_ISVTX):
        return "can be written by others"
    return None


def sha256_fd(fd):
    h = hashlib.sha256()
    while chunk := os.read(fd, 1 << 16):
        h.update(chunk)
    return h.hexdigest()


def sha256_text(text):
    return hashlib.sha256(os.fsencode(text)).hexdigest()


def canonical(prefix):
    if not prefix.startswith("/"):
        raise Refused(f"{one_line(prefix)} is not an absolute path")
    return os.path.realpath(prefix)


def parts(path):
    return [p for p in path.split("/") if p]


class Walk:
    """Folders opened one name at a time from an open folder, never through a link."""

    def __init__(self, fd, shown):
        self.fd, self.shown = fd, shown

    @classmethod
    def root(cls):
        return cls(os.open("/", DIR_FLAGS), "/")

    def child_name(self, name):
        return self.shown.rstrip("/") + "/" + name

    def open(self, name, trust=False):
        """The folder `name` in this one; Refused when it is a link or not a folder."""
        try:
            fd = os.open(name, DIR_FLAGS, dir_fd=self.fd)
        except OSError as e:
            shown = self.child_name(name)
            try:
                st = os.stat(name, dir_fd=self.fd, follow_symlinks=False)
            except FileNotFoundError:
                raise
            except OSError:
                raise Refused(f"{one_line(shown)}: {e.strerror}") from None
            if stat.S_ISLNK(st.st_mode):
                raise Refused(f"{one_line(shown)} is a link, not a folder: it is not followed") from None
            if stat.S_ISDIR(st.st_mode):
                raise Refused(f"{one_line(shown)}: {e.strerror}") from None
            raise Refused(f"{one_line(shown)} is not a folder") from None
        child = Walk(fd, self.child_name(name))
        if trust:
            why = others_could_write(os.fstat(fd))
            if why:
                child.close()
                raise Refused(f"{one_line(child.shown)} {why}, who could change the install's record")
        return child

    def close(self):
        os.close(self.fd)


def walk_to(path_parts, start=None, trust=False, make=None):
    """Walks `path_parts` from `start` (the root), checking each folder's trust if asked; a
    missing folder is made when `make` is given, and `make(relative_parts)` is called before."""
    at = start or Walk.root()
    if trust and start is None:
        why = others_could_write(os.fstat(at.fd))
        if why:
            raise Refused(f"/ {why}")
    for i, name in enumerate(path_parts):
        try:
            nxt = at.open(name, trust)
        except FileNotFoundError:
            if make is None:
                if at is not start:
                    at.close()
                raise
            make(path_parts[: i + 1])
            os.mkdir(name, 0o700, dir_fd=at.fd)
            fd = os.open(name, DIR_FLAGS, dir_fd=at.fd)
            os.fchmod(fd, 0o755)
            nxt = Walk(fd, at.child_name(name))
        if at is not start:
            at.close()
        at = nxt
    return at


# --- the record


class Record:
    """The record's lines: the prefix it was written for, how many folders up from the prefix
    (the prefix itself counted) the install made, and an entry for each path (the last wins)."""

    def __init__(self, prefix):
        self.prefix = prefix
        self.made_above = 0
        self.entries = {}  # relative path -> (type, checksum)

    def lines(self):
        out = [MAGIC, f"prefix {self.prefix}", f"made-prefix {self.made_above}"]
        out += [entry_line(kind, check, path) for path, (kind, check) in self.entries.items()]
        return out


def entry_line(kind, check, path):
    return f"{kind} {check} {path}"


def check_relative(path):
    """Why a record's path would leave the prefix or is not one the install writes, or None."""
    if not path:
        return "an empty path"
    if has_control(path):
        return "a control character in the path"
    if path.startswith("/"):
        return "an absolute path, outside the prefix"
    if any(p in ("", ".", "..") for p in path.split("/")):
        return "a path with '..', '.' or an empty name, which could leave the prefix"
    return None


def parse_record(text, shown):
    """The record, or Refused naming every line that is not one the install writes."""
    lines = text.split("\n")
    # The last line is cut short when an install was: only a whole line counts.
    lines = lines[:-1]
    if not lines or lines[0] != MAGIC:
        raise Refused(f"{shown} is not an install record (its first line is not the one install writes)")
    bad = []
    record = None
    for number, line in enumerate(lines[1:], start=2):
        kind, _, rest = line.partition(" ")
        if kind == "prefix" and record is None:
            if rest.startswith("/") and not has_control(rest):
                record = Record(rest)
                continue
        elif record is None:
            bad.append(f"line {number}: the prefix line must come first")
            break
        elif kind == "made-prefix" and rest.isdigit():
            record.made_above = int(rest)
            continue
        elif kind in ("file", "link", "dir"):
            check, _, path = rest.partition(" ")
            valid_check = check == "-" if kind == "dir" else (len(check) == 64 and all(c in "0123456789abcdef" for c in check))
            why = check_relative(path) if valid_check else "no checksum of the kind install writes"
            if why is None:
                record.entries.pop(path, None)
                record.entries[path] = (kind, check)
                continue
            bad.append(f"line {number}, {one_line(line)!r}: {why}")
            continue
        bad.append(f"line {number}, {one_line(line)!r}: not a line install writes")
    if record is None and not bad:
        bad.append("no prefix line")
    if bad:
        for b in bad[:10]:
            say(f"refused: {shown}: {b}")
        more = f" (and {len(bad) - 10} more)" if len(bad) > 10 else ""
        raise Refused(f"{shown} holds {len(bad)} line(s) that install does not write{more}: nothing removed")
    return record


def read_record(folder):
    """The record in `folder` (a trusted Walk), or None when there is none; Refused when
    someone other than the runner could have written it."""
    shown = folder.child_name(RECORD_NAME)
    try:
        fd = os.open(RECORD_NAME, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC, dir_fd=folder.fd)
    except FileNotFoundError:
        return None
    except OSError as e:
        raise Refused(f"{shown}: {e.strerror} (a link is not followed)") from None
    try:
        st = os.fstat(fd)
        if not stat.S_ISREG(st.st_mode):
            raise Refused(f"{shown} is not a regular file")
        if st.st_uid != EUID:
            raise Refused(f"{shown} belongs to {owner_name(st.st_uid)}, not to {owner_name(EUID)}, "
                          f"who runs this: it is refused (run it as {owner_name(st.st_uid)})")
        if st.st_mode & 0o022:
            raise Refused(f"{shown} can be written by others: it is refused")
        if st.st_nlink != 1:
            raise Refused(f"{shown} has {st.st_nlink} names (hard links): it is refused")
        data = os.read(fd, LARGEST_RECORD + 1)
        if len(data) > LARGEST_RECORD:
            raise Refused(f"{shown} is larger than {LARGEST_RECORD} bytes: not a record install writes")
    finally:
        os.close(fd)
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        raise Refused(f"{shown} is not UTF-8 text: not a record install writes") from None
    return parse_record(text, shown)


def write_new(folder, name, data, mode):
    """`data` into `folder`/`name` through a fresh temporary renamed over it. Returns the
    temporary's open descriptor (now `name`), for lines added later."""
    for _ in range(100):
        temp = f".{name}.{secrets.token_hex(8)}"
        try:
            fd = os.open(temp, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC, mode,
                         dir_fd=folder.fd)
            break
        except FileExistsError:
            continue
    else:
        raise Refused(f"{folder.shown}: no free temporary name")
    try:
        os.fchmod(fd, mode)
        os.write(fd, data)
        os.fsync(fd)
        os.rename(temp, name, src_dir_fd=folder.fd, dst_dir_fd=folder.fd)
    except BaseException:
        os.close(fd)
        try:
            os.unlink(temp, dir_fd=folder.fd)
        except OSError:
            pass
        raise
    return fd


# --- install


def staged_tree(top):
    """The staged install's folders, files and links, relative to `top`, parents first."""
    out = []
    for here, dirs, files in os.walk(top):
        dirs.sort()
        rel = os.path.relpath(here, top)
        for name in dirs + sorted(files):
            path = name if rel == "." else f"{rel}/{name}"
            st = os.lstat(os.path.join(top, path))
            out.append((path, st))
    return out


def check(prefix):
    """Refused when the prefix's existing folders, down to the record's, are not the runner's."""
    path = parts(prefix) + list(RECORD_DIR)
    at = Walk.root()
    why = others_could_write(os.fstat(at.fd))
    if why:
        raise Refused(f"/ {why}")
    for name in path:
        try:
            nxt = at.open(name, trust=True)
        except FileNotFoundError:
            break
        at.close()
        at = nxt
    at.close()


def install(stage, prefix):
    top = stage.rstrip("/") + prefix
    tree = staged_tree(top)
    made_above = []
    prefix_walk = walk_to(parts(prefix), trust=True, make=lambda p: made_above.append(p))
    made = []
    folder = walk_to(list(RECORD_DIR), start=prefix_walk, trust=True, make=lambda p: made.append("/".join(p)))
    old = read_record(folder)
    record = Record(prefix)
    if old is not None:
        record.entries = old.entries
        record.made_above = old.made_above if old.prefix == prefix else 0
    record.made_above = max(record.made_above, len(made_above))
    for m in made:
        record.entries[m] = ("dir", "-")
    rec_fd = write_new(folder, RECORD_NAME, ("\n".join(record.lines()) + "\n").encode(), 0o644)
    noted = None  # the line written for what is being put in place, and the one it replaced

    def note(kind, check, path):
        nonlocal noted
        noted = (path, record.entries.get(path))
        record.entries.pop(path, None)
        record.entries[path] = (kind, check)
        os.write(rec_fd, (entry_line(kind, check, path) + "\n").encode())
        os.fsync(rec_fd)

    count = 0
    try:
        for path, st in tree:
            *dirs, name = path.split("/")
            where = walk_to(dirs, start=prefix_walk)
            try:
                source = os.path.join(top, path)
                if stat.S_ISDIR(st.st_mode):
                    try:
                        os.close(where.open(name).fd)
                    except FileNotFoundError:
                        note("dir", "-", path)
                        os.mkdir(name, 0o700, dir_fd=where.fd)
                        noted = None
                        made_fd = os.open(name, DIR_FLAGS, dir_fd=where.fd)
                        os.fchmod(made_fd, stat.S_IMODE(st.st_mode))
                        os.close(made_fd)
                elif stat.S_ISLNK(st.st_mode):
                    target = os.readlink(source)
                    note("link", sha256_text(target), path)
                    temp = f".{name}.{secrets.token_hex(8)}"
                    os.symlink(target, temp, dir_fd=where.fd)
                    try:
                        os.rename(temp, name, src_dir_fd=where.fd, dst_dir_fd=where.fd)
                    except BaseException:
                        os.unlink(temp, dir_fd=where.fd)
                        raise
                    noted = None
                    count += 1
                elif stat.S_ISREG(st.st_mode):
                    with open(source, "rb") as f:
                        data = f.read()
                    note("file", hashlib.sha256(data).hexdigest(), path)
                    os.close(write_new(where, name, data, stat.S_IMODE(st.st_mode)))
                    noted = None
                    os.utime(name, ns=(st.st_atime_ns, st.st_mtime_ns), dir_fd=where.fd, follow_symlinks=False)
                    count += 1
            finally:
                if where is not prefix_walk:
                    where.close()
    except BaseException:
        # What could not be put in place is not the install's: its line goes again.
        if noted is not None:
            path, before = noted
            record.entries.pop(path, None)
            if before is not None:
                record.entries[path] = before
            os.close(write_new(folder, RECORD_NAME, ("\n".join(record.lines()) + "\n").encode(), 0o644))
        raise
    finally:
        os.close(rec_fd)
        folder.close()
    say(f"installed {count} files in {one_line(prefix)}; their record: "
        f"{one_line(prefix)}/{'/'.join(RECORD_DIR)}/{RECORD_NAME}")


# --- uninstall


def kind_of(st):
    m = st.st_mode
    return ("a folder" if stat.S_ISDIR(m) else "a link" if stat.S_ISLNK(m) else "a file" if stat.S_ISREG(m)
            else "a special file")


def remove_entry(prefix_walk, path, kind, check):
    """Removes one file or link: None when it is removed, "" when it was gone already, else
    why it is kept."""
    *dirs, name = path.split("/")
    try:
        where = walk_to(dirs, start=prefix_walk)
    except FileNotFoundError:
        return ""
    except Refused as e:
        return f"{e}"
    try:
        try:
            st = os.stat(name, dir_fd=where.fd, follow_symlinks=False)
        except FileNotFoundError:
            return ""
        want = stat.S_ISLNK if kind == "link" else stat.S_ISREG
        if not want(st.st_mode):
            return f"it is {kind_of(st)} now, not the {kind} install put there"
        if st.st_uid != EUID:
            return f"it belongs to {owner_name(st.st_uid)}"
        if kind == "link":
            if sha256_text(os.readlink(name, dir_fd=where.fd)) != check:
                return "the link points elsewhere than install made it point"
        else:
            fd = os.open(name, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC, dir_fd=where.fd)
            try:
                opened = os.fstat(fd)
                if (opened.st_dev, opened.st_ino) != (st.st_dev, st.st_ino) or sha256_fd(fd) != check:
                    return "changed since the install"
            finally:
                os.close(fd)
        again = os.stat(name, dir_fd=where.fd, follow_symlinks=False)
        if (again.st_dev, again.st_ino, again.st_mtime_ns) != (st.st_dev, st.st_ino, st.st_mtime_ns):
            return "changed while it was checked"
        os.unlink(name, dir_fd=where.fd)
        return None
    finally:
        if where is not prefix_walk:
            where.close()


def remove_folder(parent, name):
    try:
        os.rmdir(name, dir_fd=parent.fd)
        return True
    except OSError:
        return False  # not empty, gone, or a link (rmdir follows none)


def uninstall(prefix):
    shown_record = f"{one_line(prefix)}/{'/'.join(RECORD_DIR)}/{RECORD_NAME}"
    try:
        prefix_walk = walk_to(parts(prefix), trust=True)
        folder = walk_to(list(RECORD_DIR), start=prefix_walk, trust=True)
    except FileNotFoundError:
        say(f"nothing to uninstall: {one_line(prefix)} has no install record ({shown_record})")
        return 1
    record = read_record(folder)
    if record is None:
        say(f"nothing to uninstall: {one_line(prefix)} has no install record ({shown_record})")
        return 1
    removed = 0
    kept = {}
    for path, (kind, check) in record.entries.items():
        if kind == "dir":
            continue
        why = remove_entry(prefix_walk, path, kind, check)
        if why is None:
            removed += 1
        elif why:
            kept[path] = (kind, check)
            say(f"kept {one_line(prefix)}/{one_line(path)}: {why}")
    if kept:
        # What is left stays named, for an uninstall once it is put right.
        left = Record(record.prefix)
        left.made_above = record.made_above
        left.entries = {p: e for p, e in record.entries.items() if p in kept or e[0] == "dir"}
        os.close(write_new(folder, RECORD_NAME, ("\n".join(left.lines()) + "\n").encode(), 0o644))
    else:
        os.unlink(RECORD_NAME, dir_fd=folder.fd)
    folder.close()
    folders = 0
    # The folders install made, deepest first, each once empty.
    dirs = sorted((p for p, (k, _) in record.entries.items() if k == "dir"), key=lambda p: -p.count("/"))
    for path in dirs:
        *up, name = path.split("/")
        try:
            parent = walk_to(up, start=prefix_walk)
        except (FileNotFoundError, Refused):
            continue
        folders += remove_folder(parent, name)
        if parent is not prefix_walk:
            parent.close()
    prefix_walk.close()
    if record.made_above and not kept:
        if record.prefix != prefix:
            say(f"the record was written for {one_line(record.prefix)}: the folders above "
                f"{one_line(prefix)} are left as they are")
        else:
            chain = parts(prefix)
            for depth in range(len(chain), len(chain) - record.made_above, -1):
                try:
                    parent = walk_to(chain[: depth - 1])
                except (FileNotFoundError, Refused):
                    break
                gone = remove_folder(parent, chain[depth - 1])
                parent.close()
                if not gone:
                    break
                folders += 1
    say(f"removed {removed} files and {folders} folders from {one_line(prefix)}"
        + (f"; kept {len(kept)} (named above), still listed in {shown_record}" if kept else ""))
    return 1 if kept else 0


def main(argv):
    try:
        if len(argv) == 3 and argv[1] == "check":
            try:
                check(canonical(argv[2]))
            except Refused as e:
                say(f"cannot install in {one_line(argv[2])}: {e}")
                return 2
            return 0
        if len(argv) == 4 and argv[1] == "install":
            install(argv[2], canonical(argv[3]))
            return 0
        if len(argv) == 3 and argv[1] == "uninstall":
            if has_control(argv[2]):
                say(f"cannot uninstall from {one_line(argv[2])}: the path holds a control character")
                return 2
            return uninstall(canonical(argv[2]))
    except Refused as e:
        say(f"refused: {e}")
        return 1
    except OSError as e:
        say(f"{e.strerror}: {one_line(e.filename or '')}")
        return 1
    print(__doc__.split("\n\n")[1], file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))

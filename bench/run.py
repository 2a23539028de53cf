#!/usr/bin/env python3
"""Search benchmark: tav's text and hex searches through a file with no match, against
the physical limit of such a search here (bench_limit: reads of 1 MiB and memmem, no
display) and, when it is installed, hexedit's search as a yardstick.

Builds tav and bench_limit in a Release build dir, makes a file in which the searched
bytes never occur, runs every program several times, taking turns, and prints the
medians, the ratios and tav's peak memory (the largest resident set of any run).

Two more rows, side by side in the same run (--no-large leaves them out): one command
through a sparse file of 64 GiB with the word 4 KiB before its end, and one through a
file of 10 GiB without holes (made once and kept) against the reads alone on the same
file.

Only the standard library is used.
"""

import argparse
import fcntl
import os
import pty
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

ROWS, COLS = 25, 80
READ_CHUNK = 1 << 16    # a pty hands out far less per read; more only costs allocation
TARGET_RATIO = 3.0      # each search at most this many times the limit
SPARSE_SIZE = 64 << 30  # the sparse file: 64 GiB, holes but for the word
SPARSE_WORD_BACK = 4096  # the word lies this far before its end
SPARSE_TARGET_S = 1.0   # one command through it within this many seconds
LARGE_SIZE = 10 << 30   # the file without holes: 10 GiB
LARGE_TARGET_RATIO = 1.5  # its search at most this many times its reads alone
RSS_LIMIT_KIB = 4096    # tav's peak resident set during a search
HEXEDIT_DONE = b"not found"   # hexedit's message at the end of a search without a match
HEXEDIT_WAIT = 120      # seconds for hexedit's search before it counts as stuck

# The searched texts. The data file holds none of their byte values, so no page holds
# a match and each search reads the whole file.
TEXT = b"needle=7"            # F: 8 characters
HEX_DIGITS = b"DEADBEEF"      # H: 4 bytes typed as 8 digits
HEX_BYTES = bytes.fromhex(HEX_DIGITS.decode())


def repo_root():
    return os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def build(build_dir, jobs):
    root = repo_root()
    subprocess.run(["cmake", "-S", root, "-B", build_dir,
                    "-DCMAKE_BUILD_TYPE=Release", "-DTAV_TESTS=OFF", "-DTAV_SANITIZE=OFF"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "-j", str(jobs),
                    "--target", "tav", "bench_limit"],
                   check=True, stdout=subprocess.DEVNULL)
    return binaries(build_dir)


def binaries(build_dir):
    tav = os.path.join(build_dir, "tav")
    limit = os.path.join(build_dir, "bench", "bench_limit")
    for path in (tav, limit):
        if not os.access(path, os.X_OK):
            sys.exit(f"not built: {path}")
    return tav, limit


def find_hexedit(install):
    """hexedit's path, installed first with apt-get when asked to and missing."""
    path = shutil.which("hexedit")
    if path or not install:
        return path
    if os.geteuid() != 0:
        print("hexedit is not installed; as root, --hexedit installs it (apt-get install -y hexedit)")
        return None
    apt = ["apt-get", "install", "-y", "hexedit"]
    if subprocess.run(apt, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
        subprocess.run(["apt-get", "update"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(apt, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return shutil.which("hexedit")


def make_data(path, size):
    """Random bytes with every byte value of the searched texts replaced."""
    forbidden = set(TEXT) | set(HEX_BYTES)
    allowed = [b for b in range(256) if b not in forbidden]
    table = bytes(b if b not in forbidden else allowed[b % len(allowed)] for b in range(256))
    chunk = 1 << 20
    with open(path, "wb") as f:
        left = size
        while left > 0:
            part = min(chunk, left)
            f.write(os.urandom(part).translate(table))
            left -= part
    with open(path, "rb") as f:
        while True:
            part = f.read(chunk)
            if not part:
                break
            if any(b in part for b in forbidden):
                sys.exit("data file holds a searched byte")


def make_sparse(path):
    """A file of SPARSE_SIZE bytes, holes but for TEXT SPARSE_WORD_BACK bytes before its end."""
    with open(path, "wb") as f:
        f.truncate(SPARSE_SIZE)
        f.seek(SPARSE_SIZE - SPARSE_WORD_BACK)
        f.write(TEXT)


def large_data(path):
    """The file of LARGE_SIZE bytes without holes, made once and kept at path."""
    if not (os.path.exists(path) and os.path.getsize(path) == LARGE_SIZE):
        print(f"making {path} ({LARGE_SIZE >> 30} GiB, once; it is kept for later runs)")
        make_data(path, LARGE_SIZE)
    return path


def start_in_pty(cmd, keys):
    """Starts cmd on a fresh 80 x 25 pty with TERM=xterm and sends keys at once.
    Returns (pid, pty master)."""
    env = dict(os.environ, TERM="xterm", LANG="C", LC_ALL="C",
               LINES=str(ROWS), COLUMNS=str(COLS))
    pid, fd = pty.fork()
    if pid == 0:
        try:
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
            os.execvpe(cmd[0], cmd, env)
        finally:
            os._exit(127)
    if keys:
        os.write(fd, keys)
    return pid, fd


def run_in_pty(argv, keys, wrap=(), done=None, quit_keys=b""):
    """Runs argv on a fresh pty, sends keys at once, reads and discards all output.
    With done: the time ends when the output first holds it, and quit_keys are then
    sent until the program ends. Returns (seconds from the fork to the exit or to done,
    exit status, output byte count, head of the output, tail of the output)."""
    start = time.perf_counter()
    pid, fd = start_in_pty(list(wrap) + list(argv), keys)
    total = 0
    head = bytearray()
    tail = b""
    done_at = None
    while True:
        try:
            timeout = 0.1 if done_at is not None else (HEXEDIT_WAIT if done else None)
            ready, _, _ = select.select([fd], [], [], timeout)
            if not ready:
                if done_at is None:
                    os.kill(pid, signal.SIGKILL)
                    sys.exit(f"{argv[0]}: no {done!r} within {HEXEDIT_WAIT} s")
                os.write(fd, quit_keys)   # a message may take the first key
                continue
            data = os.read(fd, READ_CHUNK)
        except OSError:   # EIO: every slave side is closed
            break
        if not data:
            break
        total += len(data)
        if len(head) < 4096:
            head += data[:4096 - len(head)]
        tail = (tail + data)[-4096:]
        if done and done_at is None:
            if done in tail:
                done_at = time.perf_counter()
                os.write(fd, quit_keys)
    _, status = os.waitpid(pid, 0)
    elapsed = (done_at if done_at is not None else time.perf_counter()) - start
    os.close(fd)
    return elapsed, os.waitstatus_to_exitcode(status), total, bytes(head), tail


def peak_rss_kib(argv, keys):
    """One untimed run: the program's peak resident set (VmHWM), read from /proc while
    it runs. (The rusage of the child would count the resident set of this Python
    process, which the child shares between the fork and the exec.) The keys go once
    the command prompt is on the screen, so the process has long been exec'd."""
    pid, fd = start_in_pty(argv, b"")
    name = os.path.basename(argv[0])[:15]   # the kernel's name of the process once exec'd

    def hwm():
        try:
            with open(f"/proc/{pid}/status") as f:
                fields = dict(line.split(":", 1) for line in f if ":" in line)
        except OSError:
            return 0
        # Before the exec it is still the forked Python.
        if fields.get("Name", "").strip() != name or "VmHWM" not in fields:
            return 0
        return int(fields["VmHWM"].split()[0])

    peak = 0
    seen = b""
    while True:
        peak = max(peak, hwm())
        ready, _, _ = select.select([fd], [], [], 0.002)
        if not ready:
            continue
        try:
            data = os.read(fd, READ_CHUNK)
        except OSError:
            break
        if not data:
            break
        if keys and b"COMMAND : " in seen + data:
            peak = max(peak, hwm())   # all set up: the reading before the keys
            os.write(fd, keys)
            keys = b""
        seen = (seen + data)[-64:]
    os.waitpid(pid, 0)
    os.close(fd)
    return peak


def large_rows(tav, limit, sparse, big, runs):
    """The two rows of files larger than a window, each search one command."""
    make_sparse(sparse)
    try:
        keys = b"F" + TEXT + b"\r" + b"Q"
        sparse_times, big_times, read_times = [], [], []
        run_in_pty([tav, big], keys)      # warm: the page cache holds the file, as far as it can
        run_in_pty([limit, big], b"")
        for _ in range(runs):
            t, code, _, _, tail = run_in_pty([tav, sparse], keys)
            # The dump of the word's page is drawn afresh: the word is there as text.
            if code != 0 or TEXT not in tail:
                sys.exit(f"sparse: tav exited with {code}, or did not show the word's page")
            sparse_times.append(t)
            t, code, _, head, _ = run_in_pty([tav, big], keys)
            if code != 0 or b"Searching for '" + TEXT not in head:
                sys.exit(f"10 GiB: tav exited with {code}, or did not show the search line")
            big_times.append(t)
            t, code, _, _, _ = run_in_pty([limit, big], b"")
            if code != 0:
                sys.exit(f"10 GiB: bench_limit (reads only) exited with {code}")
            read_times.append(t)
        sm = statistics.median(sparse_times)
        bm = statistics.median(big_times)
        rm = statistics.median(read_times)
        print()
        print(f"{'case':<34}{'tav median s':>14}{'reads median s':>16}{'tav / reads':>13}")
        print(f"{'64 GiB sparse, word 4 KiB from end':<34}{sm:>14.3f}{'-':>16}{'-':>13}")
        print(f"{'10 GiB without holes, no match':<34}{bm:>14.3f}{rm:>16.3f}{bm / rm:>13.2f}")
        print(f"targets: the sparse file in one command within {SPARSE_TARGET_S:.1f} s "
              f"({'met' if sm <= SPARSE_TARGET_S else 'NOT met'}); the 10 GiB file at most "
              f"{LARGE_TARGET_RATIO:.1f} times its reads ({'met' if bm / rm <= LARGE_TARGET_RATIO else 'NOT met'})")
    finally:
        os.unlink(sparse)


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build-dir", default=os.path.join(repo_root(), "build", "bench"),
                    help="Release build dir (default: <repo>/build/bench)")
    ap.add_argument("--no-build", action="store_true", help="use the binaries already in --build-dir")
    ap.add_argument("--runs", type=int, default=5, help="timed runs per program and case (default 5)")
    ap.add_argument("--size-mib", type=int, default=256, help="size of the data file (default 256)")
    ap.add_argument("--data", help="keep the data file here instead of a temporary folder")
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 4)
    ap.add_argument("--only", choices=["text", "hex"], help="run one case only")
    ap.add_argument("--hexedit", action="store_true",
                    help="install hexedit with apt-get when it is missing (as root); "
                         "an installed hexedit is always measured")
    ap.add_argument("--no-hexedit", action="store_true", help="leave hexedit out")
    ap.add_argument("--no-large", action="store_true",
                    help="leave out the rows of the 64 GiB sparse file and the 10 GiB file")
    ap.add_argument("--large-data",
                    help="where the 10 GiB file is kept (default: <build-dir>/data-10gib.bin)")
    ap.add_argument("--page-first", action="store_true",
                    help="send D before the search, so the dump stands on the screen while tav scans")
    ap.add_argument("--wrap", default="",
                    help="command put in front of tav, e.g. 'valgrind --tool=callgrind' "
                         "(one run, no timing table worth reading)")
    args = ap.parse_args()

    if args.no_build:
        tav, limit = binaries(args.build_dir)
    else:
        tav, limit = build(args.build_dir, args.jobs)
    hexedit = None if args.no_hexedit else find_hexedit(args.hexedit)

    tmp = None
    if args.data:
        data = args.data
    else:
        tmp = tempfile.mkdtemp(prefix="tav-bench-")
        data = os.path.join(tmp, "data.bin")
    try:
        size = args.size_mib << 20
        if not (os.path.exists(data) and os.path.getsize(data) == size):
            make_data(data, size)

        cases = [
            ("text", b"F" + TEXT + b"\r" + b"Q", TEXT.hex().upper(), TEXT),
            ("hex", b"H" + HEX_DIGITS + b"\r" + b"Q", HEX_DIGITS.decode(), HEX_DIGITS),
        ]
        if args.only:
            cases = [c for c in cases if c[0] == args.only]
        if args.page_first:
            cases = [(name, b"D" + keys, hex_text, shown) for name, keys, hex_text, shown in cases]
        wrap = args.wrap.split()
        runs = 1 if wrap else args.runs

        print(f"data: {size >> 20} MiB, no match, {runs} runs per program and case, "
              f"pty {COLS}x{ROWS}, TERM=xterm"
              + (", page shown before the search" if args.page_first else "")
              + ("" if hexedit else "; hexedit not measured"))
        hexedit_keys = b"/" + HEX_DIGITS + b"\r"
        rows = []
        hexedit_times = []
        peak_rss = 0
        for name, keys, hex_text, shown in cases:
            tav_times, limit_times, read_times = [], [], []
            # One untimed round first: page cache, binaries and the dynamic loader warm.
            run_in_pty([limit, data, hex_text], b"")
            if not wrap:
                run_in_pty([tav, data], keys)
            for _ in range(runs):
                t, code, _, head, _ = run_in_pty([tav, data], keys, wrap)
                if code != 0:
                    sys.exit(f"{name}: tav exited with {code}")
                if b"Searching for '" + shown not in head and not wrap:
                    sys.exit(f"{name}: tav did not show the search line; was the input taken?")
                tav_times.append(t)
                t, code, _, _, _ = run_in_pty([limit, data, hex_text], b"")
                if code != 0:
                    sys.exit(f"{name}: bench_limit exited with {code} (3: the bytes are in the file)")
                limit_times.append(t)
                t, code, _, _, _ = run_in_pty([limit, data], b"")
                if code != 0:
                    sys.exit(f"{name}: bench_limit (reads only) exited with {code}")
                read_times.append(t)
                # hexedit's one search (hex) takes its turn in the rounds of the hex case.
                if hexedit and name == "hex" and not wrap:
                    t, _, _, _, _ = run_in_pty([hexedit, data], hexedit_keys, done=HEXEDIT_DONE,
                                               quit_keys=b"\x03")
                    hexedit_times.append(t)
            rows.append((name, statistics.median(tav_times), statistics.median(limit_times),
                         statistics.median(read_times)))
            if not wrap:
                peak_rss = max(peak_rss, peak_rss_kib([tav, data], keys))

        he = statistics.median(hexedit_times) if hexedit_times else None
        print()
        print(f"{'case':<8}{'tav median s':>14}{'limit median s':>16}{'tav / limit':>13}"
              f"{'reads median s':>16}{'tav / reads':>13}"
              + (f"{'hexedit median s':>18}{'tav / hexedit':>15}" if he else ""))
        for name, tm, lm, rm in rows:
            line = f"{name:<8}{tm:>14.3f}{lm:>16.3f}{tm / lm:>13.2f}{rm:>16.3f}{tm / rm:>13.2f}"
            if he:
                line += f"{he:>18.3f}{tm / he:>15.2f}"
            print(line)
        if he:
            limit_median = statistics.median(r[2] for r in rows)
            print(f"hexedit / limit: {he / limit_median:.2f} (hexedit's search, hex, to 'not found')")
        worst = max(r[1] / r[2] for r in rows)
        print()
        print(f"target ratio: at most {TARGET_RATIO:.2f}; "
              f"{'met' if worst <= TARGET_RATIO else 'NOT met'} (worst {worst:.2f})")
        if not args.no_large and not wrap:
            sparse = os.path.join(tmp or os.path.dirname(os.path.abspath(data)), "sparse-64gib.bin")
            big = args.large_data or os.path.join(args.build_dir, "data-10gib.bin")
            large_rows(tav, limit, sparse, large_data(big), runs)
        if peak_rss:
            idle = peak_rss_kib([tav, data], b"Q")
            print(f"tav peak resident set during a search: {peak_rss} KiB, started and quit at once: "
                  f"{idle} KiB (target below {RSS_LIMIT_KIB} KiB; "
                  f"{'met' if peak_rss < RSS_LIMIT_KIB else 'NOT met'})")
    finally:
        if tmp:
            shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    main()

#!/usr/bin/env python3
"""Search benchmark: tav's text and hex searches against the least a per-page
position display costs (bench_baseline), both run in an 80 x 25 pseudo-terminal.

Builds tav and bench_baseline in a Release build dir, makes a file in which the
searched bytes never occur, runs every case several times, alternating the two
programs, and prints the medians and the ratio tav / baseline.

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
READ_CHUNK = 1 << 16   # a pty hands out far less per read; more only costs allocation
TARGET_RATIO = 1.15

# The searched texts. The data file holds none of their byte values, so every
# comparison stops at its first byte and no page holds a match.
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
                    "--target", "tav", "bench_baseline"],
                   check=True, stdout=subprocess.DEVNULL)
    tav = os.path.join(build_dir, "tav")
    baseline = os.path.join(build_dir, "bench", "bench_baseline")
    for path in (tav, baseline):
        if not os.access(path, os.X_OK):
            sys.exit(f"not built: {path}")
    return tav, baseline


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
        data = f.read()
    if any(b in data for b in forbidden):
        sys.exit("data file holds a searched byte")


def run_in_pty(argv, keys, wrap=()):
    """Runs argv on a fresh 80 x 25 pty with TERM=xterm, sends keys at once, reads
    and discards all output. Returns (seconds from fork to exit, exit status,
    output byte count, head of the output)."""
    env = dict(os.environ, TERM="xterm", LANG="C", LC_ALL="C",
               LINES=str(ROWS), COLUMNS=str(COLS))
    cmd = list(wrap) + list(argv)
    start = time.perf_counter()
    pid, fd = pty.fork()
    if pid == 0:
        try:
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
            os.execvpe(cmd[0], cmd, env)
        finally:
            os._exit(127)
    if keys:
        os.write(fd, keys)
    total = 0
    head = bytearray()
    while True:
        try:
            ready, _, _ = select.select([fd], [], [])
            if not ready:
                continue
            data = os.read(fd, READ_CHUNK)
        except OSError:   # EIO: every slave side is closed
            break
        if not data:
            break
        total += len(data)
        if len(head) < 4096:
            head += data[:4096 - len(head)]
    _, status = os.waitpid(pid, 0)
    elapsed = time.perf_counter() - start
    os.close(fd)
    return elapsed, os.waitstatus_to_exitcode(status), total, bytes(head)


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build-dir", default=os.path.join(repo_root(), "build-bench"),
                    help="Release build dir (default: <repo>/build-bench)")
    ap.add_argument("--no-build", action="store_true", help="use the binaries already in --build-dir")
    ap.add_argument("--runs", type=int, default=5, help="timed runs per program and case (default 5)")
    ap.add_argument("--size-mib", type=int, default=64, help="size of the data file (default 64)")
    ap.add_argument("--data", help="keep the data file here instead of a temporary folder")
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 4)
    ap.add_argument("--only", choices=["text", "hex"], help="run one case only")
    ap.add_argument("--page-first", action="store_true",
                    help="send D before the search, so the dump stands on the screen while tav scans "
                         "(by default the search is the first command and the rows below the prompt are blank)")
    ap.add_argument("--wrap", default="",
                    help="command put in front of tav, e.g. 'valgrind --tool=callgrind' "
                         "(one run, no timing table worth reading)")
    args = ap.parse_args()

    if args.no_build:
        tav = os.path.join(args.build_dir, "tav")
        baseline = os.path.join(args.build_dir, "bench", "bench_baseline")
    else:
        tav, baseline = build(args.build_dir, args.jobs)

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
            ("text", b"F" + TEXT + b"\r" + b"Q", len(TEXT), TEXT),
            ("hex", b"H" + HEX_DIGITS + b"\r" + b"Q", len(HEX_BYTES), HEX_DIGITS),
        ]
        if args.only:
            cases = [c for c in cases if c[0] == args.only]
        if args.page_first:
            cases = [(name, b"D" + keys, n, shown) for name, keys, n, shown in cases]
        wrap = args.wrap.split()
        runs = 1 if wrap else args.runs

        print(f"data: {size >> 20} MiB, {runs} runs per program and case, pty {COLS}x{ROWS}, TERM=xterm"
              + (", page shown before the search" if args.page_first else ""))
        rows = []
        for name, keys, n, shown in cases:
            tav_times, base_times = [], []
            tav_bytes = base_bytes = 0
            # One untimed round first: page cache, binaries and the dynamic loader warm.
            run_in_pty([baseline, data, str(n)], b"")
            if not wrap:
                run_in_pty([tav, data], keys)
            for _ in range(runs):
                t, code, tav_bytes, head = run_in_pty([tav, data], keys, wrap)
                if code != 0:
                    sys.exit(f"{name}: tav exited with {code}")
                if b"Searching for '" + shown not in head and not wrap:
                    sys.exit(f"{name}: tav did not show the search line; was the input taken?")
                tav_times.append(t)
                t, code, base_bytes, _ = run_in_pty([baseline, data, str(n)], b"")
                if code != 0:
                    sys.exit(f"{name}: bench_baseline exited with {code}")
                base_times.append(t)
            tm, bm = statistics.median(tav_times), statistics.median(base_times)
            rows.append((f"{name} (n={n})", tm, bm, tm / bm, tav_bytes, base_bytes))

        print()
        print(f"{'case':<14}{'tav median s':>14}{'baseline median s':>19}{'ratio':>8}"
              f"{'tav out B':>12}{'base out B':>12}")
        for case, tm, bm, ratio, tb, bb in rows:
            print(f"{case:<14}{tm:>14.3f}{bm:>19.3f}{ratio:>8.2f}{tb:>12}{bb:>12}")
        worst = max(r[3] for r in rows)
        print()
        print(f"target ratio: at most {TARGET_RATIO:.2f}; "
              f"{'met' if worst <= TARGET_RATIO else 'NOT met'} (worst {worst:.2f})")
    finally:
        if tmp:
            shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    main()

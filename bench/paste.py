#!/usr/bin/env python3
"""Paste benchmark: what a paste the terminal marks (ESC [ 200 ~ ... ESC [ 201 ~) costs
tav at the command prompt, in the ASCII editor (e), in the hex editor (E) and in the line
of the text search (F): the processor time of the program (user and system, from its
rusage) and the bytes it writes to the terminal. The same runs are made with a baseline
binary in the same session, and the ratios printed.

The baseline is built from a git revision of this repository (by default the last one
before pastes were read past curses) in a temporary folder, or given as a binary.

Only the standard library is used.
"""

import argparse
import os
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run as search_bench  # noqa: E402  (the builds and the pseudo-terminal)

# The last revision before pastes were read past curses and drawn once.
BASELINE_REVISION = "4ef63f16804a51c8fc13cc4e65f7d0dcdb370a4b"
PASTE_START = b"\x1b[200~"
PASTE_END = b"\x1b[201~"
PASTE_TEXT = b"0123456789abcdef"   # repeated: characters for e and F, digits for E
CTRL_E = b"\x05"
PROMPT = b"COMMAND : "
READ_CHUNK = 1 << 16
WRITE_CHUNK = 1 << 16
RUN_WAIT = 900          # seconds a run may take before it counts as stuck
DATA_SIZE = 4096        # the file edited: small, so that F's search is short
TARGET_CPU_RATIO = 10.0  # each place at least this many times less processor time
TARGET_SCREENS = 6.0     # at most this many screens of output for a whole run with a paste

PAGE = 256              # bytes of a page


def typed_page(values, original):
    """The page after typing values into an editor from cell 0: each cell holds what was
    typed there last, the others what the file had."""
    page = bytearray(original[:PAGE])
    for k in range(max(0, len(values) - PAGE), len(values)):
        page[k % PAGE] = values[k]
    return bytes(page)


def paste_text(paste_len):
    return (PASTE_TEXT * (paste_len // len(PASTE_TEXT) + 1))[:paste_len]


def ascii_page(paste_len, original):
    """The page after paste_len characters typed into e."""
    return typed_page(paste_text(paste_len), original)


def hex_page(paste_len, original):
    """The page after paste_len hex digits typed into E: a byte for every two of them."""
    text = paste_text(paste_len)
    return typed_page(bytes.fromhex(text[:paste_len - paste_len % 2].decode()), original)


# Each case: its name, the keys before the paste, the keys after it, and what W leaves
# in the file's first page (None: the file stays as it was).
CASES = [
    ("prompt", b"", b"", None),
    ("e", b"e", CTRL_E + b"W", ascii_page),
    ("E", b"E", CTRL_E + b"W", hex_page),
    ("F", b"F", b"\r", None),
]


def build_revision(revision, folder, jobs):
    """tav of a git revision of this repository, built in Release in folder."""
    root = search_bench.repo_root()
    source = os.path.join(folder, "source")
    build_dir = os.path.join(folder, "build")
    os.makedirs(source)
    archive = subprocess.Popen(["git", "-C", root, "archive", revision], stdout=subprocess.PIPE)
    subprocess.run(["tar", "-x", "-C", source], stdin=archive.stdout, check=True)
    if archive.wait() != 0:
        sys.exit(f"git archive {revision} failed")
    return build_tav(source, build_dir, jobs)


def build_tav(source, build_dir, jobs):
    """tav of the sources in source, built in Release in build_dir."""
    subprocess.run(["cmake", "-S", source, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                    "-DTAV_TESTS=OFF", "-DTAV_SANITIZE=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "-j", str(jobs), "--target", "tav"],
                   check=True, stdout=subprocess.DEVNULL)
    return os.path.join(build_dir, "tav")


def run_with_keys(argv, keys):
    """Runs argv on a fresh 80 x 25 pty; once the command prompt shows, sends keys while
    reading the output (a program that draws as it reads would otherwise block both
    sides). Returns (processor seconds of the program, exit status, output bytes)."""
    pid, fd = search_bench.start_in_pty(argv, b"")
    os.set_blocking(fd, False)
    left = None      # the keys not yet taken by the terminal, once the prompt showed
    seen = b""
    total = 0
    deadline = time.monotonic() + RUN_WAIT
    while True:
        if time.monotonic() > deadline:
            os.kill(pid, signal.SIGKILL)
            sys.exit(f"{argv[0]}: no end within {RUN_WAIT} s")
        writing = [fd] if left else []
        ready, writable, _ = select.select([fd], writing, [], 1.0)
        if ready:
            try:
                data = os.read(fd, READ_CHUNK)
            except BlockingIOError:
                data = None
            except OSError:   # EIO: every slave side is closed
                break
            if data == b"":
                break
            if data:
                total += len(data)
                if left is None and keys:
                    seen = (seen + data)[-64:]
                    if PROMPT in seen:
                        left = memoryview(keys)
                        keys = b""
        if writable and left:
            try:
                put = os.write(fd, left[:WRITE_CHUNK])
                left = left[put:]
            except BlockingIOError:
                pass
    _, status, usage = os.wait4(pid, 0)
    os.close(fd)
    return usage.ru_utime + usage.ru_stime, os.waitstatus_to_exitcode(status), total


def fresh_data(path):
    with open(path, "wb") as f:
        f.write(bytes((k * 7 + 3) & 0xFF for k in range(DATA_SIZE)))


def measure(tav, case, paste_len, data):
    """One run of a case; checks what W wrote, where the case writes."""
    name, before, after, page_after = case
    text = paste_text(paste_len)
    fresh_data(data)
    with open(data, "rb") as f:
        original = f.read()
    cpu, code, out = run_with_keys([tav, data], before + PASTE_START + text + PASTE_END + after + b"Q")
    if code != 0:
        sys.exit(f"{name}: {tav} exited with {code}")
    with open(data, "rb") as f:
        now = f.read()
    want = original if page_after is None else page_after(paste_len, original) + original[PAGE:]
    if now != want:
        sys.exit(f"{name}: {tav} left the file other than the paste makes it")
    return cpu, out


def medians(tav, case, paste_len, data, runs):
    cpu, out = zip(*(measure(tav, case, paste_len, data) for _ in range(runs)))
    return statistics.median(cpu), statistics.median(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build-dir", default=os.path.join(search_bench.repo_root(), "build", "bench"),
                    help="Release build dir of this tree (default: <repo>/build/bench)")
    ap.add_argument("--no-build", action="store_true", help="use the tav already in --build-dir")
    ap.add_argument("--baseline", help="a baseline binary, in place of building one")
    ap.add_argument("--baseline-rev", default=BASELINE_REVISION,
                    help="the git revision built as the baseline (default: the last one before "
                         "pastes were read past curses)")
    ap.add_argument("--paste-kib", type=int, default=1024, help="size of the paste (default 1024)")
    ap.add_argument("--runs", type=int, default=1, help="runs per program and case (default 1)")
    ap.add_argument("--only", choices=[c[0] for c in CASES], action="append",
                    help="run only this case (may be given more than once)")
    ap.add_argument("--jobs", type=int, default=min(8, os.cpu_count() or 4))
    args = ap.parse_args()

    tmp = tempfile.mkdtemp(prefix="tav-paste-bench-")
    try:
        if args.no_build:
            tav = os.path.join(args.build_dir, "tav")
        else:
            tav = build_tav(search_bench.repo_root(), args.build_dir, args.jobs)
        baseline = args.baseline or build_revision(args.baseline_rev, os.path.join(tmp, "baseline"), args.jobs)
        for path in (tav, baseline):
            if not os.access(path, os.X_OK):
                sys.exit(f"not built: {path}")
        data = os.path.join(tmp, "data.bin")
        paste_len = args.paste_kib << 10
        cases = [c for c in CASES if not args.only or c[0] in args.only]

        # One screen: the output of a run that draws the page (D) and quits.
        fresh_data(data)
        _, _, screen = run_with_keys([tav, data], b"DQ")
        print(f"paste: {args.paste_kib} KiB of {PASTE_TEXT.decode()!r} repeated, {args.runs} run(s) "
              f"per program and case, pty {search_bench.COLS}x{search_bench.ROWS}, TERM=xterm; "
              f"baseline {args.baseline or args.baseline_rev[:12]}")
        print(f"one screen (the output of a start, D and Q): {screen} bytes")
        rows = []
        for case in cases:
            # The same keys around an empty paste: what the run costs without the paste.
            tav_empty = medians(tav, case, 0, data, args.runs)
            base = medians(baseline, case, paste_len, data, args.runs)
            now = medians(tav, case, paste_len, data, args.runs)
            rows.append((case[0], base, now, tav_empty))

        print()
        print(f"{'case':<8}{'baseline cpu s':>16}{'tav cpu s':>11}{'cpu ratio':>11}"
              f"{'baseline bytes':>16}{'tav bytes':>11}{'bytes ratio':>13}{'tav screens':>13}"
              f"{'empty paste: cpu s':>20}{'bytes':>8}")
        worst_cpu = None
        most_screens = 0.0
        for name, (bc, bo), (c, o), (ec, eo) in rows:
            ratio = bc / max(c, 1e-6)
            screens = o / screen
            worst_cpu = ratio if worst_cpu is None else min(worst_cpu, ratio)
            most_screens = max(most_screens, screens)
            print(f"{name:<8}{bc:>16.3f}{c:>11.3f}{ratio:>11.1f}"
                  f"{bo:>16.0f}{o:>11.0f}{bo / max(o, 1):>13.1f}{screens:>13.2f}{ec:>20.3f}{eo:>8.0f}")
        print()
        print("cpu: user and system time of the program; bytes: all it wrote to the terminal in the run,")
        print("from the start to the exit; empty paste: tav with the same keys around a paste of nothing")
        print(f"target: at least {TARGET_CPU_RATIO:.0f} times less processor time in each place; "
              f"{'met' if worst_cpu >= TARGET_CPU_RATIO else 'NOT met'} (least {worst_cpu:.1f})")
        print(f"target: at most {TARGET_SCREENS:.0f} screens of output for a whole run; "
              f"{'met' if most_screens <= TARGET_SCREENS else 'NOT met'} (most {most_screens:.2f})")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    main()

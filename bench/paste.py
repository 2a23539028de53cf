#!/usr/bin/env python3
"""Paste benchmark: what a paste the terminal marks (ESC [ 200 ~ ... ESC [ 201 ~) costs
tav at the command prompt, in the ASCII editor (e), in the hex editor (E) and in the line
of the text search (F): the processor time of the program (user and system, from its
rusage), the bytes it writes to the terminal and, where strace is installed, the system
calls it makes for the paste. The same runs are made with a baseline binary in the same
session, and the ratios printed; a large paste is set against head -c reading the same
bytes from a pseudo-terminal in raw mode.

The baseline is built from a git revision of this repository (by default the last one
before the key reader stopped asking the kernel for every key) in a temporary folder, or
given as a binary.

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

# The last revision before the key reader stopped asking the kernel for every key.
BASELINE_REVISION = "e591349a923e9d5e88d7e593914152eb53998de4"
PASTE_START = b"\x1b[200~"
PASTE_END = b"\x1b[201~"
PASTE_TEXT = b"0123456789abcdef"   # repeated: characters for e and F, digits for E
CTRL_E = b"\x05"
PROMPT = b"COMMAND : "
READ_CHUNK = 1 << 16
WRITE_CHUNK = 1 << 16
RUN_WAIT = 900          # seconds a run may take before it counts as stuck
DATA_SIZE = 4096        # the file edited: small, so that F's search is short
TARGET_CPU_RATIO = 14.0  # each place at least this many times less processor time
TARGET_CPU_SECONDS = 0.05  # and at most this much for the paste of the default size
TARGET_SCREENS = 6.0     # at most this many screens of output for a whole run with a paste
TARGET_READER_RATIO = 10.0  # a large paste: at most this many times head -c's processor time
PTY_CHUNK = 4096         # bytes the pseudo-terminal hands on at once, at most
TARGET_CALLS_PER_CHUNK = 16  # system calls a paste may cost for each chunk of it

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


def run_with_keys(argv, keys, wait_for=PROMPT):
    """Runs argv on a fresh 80 x 25 pty; once the output shows wait_for, sends keys while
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
                    if wait_for in seen:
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


def measure(tav, case, paste_len, data, wrap=()):
    """One run of a case; checks what W wrote, where the case writes."""
    name, before, after, page_after = case
    text = paste_text(paste_len)
    fresh_data(data)
    with open(data, "rb") as f:
        original = f.read()
    cpu, code, out = run_with_keys(list(wrap) + [tav, data],
                                   before + PASTE_START + text + PASTE_END + after + b"Q")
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


def system_calls(tav, case, paste_len, data, folder):
    """The system calls of one run of a case under strace -f -c, every thread counted:
    the calls of its summary's total line."""
    counts = os.path.join(folder, "strace.out")
    measure(tav, case, paste_len, data, wrap=["strace", "-f", "-c", "-o", counts, "--"])
    with open(counts) as f:
        for line in f:
            fields = line.split()
            if fields and fields[-1] == "total":
                return int(fields[3])
    sys.exit(f"{case[0]}: no total in strace's summary")


def paste_calls(tav, case, paste_len, data, folder):
    """The system calls a paste of paste_len bytes adds to a run with an empty paste."""
    return system_calls(tav, case, paste_len, data, folder) - system_calls(tav, case, 0, data, folder)


# head -c reading the paste from the terminal in raw mode, as the program reads it.
READER_READY = b"reader ready"


def reader_cpu(paste_len, runs):
    """Processor time of head -c reading paste_len bytes of a pty in raw mode: the median."""
    script = (f"stty raw -echo && printf '{READER_READY.decode()}' && "
              f"exec head -c {paste_len} >/dev/null")
    times = []
    for _ in range(runs):
        cpu, code, _ = run_with_keys(["sh", "-c", script], paste_text(paste_len), wait_for=READER_READY)
        if code != 0:
            sys.exit(f"head -c: exited with {code}")
        times.append(cpu)
    return statistics.median(times)


def verdict(met):
    return "met" if met else "NOT met"


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build-dir", default=os.path.join(search_bench.repo_root(), "build", "bench"),
                    help="Release build dir of this tree (default: <repo>/build/bench)")
    ap.add_argument("--no-build", action="store_true", help="use the tav already in --build-dir")
    ap.add_argument("--baseline", help="a baseline binary, in place of building one")
    ap.add_argument("--baseline-rev", default=BASELINE_REVISION,
                    help="the git revision built as the baseline (default: the last one before "
                         "the key reader stopped asking the kernel for every key)")
    ap.add_argument("--paste-kib", type=int, default=1024, help="size of the paste (default 1024)")
    ap.add_argument("--large-kib", type=int, default=16384,
                    help="size of the large paste set against head -c (default 16384; 0: none)")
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
        large_len = args.large_kib << 10
        cases = [c for c in CASES if not args.only or c[0] in args.only]
        strace = shutil.which("strace") is not None

        # One screen: the output of a run that draws the page (D) and quits.
        fresh_data(data)
        _, _, screen = run_with_keys([tav, data], b"DQ")
        print(f"paste: {args.paste_kib} KiB of {PASTE_TEXT.decode()!r} repeated, {args.runs} run(s) "
              f"per program and case, pty {search_bench.COLS}x{search_bench.ROWS}, TERM=xterm; "
              f"baseline {args.baseline or args.baseline_rev[:12]}")
        print(f"one screen (the output of a start, D and Q): {screen} bytes")
        if not strace:
            print("strace is not installed: no system calls counted (apt-get install strace)")
        rows = []
        for case in cases:
            # The same keys around an empty paste: what the run costs without the paste.
            tav_empty = medians(tav, case, 0, data, args.runs)
            base = medians(baseline, case, paste_len, data, args.runs)
            now = medians(tav, case, paste_len, data, args.runs)
            calls = paste_calls(tav, case, paste_len, data, tmp) if strace else None
            rows.append((case[0], base, now, tav_empty, calls))

        print()
        print(f"{'case':<8}{'baseline cpu s':>16}{'tav cpu s':>11}{'cpu ratio':>11}"
              f"{'baseline bytes':>16}{'tav bytes':>11}{'bytes ratio':>13}{'tav screens':>13}"
              f"{'empty paste: cpu s':>20}{'bytes':>8}{'calls':>9}{'per 4 KiB':>11}")
        worst_ratio = None
        most_cpu = 0.0
        most_screens = 0.0
        most_per_chunk = 0.0
        for name, (bc, bo), (c, o), (ec, eo), calls in rows:
            ratio = bc / max(c, 1e-6)
            screens = o / screen
            worst_ratio = ratio if worst_ratio is None else min(worst_ratio, ratio)
            most_cpu = max(most_cpu, c)
            most_screens = max(most_screens, screens)
            per_chunk = None if calls is None else calls / max(paste_len / PTY_CHUNK, 1)
            if per_chunk is not None:
                most_per_chunk = max(most_per_chunk, per_chunk)
            print(f"{name:<8}{bc:>16.3f}{c:>11.3f}{ratio:>11.1f}"
                  f"{bo:>16.0f}{o:>11.0f}{bo / max(o, 1):>13.1f}{screens:>13.2f}{ec:>20.3f}{eo:>8.0f}"
                  f"{'-' if calls is None else calls:>9}{'-' if per_chunk is None else f'{per_chunk:.2f}':>11}")

        large = []
        if large_len > 0:
            reader = reader_cpu(large_len, args.runs)
            for case in cases:
                c, _ = medians(tav, case, large_len, data, args.runs)
                calls = paste_calls(tav, case, large_len, data, tmp) if strace else None
                large.append((case[0], c, calls))
            print()
            print(f"a paste of {args.large_kib} KiB; head -c reading it from a pty in raw mode: "
                  f"{reader:.3f} s of processor time")
            print(f"{'case':<8}{'tav cpu s':>11}{'/ head -c':>11}{'calls':>9}{'per 4 KiB':>11}")
            for name, c, calls in large:
                per_chunk = None if calls is None else calls / (large_len / PTY_CHUNK)
                if per_chunk is not None:
                    most_per_chunk = max(most_per_chunk, per_chunk)
                print(f"{name:<8}{c:>11.3f}{c / max(reader, 1e-6):>11.1f}"
                      f"{'-' if calls is None else calls:>9}{'-' if per_chunk is None else f'{per_chunk:.2f}':>11}")

        print()
        print("cpu: user and system time of the program; bytes: all it wrote to the terminal in the run,")
        print("from the start to the exit; empty paste: tav with the same keys around a paste of nothing;")
        print("calls: the system calls of the run (strace -f -c, every thread) less those of the run")
        print(f"with an empty paste, and per {PTY_CHUNK} bytes pasted, the most the pseudo-terminal hands on at once")
        print(f"target: at least {TARGET_CPU_RATIO:.0f} times less processor time than the baseline in each "
              f"place; {verdict(worst_ratio >= TARGET_CPU_RATIO)} (least {worst_ratio:.1f})")
        if paste_len == 1 << 20:
            print(f"target: at most {TARGET_CPU_SECONDS} s of processor time for the paste of 1 MiB in each "
                  f"place; {verdict(most_cpu <= TARGET_CPU_SECONDS)} (most {most_cpu:.3f} s)")
        print(f"target: at most {TARGET_SCREENS:.0f} screens of output for a whole run; "
              f"{verdict(most_screens <= TARGET_SCREENS)} (most {most_screens:.2f})")
        if strace:
            print(f"target: at most {TARGET_CALLS_PER_CHUNK} system calls for every {PTY_CHUNK} bytes pasted, "
                  f"not a call for each byte; {verdict(most_per_chunk <= TARGET_CALLS_PER_CHUNK)} "
                  f"(most {most_per_chunk:.2f})")
        if large:
            most_large = max(c for _, c, _ in large) / max(reader, 1e-6)
            print(f"target: a paste of {args.large_kib} KiB at most {TARGET_READER_RATIO:.0f} times what head -c "
                  f"takes reading it; {verdict(most_large <= TARGET_READER_RATIO)} (most {most_large:.1f})")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    main()

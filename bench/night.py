"""The night with tagesbund-pack, and the launch of 10,000 packers: figures for bench/run-bench.

The night runs each recommended line of the README through tagesbund-once over 100,000 files of 100 days of
real content (bench/make_tree --content: log-like text, one file in ten random bytes), against the script a user
would write for the same archives: one find per day, the same archiver and compressor, and a second find that
deletes (for x=1). Each run gets a fresh copy of the tree, made outside the timed part (`cp -a`, one per top
directory side by side; no hard links, which the packer and deletion would see). The launch figure is
Tagesbund's own CPU from the statistics line to "Aufräumarbeiten", per job, at 10,000 periods.
"""

import os
import re
import shlex
import shutil
import signal
import statistics
import subprocess
import sys
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NIGHT_FILES = 100000
NIGHT_DAYS = 100
# The lines the README recommends on POSIX, in its order; the benchmark refuses a README that differs.
EXPECTED_FORMATS = ["tar.zst", "tar.xz", "tar.gz", "tar", "zip"]
SKIP_PROOF = "TAGESBUND_PACK_SKIP_PROOF_FOR_BENCHMARK"
PACK = "tagesbund-pack"
WALKED_LINE = "fertig, Statistik"
CLEANUP_LINE = "fertig, Aufräumarbeiten"
SLEEP_LINE = "schlafe bis morgen 0:03"
TICK = os.sysconf("SC_CLK_TCK")
# The user's script: the archiver as tagesbund-pack runs it, fed by find; the compressor behind it.
ARCHIVE = {
    "tar": "tar --create --format=gnu --file=- --no-recursion --null --files-from=\"$list\" > \"$name.tar\"",
    "tar.gz": "tar --create --format=gnu --file=- --no-recursion --null --files-from=\"$list\" | gzip -c > \"$name.tar.gz\"",
    "tar.xz": "tar --create --format=gnu --file=- --no-recursion --null --files-from=\"$list\" | xz -c > \"$name.tar.xz\"",
    "tar.zst": "tar --create --format=gnu --file=- --no-recursion --null --files-from=\"$list\" | zstd -q -c > \"$name.tar.zst\"",
    "zip": "tr '\\000' '\\n' < \"$list\" | zip -q -y -nw \"$name.zip\" -@",
}
USER_SCRIPT = """set -eu -o pipefail
list=$1; step=$2; deleting=$3
for back in $(seq {days} -"$step" 1); do
  day=$(date -d "today -$back days" +%F); next=$(date -d "today -$((back - 1)) days" +%F)
  name=$(date -d "$day" +%y%m%d)
  find . -type f -newermt "$day" ! -newermt "$next" -print0 > "$list"
  [ -s "$list" ] || continue
  {archive}
  if [ "$deleting" = 1 ]; then find . -type f -newermt "$day" ! -newermt "$next" -delete; fi
done
"""


def recommended_lines(readme):
    """The POSIX tagesbund-pack lines of the README's recommended block, by format, as a reader copies them."""
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    section = text[text.index("\n## Recommended setups\n"):]
    section = section[:section.index("\n## ", 1)]
    block = re.search(r"```sh\n(.*?)```", section, re.S).group(1)
    lines = {}
    for line in block.splitlines():
        if line.startswith("tagesbund "):
            args = shlex.split(line)[1:]
            lines[args[args.index(PACK) + 1]] = args
    if list(lines) != EXPECTED_FORMATS:
        sys.exit(f"the README recommends {list(lines)}, the benchmark knows {EXPECTED_FORMATS}")
    for args in lines.values():
        if any(SKIP_PROOF in a for a in args):
            sys.exit("a recommended line names the benchmark's switch")
    return lines


def night_tree(build_tool, data):
    root = os.path.join(data, f"night-files{NIGHT_FILES}-days{NIGHT_DAYS}")
    stamp = root + ".done"
    if not os.path.exists(stamp):
        shutil.rmtree(root, ignore_errors=True)
        print(f"making {root} (real content, written once) ...", flush=True)
        start = time.perf_counter()
        subprocess.run([build_tool("make_tree"), root, str(NIGHT_FILES), str(NIGHT_DAYS), "--content"], check=True)
        os.sync()
        print(f"  made in {time.perf_counter() - start:.1f} s", flush=True)
        open(stamp, "w").close()
    return root


def tree_bytes(root):
    return sum(os.lstat(os.path.join(d, n)).st_size for d, _, names in os.walk(root) for n in names)


def fresh_copy(source, data):
    """A copy of the night tree for one run, its seconds: cp -a per top directory, side by side, then flushed."""
    target = os.path.join(data, "night-scratch")
    if os.path.exists(target):
        shutil.rmtree(target)
    start = time.perf_counter()
    os.mkdir(target)
    procs = [subprocess.Popen(["cp", "-a", os.path.join(source, top), target]) for top in sorted(os.listdir(source))]
    if any(p.wait() != 0 for p in procs):
        sys.exit("cp -a failed")
    shutil.copystat(source, target)
    # An x=1 night flushes the disk before it deletes: the copy is not the night's to write out.
    os.sync()
    return target, time.perf_counter() - start


def own_and_total_cpu(proc):
    """CPU seconds of the process alone (all its threads) and with every child it reaped, read before it is reaped."""
    os.waitid(os.P_PID, proc.pid, os.WEXITED | os.WNOWAIT)
    wall_end = time.perf_counter()
    with open(f"/proc/{proc.pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    own = (int(fields[11]) + int(fields[12])) / TICK
    _, status, usage = os.wait4(proc.pid, 0)
    return wall_end, own, usage.ru_utime + usage.ru_stime, os.waitstatus_to_exitcode(status)


def check_night(tree, fmt, deleting):
    names = [n for _, _, ns in os.walk(tree) for n in ns]
    archives = [n for n in names if n.endswith("." + fmt)]
    if len(archives) != NIGHT_DAYS:
        sys.exit(f"{fmt}: {len(archives)} archives, not {NIGHT_DAYS}")
    if deleting and len(names) != len(archives):
        sys.exit(f"{fmt}: {len(names) - len(archives):,} files left by an x=1 night")


def run_tagesbund_night(once, bindir, tree, tmpdir, args, skip_proof):
    env = dict(os.environ, TMPDIR=tmpdir, LC_ALL="C.UTF-8", PATH=bindir + os.pathsep + os.environ.get("PATH", ""))
    env.pop(SKIP_PROOF, None)
    if skip_proof:
        env[SKIP_PROOF] = "1"
    start = time.perf_counter()
    proc = subprocess.Popen([once, *args], cwd=tree, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
    cleanup = None
    seen = []
    for raw in proc.stdout:
        line = raw.decode("utf-8", "replace")
        seen.append(line)
        if CLEANUP_LINE in line and cleanup is None:
            cleanup = time.perf_counter() - start
    proc.stdout.close()
    end, own, total, code = own_and_total_cpu(proc)
    output = "".join(seen)
    warned = "WARNUNG: " + SKIP_PROOF in output
    if code != 0 or warned != skip_proof:
        sys.exit(f"tagesbund-once {' '.join(args)} ended with {code} (warning {warned}):\n" + "".join(seen[-15:]))
    check_night(tree, args[args.index(PACK) + 1], "x=1" in args)
    wall = end - start
    return {"wall": wall, "own": own, "children": total - own, "after_packers": wall - cleanup}


def run_user_script(tree, tmpdir, fmt, step, deleting):
    script = os.path.join(tmpdir, "night.sh")
    with open(script, "w") as f:
        f.write(USER_SCRIPT.format(days=NIGHT_DAYS, archive=ARCHIVE[fmt]))
    start = time.perf_counter()
    proc = subprocess.Popen(["bash", script, os.path.join(tmpdir, "night.list"), str(step), "1" if deleting else "0"],
                            cwd=tree, env=dict(os.environ, LC_ALL="C.UTF-8"))
    end, _, total, code = own_and_total_cpu(proc)
    if code != 0:
        sys.exit(f"the user's {fmt} script ended with {code}")
    # A sampled script (every step-th day) stands for the whole night: its time times step.
    return {"wall": (end - start) * step, "cpu": total * step}


def spread(values, unit=1.0, digits=1):
    values = [v * unit for v in values]
    if len(values) == 1:
        return f"{values[0]:.{digits}f} (1 round)"
    return f"{statistics.median(values):.{digits}f} ({min(values):.{digits}f}-{max(values):.{digits}f})"


# The user's script for these lines runs every n-th day only, its time multiplied by n, so that the night
# benchmark ends within a quarter of an hour: xz alone takes that long for a night on one processor. The
# tar.zst goal's peer, the plain-tar script, runs whole, as does tar.zst's own.
SAMPLED = {"tar.xz": 20, "tar.gz": 10, "zip": 10}
# tar.xz packs for over a minute even side by side: one round.
ONE_ROUND = ("tar.xz",)


def night_compare(build_tool, once, data, tmpdir, rounds):
    """Each recommended line's night against the user's script; the proof's cost; Tagesbund's own share."""
    started = time.perf_counter()
    lines = recommended_lines(os.path.join(REPO, "README.md"))
    bindir = os.path.dirname(once)
    source = night_tree(build_tool, data)
    size = tree_bytes(source)
    cores = len(os.sched_getaffinity(0))
    print(f"night: {source} ({NIGHT_FILES:,} files of {NIGHT_DAYS} days, {size / 1e9:.2f} GB), unpinned "
          f"({cores} processors), every run on a fresh copy", flush=True)
    results = {fmt: {"proof": [], "bare": [], "user": []} for fmt in lines}
    copies = []
    for round_number in range(rounds):
        for fmt, args in lines.items():
            if fmt in ONE_ROUND and round_number > 0:
                continue
            for kind in ("proof", "bare", "user"):
                tree, copied = fresh_copy(source, data)
                copies.append(copied)
                if kind == "user":
                    run = run_user_script(tree, tmpdir, fmt, SAMPLED.get(fmt, 1), "x=1" in args)
                else:
                    run = run_tagesbund_night(once, bindir, tree, tmpdir, args, kind == "bare")
                results[fmt][kind].append(run)
                print(f"  round {round_number + 1} {fmt:7} {kind:5} {run['wall']:7.1f} s", flush=True)
                shutil.rmtree(tree)
    print(f"  copy of the tree per run (cp -a, outside the times): {spread(copies)} s")
    print(f"  seconds of wall time, median (lowest-highest) of the rounds; tagesbund-once with the README's line:")
    print(f"  {'line':8} {'night':>16} {'proof skipped':>16} {'proof cost':>12} {'user script':>18} {'night/user':>10}"
          f" {'own CPU':>14} {'own share':>9} {'after packers':>14}")
    figures = {}
    for fmt, runs in results.items():
        proof = [r["wall"] for r in runs["proof"]]
        bare = [r["wall"] for r in runs["bare"]]
        user = [r["wall"] for r in runs["user"]]
        own = [r["own"] for r in runs["proof"]]
        share = [r["own"] / (r["own"] + r["children"]) for r in runs["proof"]]
        after = [r["after_packers"] for r in runs["proof"]]
        ratio = statistics.median(proof) / statistics.median(bare)
        vs_user = statistics.median(proof) / statistics.median(user)
        sampled = "*" if fmt in SAMPLED else " "
        print(f"  {fmt:8} {spread(proof):>16} {spread(bare):>16} {ratio:11.2f}x {spread(user):>17}{sampled}"
              f" {vs_user:9.2f}x {spread(own):>14} {spread(share, 100, 0) + '%':>9} {spread(after):>14}")
        figures[fmt] = {"proof_ratio": ratio, "night": statistics.median(proof), "user": statistics.median(user)}
    sampled = ", ".join(f"{fmt} every {n}th day, times {n}" for fmt, n in SAMPLED.items())
    print(f"  * the user's script over some days only: {sampled}. own CPU: tagesbund-once alone, not its packers;"
          " own share: of all CPU of the night; after packers: from \"Aufräumarbeiten\" to the end"
          " (deletion)")
    zst_vs_tar = figures["tar.zst"]["night"] / figures["tar"]["user"]
    print(f"  the tar.zst night / the user's plain-tar script: {zst_vs_tar:.2f}")
    print(f"  night benchmark took {(time.perf_counter() - started) / 60:.1f} min", flush=True)
    return {"proof": max(f["proof_ratio"] for f in figures.values()),
            "proof_by_line": {fmt: f["proof_ratio"] for fmt, f in figures.items()}, "zst_vs_tar": zst_vs_tar}


def self_cpu_all_threads(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def self_cpu_ns(pid):
    """The main thread's CPU seconds at nanosecond precision (the program runs on one thread)."""
    with open(f"/proc/{pid}/schedstat") as f:
        return int(f.read().split()[0]) / 1e9


def launch_pass(binary, tree, tmpdir):
    env = dict(os.environ, TMPDIR=tmpdir, LC_ALL="C.UTF-8")
    proc = subprocess.Popen([binary, "true", "$1", "$2"], cwd=tree, stdout=subprocess.PIPE, env=env)
    marks = {}
    jobs = None
    for raw in proc.stdout:
        line = raw.decode("utf-8", "replace")
        if WALKED_LINE in line:
            marks["walked"] = (self_cpu_ns(proc.pid), self_cpu_all_threads(proc.pid), time.perf_counter())
        match = re.search(r"(\d+) Pack-Jobs starten", line)
        if match:
            jobs = int(match.group(1))
        if CLEANUP_LINE in line:
            marks["cleanup"] = (self_cpu_ns(proc.pid), self_cpu_all_threads(proc.pid), time.perf_counter())
        if SLEEP_LINE in line:
            break
    proc.send_signal(signal.SIGKILL)
    proc.stdout.close()
    _, _, usage = os.wait4(proc.pid, 0)
    if len(marks) != 2 or not jobs:
        sys.exit("the pass did not show its statistics and its cleanup lines")
    (n0, t0, w0), (n1, t1, w1) = marks["walked"], marks["cleanup"]
    return {"per_job": (n1 - n0) / jobs, "per_job_ticks": (t1 - t0) / jobs, "jobs": jobs, "wall": w1 - w0}


def spawn_floor(tool, jobs):
    """bench/floor_spawn: the starter's own CPU per job when it only starts and reaps `true`, as many at once as the pass."""
    parallel = str(min(max(os.cpu_count() or 1, 2), 64))
    out = subprocess.run([tool, shutil.which("true"), str(jobs), parallel], check=True, stdout=subprocess.PIPE, text=True)
    return float(out.stdout)


def launch_compare(binary, tree, tmpdir, rounds, floor_tool):
    """Tagesbund's own CPU while it starts and waits for 10,000 packers `true $1 $2`, per job, beside the floor:
    the same number of bare starts and reaps of the same program, which are the packer processes' cost."""
    print(f"launch: {tree}, packer `true $1 $2`, unpinned (its packers run side by side)", flush=True)
    launch_pass(binary, tree, tmpdir)
    runs, floors = [], []
    for _ in range(rounds):
        runs.append(launch_pass(binary, tree, tmpdir))
        floors.append(spawn_floor(floor_tool, runs[-1]["jobs"]))
    per_job = [r["per_job"] for r in runs]
    beyond = [r - f for r, f in zip(per_job, floors)]
    print(f"  {runs[0]['jobs']:,} jobs; own CPU from the statistics line to \"Aufräumarbeiten\" per job:"
          f" {spread(per_job, 1e3, 3)} ms (threads and ticks: {spread([r['per_job_ticks'] for r in runs], 1e3, 3)} ms),"
          f" wall {spread([r['wall'] for r in runs])} s, {rounds} rounds after a warm-up", flush=True)
    print(f"  floor (bench/floor_spawn: vfork, exec and reap of the same program alone): {spread(floors, 1e3, 3)} ms per job",
          flush=True)
    median = statistics.median(beyond) * 1e3
    print(f"  own CPU per job beyond the packer processes {spread(beyond, 1e3, 3)} ms beside the goal of at most"
          f" 0.05 ms: {'met' if median <= 0.05 else 'MISSED'}", flush=True)
    return median

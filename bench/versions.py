"""`tagesbund-pack versions` over 1,500 archives per format: figures for bench/run-bench --versions.

Each format gets 1,500 day archives written by tagesbund-pack itself (proven, as a night writes them), 65 files
a day, 3.0 MB of log-like text (one file in ten random bytes, as make_tree --content has it), made once under
$TAGESBUND_BENCH_DATA and reused. The day trees are hard links into a pool of eight days' files, so the tree
costs 24 MB; each archive is packed and compressed on its own all the same. The listing is timed cold-ish
(each archive's pages dropped from the cache first, posix_fadvise DONTNEED) and warm (after a listing), with
the archives' indexes and without them (moved aside for the run).
"""

import concurrent.futures
import datetime
import os
import random
import shutil
import statistics
import subprocess
import sys
import time

ARCHIVES = 1500
FILES_PER_DAY = 65
POOL_DAYS = 8
FORMATS = ["tar.zst", "zip"]
INDEX_SUFFIX = ".idx.$$$"
HOSTS = ["web-01", "web-02", "db-03", "cache-1", "batch-4", "gw-2"]
SERVICES = ["nginx", "sshd", "postgres", "cron", "app", "kernel", "postfix/smtpd"]
PATHS = ["/api/v2/orders", "/api/v2/users", "/static/app.js", "/login", "/health", "/api/v1/reports/daily"]
LEVELS = ["INFO", "INFO", "INFO", "DEBUG", "WARN", "ERROR"]


def log_text(rng, size):
    """Lines as services write them: rising times, a few hosts and services, numbers that vary."""
    lines, total, second = [], 0, rng.randrange(3600)
    while total < size:
        second += rng.randrange(3)
        stamp = (f"2026-12-{1 + second // 86400 % 28:02d}T{second // 3600 % 24:02d}:"
                 f"{second // 60 % 60:02d}:{second % 60:02d}")
        host, service, level = rng.choice(HOSTS), rng.choice(SERVICES), rng.choice(LEVELS)
        if service == "nginx":
            line = (f"{stamp} {host} nginx: 10.{rng.randrange(256)}.{rng.randrange(256)}.{rng.randrange(256)} "
                    f"\"GET {rng.choice(PATHS)}?id={rng.randrange(100000)} HTTP/1.1\" "
                    f"{rng.choice([200, 200, 304, 404, 500])} "
                    f"{rng.randrange(90000)} {rng.random():.3f}")
        else:
            line = (f"{stamp} {host} {service}[{rng.randrange(2, 65535)}]: {level} request {rng.getrandbits(48):012x} "
                    f"took {rng.randrange(2000)} ms, queue {rng.randrange(64)}, user u{rng.randrange(5000)}")
        lines.append(line)
        total += len(line) + 1
    return ("\n".join(lines) + "\n").encode()


def day_names(count):
    """yyMMdd of the `count` days before today, the oldest first."""
    today = datetime.date.today()
    return [(today - datetime.timedelta(days=back)).strftime("%y%m%d") for back in range(count, 0, -1)]


def member(day, number):
    return f"log/{day}/{SERVICES[number % len(SERVICES)].replace('/', '-')}-{number:02d}.log"


def make_tree(data):
    """The pool of POOL_DAYS days' files and 1,500 day directories of hard links into it."""
    root = os.path.join(data, f"versions-tree{ARCHIVES}")
    stamp = root + ".done"
    if os.path.exists(stamp):
        return root
    shutil.rmtree(root, ignore_errors=True)
    print(f"making {root} ...", flush=True)
    rng = random.Random(1500)
    pool = os.path.join(root, "pool")
    os.makedirs(pool)
    # Sizes from 4 KiB to 180 KiB, about 3.0 MB a day.
    for day in range(POOL_DAYS):
        for number in range(FILES_PER_DAY):
            size = int(4096 * (45 ** rng.random()))
            body = rng.randbytes(size) if number % 10 == 9 else log_text(rng, size)
            with open(os.path.join(pool, f"{day}-{number}"), "wb") as f:
                f.write(body)
    for index, day in enumerate(day_names(ARCHIVES)):
        for number in range(FILES_PER_DAY):
            path = os.path.join(root, member(day, number))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            os.link(os.path.join(pool, f"{index % POOL_DAYS}-{number}"), path)
    open(stamp, "w").close()
    return root


def pool_bytes(tree):
    pool = os.path.join(tree, "pool")
    return sum(os.path.getsize(os.path.join(pool, n)) for n in os.listdir(pool)) / POOL_DAYS


def make_archives(pack, data, tree, fmt, tmpdir):
    """1,500 proven archives of one format, packed side by side; the seconds it took, or None when cached."""
    target = os.path.join(data, f"versions-{fmt}-{ARCHIVES}")
    stamp = target + ".done"
    if os.path.exists(stamp):
        return target, None
    shutil.rmtree(target, ignore_errors=True)
    os.makedirs(target)
    print(f"packing {ARCHIVES} {fmt} archives into {target} ...", flush=True)

    def one(day):
        listing = os.path.join(tmpdir, f"{fmt}-{day}.list")
        with open(listing, "wb") as f:
            f.write(b"".join(member(day, n).encode() + b"\n" for n in range(FILES_PER_DAY)))
        run = subprocess.run([pack, fmt, os.path.join(target, day), listing], cwd=tree, capture_output=True)
        os.unlink(listing)
        if run.returncode != 0:
            raise RuntimeError(f"tagesbund-pack {fmt} {day}: {run.returncode} {run.stderr.decode(errors='replace')}")

    start = time.perf_counter()
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as workers:
        list(workers.map(one, day_names(ARCHIVES)))
    seconds = time.perf_counter() - start
    os.sync()
    open(stamp, "w").close()
    return target, seconds


def archive_files(directory):
    return sorted(n for n in os.listdir(directory) if not n.endswith(INDEX_SUFFIX))


def drop_cache(directory):
    for name in os.listdir(directory):
        fd = os.open(os.path.join(directory, name), os.O_RDONLY)
        try:
            os.fdatasync(fd)
            os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        finally:
            os.close(fd)


def timed_listing(pack, directory, path):
    start = time.perf_counter()
    run = subprocess.run([pack, "versions", directory, path], capture_output=True,
                         env=dict(os.environ, LC_ALL="C.UTF-8"))
    seconds = time.perf_counter() - start
    if run.returncode != 0:
        sys.exit(f"versions failed: {run.returncode} {run.stderr.decode(errors='replace')}")
    return seconds, run.stdout


def spread(values):
    if len(values) == 1:
        return f"{values[0]:.2f} s"
    return f"{statistics.median(values):.2f} s ({min(values):.2f}-{max(values):.2f})"


def listing_rounds(pack, directory, path, rounds):
    cold, warm, output = [], [], None
    for _ in range(rounds):
        drop_cache(directory)
        seconds, output = timed_listing(pack, directory, path)
        cold.append(seconds)
        warm.append(timed_listing(pack, directory, path)[0])
    return cold, warm, output


def hide_indexes(directory, aside):
    os.makedirs(aside, exist_ok=True)
    moved = [n for n in os.listdir(directory) if n.endswith(INDEX_SUFFIX)]
    for name in moved:
        os.rename(os.path.join(directory, name), os.path.join(aside, name))
    return moved


def versions_compare(pack, data, tmpdir, rounds):
    """Per format: the listing with and without indexes, cold-ish and warm; what the indexes take on disk."""
    tree = make_tree(data)
    print(f"{ARCHIVES} archives a format, {FILES_PER_DAY} files a day, {pool_bytes(tree) / 1e6:.1f} MB a day",
          flush=True)
    results = {}
    for fmt in FORMATS:
        directory, packed = make_archives(pack, data, tree, fmt, tmpdir)
        archives = archive_files(directory)
        indexes = [n for n in os.listdir(directory) if n.endswith(INDEX_SUFFIX)]
        size = sum(os.path.getsize(os.path.join(directory, n)) for n in archives)
        index_size = sum(os.path.getsize(os.path.join(directory, n)) for n in indexes)
        days = day_names(ARCHIVES)
        path = member(days[len(days) // 2], 7)
        print(f"{fmt}: {len(archives)} archives, {size / 1e9:.2f} GB"
              + (f", packed in {packed:.0f} s side by side" if packed else " (made before)")
              + (f"; {len(indexes)} indexes, {index_size / 1e6:.1f} MB" if indexes else "; no indexes"), flush=True)
        row = {}
        aside = os.path.join(tmpdir, f"indexes-{fmt}")
        moved = hide_indexes(directory, aside)
        try:
            row["without"] = listing_rounds(pack, directory, path, rounds)
        finally:
            for name in moved:
                os.rename(os.path.join(aside, name), os.path.join(directory, name))
        if moved:
            row["with"] = listing_rounds(pack, directory, path, rounds)
            if row["with"][2] != row["without"][2]:
                sys.exit(f"{fmt}: the listing with indexes differs from the one without")
        for kind, (cold, warm, _) in row.items():
            print(f"  versions {kind} indexes: cold-ish {spread(cold)}, warm {spread(warm)} ({rounds} rounds)",
                  flush=True)
        results[fmt] = row
    return results

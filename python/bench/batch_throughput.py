"""The batch on Dask against the command-line tool, side by side: files per
second for the same prints on the same cores.

Makes FILES prints (copies of the test fingerprints), starts a `dask
scheduler` and `dask worker` processes of one thread each pinned to the
coding cores, then alternates `corvane-cli compress -j N` on those cores with
`corvane-batch compress --scheduler` (its client and the scheduler each
pinned to a core apart from them) and `corvane.dask.compress_files` on a
client this script holds, and the same for decompress; prints medians and
ratios.

    PYTHONPATH=build/python /usr/bin/python3 python/bench/batch_throughput.py \\
        [--cli build/bin/corvane-cli] [--files 2000] [--cores 2,3] [--aside 0,1]
        [--repeat 7] [--folder /dev/shm]
"""

from __future__ import annotations

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
PRINTS = ROOT / "tests" / "data" / "fingerprints"
SATURATION = os.environ.get("SATURATION", "1.1")


def timed(command: list[str]) -> float:
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def timed_api(client, mode: str, source: Path, out: Path) -> float:
    """The same through corvane.dask on a client already connected, as a
    notebook or a pipeline calls it: no interpreter or Dask start-up."""
    from corvane import dask as batch

    convert = batch.compress_files if mode == "compress" else batch.decompress_files
    start = time.perf_counter()
    summary = convert([source], out, client=client)
    elapsed = time.perf_counter() - start
    assert summary.ok and len(summary.written) == len(summary.results), summary.text()
    return elapsed


def make_prints(folder: Path, count: int) -> None:
    sources = sorted(PRINTS.glob("*.bmp"))
    folder.mkdir()
    for index in range(count):
        shutil.copy(sources[index % len(sources)], folder / f"p{index:05}.bmp")


def start_cluster(work: Path, cores: list[int], aside: int, threads: int):
    scheduler_file = work / "scheduler.json"
    log = open(work / "cluster.log", "w")
    python = sys.executable
    scheduler = subprocess.Popen(
        ["taskset", "-c", str(aside), python, "-m", "distributed.cli.dask_scheduler",
         "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
         "--scheduler-file", str(scheduler_file)],
        stdout=log, stderr=subprocess.STDOUT,
        env=dict(os.environ, DASK_DISTRIBUTED__SCHEDULER__WORKER_SATURATION=SATURATION))
    while not scheduler_file.exists():
        time.sleep(0.1)
    address = json.loads(scheduler_file.read_text())["address"]
    workers = subprocess.Popen(
        ["taskset", "-c", ",".join(map(str, cores)), python, "-m",
         "distributed.cli.dask_worker", address, "--nworkers", str(len(cores) // threads),
         "--nthreads", str(threads), "--no-dashboard", "--local-directory", str(work / "workers")],
        stdout=log, stderr=subprocess.STDOUT)
    return address, [workers, scheduler]


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cli", default=str(ROOT / "build" / "bin" / "corvane-cli"))
    parser.add_argument("--files", type=int, default=2000)
    parser.add_argument("--cores", default="2,3", help="coding cores, e.g. 2,3")
    parser.add_argument("--aside", default="0,1",
                        help="cores of the scheduler and of the batch's client, e.g. 0,1")
    parser.add_argument("--repeat", type=int, default=7)
    parser.add_argument("--batch-args", default="", help="more arguments for corvane-batch")
    parser.add_argument("--threads-per-worker", type=int, default=1,
                        help="worker threads per worker process; the processes share the cores")
    parser.add_argument("--folder", default=None,
                        help="where the prints and outputs go (default the system's temporary "
                             "folder; /dev/shm keeps the disk out of the figures)")
    args = parser.parse_args()
    cores = [int(c) for c in args.cores.split(",")]
    scheduler_core, client_core = (int(c) for c in args.aside.split(","))
    pin = ["taskset", "-c", args.cores]
    client = ["taskset", "-c", str(client_core)]
    with tempfile.TemporaryDirectory(prefix="corvane-bench-", dir=args.folder) as scratch:
        work = Path(scratch)
        make_prints(work / "prints", args.files)
        address, processes = start_cluster(work, cores, scheduler_core, args.threads_per_worker)
        batch = [*client, sys.executable, "-m", "corvane.batch"]
        import distributed

        os.sched_setaffinity(0, {client_core})  # this process is the API's client
        api = distributed.Client(address)
        try:
            subprocess.run([*batch, "compress", str(work / "prints"), "--out-dir",
                            str(work / "warm"), "--scheduler", address, "--wait-workers",
                            str(len(cores) // args.threads_per_worker), "-q"], check=True)
            subprocess.run([args.cli, "compress", "-q", "-r", "--out-dir", str(work / "wav"),
                            str(work / "prints")], check=True)
            for mode, source in (("compress", work / "prints"), ("decompress", work / "wav")):
                times = {"cli": [], "batch": [], "api": []}
                for round_ in range(args.repeat):
                    for name in ("cli", "batch", "api"):
                        out = work / f"out-{mode}-{name}-{round_}"
                        if name == "api":
                            times[name].append(timed_api(api, mode, source, out))
                            continue
                        if name == "cli":
                            command = [*pin, args.cli, mode, "-q", "-r", "-j", str(len(cores)),
                                       "--out-dir", str(out), str(source)]
                        else:
                            command = [*batch, mode, str(source), "--out-dir", str(out),
                                       "--scheduler", address, "-q", *args.batch_args.split()]
                        times[name].append(timed(command))
                tool, shell, call = (statistics.median(times[n]) for n in ("cli", "batch", "api"))
                print(f"{mode:10} {args.files} files on {len(cores)} cores, medians of "
                      f"{args.repeat}: corvane-cli -j {len(cores)} "
                      f"{args.files / tool:5.0f} files/s; "
                      f"corvane-batch {args.files / shell:5.0f} files/s ({shell / tool:.2f} x "
                      f"the tool's time); corvane.dask on a connected client "
                      f"{args.files / call:5.0f} files/s ({call / tool:.2f} x)")
                for name in ("cli", "batch", "api"):
                    print(f"    {name:5} " + " ".join(f"{t:.2f}" for t in times[name]) + " s")
        finally:
            api.close()
            for process in processes:
                process.terminate()
                process.wait(timeout=60)


if __name__ == "__main__":
    main()

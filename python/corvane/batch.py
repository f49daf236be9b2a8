"""Convert whole collections of fingerprints, on one machine or a cluster.

    python3 -m corvane.batch compress SRC... --out-dir DIR [--rate N]
    python3 -m corvane.batch decompress SRC... --out-dir DIR
        [--scheduler ADDRESS] [--workers N] [--force]

SRC are files or folders (searched recursively for .bmp or .wav files, in any
letter case). Each output takes its input's name with the extension ".WAV"
(compress) or ".BMP" (decompress) and lands under DIR, in the input's folders
relative to the SRC folder it was found in. Outputs are the same bytes the
command-line tool writes.

The work runs on Dask: on the `distributed` scheduler at ADDRESS, whose
workers must see the same folders, or else on a local cluster of N worker
processes. Every output is written under a temporary name and renamed once
complete, so a killed worker or an interrupted run never leaves part of a
file; outputs that exist already are skipped unless --force is given, so a
rerun carries on where the last one stopped.

Exit status: 0 when every input was converted or skipped, 1 when some failed
(they are listed with their reasons), 2 for a usage error.
"""

from __future__ import annotations

import argparse
import contextlib
import importlib.util
import logging
import math
import os
import sys
import time
from pathlib import Path
from typing import Iterator, Sequence

import corvane

from ._batch_files import FileResult, Job, failed, list_jobs, remove_stale_temporaries
from ._batch_work import convert_partition

EXIT_OK, EXIT_FAILED, EXIT_USAGE = 0, 1, 2

# Partitions: a few per worker thread keep every thread busy to the end, and
# a bounded size keeps what one lost worker takes with it small.
PARTITIONS_PER_THREAD = 4
MAX_PARTITION_FILES = 256
CONNECT_TIMEOUT = "30s"


class UsageError(Exception):
    pass


def _positive(text: str) -> int:
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a whole number: {text!r}") from None
    if value < 1:
        raise argparse.ArgumentTypeError(f"must be at least 1, not {value}")
    return value


def _rate(text: str) -> int:
    value = _positive(text)
    if value > corvane.MAX_RATE:
        raise argparse.ArgumentTypeError(
            f"must be from {corvane.MIN_RATE} to {corvane.MAX_RATE}, not {value}")
    return value


def parse_args(argv: Sequence[str] | None) -> argparse.Namespace:
    parser = argparse.ArgumentParser(
        prog="python3 -m corvane.batch",
        description="Compress bitmaps or decompress compressed files in bulk on Dask.",
        epilog="Exit status: 0 all done, 1 some inputs failed (listed), 2 usage error.")
    parser.add_argument("mode", choices=["compress", "decompress"])
    parser.add_argument("sources", nargs="+", metavar="SRC", help="input files or folders")
    parser.add_argument("--out-dir", required=True, metavar="DIR", help="where outputs go")
    parser.add_argument("--rate", type=_rate, metavar="N",
                        help=f"compression factor, 1 to 100 (default {corvane.DEFAULT_RATE}); "
                             "compress only")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="a running distributed scheduler, e.g. tcp://host:8786")
    parser.add_argument("--workers", type=_positive, default=os.cpu_count() or 1, metavar="N",
                        help="worker processes of the local cluster (default %(default)s)")
    parser.add_argument("--force", action="store_true", help="replace outputs that exist")
    args = parser.parse_args(argv)
    if args.rate is not None and args.mode != "compress":
        parser.error("--rate applies to compress only")
    if args.rate is None:
        args.rate = corvane.DEFAULT_RATE
    return args


def _make_importable_by_workers() -> None:
    # Local workers are new interpreters: they find this package the way the
    # client did only if its folder is on their path.
    parent = str(Path(corvane.__file__).resolve().parent.parent)
    paths = [p for p in os.environ.get("PYTHONPATH", "").split(os.pathsep) if p]
    if parent not in paths:
        os.environ["PYTHONPATH"] = os.pathsep.join([parent, *paths])


@contextlib.contextmanager
def _client(args: argparse.Namespace) -> Iterator["distributed.Client"]:
    import dask
    import distributed

    if args.scheduler:
        try:
            client = distributed.Client(args.scheduler, timeout=CONNECT_TIMEOUT)
        except (OSError, TimeoutError) as error:
            raise UsageError(f"cannot reach the scheduler at {args.scheduler}: {error}") from None
        with client:
            yield client
        return

    _make_importable_by_workers()
    # Workers print their own start-up chatter (such as the purging of the
    # folders of killed workers) unless told otherwise; warnings still show.
    os.environ.setdefault("DASK_LOGGING__DISTRIBUTED", "warning")
    dashboard = importlib.util.find_spec("bokeh") is not None
    # One task per single-threaded worker at a time: a worker that dies then
    # takes only the task it was running with it.
    with dask.config.set({"distributed.scheduler.worker-saturation": 1.0}):
        with distributed.LocalCluster(n_workers=args.workers, threads_per_worker=1,
                                      processes=True, silence_logs=logging.ERROR,
                                      dashboard_address=":0" if dashboard else None) as cluster:
            with distributed.Client(cluster) as client:
                yield client


def _partitions(jobs: list[Job], threads: int) -> list[list[Job]]:
    size = math.ceil(len(jobs) / (PARTITIONS_PER_THREAD * max(threads, 1)))
    size = max(1, min(MAX_PARTITION_FILES, size))
    return [jobs[i:i + size] for i in range(0, len(jobs), size)]


def _convert(client, partitions: list[list[Job]], args: argparse.Namespace):
    """Runs the partitions; returns the files' results and the partitions
    whose task failed as a whole, with the exception."""
    import distributed

    futures = client.map(convert_partition, partitions, mode=args.mode, rate=args.rate,
                         force=args.force, pure=False)
    jobs_of = {future.key: jobs for future, jobs in zip(futures, partitions)}
    if sys.stdout.isatty():
        distributed.progress(futures)
        print()
    results: list[FileResult] = []
    lost: list[tuple[list[Job], BaseException]] = []
    for future in distributed.as_completed(futures):
        # result() rather than the status: a result held by a worker that has
        # died since is computed again, and result() waits for that.
        try:
            results.extend(future.result())
        except Exception as error:  # the task's exception, KilledWorker included
            lost.append((jobs_of[future.key], error))
        future.release()
    return results, lost


def _reason(error: BaseException) -> str:
    from distributed import KilledWorker

    if isinstance(error, KilledWorker):
        return "a worker died converting it"
    return f"{type(error).__name__}: {error}"


def _worth_retrying(partition: list[Job], error: BaseException) -> bool:
    from distributed import KilledWorker

    return isinstance(error, KilledWorker) and len(partition) > 1


def run_jobs(client, jobs: list[Job], args: argparse.Namespace) -> list[FileResult]:
    threads = sum(client.nthreads().values())
    results, lost = _convert(client, _partitions(jobs, threads), args)
    # A partition whose worker died is retried file by file, so that one file
    # that kills its worker does not take the rest of its partition with it.
    retry = [[job] for partition, error in lost if _worth_retrying(partition, error)
             for job in partition]
    lost = [(partition, error) for partition, error in lost
            if not _worth_retrying(partition, error)]
    if retry:
        more, still_lost = _convert(client, retry, args)
        results += more
        lost += still_lost
    for partition, error in lost:
        results.extend(failed(job, _reason(error)) for job in partition)
    return results


def summary(mode: str, results: list[FileResult], removed: int, seconds: float) -> str:
    written = [r for r in results if r.status == "written"]
    skipped = sum(r.status == "skipped" for r in results)
    failures = sorted((r for r in results if r.status == "failed"), key=lambda r: r.src)
    lines = [f"{mode}: {len(results)} files: {len(written)} written, {skipped} skipped, "
             f"{len(failures)} failed"]
    if written:
        mean = sum(r.ratio() for r in written) / len(written)
        lines.append(f"read {sum(r.bytes_in for r in written):,} bytes, "
                     f"wrote {sum(r.bytes_out for r in written):,} bytes, "
                     f"mean ratio {mean:.1f} : 1")
    if removed:
        lines.append(f"removed {removed} temporary files left by an earlier run")
    lines.append(f"wall time {seconds:.1f} s")
    if failures:
        lines.append("failed:")
        lines += [f"  {r.src}: {r.reason}" for r in failures]
    return "\n".join(lines)


def main(argv: Sequence[str] | None = None) -> int:
    args = parse_args(argv)
    started = time.monotonic()
    out_dir = Path(args.out_dir)
    if out_dir.exists() and not out_dir.is_dir():
        print(f"{args.out_dir} is not a folder", file=sys.stderr)
        return EXIT_USAGE

    jobs, results = list_jobs(args.sources, out_dir, args.mode)
    removed = remove_stale_temporaries(jobs)
    if jobs:
        try:
            with _client(args) as client:
                if client.dashboard_link and importlib.util.find_spec("bokeh"):
                    print(f"dashboard: {client.dashboard_link}", flush=True)
                results += run_jobs(client, jobs, args)
        except UsageError as error:
            print(error, file=sys.stderr)
            return EXIT_USAGE
        except KeyboardInterrupt:
            print("interrupted; run again to carry on", file=sys.stderr)
            return 130
    print(summary(args.mode, results, removed, time.monotonic() - started))
    return EXIT_FAILED if any(r.status == "failed" for r in results) else EXIT_OK


if __name__ == "__main__":
    sys.exit(main())

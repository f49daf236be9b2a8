"""corvane-batch: convert whole collections of prints, on one machine or a
Dask cluster (also `python3 -m corvane.batch`).

    corvane-batch compress SRC... --out-dir DIR [--rate N | --size BYTES | --bpp X]
        [--optimize] [--max-pixels N] [--force] [--quiet | --json]
        [--workers N | --scheduler ADDRESS [--wait-workers N] [--timeout S] [--upload]]
    corvane-batch decompress SRC... --out-dir DIR [--max-pixels N] [...]

SRC are files or folders (searched recursively for .bmp or .wav files, in any
letter case, hidden files left out), local paths or fsspec URLs. Each output
takes its input's name with the extension ".WAV" (compress) or ".BMP"
(decompress) and lands under DIR, in the input's folders relative to the SRC
folder it was found in. Outputs are the bytes `corvane-cli` writes for the
same inputs and options; see corvane.dask for how they are written.

Exit status: 0 when every input was converted or skipped, 1 when some failed
(they are listed with their reasons) or the output could not be written, 2
for a usage error or a cluster that cannot run the work, 130 when
interrupted.
"""

from __future__ import annotations

import argparse
import contextlib
import importlib.util
import logging
import os
import sys
import time
from pathlib import Path
from typing import TYPE_CHECKING, Iterator, Sequence

import corvane

if TYPE_CHECKING:
    import distributed

EXIT_OK, EXIT_FAILED, EXIT_USAGE, EXIT_INTERRUPTED = 0, 1, 2, 130
PROGRAM = "corvane-batch"
DEFAULT_TIMEOUT = 60.0
# Progress lines at most this often, so a fast run does not spend its time
# drawing them.
PROGRESS_INTERVAL = 0.1
MAX_BITS_PER_PIXEL = 64.0  # as compress() takes it: far beyond any file
LARGEST = 2**64 - 1  # of sizes and pixel counts


def _whole(low: int, high: int | None = None):
    def parse(text: str) -> int:
        try:
            value = int(text)
        except ValueError:
            raise argparse.ArgumentTypeError(f"not a whole number: {text!r}") from None
        if value < low or (high is not None and value > high):
            span = f"from {low} to {high}" if high is not None else f"at least {low}"
            raise argparse.ArgumentTypeError(f"must be {span}, not {value}")
        return value

    return parse


def _positive_number(text: str) -> float:
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a number: {text!r}") from None
    if not value > 0:
        raise argparse.ArgumentTypeError(f"must be above 0, not {text}")
    return value


def _bits_per_pixel(text: str) -> float:
    value = _positive_number(text)
    if not value <= MAX_BITS_PER_PIXEL:
        raise argparse.ArgumentTypeError(f"must be at most {MAX_BITS_PER_PIXEL:g}, not {text}")
    return value


def _address(text: str) -> str:
    from ._cluster import check_address

    try:
        return check_address(text)
    except ValueError as error:
        raise argparse.ArgumentTypeError(f"{text!r} is not a scheduler address: {error}") \
            from None


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog=PROGRAM,
        description="Compress bitmaps or decompress compressed files in bulk on Dask.",
        epilog="Exit status: 0 all done, 1 some inputs failed (listed), 2 usage error or a "
               "cluster that cannot run the work.")
    parser.add_argument("--version", action="version", version=f"%(prog)s {corvane.__version__}")
    parser.add_argument("mode", choices=["compress", "decompress"])
    parser.add_argument("sources", nargs="+", metavar="SRC", help="input files or folders")
    parser.add_argument("--out-dir", required=True, metavar="DIR", help="where outputs go")
    coding = parser.add_argument_group("coding (compress)")
    coding.add_argument("--rate", type=_whole(corvane.MIN_RATE, corvane.MAX_RATE), metavar="N",
                        help="compression factor, 1 (finest) to 100 (smallest); default "
                             f"{corvane.DEFAULT_RATE}")
    coding.add_argument("--size", type=_whole(1, LARGEST), metavar="BYTES",
                        help="files of at most BYTES, as close to it as each image allows")
    coding.add_argument("--bpp", type=_bits_per_pixel, metavar="X",
                        help="files of at most X bits per pixel")
    coding.add_argument("--optimize", action="store_true",
                        help="choose quantizers and bins for the best picture (slower)")
    parser.add_argument("--max-pixels", type=_whole(1, LARGEST),
                        default=corvane.DEFAULT_MAX_PIXELS, metavar="N",
                        help="refuse images over N pixels (default 2^28)")
    parser.add_argument("--force", "-f", action="store_true", help="replace outputs that exist")
    report = parser.add_mutually_exclusive_group()
    report.add_argument("--quiet", "-q", action="store_true",
                        help="no progress or summary; failures only")
    report.add_argument("--json", action="store_true",
                        help="one JSON object per input on standard output")
    where = parser.add_argument_group("where the work runs")
    where.add_argument("--workers", type=_whole(1), metavar="N",
                       help="worker processes of a local cluster (default one per core)")
    where.add_argument("--scheduler", type=_address, metavar="ADDRESS",
                       help="a running scheduler, e.g. tcp://host:8786")
    where.add_argument("--wait-workers", type=_whole(1), metavar="N",
                       help="wait until N workers have joined the scheduler")
    where.add_argument("--timeout", type=_positive_number, default=DEFAULT_TIMEOUT, metavar="S",
                       help=f"seconds to reach the scheduler and its workers "
                            f"(default {DEFAULT_TIMEOUT:g})")
    where.add_argument("--upload", action="store_true",
                       help="send this corvane to workers that lack it or have another version")
    where.add_argument("--files-per-task", type=_whole(1), metavar="N",
                       help="files one task converts (default: as many as a worker "
                            "converts in about a quarter of a second, at most 256)")
    return parser


def parse_args(argv: Sequence[str] | None) -> argparse.Namespace:
    parser = _parser()
    args = parser.parse_args(argv)
    if args.mode != "compress":
        given = [f"--{name}" for name in ("rate", "size", "bpp") if getattr(args, name) is not None]
        given += ["--optimize"] if args.optimize else []
        if given:
            parser.error(f"{', '.join(given)} applies to compress only")
    if args.size is not None and args.bpp is not None:
        parser.error("--size and --bpp exclude each other")
    if args.rate is not None and (args.size is not None or args.bpp is not None):
        parser.error("--rate and a size target exclude each other")
    if args.scheduler is None:
        for name in ("wait_workers", "upload"):
            if getattr(args, name):
                parser.error(f"--{name.replace('_', '-')} needs --scheduler")
    elif args.workers is not None:
        parser.error("--workers starts a local cluster; with --scheduler the cluster has its own")
    if args.workers is None:
        args.workers = os.cpu_count() or 1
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
    from . import _cluster

    if args.scheduler:
        with _cluster.connect(args.scheduler, args.timeout) as client:
            if args.wait_workers:
                _cluster.wait_for_workers(client, args.wait_workers, args.timeout)
            yield client
        return

    import dask
    import distributed

    _make_importable_by_workers()
    # Workers print their own start-up chatter (such as the purging of the
    # folders of killed workers) unless told otherwise; warnings still show.
    os.environ.setdefault("DASK_LOGGING__DISTRIBUTED", "warning")
    # One task per single-threaded worker at a time: a worker that dies then
    # takes only the task it was running with it.
    with dask.config.set({"distributed.scheduler.worker-saturation": 1.0}):
        with distributed.LocalCluster(n_workers=args.workers, threads_per_worker=1,
                                      processes=True, silence_logs=logging.ERROR,
                                      # a free port: 8787 may be taken
                                      dashboard_address=":0") as cluster:
            with distributed.Client(cluster) as client:
                yield client


class _ProgressLine:
    """Files done of the total and files per second, redrawn in place on a
    terminal."""

    def __init__(self, mode: str, stream) -> None:
        self.mode, self.stream = mode, stream
        self.started = self.drawn = time.monotonic()
        self.shown = False

    def __call__(self, done: int, total: int) -> None:
        now = time.monotonic()
        if done < total and now - self.drawn < PROGRESS_INTERVAL:
            return
        self.drawn = now
        rate = done / max(now - self.started, 1e-9)
        self.stream.write(f"\r{self.mode}: {done} of {total} files ({100 * done // total} %), "
                          f"{rate:.0f} files/s ")
        self.stream.flush()
        self.shown = True

    def close(self) -> None:
        if self.shown:
            self.stream.write("\n")


def _convert(args: argparse.Namespace, client, progress) -> "corvane.dask.Summary":
    from . import dask as batch

    common = {"max_pixels": args.max_pixels, "force": args.force, "client": client,
              "upload": args.upload, "progress": progress,
              "files_per_task": args.files_per_task}
    if args.mode == "compress":
        return batch.compress_files(args.sources, args.out_dir, rate=args.rate,
                                    optimize=args.optimize, size=args.size, bpp=args.bpp,
                                    **common)
    return batch.decompress_files(args.sources, args.out_dir, **common)


def _report(args: argparse.Namespace, summary) -> None:
    if args.json:
        for result in summary.results:
            print(result.to_json())
    elif args.quiet:
        for result in summary.failed:
            print(f"{PROGRAM}: {result.source}: {result.reason}", file=sys.stderr)
    if not args.quiet:
        print(summary.text(), file=sys.stderr if args.json else sys.stdout)


def _run(args: argparse.Namespace):
    """The exit status, and the summary when the work ran."""
    from ._cluster import ClusterError

    out_dir = args.out_dir
    if "://" not in out_dir and os.path.exists(out_dir) and not os.path.isdir(out_dir):
        print(f"{PROGRAM}: {out_dir} is not a folder", file=sys.stderr)
        return EXIT_USAGE, None
    progress = None
    if not args.quiet and sys.stderr.isatty():
        progress = _ProgressLine(args.mode, sys.stderr)
    try:
        with _client(args) as client:
            if client.dashboard_link and importlib.util.find_spec("bokeh") and not args.quiet:
                print(f"dashboard: {client.dashboard_link}", file=sys.stderr, flush=True)
            summary = _convert(args, client, progress)
    except ClusterError as error:
        print(f"{PROGRAM}: {error}", file=sys.stderr)
        return EXIT_USAGE, None
    finally:
        if progress is not None:
            progress.close()
    return (EXIT_OK if summary.ok else EXIT_FAILED), summary


def main(argv: Sequence[str] | None = None) -> int:
    args = parse_args(argv)
    try:
        status, summary = _run(args)
    except KeyboardInterrupt:
        print(f"{PROGRAM}: interrupted; run again to carry on", file=sys.stderr)
        return EXIT_INTERRUPTED
    if summary is None:
        return status
    try:
        _report(args, summary)
        sys.stdout.flush()
    except OSError as error:  # standard output: a full disk, a closed pipe
        _silence_stdout()
        print(f"{PROGRAM}: write error: {error.strerror or error}", file=sys.stderr)
        return EXIT_FAILED
    return status


def run() -> None:
    """The command's entry: main(), then an exit that skips the interpreter's
    teardown of Dask's threads and modules (a few tenths of a second, as long
    as a small batch takes) once everything written is flushed."""
    status = main()
    for stream in (sys.stdout, sys.stderr):
        try:
            stream.flush()
        except OSError:
            status = status or EXIT_FAILED
    os._exit(status)


def _silence_stdout() -> None:
    # The interpreter flushes standard output once more at exit; what it
    # could not take must not be reported a second time.
    try:
        sys.stdout = open(os.devnull, "w")
    except OSError:
        pass


if __name__ == "__main__":
    run()

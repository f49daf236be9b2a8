"""Whole collections of prints on Dask: conversion in bulk, and reading for
analysis.

    >>> from corvane import dask as cd
    >>> summary = cd.compress_files(["prints/"], "wav/", rate=15)
    >>> print(summary.text())                      # counts, bytes, ratio, failures
    >>> images = cd.read_images(sorted(glob.glob("wav/*.WAV")))   # (n, height, width)

Inputs and outputs are local paths or fsspec URLs ("file://...",
"memory://...", or "s3://..." where that backend is installed). Folders
among the inputs are searched recursively for ".bmp" (compress) or ".wav"
(decompress) files in any letter case, hidden files left out; each output
keeps its input's name with the extension ".WAV" or ".BMP" and its folders
relative to the folder it was found in. Outputs are the bytes
`corvane-cli` writes for the same inputs and options.

The work runs on `client`, a `distributed.Client`; by default on the client
that is active, and with none, on threads of this process (the codec gives up
the GIL). Before any work is sent, every worker is checked to import corvane
at this version (WorkerMismatch names those that do not; `upload=True`
sends them this package first).

Local outputs are written through the program's safe writer: a file appears
only complete, an existing one is kept unless `force`, and a killed worker
leaves nothing behind (what it had written counts as written). An existing
output is skipped unless `force`; so is one another writer makes meanwhile.

Functions:
    compress_file, decompress_file    one file, for mapping yourself
    compress_files, decompress_files  many files -> Summary
    read_images                       files -> dask.array (n, height, width)
    check_workers, upload_package     what the conversions do first
"""

from __future__ import annotations

import concurrent.futures
import math
import os
import threading
import time
from typing import TYPE_CHECKING, Callable, Iterable, Literal, Optional, Sequence, overload

import numpy as np

if TYPE_CHECKING:
    import dask.array
    import distributed

from . import DEFAULT_MAX_PIXELS, _corvane, imread
from ._batch_files import (
    Job,
    Location,
    is_local,
    list_jobs,
    local_path,
    remove_temporaries,
    scan_outputs,
    temporaries_of,
)
from ._batch_results import FileResult, Summary, failure
from ._batch_work import TaskDone, convert, convert_partition, convert_task
from ._cluster import ClusterError, WorkerMismatch, check_workers, upload_package

__all__ = [
    "ClusterError",
    "FileResult",
    "Progress",
    "Summary",
    "WorkerMismatch",
    "check_workers",
    "compress_file",
    "compress_files",
    "decompress_file",
    "decompress_files",
    "read_images",
    "upload_package",
]

# Called with (files done, files in all) as the run goes on.
Progress = Callable[[int, int], None]

# Partitions on threads of this process: at least this many, so progress
# moves in steps of 2 % or less, and a few per thread so every thread stays
# busy to the end.
MIN_PARTITIONS = 50
PARTITIONS_PER_THREAD = 8
MAX_PARTITION_FILES = 64
# Tasks on a cluster cost a worker a few milliseconds each of its own (and a
# sync of their output folder), whatever their size: each is sized from the
# speed measured so far to take about TASK_SECONDS, so that cost stays small
# and progress still moves several times a second. The first ones, before
# any speed is known, are small; none is bigger than MAX_TASK_FILES, so what
# a dying worker takes with it stays small; and the last ones shrink so that
# the threads finish together.
TASK_SECONDS = 0.25
FIRST_TASK_FILES = 8
MAX_TASK_FILES = 256
# Tasks sent beyond those running, per worker thread: each thread finds its
# next task waiting when one ends.
TASKS_AHEAD_PER_THREAD = 2
# How long a run waits with no worker left before it gives up the rest.
NO_WORKER_TIMEOUT = 60.0


def compress_file(source: Location, target: Location, *, rate: Optional[int] = None,
                  optimize: bool = False, size: Optional[int] = None,
                  bpp: Optional[float] = None, max_pixels: int = DEFAULT_MAX_PIXELS,
                  force: bool = False) -> FileResult:
    """Compresses one bitmap into one compressed file, as compress_files does.

    A failure of the file itself (unreadable, refused, not writable) comes
    back as a failed result rather than an exception, so the function can be
    mapped over many files; faulty arguments raise at once.
    """
    settings = _compress_settings(rate, optimize, size, bpp, max_pixels)
    return convert(os.fspath(source), os.fspath(target), "compress", settings, force)


def decompress_file(source: Location, target: Location, *,
                    max_pixels: int = DEFAULT_MAX_PIXELS, force: bool = False) -> FileResult:
    """Decompresses one compressed file into one 8-bit gray bitmap; results
    as for compress_file."""
    return convert(os.fspath(source), os.fspath(target), "decompress",
                   _decompress_settings(max_pixels), force)


def compress_files(sources: Iterable[Location], out_dir: Location, *,
                   rate: Optional[int] = None, optimize: bool = False,
                   size: Optional[int] = None, bpp: Optional[float] = None,
                   max_pixels: int = DEFAULT_MAX_PIXELS, force: bool = False,
                   client: Optional["distributed.Client"] = None, upload: bool = False,
                   progress: Optional[Progress] = None,
                   files_per_task: Optional[int] = None) -> Summary:
    """Compresses every bitmap of `sources` into `out_dir`.

    rate, optimize, size, bpp, max_pixels: as corvane.compress takes them.
    force: replace outputs that exist (else they are skipped).
    client, upload: where the work runs (see the module's help).
    progress: called with (files done, files in all) as tasks finish.
    files_per_task: how many files one task converts; by default, on a
        cluster, as many as its worker converts in about a quarter of a
        second (at most 256), and on threads few enough for progress in
        steps of 2 % or less.
    """
    settings = _compress_settings(rate, optimize, size, bpp, max_pixels)
    return _convert_all("compress", sources, out_dir, settings, force, client, upload, progress,
                        files_per_task)


def decompress_files(sources: Iterable[Location], out_dir: Location, *,
                     max_pixels: int = DEFAULT_MAX_PIXELS, force: bool = False,
                     client: Optional["distributed.Client"] = None, upload: bool = False,
                     progress: Optional[Progress] = None,
                     files_per_task: Optional[int] = None) -> Summary:
    """Decompresses every compressed file of `sources` into `out_dir` as an
    8-bit gray bitmap; options as for compress_files."""
    return _convert_all("decompress", sources, out_dir, _decompress_settings(max_pixels), force,
                        client, upload, progress, files_per_task)


@overload
def read_images(paths: Sequence[Location], *, max_pixels: int = ...,
                stack: Literal[True] = ...) -> "dask.array.Array": ...
@overload
def read_images(paths: Sequence[Location], *, max_pixels: int = ...,
                stack: Literal[False]) -> "list[dask.array.Array]": ...


def read_images(paths, *, max_pixels=DEFAULT_MAX_PIXELS, stack=True):
    """The pixels of bitmaps or compressed files (told apart by content), as
    lazy dask arrays of uint8, top row first, one chunk per image.

    Each image's size is read from its header now; its pixels when computed.
    With `stack` (the default) the images must share one size and come as
    one array of shape (len(paths), height, width); with stack=False they
    come as a list of 2-D arrays, each of its own size.
    """
    import dask
    import dask.array as da

    names = [os.fspath(p) for p in paths]
    if stack and not names:
        raise ValueError("no images to stack")
    with concurrent.futures.ThreadPoolExecutor(max_workers=16) as pool:
        shapes = list(pool.map(lambda name: _image_shape(name, max_pixels), names))
    arrays = [da.from_delayed(dask.delayed(_read_image, pure=True)(name, max_pixels),
                              shape=shape, dtype=np.uint8, name=f"corvane-read-{index}-"
                              + dask.base.tokenize(name, max_pixels))
              for index, (name, shape) in enumerate(zip(names, shapes))]
    if not stack:
        return arrays
    for name, shape in zip(names, shapes):
        if shape != shapes[0]:
            raise ValueError(f"images differ in size: {names[0]} is {shapes[0][1]} x "
                             f"{shapes[0][0]}, {name} is {shape[1]} x {shape[0]}; "
                             "read_images(..., stack=False) gives them one by one")
    return da.stack(arrays)


def _image_shape(name: str, max_pixels: int) -> tuple[int, int]:
    with _open(name) as file:
        return _corvane._image_shape(file.read(_corvane._SHAPE_HEAD_BYTES),
                                     max_pixels=max_pixels)


def _read_image(name: str, max_pixels: int) -> np.ndarray:
    with _open(name) as file:
        return imread(file, max_pixels=max_pixels)


def _open(name: str):
    if is_local(name):
        return open(local_path(name), "rb")
    import fsspec

    return fsspec.open(name, "rb").open()


def _compress_settings(rate, optimize, size, bpp, max_pixels) -> dict:
    settings = {"rate": rate, "optimize": optimize, "size": size, "bpp": bpp,
                "max_pixels": max_pixels}
    _corvane._check_compress_settings(**settings)  # raises before any work
    return settings


def _decompress_settings(max_pixels) -> dict:
    _corvane._check_compress_settings(max_pixels=max_pixels)
    return {"max_pixels": max_pixels}


def _convert_all(mode: str, sources: Iterable[Location], out_dir: Location, settings: dict,
                 force: bool, client, upload: bool, progress: Optional[Progress],
                 files_per_task: Optional[int]) -> Summary:
    started = time.monotonic()
    if isinstance(sources, (str, bytes, os.PathLike)):
        raise TypeError("sources must be a list of paths or URLs, not a single one")
    if files_per_task is not None and (isinstance(files_per_task, bool) or
                                       not isinstance(files_per_task, int) or files_per_task < 1):
        raise ValueError(f"files_per_task must be a whole number of at least 1, "
                         f"not {files_per_task!r}")
    listing = list_jobs(sources, out_dir, mode)
    jobs = [job for job in listing if not job.refusal]
    outputs = scan_outputs(jobs)
    removed = remove_temporaries(outputs.temporaries)
    done = {}
    if not force:  # known to be skipped already: not worth a task
        done = {j.target: FileResult(j.source, j.target, "skipped", "already exists")
                for j in jobs if j.target in outputs.existing}
        jobs = [j for j in jobs if j.target not in outputs.existing]
    runner = _Runner(mode, settings, force, progress, len(jobs), files_per_task)
    if jobs:
        client = client if client is not None else _active_client()
        if client is None:
            finished = runner.in_threads(jobs)
        else:
            finished = runner.on_cluster(client, jobs, check_workers(client, upload=upload))
            removed += remove_temporaries(temporaries_of(runner.lost_targets))
        done.update((r.target, r) for r in finished)
    results = [failure(j.source, j.target, j.refusal) if j.refusal else done[j.target]
               for j in listing]
    return Summary(mode, results, time.monotonic() - started, removed)


def _active_client():
    try:
        from distributed import get_client
    except ImportError:
        return None
    try:
        return get_client()
    except ValueError:  # no client is active
        return None


class _Runner:
    """Runs the jobs of one conversion and keeps count for the progress."""

    def __init__(self, mode: str, settings: dict, force: bool, progress: Optional[Progress],
                 total: int, files_per_task: Optional[int]) -> None:
        self.mode, self.settings, self.force = mode, settings, force
        self.progress, self.total, self.done = progress, total, 0
        self.files_per_task = files_per_task
        self.lost_targets: list[str] = []

    def _advance(self, count: int) -> None:
        self.done += count
        if self.progress is not None:
            self.progress(self.done, self.total)

    def in_threads(self, jobs: list[Job]) -> list[FileResult]:
        threads = os.cpu_count() or 1
        results: list[FileResult] = []
        with concurrent.futures.ThreadPoolExecutor(max_workers=threads) as pool:
            futures = [pool.submit(convert_partition, part, self.mode, self.settings, self.force)
                       for part in self._partitions(jobs, threads)]
            for future in concurrent.futures.as_completed(futures):
                batch = future.result()
                results += batch
                self._advance(len(batch))
        return results

    def on_cluster(self, client, jobs: list[Job], workers: list[str]) -> list[FileResult]:
        threads = sum(client.nthreads().get(w, 1) for w in workers)
        results, lost = self._run_tasks(client, jobs, _TaskSizes(threads, self.files_per_task),
                                        in_flight=threads * (1 + TASKS_AHEAD_PER_THREAD))
        # A partition whose task was lost: what it wrote counts as written.
        # If its worker died, the rest goes again one file per task and one
        # task at a time: a worker holding several tasks takes them all down
        # with it, and only a file that kills a worker on its own is failed.
        retry: list[Job] = []
        for part, error in lost:
            self.lost_targets += [job.target for job in part]
            for job in part:
                written = None if self.force else _written_earlier(job)
                if written is None and _worker_died(error):
                    retry.append(job)
                    continue
                results.append(written or failure(job.source, job.target, _reason(error)))
                self._advance(1)
        if retry:
            more, still_lost = self._run_tasks(client, retry, _TaskSizes(threads, 1),
                                               in_flight=1)
            results += more
            for part, error in still_lost:
                results += [failure(j.source, j.target, _reason(error)) for j in part]
                self._advance(len(part))
        if not self.force and (lost or not set(workers) <= set(client.nthreads())):
            results = [_reclaimed(r) for r in results]
        return results

    def _partitions(self, jobs: list[Job], threads: int) -> list[list[Job]]:
        size = self.files_per_task or _automatic_partition_size(len(jobs), threads)
        return [jobs[i:i + size] for i in range(0, len(jobs), size)]

    def _run_tasks(self, client, jobs: list[Job], sizes: "_TaskSizes", in_flight: int):
        """The results of the tasks that ran, and the partitions whose task
        failed as a whole, with the exception. Tasks are sent as others end,
        `in_flight` at a time, each sized by `sizes`."""
        import distributed

        queued = 0  # jobs[:queued] are sent
        sent: dict[str, tuple[list[Job], distributed.Future]] = {}  # by key, till they end
        stream = distributed.as_completed(loop=client.loop, with_results=True,
                                          raise_errors=False)
        watch = _NoWorkerWatch(client, lambda: [f for _, f in list(sent.values())])

        def send() -> None:
            nonlocal queued
            while (len(sent) < in_flight
                   and queued < len(jobs) and not watch.gave_up.is_set()):
                part = jobs[queued:queued + sizes.next(len(jobs) - queued)]
                queued += len(part)
                # Workers may run anywhere: they get absolute paths.
                future = client.submit(convert_task, [_worker_location(j.source) for j in part],
                                       [_worker_location(j.target) for j in part], self.mode,
                                       self.settings, self.force, pure=False)
                sent[future.key] = part, future
                stream.add(future)

        results: list[FileResult] = []
        lost: list[tuple[list[Job], BaseException]] = []
        send()
        with watch:
            # Each result fetched as soon as its task ends, while the others
            # run; one held by a worker that dies first is computed again.
            for future, outcome in stream:
                part, _ = sent.pop(future.key)
                if isinstance(outcome, TaskDone):
                    sizes.measured(len(part), outcome.seconds)
                    results += [FileResult(j.source, j.target, *o)
                                for j, o in zip(part, outcome.outcomes)]
                    self._advance(len(part))
                else:  # what ended the task, KilledWorker included
                    lost.append((part, _error_of(outcome)))
                future.release()
                send()
        if queued < len(jobs):  # given up: never sent
            lost.append((jobs[queued:], concurrent.futures.CancelledError()))
        return results, lost


class _TaskSizes:
    """How many files the next task of a run on a cluster converts: `fixed`
    when given, else about TASK_SECONDS of work at the speed measured so far
    (see TASK_SECONDS)."""

    def __init__(self, threads: int, fixed: Optional[int] = None) -> None:
        self.threads, self.fixed = max(threads, 1), fixed
        self.files, self.seconds = 0, 0.0

    def measured(self, files: int, seconds: float) -> None:
        """A task converted `files` in `seconds` of its worker's time."""
        self.files += files
        self.seconds += seconds

    def next(self, remaining: int) -> int:
        if self.fixed:
            return self.fixed
        if self.seconds > 0:
            size = int(self.files / self.seconds * TASK_SECONDS)
        else:
            size = FIRST_TASK_FILES
        tail = math.ceil(remaining / (2 * self.threads))
        return max(1, min(size, tail, MAX_TASK_FILES))


def _worker_location(location: str) -> str:
    return os.path.abspath(local_path(location)) if is_local(location) else location


def _error_of(outcome) -> BaseException:
    """What ended a task, from what as_completed gave for it (asking the
    future instead could wait for ever: a future whose result was lost with
    its worker goes back to pending)."""
    if isinstance(outcome, BaseException):  # all it gives for a cancelled task
        return concurrent.futures.CancelledError()
    if isinstance(outcome, tuple) and len(outcome) == 3 and isinstance(outcome[1], BaseException):
        return outcome[1]  # the task's error: type, exception, traceback
    return RuntimeError(f"the task ended with {outcome!r}")


def _automatic_partition_size(files: int, threads: int) -> int:
    wanted = max(MIN_PARTITIONS, PARTITIONS_PER_THREAD * max(threads, 1))
    return max(1, min(MAX_PARTITION_FILES, math.ceil(files / wanted)))


def _worker_died(error: BaseException) -> bool:
    from distributed import KilledWorker

    return isinstance(error, KilledWorker)


def _reason(error: BaseException) -> str:
    if _worker_died(error):
        return "a worker died converting it"
    if isinstance(error, concurrent.futures.CancelledError):
        return "not converted: no worker left"
    return f"{type(error).__name__}: {error}"


def _written_earlier(job: Job) -> Optional[FileResult]:
    """A job of this run whose output exists, which it did not when the run
    began: written by a task of this run whose worker died before its report
    came back."""
    if not is_local(job.target):
        return None
    try:
        bytes_out = os.path.getsize(local_path(job.target))
        bytes_in = os.path.getsize(local_path(job.source)) if is_local(job.source) else 0
    except OSError:
        return None
    return FileResult(job.source, job.target, "written", bytes_in=bytes_in, bytes_out=bytes_out)


def _reclaimed(result: FileResult) -> FileResult:
    # After a worker died, a task computed again (its report lost with the
    # worker, or its worker lost while it ran) finds the files its first
    # attempt wrote, and would call them skipped.
    if result.status != "skipped":
        return result
    return _written_earlier(Job(result.source, result.target)) or result


class _NoWorkerWatch:
    """Cancels what is left of a run once the cluster has had no worker for
    NO_WORKER_TIMEOUT seconds: tasks would wait for one for ever."""

    def __init__(self, client, futures: Callable[[], list]) -> None:
        self.client, self.futures = client, futures
        self.stop, self.gave_up = threading.Event(), threading.Event()
        self.thread = threading.Thread(target=self._watch, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc) -> None:
        self.stop.set()
        self.thread.join()

    def _watch(self) -> None:
        alone_since = None
        while not self.stop.wait(1.0):
            try:
                workers = len(self.client.nthreads())
            except Exception:  # the scheduler is gone: as_completed will say so
                return
            now = time.monotonic()
            alone_since = None if workers else (alone_since or now)
            if alone_since is not None and now - alone_since > NO_WORKER_TIMEOUT:
                self.gave_up.set()
                self.client.cancel([f for f in self.futures() if not f.done()])
                return

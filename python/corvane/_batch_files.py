"""What a batch run converts: its input files, their outputs, and leftovers.

Runs on the client, before anything is sent to the cluster.
"""

from __future__ import annotations

import dataclasses
import os
import re
from pathlib import Path
from typing import Iterable, Iterator

# Extensions looked for in folders; files named on the command line are taken
# whatever their extension.
INPUT_SUFFIXES = {"compress": ".bmp", "decompress": ".wav"}
# Upper case, as the desktop program tells the kinds apart by these letters.
OUTPUT_SUFFIXES = {"compress": ".WAV", "decompress": ".BMP"}

# A temporary output: "." + the output's name + "." + six letters or digits,
# the names the writers give a file until it is complete.
_TEMPORARY = re.compile(r"^\.(?P<name>.+)\.[A-Za-z0-9]{6}$")


@dataclasses.dataclass(frozen=True)
class Job:
    """One file to convert: where it is and where its output goes."""

    src: str
    dst: str


@dataclasses.dataclass
class FileResult:
    """What became of one input."""

    src: str
    dst: str
    status: str  # "written", "skipped" or "failed"
    reason: str = ""
    bytes_in: int = 0
    bytes_out: int = 0

    def ratio(self) -> float:
        """Bitmap bytes per compressed byte, whichever way the file went."""
        bitmap, compressed = sorted((self.bytes_in, self.bytes_out), reverse=True)
        return bitmap / compressed if compressed else 0.0


def failed(job: Job, reason: str) -> FileResult:
    return FileResult(job.src, job.dst, "failed", reason)


def output_path(out_dir: Path, relative: Path, mode: str) -> Path:
    return out_dir / relative.with_suffix(OUTPUT_SUFFIXES[mode])


def _walk(folder: Path, skip: str, suffix: str) -> Iterator[Path]:
    """Files under `folder` ending in `suffix` (any case), in a stable order,
    never descending into `skip` (the output folder)."""
    for root, dirs, files in os.walk(folder):
        dirs[:] = sorted(d for d in dirs if os.path.realpath(os.path.join(root, d)) != skip)
        for name in sorted(files):
            if name.lower().endswith(suffix):
                yield Path(root, name)


def list_jobs(sources: Iterable[str], out_dir: Path, mode: str) -> tuple[list[Job], list[FileResult]]:
    """The jobs for `sources` (files, or folders searched recursively), and the
    inputs refused already: missing ones, and any whose output name another
    input has taken. An input inside a folder keeps its folders relative to
    that folder under `out_dir`; a file named directly goes to `out_dir`."""
    skip = os.path.realpath(out_dir)
    jobs: list[Job] = []
    refused: list[FileResult] = []
    owner: dict[str, str] = {}

    def add(src: Path, relative: Path) -> None:
        job = Job(str(src), str(output_path(out_dir, relative, mode)))
        if job.dst in owner:
            refused.append(failed(job, f"same output name as {owner[job.dst]}"))
            return
        owner[job.dst] = job.src
        jobs.append(job)

    for source in sources:
        path = Path(source)
        if path.is_dir():
            for found in _walk(path, skip, INPUT_SUFFIXES[mode]):
                add(found, found.relative_to(path))
        elif path.is_file():
            add(path, Path(path.name))
        else:
            refused.append(FileResult(source, "", "failed", "no such file or folder"))
    return jobs, refused


def remove_stale_temporaries(jobs: Iterable[Job]) -> int:
    """Removes the temporary files that killed or interrupted runs left
    beside the outputs of `jobs`; returns how many. Only names this tool's
    writers use for these very outputs are touched, so it must run before
    any task of this run starts writing."""
    wanted: dict[str, set[str]] = {}
    for job in jobs:
        folder, name = os.path.split(job.dst)
        wanted.setdefault(folder, set()).add(name)
    removed = 0
    for folder, names in wanted.items():
        try:
            entries = list(os.scandir(folder))
        except OSError:
            continue  # not made yet: nothing left over
        for entry in entries:
            match = _TEMPORARY.match(entry.name)
            if match and match["name"] in names and entry.is_file(follow_symlinks=False):
                try:
                    os.unlink(entry.path)
                    removed += 1
                except FileNotFoundError:
                    pass
    return removed

"""What a batch run converts: its input files, their outputs, and what
killed writers left beside them. Runs on the client, before anything is sent
to the workers.

Inputs and outputs are local paths or fsspec URLs ("file://...",
"memory://...", or any protocol whose fsspec backend is installed). Local
ones are walked and written through the program's own file code; others
through fsspec.
"""

from __future__ import annotations

import dataclasses
import os
import posixpath
import re
from typing import Iterable, Iterator, Union


# Extensions looked for in folders; files named directly are taken whatever
# their extension.
INPUT_SUFFIXES = {"compress": ".bmp", "decompress": ".wav"}
# Upper case, as the desktop program tells the kinds apart by these letters.
OUTPUT_SUFFIXES = {"compress": ".WAV", "decompress": ".BMP"}

# A temporary output: "." + the output's name + "." + six letters or digits,
# the name a writer gives a file until it is complete where the file system
# cannot make unnamed files.
_TEMPORARY = re.compile(r"^\.(?P<name>.+)\.[A-Za-z0-9]{6}$")

Location = Union[str, "os.PathLike[str]"]


@dataclasses.dataclass(frozen=True)
class Job:
    """One file to convert: where it is and where its output goes, each a
    local path or a URL; or, with `refusal`, an input refused already."""

    source: str
    target: str
    refusal: str = ""


def split_url(location: Location) -> tuple[str, str]:
    """(protocol, path): "file" and a local path for plain paths and file://
    URLs, else the URL's protocol and the path its file system knows."""
    text = os.fspath(location)
    protocol, separator, rest = text.partition("://")
    if not separator:
        return "file", text
    if protocol in ("file", "local"):
        return "file", rest
    return protocol, text


def is_local(location: Location) -> bool:
    return split_url(location)[0] == "file"


def local_path(location: Location) -> str:
    return split_url(location)[1]


def _filesystem(location: str):
    import fsspec

    return fsspec.core.url_to_fs(location)


def _hidden(name: str) -> bool:
    # Hidden files are never inputs, and that takes in the writers'
    # temporaries: a folder walked twice gives the same inputs.
    return name.startswith(".")


def _walk_local(folder: str, suffix: str, skip: str) -> Iterator[tuple[str, str]]:
    """(path, path relative to `folder`) of the files under `folder` ending in
    `suffix` (any case), sorted, never descending into `skip` (the output
    folder) or hidden folders."""
    for root, dirs, files in os.walk(folder):
        dirs[:] = sorted(d for d in dirs if not _hidden(d)
                         and os.path.realpath(os.path.join(root, d)) != skip)
        # Every root starts with `folder`: the rest is the relative path
        # (os.path.relpath per file would cost two getcwd calls each).
        below = root[len(folder):].lstrip(os.sep)
        for name in sorted(files):
            if not _hidden(name) and name.lower().endswith(suffix):
                yield os.path.join(root, name), os.path.join(below, name)


def _walk_remote(fs, root: str, suffix: str) -> Iterator[tuple[str, str]]:
    for path in sorted(fs.find(root)):
        relative = posixpath.relpath(path, root)
        if any(_hidden(part) for part in relative.split("/")):
            continue
        if relative.lower().endswith(suffix):
            yield fs.unstrip_protocol(path), relative


def _output(out_dir: str, relative: str, mode: str) -> str:
    stem, _ = posixpath.splitext(relative.replace(os.sep, "/"))
    name = stem + OUTPUT_SUFFIXES[mode]
    if is_local(out_dir):
        return os.path.join(local_path(out_dir), name)
    return out_dir.rstrip("/") + "/" + name


def list_jobs(sources: Iterable[Location], out_dir: Location, mode: str) -> list[Job]:
    """A job for every input of `sources` (files, or folders searched
    recursively), in order; missing inputs, and any whose output name an
    earlier input has taken, come refused. An input found in a folder keeps
    its folders relative to that folder under `out_dir`; a file named
    directly goes to `out_dir`."""
    out = os.fspath(out_dir)
    skip = os.path.realpath(local_path(out)) if is_local(out) else ""
    suffix = INPUT_SUFFIXES[mode]
    listing: list[Job] = []
    owner: dict[str, str] = {}

    def add(source: str, relative: str) -> None:
        target = _output(out, relative, mode)
        if target in owner:
            listing.append(Job(source, target, f"same output name as {owner[target]}"))
            return
        owner[target] = source
        listing.append(Job(source, target))

    for location in map(os.fspath, sources):
        if is_local(location):
            path = local_path(location)
            if os.path.isdir(path):
                for found, relative in _walk_local(path, suffix, skip):
                    add(found, relative)
            elif os.path.exists(path):
                add(path, os.path.basename(path))
            else:
                listing.append(Job(location, "", "no such file or folder"))
            continue
        fs, root = _filesystem(location)
        if fs.isdir(root):
            for found, relative in _walk_remote(fs, root, suffix):
                add(found, relative)
        elif fs.exists(root):
            add(location, posixpath.basename(root))
        else:
            listing.append(Job(location, "", "no such file or folder"))
    return listing


@dataclasses.dataclass
class OutputFolders:
    """What the output folders hold before a run: the targets that exist
    already, and temporaries killed writers left for them."""

    existing: set[str]
    temporaries: list[str]


def scan_outputs(jobs: Iterable[Job]) -> OutputFolders:
    """Lists each output folder once, however many outputs it gets."""
    wanted: dict[str, set[str]] = {}
    remote: list[str] = []
    for job in jobs:
        if not is_local(job.target):
            remote.append(job.target)
            continue
        folder, name = os.path.split(job.target)
        wanted.setdefault(folder, set()).add(name)
    found = OutputFolders(set(), [])
    for folder, names in wanted.items():
        try:
            entries = list(os.scandir(folder or "."))
        except OSError:
            continue  # not made yet: nothing there
        for entry in entries:
            if entry.name in names:
                found.existing.add(os.path.join(folder, entry.name))
            match = _TEMPORARY.match(entry.name)
            if match and match["name"] in names and entry.is_file(follow_symlinks=False):
                found.temporaries.append(entry.path)
    if remote:
        found.existing |= _existing_remote(remote)
    return found


def _existing_remote(targets: list[str]) -> set[str]:
    fs, _ = _filesystem(targets[0])
    paths = {t: fs._strip_protocol(t) for t in targets}
    present: set[str] = set()
    for folder in {posixpath.dirname(p) for p in paths.values()}:
        if fs.isdir(folder):
            present |= {fs._strip_protocol(p) for p in fs.ls(folder, detail=False)}
    return {t for t, path in paths.items() if path in present}


def remove_temporaries(paths: Iterable[str]) -> int:
    """Removes the temporaries named; returns how many were still there."""
    removed = 0
    for path in paths:
        try:
            os.unlink(path)
            removed += 1
        except FileNotFoundError:
            pass
    return removed


def temporaries_of(targets: Iterable[str]) -> list[str]:
    """The temporaries lying beside local `targets` now."""
    return scan_outputs(Job("", t) for t in targets).temporaries

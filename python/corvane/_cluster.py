"""Reaching a Dask cluster, and making sure its workers can do the work
before any is sent: a worker that cannot import this package at this
version would fail every task it takes, or die, with the client none the
wiser until the end.
"""

from __future__ import annotations

import shutil
import sys
import tempfile
from pathlib import Path
from typing import Any, Mapping

import corvane

DEFAULT_PORT = 8786


class ClusterError(RuntimeError):
    """The cluster cannot run the work; the message says why and what to do."""


class WorkerMismatch(ClusterError):
    """Workers that cannot import corvane, or import another version of it.

    workers: each such worker's address and what it lacks.
    """

    def __init__(self, workers: Mapping[str, str]) -> None:
        self.workers = dict(workers)
        lines = [f"{len(self.workers)} worker(s) cannot run corvane {corvane.__version__}:"]
        lines += [f"  {address}: {reason}" for address, reason in sorted(self.workers.items())]
        lines.append(
            "Install this version where they run (pip install, with the same Python "
            f"{sys.version_info.major}.{sys.version_info.minor}), or upload it to them "
            "(--upload, or corvane.dask.upload_package).")
        super().__init__("\n".join(lines))


def check_address(text: str) -> str:
    """`text` if it is a scheduler address Dask can dial ("tcp://host:port",
    "host:port", "tls://host:port", ...), else ValueError saying why. Dask
    takes no address without its port."""
    from distributed.comm.registry import backends

    protocol, separator, location = text.partition("://")
    if not separator:
        protocol, location = "tcp", text
    if protocol not in backends:
        raise ValueError(f"unknown protocol {protocol!r} (known: {', '.join(sorted(backends))})")
    if protocol == "inproc":
        return text
    host, colon, port = location.rpartition(":")
    if not colon:
        raise ValueError(f"no port (the scheduler's is usually {DEFAULT_PORT}: "
                         f"tcp://{location}:{DEFAULT_PORT})")
    if not host.strip("[]") or "/" in host:
        raise ValueError("no host name")
    if not port.isdigit() or not 1 <= int(port) <= 65535:
        raise ValueError(f"port must be a whole number from 1 to 65535, not {port!r}")
    return text


def connect(address: str, timeout: float):
    """A client of the scheduler at `address`, or ClusterError."""
    import distributed

    check_address(address)
    try:
        return distributed.Client(address, timeout=f"{timeout}s")
    except (OSError, TimeoutError, ValueError) as error:
        raise ClusterError(f"cannot reach the scheduler at {address}: {error}") from None


def wait_for_workers(client, count: int, timeout: float) -> None:
    """Waits until `count` workers have joined, or ClusterError after
    `timeout` seconds saying how many did."""
    try:
        client.wait_for_workers(n_workers=count, timeout=timeout)
    except TimeoutError:
        joined = len(client.scheduler_info()["workers"])
        raise ClusterError(f"only {joined} of {count} workers joined within {timeout:g} s") \
            from None


def _make_probe():
    # A function made here is sent by value, not by name: it must run on
    # workers that cannot import this module.
    def probe() -> dict[str, Any]:
        import sys as worker_sys

        found: dict[str, Any] = {"python": list(worker_sys.version_info[:2])}
        try:
            import corvane as worker_corvane
        except Exception as error:  # ImportError, or a broken extension
            found["error"] = f"{type(error).__name__}: {error}"
        else:
            # Releases before it had a version had no __version__ either.
            found["version"] = getattr(worker_corvane, "__version__", "of no version")
        return found

    return probe


def probe_workers(client) -> dict[str, dict[str, Any]]:
    """What each worker finds when it imports corvane."""
    found = client.run(_make_probe(), on_error="return")
    return {address: (result if isinstance(result, dict)
                      else {"error": f"{type(result).__name__}: {result}"})
            for address, result in found.items()}


def _unfit(found: Mapping[str, Any]) -> str:
    if "error" in found:
        return f"cannot import corvane ({found['error']})"
    if found["version"] != corvane.__version__:
        return f"has corvane {found['version']}"
    return ""


def check_workers(client, *, upload: bool = False) -> list[str]:
    """The addresses of the workers, once every one imports corvane at this
    version; WorkerMismatch naming those that do not. With `upload`, this
    package is first sent to those that cannot, which then restart."""
    found = probe_workers(client)
    if not found:
        raise ClusterError("the cluster has no workers (--wait-workers N waits for them)")
    unfit = {address: reason for address, f in found.items() if (reason := _unfit(f))}
    if unfit and upload:
        upload_package(client, len(found))
        return check_workers(client, upload=False)
    if unfit:
        raise WorkerMismatch(unfit)
    return sorted(found)


def upload_package(client, workers: int, timeout: float = 120) -> None:
    """Sends this package (with its extension) to every worker, which
    restarts with it first on its path. The workers must run the same Python
    on the same kind of machine, and have a nanny (the default)."""
    from distributed.diagnostics.plugin import UploadDirectory

    package = Path(corvane.__file__).resolve().parent
    with tempfile.TemporaryDirectory() as staging:
        # The plugin puts the uploaded folder itself on the path: the
        # package goes one level down in it.
        root = Path(staging) / f"corvane-{corvane.__version__}"
        shutil.copytree(package, root / "corvane",
                        ignore=shutil.ignore_patterns("__pycache__", "*.pyc"))
        plugin = UploadDirectory(str(root), restart=True, update_path=True)
    client.register_worker_plugin(plugin, nanny=True)
    wait_for_workers(client, workers, timeout)

"""What a batch run reports: one result per input, and the summary of them."""

from __future__ import annotations

import dataclasses
import json
from typing import Literal

Status = Literal["written", "skipped", "failed"]


@dataclasses.dataclass(frozen=True)
class FileResult:
    """What became of one input.

    status: "written"; "skipped" (its output existed and force was not
    given); or "failed", with the reason in plain words.
    """

    source: str
    target: str
    status: Status
    reason: str = ""
    bytes_in: int = 0
    bytes_out: int = 0
    width: int = 0
    height: int = 0

    def ratio(self) -> float:
        """Bitmap bytes per compressed byte, whichever way the file went."""
        bitmap, compressed = sorted((self.bytes_in, self.bytes_out), reverse=True)
        return bitmap / compressed if compressed else 0.0

    def to_json(self) -> str:
        """One line of JSON, as `corvane-cli --json` writes its records:
        file, status ("done", "skipped" or "failed"), output, then the error
        or the reason for skipping, or the sizes."""
        record: dict[str, object] = {"file": self.source,
                                     "status": "done" if self.status == "written" else self.status,
                                     "output": self.target}
        if self.status == "failed":
            record["error"] = self.reason
        elif self.status == "skipped":
            record["reason"] = self.reason
        else:
            record.update(width=self.width, height=self.height, bytes_in=self.bytes_in,
                          bytes_out=self.bytes_out, ratio=self.ratio())
        return json.dumps(record, separators=(",", ":"))


def failure(source: str, target: str, reason: str) -> FileResult:
    return FileResult(source, target, "failed", reason)


@dataclasses.dataclass
class Summary:
    """A whole run: every input's result, in input order, and its totals."""

    mode: str  # "compress" or "decompress"
    results: list[FileResult]
    seconds: float = 0.0
    removed_temporaries: int = 0

    def _with(self, status: Status) -> list[FileResult]:
        return [r for r in self.results if r.status == status]

    @property
    def written(self) -> list[FileResult]:
        return self._with("written")

    @property
    def skipped(self) -> list[FileResult]:
        return self._with("skipped")

    @property
    def failed(self) -> list[FileResult]:
        return self._with("failed")

    @property
    def ok(self) -> bool:
        """True when no input failed."""
        return not self.failed

    @property
    def bytes_in(self) -> int:
        return sum(r.bytes_in for r in self.written)

    @property
    def bytes_out(self) -> int:
        return sum(r.bytes_out for r in self.written)

    @property
    def mean_ratio(self) -> float:
        written = self.written
        return sum(r.ratio() for r in written) / len(written) if written else 0.0

    def text(self) -> str:
        """The summary for people: counts, bytes, ratio, time, then failures."""
        written, failures = self.written, self.failed
        lines = [f"{self.mode}: {len(self.results)} files: {len(written)} written, "
                 f"{len(self.skipped)} skipped, {len(failures)} failed"]
        if written:
            lines.append(f"read {self.bytes_in:,} bytes, wrote {self.bytes_out:,} bytes, "
                         f"mean ratio {self.mean_ratio:.1f} : 1")
        if self.removed_temporaries:
            lines.append(f"removed {self.removed_temporaries} temporary files left by "
                         "killed or interrupted writers")
        lines.append(f"wall time {self.seconds:.1f} s")
        if failures:
            lines.append("failed:")
            lines += [f"  {r.source}: {r.reason}" for r in failures]
        return "\n".join(lines)

"""Save options the Pillow and imageio plugins share, in those libraries'
own terms: `quality` runs from 1 (smallest) to 100 (finest), the opposite
way to the compression factor `rate`."""

from __future__ import annotations

from typing import Any, Mapping

from ._corvane import MAX_RATE

# quality 100 is factor 1, quality 1 factor 100; the default factor 15 is 86.
_QUALITY_PLUS_RATE = MAX_RATE + 1


def compress_options(options: Mapping[str, Any]) -> dict[str, Any]:
    """The keywords for corvane.compress from a plugin's save options."""
    rate = options.get("rate")
    quality = options.get("quality")
    if quality is not None:
        if rate is not None:
            raise ValueError("give quality or rate, not both")
        if isinstance(quality, bool) or not isinstance(quality, int) or not 1 <= quality <= 100:
            raise ValueError(f"quality must be a whole number from 1 to 100, not {quality!r}")
        rate = _QUALITY_PLUS_RATE - quality
    return {"rate": rate, "optimize": options.get("optimize", False),
            "size": options.get("size"), "bpp": options.get("bpp")}

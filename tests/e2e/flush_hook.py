"""The flush hook (flush_hook.c): an environment that slows the program's flush of the
archives and runs a shell command while it runs (native runs only; ctest builds the
hook and names it in TAGESBUND_FLUSH_HOOK)."""

from __future__ import annotations

import os

HOOK = os.environ.get("TAGESBUND_FLUSH_HOOK", "")


def available() -> bool:
    return bool(HOOK) and os.path.exists(HOOK)


def environment(on_flush: str | None = None, delay: float | None = None) -> dict[str, str]:
    """What Sandbox.run's env needs to preload the hook: `on_flush` runs in /bin/sh
    before each flush, then the hook waits `delay` seconds."""
    env = {"LD_PRELOAD": HOOK}
    if on_flush is not None:
        env["TAGESBUND_TEST_ON_FLUSH"] = on_flush
    if delay is not None:
        env["TAGESBUND_TEST_FLUSH_DELAY"] = f"{delay:g}"
    # A sanitized program wants its runtime first among the preloaded libraries.
    asan = os.environ.get("ASAN_OPTIONS", "")
    env["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "verify_asan_link_order=0"
    return env

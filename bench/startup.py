#!/usr/bin/env python3
"""Start-up benchmark: the program against the engine's bare MiniBrowser on the same start page.

Started by bench/startup.sh inside an X display and a D-Bus session. Every figure is taken from
outside the subject: X window pixels, the demo service's request log and /proc.
"""

import argparse
import os
import shutil
import socket
import sys
import time
import urllib.parse
from dataclasses import dataclass, field
from typing import Optional

from common import (MINIBROWSER, ROOT, DemoService, Subject, WindowObserver, XScreen,
                    background_share, complete_results, describe, exit_code, machine_context,
                    memory_kib, port_in_use, process_name, process_state, process_tree,
                    program_renderer_environment, read_build, run_benchmark, run_once,
                    shows_content, spawn_helper, stop_process_tree, take_turns, wait_for)

MEMORY_POLL_S = 0.1
SETTLE_AFTER_CABINET_S = 2.0
# Page backgrounds of the start page (light and dark), as X pixels 0xRRGGBB.
SPLASH_BACKGROUNDS = {0xF4F6FA, 0x0E131A}


def painted_page(rows):
    """'splash' when the start page shows, 'other' for any other content, None while the window
    shows only a uniform fill (unpainted black or the toolkit's window background)."""
    if any(background_share(row, SPLASH_BACKGROUNDS) > 0.25 for row in rows):
        return "splash"
    if shows_content(rows):
        return "other"
    return None


# --- subjects and runs ------------------------------------------------------------------------

@dataclass
class RunResult:
    mapped_s: Optional[float] = None
    first_paint_s: Optional[float] = None
    first_paint_page: Optional[str] = None
    splash_paint_s: Optional[float] = None
    probe_s: Optional[float] = None
    cabinet_s: Optional[float] = None
    peak_pss_kib: int = 0
    peak_processes: list = field(default_factory=list)
    user_agents: set = field(default_factory=set)
    unreadable_memory: bool = False
    error: Optional[str] = None


class RunObserver(WindowObserver):
    """Samples one running subject: memory until its cabinet page has loaded and settled, the
    window until it has shown web content and the start page, whichever comes later."""

    def __init__(self, screen, service, pid, started):
        super().__init__(screen, pid, started, RunResult())
        self.service = service
        self.next_memory_sample = started

    def poll(self):
        if not self._pixels_done():
            self._watch_window()
        self._read_log()
        if not self._settled() and time.monotonic() >= self.next_memory_sample:
            self._sample_memory()
            self.next_memory_sample += MEMORY_POLL_S

    def window_found(self, now):
        if self.result.mapped_s is None:
            self.result.mapped_s = now

    def _watch_window(self):
        now = self.elapsed()
        rows = self.window_rows(now)
        if rows is None:
            return
        page = painted_page(rows)
        if page and self.result.first_paint_s is None:
            self.result.first_paint_s, self.result.first_paint_page = now, page
        if page == "splash" and self.result.splash_paint_s is None:
            self.result.splash_paint_s = now

    def _read_log(self):
        for request in self.service.requests.new_requests():
            now = self.elapsed()
            if self.service.is_own(request):
                self.result.user_agents.add(request.get("ua", ""))
            if self.service.is_probe(request) and self.result.probe_s is None:
                self.result.probe_s = now
            if self.service.is_cabinet_load(request) and self.result.cabinet_s is None:
                self.result.cabinet_s = now

    def _sample_memory(self):
        tree = process_tree(self.pid)
        self.seen_pids.update(tree)
        total, names = 0, []
        for pid in tree:
            memory = memory_kib(pid)
            if memory is None:
                # A helper that has just exited holds no memory; a live one is unreadable.
                self.result.unreadable_memory |= process_state(pid) not in (None, "Z", "X")
                continue
            total += memory[0]
            names.append(process_name(pid))
        if total > self.result.peak_pss_kib:
            self.result.peak_pss_kib, self.result.peak_processes = total, sorted(names)

    def _settled(self):
        cabinet = self.result.cabinet_s
        return cabinet is not None and self.elapsed() >= cabinet + SETTLE_AFTER_CABINET_S

    def _pixels_done(self):
        # Frames reach the screen late when rendering is slow, so the start page may appear
        # only after the cabinet's load was logged; a settled run that never showed it had
        # it replaced before any frame of it was drawn.
        if self.result.splash_paint_s is not None:
            return True
        return self._settled() and self.result.first_paint_s is not None

    def finished(self):
        return self._settled() and self._pixels_done()


def run_subject(subject, screen, session):
    return run_once(subject, session.work_dir, session.service.requests,
                    lambda pid, started: RunObserver(screen, session.service, pid, started),
                    lambda result: ": " + _run_line(result))


# --- the start page copy for the bare browser --------------------------------------------------

def prepare_start_page_copy(work_dir):
    site = os.path.join(work_dir, "site")
    os.makedirs(site)
    with open(os.path.join(ROOT, "ui/index.html"), encoding="utf-8") as f:
        page = f.read()
    # The program fills in a per-load nonce for its CSP; a plain http copy needs none.
    page = page.replace(' nonce="{{QV_STYLE_NONCE}}"', "").replace("{{QV_STYLE_NONCE}}", "")
    with open(os.path.join(site, "index.html"), "w", encoding="utf-8") as f:
        f.write(page)
    for name in ("offline.js", "logo-light.svg", "logo-dark.svg"):
        shutil.copy(os.path.join(ROOT, "ui", name), site)
    return site


def free_loopback_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# --- figures --------------------------------------------------------------------------------

FIGURES = (
    # key, label, unit, scale, digits
    ("mapped_s", "window mapped", "ms", 1000, 0),
    ("first_paint_s", "first paint (pixels)", "ms", 1000, 0),
    ("splash_paint_s", "start page painted (pixels)", "ms", 1000, 0),
    ("probe_s", "start page probe /healthz", "ms", 1000, 0),
    ("cabinet_s", "cabinet /tenders loaded", "ms", 1000, 0),
    ("peak_pss_kib", "peak PSS, whole tree", "MiB", 1 / 1024, 1),
)
RATIO_GOALS = {"first_paint_s": 1.15, "splash_paint_s": 1.15, "probe_s": 1.15, "cabinet_s": 1.15,
               "peak_pss_kib": 1.10}


def print_subject(subject, all_results):
    results = complete_results(subject, all_results)
    if not results:
        return {}
    medians = {}
    for key, label, unit, scale, digits in FIGURES:
        text, medians[key] = describe([getattr(r, key) for r in results], unit, scale, digits)
        print(f"  {label:<30} {text or 'n/a'}")
    first_pages = [r.first_paint_page or "none" for r in results]
    print(f"  {'first painted page':<30} " +
          ", ".join(f"{page} x{first_pages.count(page)}" for page in sorted(set(first_pages))))
    widest = max(results, key=lambda r: r.peak_pss_kib)
    print(f"  {'processes at the highest peak':<30} {', '.join(widest.peak_processes)}")
    if any(r.unreadable_memory for r in results):
        print("  warning: some processes' memory could not be read; PSS is a lower bound")
    user_agents = set().union(*(r.user_agents for r in results))
    print(f"  {'user agent seen by the service':<30} {' | '.join(sorted(user_agents)) or 'none'}")
    return medians


def print_ratios(program, browser):
    print("\nprogram / bare browser (medians), goal in brackets:")
    for key, label, *_ in FIGURES:
        if key not in RATIO_GOALS:
            continue
        if program.get(key) is None or not browser.get(key):
            print(f"  {label:<30} n/a")
            continue
        ratio = program[key] / browser[key]
        verdict = "meets" if ratio <= RATIO_GOALS[key] else "misses"
        print(f"  {label:<30} {ratio:.2f}  (goal <= {RATIO_GOALS[key]:.2f}: {verdict})")


# --- session ----------------------------------------------------------------------------------

class Session:
    """The demo service and the static server, alive for all runs."""

    def __init__(self, build, work_dir):
        self.build, self.work_dir = build, work_dir
        self.service = DemoService(build, work_dir)
        self.site_server = None

    def start(self):
        self.service.start()
        site = prepare_start_page_copy(self.work_dir)
        self.site_port = free_loopback_port()
        self.site_server = spawn_helper(
            [sys.executable, "-m", "http.server", "--bind", "127.0.0.1", "--directory", site,
             str(self.site_port)], os.path.join(self.work_dir, "site.out"))
        wait_for(lambda: port_in_use(self.site_port), 20, "the start page server")

    def stop(self):
        self.service.stop()
        if self.site_server:
            stop_process_tree(self.site_server, set())

    def bare_browser_url(self):
        return (f"http://127.0.0.1:{self.site_port}/index.html?to=" +
                urllib.parse.quote(self.build.cabinet_url, safe=""))


def warm_up(subject, session, screen):
    print(f"warm-up: {subject.name}", flush=True)
    result = run_subject(subject, screen, session)
    if result.error:
        raise RuntimeError(f"warm-up of {subject.name} failed: {result.error}")
    return result


def measure(runs, session, screen):
    program = Subject("program", [session.build.program])
    # One unmeasured run each first: it pays for cold disk caches and the session bus services
    # (accessibility) that every later run finds already running. The program's run also tells
    # which user agent the bare browser has to send.
    user_agents = warm_up(program, session, screen).user_agents
    if len(user_agents) != 1:
        raise RuntimeError(f"expected one user agent from the program, saw {sorted(user_agents)}")
    browser_argv = [MINIBROWSER, f"--user-agent={user_agents.pop()}", session.bare_browser_url()]
    # Under the renderer settings the program gives itself here, which move start-up a lot.
    renderer = program_renderer_environment()
    name = "bare browser (MiniBrowser" + (", the program's no-GPU renderer settings)" if renderer
                                          else ")")
    browser = Subject(name, browser_argv, renderer)
    warm_up(browser, session, screen)
    subjects = (program, browser)
    results = take_turns(runs, subjects, lambda subject: run_subject(subject, screen, session),
                         _run_line)
    return subjects, results


def _run_line(result):
    def ms(value):
        return "-" if value is None else f"{value * 1000:.0f}"
    return (f"mapped {ms(result.mapped_s)} ms, first paint {ms(result.first_paint_s)} ms "
            f"({result.first_paint_page or 'none'}), start page {ms(result.splash_paint_s)} ms, "
            f"probe {ms(result.probe_s)} ms, cabinet {ms(result.cabinet_s)} ms, "
            f"peak PSS {result.peak_pss_kib / 1024:.1f} MiB")


def print_method():
    print("""
Method: times count from just before the subject's exec. 'first paint' is the first poll
(every ~15 ms) in which three sampled rows of the subject's X window hold more than one colour,
i.e. web content instead of a blank fill; 'start page painted' is the first poll showing the
start page's own background (n counts the runs where it showed at all: on a fast hand-over the
cabinet may be drawn first). Frames can reach the screen after the cabinet's load is logged, so
the window is watched until both are seen or the run ends. The probe and cabinet marks are the
demo service logging /healthz and /__report?event=load&page=/tenders (polled the same way).
Peak PSS sums /proc/PID/smaps_rollup over the subject and all its descendants every ~100 ms
until 2 s after the cabinet loaded. The program opens a 1280x820 window, MiniBrowser its own
default size with a toolbar.""")


def measure_and_print(runs, build_dir, work_dir):
    build = read_build(build_dir)
    screen = XScreen()
    session = Session(build, work_dir)
    try:
        session.start()
        print(f"before: {machine_context()}", flush=True)
        subjects, results = measure(runs, session, screen)
        print(f"after:  {machine_context()}")
        print_method()
        medians = {s.name: print_subject(s, results[s.name]) for s in subjects}
        print_ratios(medians[subjects[0].name], medians[subjects[1].name])
        return exit_code(results)
    finally:
        session.stop()
        screen.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("runs", nargs="?", type=int, default=10)
    parser.add_argument("build", nargs="?", default=os.path.join(ROOT, "build"),
                        help="the demo build whose program and service to use")
    args = parser.parse_args()
    if args.runs < 1:
        parser.error("runs must be at least 1")
    return run_benchmark("startup", "qv-bench-",
                         lambda work_dir: measure_and_print(args.runs, args.build, work_dir))


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The program against a bare browser opening the cabinet directly, which is what a user would
do instead: the engine's MiniBrowser and, where installed, a Chromium --app window.

Started by bench/versus-browser.sh inside an X display and a D-Bus session. Every figure is
taken from outside the subject: X window pixels, the demo service's request log and /proc.
"""

import argparse
import os
import shutil
import statistics
import sys
import time
from dataclasses import dataclass, field
from typing import Optional

from common import (MINIBROWSER, ROOT, DemoService, Subject, WindowObserver, XScreen,
                    background_share, complete_results, describe, exit_code, machine_context,
                    memory_kib, parse_variant, process_name, process_state, process_tree,
                    read_build, run_benchmark, run_once, shows_content, take_turns)

CHROMIUM_NAMES = ("chromium", "chromium-browser", "google-chrome", "google-chrome-stable")

TREE_POLL_S = 0.2
PSS_AFTER_LOAD_S = 2.0
# Page backgrounds as X pixels 0xRRGGBB, light and dark: the start page's and the cabinet's.
START_PAGE_BACKGROUNDS = {0xF4F6FA, 0x0E131A}
CABINET_BACKGROUNDS = {0xF5F6F8, 0x14171D}
# A page counts as shown when this share of a sampled row is its background. The start page's
# card sits on it; of the cabinet only the margins beside its content column show it, which are
# narrow in MiniBrowser's 1024-pixel window (about 9 % of the row).
START_PAGE_SHARE = 0.25
CABINET_SHARE = 0.04


def find_chromium():
    for name in CHROMIUM_NAMES:
        path = shutil.which(name)
        if path:
            return path
    return None


# --- one run -----------------------------------------------------------------------------------

@dataclass
class RunResult:
    first_pixels_s: Optional[float] = None
    start_page_s: Optional[float] = None
    cabinet_paint_s: Optional[float] = None
    cabinet_load_s: Optional[float] = None
    pss_kib: Optional[int] = None
    private_kib: Optional[int] = None
    pss_by_process: dict = field(default_factory=dict)
    user_agents: set = field(default_factory=set)
    error: Optional[str] = None


def shown_page(rows):
    """What the sampled rows show: 'start', 'cabinet', 'other' content, or None for a uniform
    fill (an unpainted window or the toolkit's background)."""
    if any(background_share(row, START_PAGE_BACKGROUNDS) > START_PAGE_SHARE for row in rows):
        return "start"
    if any(background_share(row, CABINET_BACKGROUNDS) > CABINET_SHARE for row in rows):
        return "cabinet"
    if shows_content(rows):
        return "other"
    return None


def tree_memory(pid):
    """PSS and private KiB of the process and all its descendants, summed; PSS by name too."""
    pss_total, private_total, by_name = 0, 0, {}
    for member in process_tree(pid):
        memory = memory_kib(member)
        if memory is None:
            if process_state(member) not in (None, "Z", "X"):
                raise RuntimeError(f"cannot read the memory of process {member}")
            continue
        pss, private = memory
        pss_total += pss
        private_total += private
        name = process_name(member)
        by_name[name] = by_name.get(name, 0) + pss
    return pss_total, private_total, by_name


class RunObserver(WindowObserver):
    """Watches one subject until its cabinet is painted and its memory was sampled 2 s after the
    cabinet's load event."""

    def __init__(self, screen, service, pid, started):
        super().__init__(screen, pid, started, RunResult())
        self.service = service
        self.next_tree_poll = started

    def poll(self):
        if self.result.cabinet_paint_s is None:
            self._watch_window()
        self._read_log()
        if time.monotonic() >= self.next_tree_poll:
            # Remembered so that helpers which leave the process group are stopped too.
            self.seen_pids.update(process_tree(self.pid))
            self.next_tree_poll += TREE_POLL_S
        load = self.result.cabinet_load_s
        if self.result.pss_kib is None and load is not None and \
                self.elapsed() >= load + PSS_AFTER_LOAD_S:
            (self.result.pss_kib, self.result.private_kib,
             self.result.pss_by_process) = tree_memory(self.pid)

    def finished(self):
        return self.result.cabinet_paint_s is not None and self.result.pss_kib is not None

    def _watch_window(self):
        now = self.elapsed()
        rows = self.window_rows(now)
        if rows is None:
            return
        page = shown_page(rows)
        if page and self.result.first_pixels_s is None:
            self.result.first_pixels_s = now
        if page == "start" and self.result.start_page_s is None:
            self.result.start_page_s = now
        if page == "cabinet":
            self.result.cabinet_paint_s = now

    def _read_log(self):
        for request in self.service.requests.new_requests():
            if self.service.is_own(request):
                self.result.user_agents.add(request.get("ua", ""))
            if self.service.is_cabinet_load(request) and self.result.cabinet_load_s is None:
                self.result.cabinet_load_s = self.elapsed()


def run_subject(subject, screen, service, work_dir):
    return run_once(subject, work_dir, service.requests,
                    lambda pid, started: RunObserver(screen, service, pid, started))


def run_line(result):
    def ms(value):
        return "-" if value is None else f"{value * 1000:.0f}"
    pss = "-" if result.pss_kib is None else f"{result.pss_kib / 1024:.1f}"
    return (f"first pixels {ms(result.first_pixels_s)} ms, start page {ms(result.start_page_s)} "
            f"ms, cabinet loaded {ms(result.cabinet_load_s)} ms, painted "
            f"{ms(result.cabinet_paint_s)} ms, PSS {pss} MiB")


# --- figures -----------------------------------------------------------------------------------

FIGURES = (
    # key, label, unit, scale, digits
    ("first_pixels_s", "first pixels of any page", "ms", 1000, 0),
    ("start_page_s", "start page's first pixels", "ms", 1000, 0),
    ("cabinet_load_s", "cabinet loaded (load event)", "ms", 1000, 0),
    ("cabinet_paint_s", "cabinet painted (pixels)", "ms", 1000, 0),
    ("pss_kib", "PSS of the tree, 2 s after load", "MiB", 1 / 1024, 1),
    ("private_kib", "private memory of the tree", "MiB", 1 / 1024, 1),
)


def median_of(results, key):
    values = [getattr(r, key) for r in results if getattr(r, key) is not None]
    return statistics.median(values) if values else None


def print_subject(subject, all_results):
    results = complete_results(subject, all_results)
    medians = {}
    for key, label, unit, scale, digits in FIGURES:
        text, _ = describe([getattr(r, key) for r in results], unit, scale, digits)
        medians[key] = median_of(results, key)
        if text:
            print(f"  {label:<34} {text}")
    names = sorted({name for r in results for name in r.pss_by_process})
    for name in names:
        values = [r.pss_by_process.get(name, 0) / 1024 for r in results]
        print(f"  {'  PSS of ' + name:<34} {statistics.median(values):.1f} MiB (median)")
    return medians


def print_comparison(program, browser, browser_name):
    print(f"\n{program['name']} against {browser_name}, medians:")
    for key, label, goal in (("cabinet_load_s", "cabinet loaded", 1.05),
                             ("cabinet_paint_s", "cabinet painted", 1.10)):
        if program.get(key) is None or not browser.get(key):
            print(f"  {label + ', ratio':<34} n/a")
            continue
        ratio = program[key] / browser[key]
        verdict = "" if goal is None else \
            f"  (goal <= {goal:.2f}: {'meets' if ratio <= goal else 'misses'})"
        print(f"  {label + ', ratio':<34} {ratio:.2f}{verdict}")
    # The start page's first frame, or the cabinet's where the hand-over came before any frame.
    first, cabinet = program.get("first_pixels_s"), browser.get("cabinet_paint_s")
    label = "first pixels, lead on its cabinet"
    if first is None or cabinet is None:
        print(f"  {label:<34} n/a")
    else:
        lead = (cabinet - first) * 1000
        print(f"  {label:<34} {lead:+.0f} ms  (goal > 0: {'meets' if lead > 0 else 'misses'})")
    for key, label, goal in (("pss_kib", "PSS, difference", 10.0),
                             ("private_kib", "private memory, difference", None)):
        if program.get(key) is None or browser.get(key) is None:
            print(f"  {label:<34} n/a")
            continue
        extra = (program[key] - browser[key]) / 1024
        verdict = "" if goal is None else \
            f"  (goal <= +{goal:.1f}: {'meets' if extra <= goal else 'misses'})"
        print(f"  {label:<34} {extra:+.1f} MiB{verdict}")


METHOD = """
Method: times count from just before the subject's exec. Every ~15 ms three rows of the
subject's X window (at 40, 50 and 60 % of its height) are read back from the X server: 'first
pixels' is the first read with more than one colour in a row, 'start page' the first showing the
start page's background, 'cabinet painted' the first showing the cabinet's background. 'cabinet
loaded' is the demo service logging the page's own load report. PSS sums
/proc/PID/smaps_rollup over the subject and all its descendants, read once, 2 s after the load
report, and the private memory (Private_Clean + Private_Dirty), which unlike PSS does not
change with what other processes on the machine share. Subjects run one after the other in
turns, each with a fresh HOME, after one unmeasured warm-up run each."""


# --- the session -------------------------------------------------------------------------------

def parse_binary(text):
    label, equals, path = text.partition("=")
    if not equals or not label or not os.access(path, os.X_OK):
        raise argparse.ArgumentTypeError(f"expected LABEL=EXECUTABLE, got {text!r}")
    return label, os.path.abspath(path)


# The engine's renderer setting changes start-up by a tenth or more, and the program chooses its
# own (off where the machine has no usable render node), so the engine's subjects run under both
# settings and each program is compared with the browser under the same one.
AS_SHIPPED = "as shipped"
DMABUF_OFF = "DMA-BUF renderer off"
RENDERER_SETTINGS = {AS_SHIPPED: {}, DMABUF_OFF: {"WEBKIT_DISABLE_DMABUF_RENDERER": "1"}}


def renderer_of(subject):
    off = subject.environment.get("WEBKIT_DISABLE_DMABUF_RENDERER", "0") != "0"
    return DMABUF_OFF if off else AS_SHIPPED


def program_subjects(build, args):
    subjects = [Subject("program", [build.program]),
                Subject(f"program ({DMABUF_OFF})", [build.program],
                        RENDERER_SETTINGS[DMABUF_OFF])]
    subjects += [Subject(f"program ({label})", [path]) for label, path in args.binary]
    subjects += [Subject(f"program ({label})", [build.program], environment)
                 for label, environment in args.variant]
    return subjects


def browser_subjects(build, user_agent):
    subjects = []
    for setting, environment in RENDERER_SETTINGS.items():
        subjects.append(Subject(f"bare browser (MiniBrowser, {setting})",
                                [MINIBROWSER, f"--user-agent={user_agent}", build.cabinet_url],
                                environment, is_program=False))
    # The program always confines its web pages; MiniBrowser does only when asked, which costs
    # its start-up the sandbox's own processes.
    subjects.append(Subject(f"bare browser (MiniBrowser, sandboxed, {DMABUF_OFF})",
                            [MINIBROWSER, "--enable-sandbox", f"--user-agent={user_agent}",
                             build.cabinet_url],
                            RENDERER_SETTINGS[DMABUF_OFF], is_program=False))
    chromium = find_chromium()
    if chromium:
        subjects.append(Subject("Chromium --app window",
                                [chromium, f"--app={build.cabinet_url}",
                                 "--user-data-dir={home}/chromium", "--no-first-run",
                                 "--no-default-browser-check", f"--user-agent={user_agent}"],
                                is_program=False))
    else:
        print("Chromium: not installed (looked for " + ", ".join(CHROMIUM_NAMES) +
              "); its column is skipped", flush=True)
    return subjects


def measure(runs, build, args, screen, service, work_dir):
    programs = program_subjects(build, args)
    warm = run_subject(programs[0], screen, service, work_dir)
    if warm.error:
        raise RuntimeError(f"warm-up of the program failed: {warm.error}")
    if len(warm.user_agents) != 1:
        raise RuntimeError(f"expected one user agent from the program, saw {warm.user_agents}")
    # The browsers send the program's user agent, so the service answers them the same page.
    subjects = programs + browser_subjects(build, next(iter(warm.user_agents)))
    for subject in subjects[1:]:
        result = run_subject(subject, screen, service, work_dir)
        if result.error:
            raise RuntimeError(f"warm-up of {subject.name} failed: {result.error}")
    results = take_turns(runs, subjects,
                         lambda subject: run_subject(subject, screen, service, work_dir), run_line)
    return subjects, results


def measure_and_print(args, work_dir):
    build = read_build(args.build)
    screen = XScreen()
    service = DemoService(build, work_dir)
    try:
        service.start()
        print(f"before: {machine_context()}", flush=True)
        subjects, results = measure(args.runs, build, args, screen, service, work_dir)
        print(f"after:  {machine_context()}")
        print(METHOD)
        medians = {}
        for subject in subjects:
            medians[subject.name] = print_subject(subject, results[subject.name])
            medians[subject.name]["name"] = subject.name
        browsers = [s for s in subjects if not s.is_program]
        for program in (s for s in subjects if s.is_program):
            for browser in browsers:
                if renderer_of(browser) != renderer_of(program):
                    continue
                print_comparison(medians[program.name], medians[browser.name], browser.name)
        return exit_code(results)
    finally:
        service.stop()
        screen.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("runs", nargs="?", type=int, default=7)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"),
                        help="the demo build whose program and service to use")
    parser.add_argument("--binary", action="append", default=[], type=parse_binary,
                        metavar="LABEL=EXECUTABLE",
                        help="also measure another build of the program (same service port)")
    parser.add_argument("--variant", action="append", default=[], type=parse_variant,
                        metavar="LABEL:KEY=VALUE,...",
                        help="also measure the program with extra environment variables")
    args = parser.parse_args()
    if args.runs < 1:
        parser.error("runs must be at least 1")
    return run_benchmark("versus-browser", "qv-versus-",
                         lambda work_dir: measure_and_print(args, work_dir))


if __name__ == "__main__":
    sys.exit(main())

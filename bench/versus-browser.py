#!/usr/bin/env python3
"""The program against a bare browser opening the cabinet directly, which is what a user would
do instead: the engine's MiniBrowser and, where installed, a Chromium --app window and a GNOME Web
web app.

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

from common import (MINIBROWSER, NO_GPU_RENDERER, ROOT, DemoService, Subject, WindowObserver,
                    XScreen, background_share, complete_results, describe, exit_code,
                    has_usable_render_node, machine_context, parse_variant, process_name,
                    process_state, process_tree, read_build, rollup_kib, run_benchmark, run_once,
                    shows_content, take_turns)

CHROMIUM_NAMES = ("chromium", "chromium-browser", "google-chrome", "google-chrome-stable")
GNOME_WEB = "epiphany"
# A web app of GNOME Web is a profile folder of this name in the data folder, marked by an empty
# ".app" file and holding the app's desktop entry, which its launcher runs.
GNOME_WEB_APP_ID = "org.gnome.Epiphany.WebApp_quorvane-bench"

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


# --- one run -----------------------------------------------------------------------------------

@dataclass
class RunResult:
    first_pixels_s: Optional[float] = None
    start_page_s: Optional[float] = None
    cabinet_paint_s: Optional[float] = None
    cabinet_load_s: Optional[float] = None
    pss_kib: Optional[int] = None
    private_kib: Optional[int] = None
    written_kib: Optional[int] = None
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
    """PSS, private and written (private dirty) KiB of the process and all its descendants,
    summed; PSS by name too."""
    pss_total, private_total, written_total, by_name = 0, 0, 0, {}
    for member in process_tree(pid):
        rollup = rollup_kib(member)
        if rollup is None:
            if process_state(member) not in (None, "Z", "X"):
                raise RuntimeError(f"cannot read the memory of process {member}")
            continue
        written = rollup.get("Private_Dirty", 0)
        pss_total += rollup["Pss"]
        private_total += rollup.get("Private_Clean", 0) + written
        written_total += written
        name = process_name(member)
        by_name[name] = by_name.get(name, 0) + rollup["Pss"]
    return pss_total, private_total, written_total, by_name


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
            (self.result.pss_kib, self.result.private_kib, self.result.written_kib,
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
    def mib(value):
        return "-" if value is None else f"{value / 1024:.1f}"
    return (f"first pixels {ms(result.first_pixels_s)} ms, start page {ms(result.start_page_s)} "
            f"ms, cabinet loaded {ms(result.cabinet_load_s)} ms, painted "
            f"{ms(result.cabinet_paint_s)} ms, PSS {mib(result.pss_kib)} MiB, written "
            f"{mib(result.written_kib)} MiB")


# --- figures -----------------------------------------------------------------------------------

FIGURES = (
    # key, label, unit, scale, digits
    ("first_pixels_s", "first pixels of any page", "ms", 1000, 0),
    ("start_page_s", "start page's first pixels", "ms", 1000, 0),
    ("cabinet_load_s", "cabinet loaded (load event)", "ms", 1000, 0),
    ("cabinet_paint_s", "cabinet painted (pixels)", "ms", 1000, 0),
    ("pss_kib", "PSS of the tree, 2 s after load", "MiB", 1 / 1024, 1),
    ("private_kib", "private memory of the tree", "MiB", 1 / 1024, 1),
    ("written_kib", "written memory of the tree", "MiB", 1 / 1024, 1),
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


def print_comparison(program, browser, equal_settings):
    """The program's medians against one browser's; the memory goal holds against the engine's
    browser under the program's own renderer settings."""
    print(f"\n{program['name']} against {browser['name']}, medians:")
    for key, label, goal in (("cabinet_load_s", "cabinet loaded", None),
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
                             ("private_kib", "private memory, difference", None),
                             ("written_kib", "written memory, difference",
                              10.0 if equal_settings else None)):
        if program.get(key) is None or browser.get(key) is None:
            print(f"  {label:<34} n/a")
            continue
        extra = (program[key] - browser[key]) / 1024
        verdict = "" if goal is None else \
            f"  (goal <= +{goal:.1f}: {'meets' if extra <= goal else 'misses'})"
        print(f"  {label:<34} {extra:+.1f} MiB{verdict}")


def print_against_fastest(program, browsers):
    """The program's cabinet load against the fastest browser of the run."""
    timed = [b for b in browsers if b.get("cabinet_load_s")]
    label = "cabinet loaded, ratio"
    if program.get("cabinet_load_s") is None or not timed:
        print(f"  {program['name']}: {label} n/a")
        return
    fastest = min(timed, key=lambda b: b["cabinet_load_s"])
    ratio = program["cabinet_load_s"] / fastest["cabinet_load_s"]
    print(f"  {program['name']}: {label} {ratio:.2f} against {fastest['name']}  "
          f"(goal <= 1.00: {'meets' if ratio <= 1.0 else 'misses'})")


METHOD = """
Method: times count from just before the subject's exec. Every ~15 ms three rows of the
subject's X window (at 40, 50 and 60 % of its height) are read back from the X server: 'first
pixels' is the first read with more than one colour in a row, 'start page' the first showing the
start page's background, 'cabinet painted' the first showing the cabinet's background. 'cabinet
loaded' is the demo service logging the page's own load report. PSS sums
/proc/PID/smaps_rollup over the subject and all its descendants, read once, 2 s after the load
report, with the private memory (Private_Clean + Private_Dirty) and the written memory
(Private_Dirty alone), which unlike PSS do not change with what other processes on the machine
share. Subjects run one after the other in turns, each with a fresh HOME, after one unmeasured
warm-up run each. The engine's browser runs as shipped and with the renderer settings the
program gives itself on this machine; Chromium and GNOME Web run as shipped, each opening the
cabinet as an app window of its own (Chromium without its sandbox when run as root, which it
refuses otherwise)."""


# --- the session -------------------------------------------------------------------------------

def parse_binary(text):
    label, equals, path = text.partition("=")
    if not equals or not label or not os.access(path, os.X_OK):
        raise argparse.ArgumentTypeError(f"expected LABEL=EXECUTABLE, got {text!r}")
    return label, os.path.abspath(path)


# The engine's renderer setting changes start-up by a tenth or more, and the program chooses its
# own (the no-GPU settings where the machine has no usable render node), so the engine's browser
# runs under both settings and each program is compared with it under the same one.
AS_SHIPPED = "as shipped"
NO_GPU = "the program's no-GPU renderer settings"
RENDERER_SETTINGS = {AS_SHIPPED: {}, NO_GPU: NO_GPU_RENDERER}


def own_renderer():
    return AS_SHIPPED if has_usable_render_node() else NO_GPU


def renderer_of_variant(environment):
    if all(environment.get(k) == v for k, v in NO_GPU_RENDERER.items()):
        return NO_GPU
    return own_renderer()


def program_subjects(build, args):
    subjects = [Subject("program", [build.program], renderer=own_renderer())]
    if own_renderer() != NO_GPU:
        # The settings the program would choose on a machine without a GPU.
        subjects.append(Subject(f"program ({NO_GPU})", [build.program], NO_GPU_RENDERER,
                                renderer=NO_GPU))
    subjects += [Subject(f"program ({label})", [path], renderer=own_renderer())
                 for label, path in args.binary]
    subjects += [Subject(f"program ({label})", [build.program], environment,
                         renderer=renderer_of_variant(environment))
                 for label, environment in args.variant]
    return subjects


def find_chromium():
    for name in CHROMIUM_NAMES:
        path = shutil.which(name)
        if path:
            return path
    return None


def chromium_subject(build, user_agent):
    chromium = find_chromium()
    if not chromium:
        print("Chromium: not installed (looked for " + ", ".join(CHROMIUM_NAMES) +
              "); its column is skipped", flush=True)
        return None
    argv = [chromium, f"--app={build.cabinet_url}", "--user-data-dir={home}/chromium",
            "--no-first-run", "--no-default-browser-check", f"--user-agent={user_agent}"]
    if os.geteuid() == 0:
        # Chromium refuses to start as root with its sandbox.
        argv.append("--no-sandbox")
    return Subject("Chromium --app window", argv, is_program=False)


def gnome_web_app_folder(home):
    return os.path.join(home, ".local/share", GNOME_WEB_APP_ID)


def make_gnome_web_app(url):
    """A web app's profile in the run's HOME, as GNOME Web's "Install as Web App" leaves it."""
    def prepare(home):
        folder = gnome_web_app_folder(home)
        os.makedirs(folder)
        open(os.path.join(folder, ".app"), "w").close()
        with open(os.path.join(folder, GNOME_WEB_APP_ID + ".desktop"), "w") as entry:
            entry.write("[Desktop Entry]\nName=Quorvane bench\nType=Application\n"
                        f"Exec={GNOME_WEB} --application-mode --profile={folder} {url}\n"
                        f"StartupWMClass={GNOME_WEB_APP_ID}\n")
    return prepare


def gnome_web_subject(build):
    gnome_web = shutil.which(GNOME_WEB)
    if not gnome_web:
        print(f"GNOME Web: not installed (no {GNOME_WEB} command; Debian's epiphany-browser); "
              "its column is skipped", flush=True)
        return None
    # It sends its own user agent: the service answers every agent the same cabinet.
    return Subject("GNOME Web web app",
                   [gnome_web, "--application-mode",
                    "--profile=" + gnome_web_app_folder("{home}"), build.cabinet_url],
                   is_program=False, prepare=make_gnome_web_app(build.cabinet_url))


def browser_subjects(build, user_agent):
    subjects = []
    for setting, environment in RENDERER_SETTINGS.items():
        subjects.append(Subject(f"bare browser (MiniBrowser, {setting})",
                                [MINIBROWSER, f"--user-agent={user_agent}", build.cabinet_url],
                                environment, is_program=False, renderer=setting))
    # The program always confines its web pages; MiniBrowser does only when asked, which costs
    # its start-up the sandbox's own processes.
    subjects.append(Subject(f"bare browser (MiniBrowser, sandboxed, {NO_GPU})",
                            [MINIBROWSER, "--enable-sandbox", f"--user-agent={user_agent}",
                             build.cabinet_url],
                            NO_GPU_RENDERER, is_program=False, renderer=NO_GPU))
    others = (chromium_subject(build, user_agent), gnome_web_subject(build))
    return subjects + [subject for subject in others if subject]


def measure(runs, build, args, screen, service, work_dir):
    programs = program_subjects(build, args)
    warm = run_subject(programs[0], screen, service, work_dir)
    if warm.error:
        raise RuntimeError(f"warm-up of the program failed: {warm.error}")
    if len(warm.user_agents) != 1:
        raise RuntimeError(f"expected one user agent from the program, saw {warm.user_agents}")
    # The browsers send the program's user agent, so the service answers them the same page.
    subjects = programs[:1]
    for subject in programs[1:] + browser_subjects(build, next(iter(warm.user_agents))):
        result = run_subject(subject, screen, service, work_dir)
        if not result.error:
            subjects.append(subject)
        elif subject.is_program or subject.renderer is not None:
            raise RuntimeError(f"warm-up of {subject.name} failed: {result.error}")
        else:
            # Another browser may not start here; the others are still worth their figures.
            print(f"{subject.name}: cannot start, its column is skipped: {result.error}",
                  flush=True)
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
        programs = [s for s in subjects if s.is_program]
        for program in programs:
            for browser in browsers:
                if browser.renderer not in (None, program.renderer):
                    continue
                print_comparison(medians[program.name], medians[browser.name],
                                 equal_settings=browser.renderer is not None)
        print("\nAgainst the fastest browser of the run (goal: not slower):")
        for program in programs:
            print_against_fastest(medians[program.name], [medians[b.name] for b in browsers])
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

#!/usr/bin/env python3
"""The program against a bare browser opening the cabinet directly, which is what a user would
do instead: the engine's MiniBrowser and, where installed, a Chromium --app window.

Started by bench/versus-browser.sh inside an X display and a D-Bus session. Every figure is
taken from outside the subject: X window pixels, the demo service's request log and /proc.
"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse
from dataclasses import dataclass, field
from typing import Optional

from startup import (MINIBROWSER, RequestLog, XScreen, configured_service_port, fresh_home,
                     port_in_use, process_name, process_state, process_tree, stop_process_tree,
                     subject_environment, wait_for)

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CHROMIUM_NAMES = ("chromium", "chromium-browser", "google-chrome", "google-chrome-stable")

FRAME_POLL_S = 0.015
TREE_POLL_S = 0.2
PSS_AFTER_LOAD_S = 2.0
RUN_TIMEOUT_S = 60.0
# Page backgrounds as X pixels 0xRRGGBB, light and dark: the start page's and the cabinet's.
START_PAGE_BACKGROUNDS = {0xF4F6FA, 0x0E131A}
CABINET_BACKGROUNDS = {0xF5F6F8, 0x14171D}
# A page counts as shown when this share of a sampled row is its background. The start page's
# card sits on it; of the cabinet only the margins beside its content column show it, which are
# narrow in MiniBrowser's 1024-pixel window (about 9 % of the row).
START_PAGE_SHARE = 0.25
CABINET_SHARE = 0.04


# --- the build and its service ---------------------------------------------------------------

@dataclass
class Build:
    program: str
    demo_service: str
    port: int

    @property
    def cabinet_url(self):
        return f"http://127.0.0.1:{self.port}/tenders"


def read_build(build_dir):
    build = Build(os.path.join(build_dir, "src/app/quorvane"),
                  os.path.join(build_dir, "tools/demo-service/demo-service"),
                  configured_service_port(build_dir))
    for path in (build.program, build.demo_service):
        if not os.access(path, os.X_OK):
            raise RuntimeError(f"{path} is missing; cmake --build {build_dir} -j2 "
                               "--target quorvane demo-service")
    if not os.access(MINIBROWSER, os.X_OK):
        raise RuntimeError(f"{MINIBROWSER} is missing; it comes with libwebkit2gtk-4.1-0")
    return build


def find_chromium():
    for name in CHROMIUM_NAMES:
        path = shutil.which(name)
        if path:
            return path
    return None


class Service:
    """The demo service for all runs, and the log of the requests it answers."""

    def __init__(self, build, work_dir):
        self.build, self.work_dir = build, work_dir
        self.log_path = os.path.join(work_dir, "service.log")
        self.requests = RequestLog(self.log_path)
        self.process = None

    def start(self):
        for port in (self.build.port, self.build.port + 1):
            if port_in_use(port):
                raise RuntimeError(f"port {port} is in use (this build's integration tests?)")
        output_path = os.path.join(self.work_dir, "service.out")
        with open(output_path, "wb") as output:
            self.process = subprocess.Popen(
                [self.build.demo_service, "--port", str(self.build.port), "--foreign-port",
                 str(self.build.port + 1), "--log", self.log_path],
                stdout=output, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                start_new_session=True)
        wait_for(lambda: _mentions(output_path, "listening"), 20, "the demo service")

    def stop(self):
        if self.process:
            stop_process_tree(self.process, set())

    def is_cabinet_load(self, request):
        if request.get("port") != self.build.port or request.get("path") != "/__report":
            return False
        query = urllib.parse.parse_qs(request.get("query", ""))
        return query.get("event") == ["load"] and query.get("page") == ["/tenders"]


def _mentions(path, text):
    try:
        with open(path, errors="replace") as f:
            return text in f.read()
    except OSError:
        return False


# --- one run -----------------------------------------------------------------------------------

@dataclass
class Subject:
    name: str
    argv: list
    environment: dict = field(default_factory=dict)
    is_program: bool = True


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
    if any(_share(row, START_PAGE_BACKGROUNDS) > START_PAGE_SHARE for row in rows):
        return "start"
    if any(_share(row, CABINET_BACKGROUNDS) > CABINET_SHARE for row in rows):
        return "cabinet"
    if any(len(set(row)) > 1 for row in rows):
        return "other"
    return None


def _share(row, colours):
    return sum(1 for pixel in row if pixel in colours) / max(len(row), 1)


def memory_kib(pid):
    """(PSS, private) KiB of one process, or None when it is gone."""
    fields = {}
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                key, _, value = line.partition(":")
                if key in ("Pss", "Private_Clean", "Private_Dirty"):
                    fields[key] = int(value.split()[0])
    except (OSError, ValueError):
        return None
    if "Pss" not in fields:
        return None
    return fields["Pss"], fields.get("Private_Clean", 0) + fields.get("Private_Dirty", 0)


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


class RunObserver:
    """Watches one subject until its cabinet is painted and its memory was sampled 2 s after the
    cabinet's load event."""

    def __init__(self, screen, service, pid, started):
        self.screen, self.service, self.pid, self.started = screen, service, pid, started
        self.result = RunResult()
        self.window = None
        self.next_tree_poll = started
        self.seen_pids = set()

    def elapsed(self):
        return time.monotonic() - self.started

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
        if self.window is None:
            self.window = self.screen.viewable_window_of(self.pid)
            if self.window is None:
                return
        rows = self.screen.sample_rows(*self.window)
        if rows is None:
            self.window = None  # unmapped or replaced; look for it again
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
            if request.get("port") == self.service.build.port:
                self.result.user_agents.add(request.get("ua", ""))
            if self.service.is_cabinet_load(request) and self.result.cabinet_load_s is None:
                self.result.cabinet_load_s = self.elapsed()


def run_once(subject, screen, service, work_dir):
    home = fresh_home(work_dir)
    service.requests.start_run()
    output_path = os.path.join(home, "output.txt")
    environment = subject_environment(home)
    environment.update(subject.environment)
    argv = [arg.replace("{home}", home) for arg in subject.argv]
    with open(output_path, "wb") as output:
        started = time.monotonic()
        process = subprocess.Popen(argv, env=environment, stdout=output, stderr=subprocess.STDOUT,
                                   stdin=subprocess.DEVNULL, start_new_session=True)
    observer = RunObserver(screen, service, process.pid, started)
    try:
        while not observer.finished():
            if process.poll() is not None:
                observer.result.error = f"exited early with code {process.returncode}"
                break
            if observer.elapsed() > RUN_TIMEOUT_S:
                observer.result.error = f"unfinished after {RUN_TIMEOUT_S:.0f} s"
                break
            observer.poll()
            time.sleep(FRAME_POLL_S)
    finally:
        stop_process_tree(process, observer.seen_pids - {process.pid})
        if observer.result.error:
            observer.result.error += _last_lines(output_path)
        shutil.rmtree(home, ignore_errors=True)
    return observer.result


def _last_lines(path, count=5):
    with open(path, errors="replace") as f:
        lines = [line.rstrip() for line in f if line.strip()]
    return "".join(f"\n    | {line}" for line in lines[-count:])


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
    results = [r for r in all_results if not r.error]
    failed = len(all_results) - len(results)
    print(f"\n{subject.name}: {len(results)} complete runs" + (f", {failed} failed" if failed
                                                                 else ""))
    medians = {}
    for key, label, unit, scale, digits in FIGURES:
        values = [getattr(r, key) * scale for r in results if getattr(r, key) is not None]
        medians[key] = median_of(results, key)
        if values:
            print(f"  {label:<34} {statistics.median(values):.{digits}f} {unit} (min "
                  f"{min(values):.{digits}f}, max {max(values):.{digits}f}, n={len(values)})")
    names = sorted({name for r in results for name in r.pss_by_process})
    for name in names:
        values = [r.pss_by_process.get(name, 0) / 1024 for r in results]
        print(f"  {'  PSS of ' + name:<34} {statistics.median(values):.1f} MiB (median)")
    return medians


def print_comparison(program, browser, browser_name):
    print(f"\n{program['name']} against {browser_name}, medians:")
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
                             ("private_kib", "private memory, difference", None)):
        if program.get(key) is None or browser.get(key) is None:
            print(f"  {label:<34} n/a")
            continue
        extra = (program[key] - browser[key]) / 1024
        verdict = "" if goal is None else \
            f"  (goal <= +{goal:.1f}: {'meets' if extra <= goal else 'misses'})"
        print(f"  {label:<34} {extra:+.1f} MiB{verdict}")


def machine_context():
    with open("/proc/loadavg") as f:
        load = " ".join(f.read().split()[:3])
    overrides = sorted(f"{k}={v}" for k, v in os.environ.items()
                       if k.startswith(("WEBKIT_", "LIBGL_", "GALLIUM_", "GDK_", "GSK_")))
    return (f"load average {load}, {os.cpu_count()} CPUs, "
            f"rendering overrides: {' '.join(overrides) or 'none'}")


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

def parse_variant(text):
    """LABEL:KEY=VALUE[,KEY=VALUE...] -> (label, environment)."""
    label, _, assignments = text.partition(":")
    environment = {}
    for assignment in filter(None, assignments.split(",")):
        key, equals, value = assignment.partition("=")
        if not equals:
            raise argparse.ArgumentTypeError(f"expected KEY=VALUE in {text!r}")
        environment[key] = value
    if not label:
        raise argparse.ArgumentTypeError(f"no label in {text!r}")
    return label, environment


def parse_binary(text):
    label, equals, path = text.partition("=")
    if not equals or not label or not os.access(path, os.X_OK):
        raise argparse.ArgumentTypeError(f"expected LABEL=EXECUTABLE, got {text!r}")
    return label, os.path.abspath(path)


def program_subjects(build, args):
    subjects = [Subject("program", [build.program])]
    subjects += [Subject(f"program ({label})", [path]) for label, path in args.binary]
    subjects += [Subject(f"program ({label})", [build.program], environment)
                 for label, environment in args.variant]
    return subjects


def browser_subjects(build, user_agent):
    subjects = [Subject("bare browser (MiniBrowser)",
                        [MINIBROWSER, f"--user-agent={user_agent}", build.cabinet_url],
                        is_program=False)]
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
    warm = run_once(programs[0], screen, service, work_dir)
    if warm.error:
        raise RuntimeError(f"warm-up of the program failed: {warm.error}")
    if len(warm.user_agents) != 1:
        raise RuntimeError(f"expected one user agent from the program, saw {warm.user_agents}")
    # The browsers send the program's user agent, so the service answers them the same page.
    subjects = programs + browser_subjects(build, next(iter(warm.user_agents)))
    for subject in subjects[1:]:
        result = run_once(subject, screen, service, work_dir)
        if result.error:
            raise RuntimeError(f"warm-up of {subject.name} failed: {result.error}")
    results = {subject.name: [] for subject in subjects}
    # Taking turns spreads the drift of a shared machine over every subject.
    for index in range(runs):
        for subject in subjects:
            result = run_once(subject, screen, service, work_dir)
            results[subject.name].append(result)
            status = f"error: {result.error}" if result.error else run_line(result)
            print(f"run {index + 1}/{runs} {subject.name}: {status}", flush=True)
    return subjects, results


def interrupt(signum, frame):
    raise KeyboardInterrupt()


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
    for sig in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, interrupt)
    work_dir = tempfile.mkdtemp(prefix="qv-versus-")
    service, screen = None, None
    try:
        build = read_build(args.build)
        screen = XScreen()
        service = Service(build, work_dir)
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
                print_comparison(medians[program.name], medians[browser.name], browser.name)
        failed = sum(1 for rs in results.values() for r in rs if r.error)
        return 1 if failed == sum(len(rs) for rs in results.values()) else 0
    except RuntimeError as error:
        print(f"versus-browser benchmark: {error}", file=sys.stderr)
        return 2
    except KeyboardInterrupt:
        print("versus-browser benchmark: interrupted", file=sys.stderr)
        return 130
    finally:
        if service:
            service.stop()
        if screen:
            screen.close()
        shutil.rmtree(work_dir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Timeline of one start: when each step of the program's start happens after its exec, and the
same steps of the engine's MiniBrowser opening the cabinet directly under the program's renderer
settings and sandbox. Prints, per step, the median over the runs and the median time since the
step before it, so a change shows where it moved the start.

Started by bench/timeline.sh inside an X display and a D-Bus session. The steps are taken by the
kernel (process starts and uprobes on the toolkit's, the engine's and the demo service's
functions, through perf), so the subjects run unchanged. Needs root and perf.
"""

import argparse
import os
import re
import select
import shutil
import signal
import statistics
import subprocess
import sys
import time
from dataclasses import dataclass, field
from urllib.parse import quote

from common import (MINIBROWSER, NO_GPU_RENDERER, DemoService, Subject, complete_results,
                    exit_code, machine_context, process_tree, read_build, run_benchmark, run_once,
                    take_turns)

GROUP = "qvtimeline"
CABINET_PATH = "/tenders"
SETTLE_AFTER_LOAD_S = 0.3
TREE_POLL_S = 0.2
PERF_READY_TIMEOUT_S = 20.0

# The demo service's record of a request: (this, const LoggedRequest&); a LoggedRequest begins
# with an int and then the method, path and query strings, whose first word is their text.
SERVICE_RECORD = "_ZN2qv4demo10RequestLog6recordERKNS0_13LoggedRequestE"
SERVICE_RECORD_ARGS = "path=+0(+40(%si)):string query=+0(+72(%si)):string"


@dataclass
class Probe:
    name: str
    library: str  # a library the program links, or "program" / "service"
    location: str


PROBES = (
    Probe("main", "program", "main"),
    Probe("gtk_ready", "libgtk-3.so.0", "gtk_init_check%return"),
    Probe("first_load", "libwebkit2gtk-4.1.so.0", "webkit_web_view_load_uri"),
    Probe("egl_begins", "libEGL.so.1", "eglInitialize"),
    Probe("egl_ready", "libEGL.so.1", "eglInitialize%return"),
    Probe("local_served", "libwebkit2gtk-4.1.so.0",
          "webkit_uri_scheme_request_finish_with_response"),
    Probe("service_request", "service", f"{SERVICE_RECORD} {SERVICE_RECORD_ARGS}"),
)

# (label, how to find it in a run's events) in the order a start goes through them.
STEPS = (
    ("program's main (after its libraries and the supervisor's fork)", "main"),
    ("GTK initialised", "ui_gtk_ready"),
    ("network process exec (the web context's storage)", "exec:WebKitNetworkProcess"),
    ("web view asked for its first page", "first_load"),
    ("web process exec (after the sandbox's proxy and bwrap)", "exec:WebKitWebProcess"),
    ("web process: libraries loaded, GTK initialised", "web_gtk_ready"),
    ("web process: EGL display begins", "egl_begins"),
    ("web process: EGL display ready (software GL driver loaded)", "egl_ready"),
    ("start page served to the web process", "local_served"),
    ("probe received by the service", "request:/healthz"),
    ("cabinet requested", "request:/tenders"),
    ("cabinet's load event reported", "cabinet_load"),
)


def library_paths(program):
    """Where the program's libraries are, from the dynamic loader."""
    output = subprocess.run(["ldd", program], capture_output=True, text=True, check=True).stdout
    return dict(re.findall(r"^\s*(\S+) => (\S+)", output, re.M))


def perf(*args, check=True):
    return subprocess.run(["perf", *args], capture_output=True, text=True, check=check)


def remove_probes():
    perf("probe", "-q", "-d", f"{GROUP}:*", check=False)


def add_probes(build):
    paths = library_paths(build.program)
    paths.update(program=build.program, service=build.demo_service)
    remove_probes()
    for probe in PROBES:
        result = perf("probe", "-q", "-x", paths[probe.library], "-a",
                      f"{GROUP}:{probe.name}={probe.location}", check=False)
        if result.returncode != 0:
            raise RuntimeError(f"perf cannot place its probe on {probe.location} in "
                               f"{paths[probe.library]}: {result.stderr.strip()}")


@dataclass
class Event:
    time_s: float
    pid: int
    name: str
    detail: dict = field(default_factory=dict)


EVENT_LINE = re.compile(r"^\s*(?P<comm>.*?)\s+(?P<pid>\d+)\s+(?P<time>[\d.]+):\s+"
                        r"(?P<event>\S+):\s*(?P<trace>.*)$")


def read_events(perf_data):
    output = perf("script", "-i", perf_data, "-F", "comm,pid,time,event,trace").stdout
    events = []
    for line in output.splitlines():
        match = EVENT_LINE.match(line)
        if not match:
            continue
        group, _, name = match["event"].partition(":")
        detail = dict(re.findall(r'(\w+)=("[^"]*"|\S+)', match["trace"]))
        detail = {key: value.strip('"') for key, value in detail.items()}
        if group == "sched":
            name = "exec:" + os.path.basename(detail.get("filename", ""))
        elif name.endswith("__return"):
            name = name[:-len("__return")]
        events.append(Event(float(match["time"]), int(match["pid"]), name, detail))
    return events


def step_times(events, subject_exec_name):
    """Seconds after the subject's exec of the first event of every step, None where missing."""
    start = next((e for e in events if e.name == f"exec:{subject_exec_name}"), None)
    if start is None:
        return None
    later = [e for e in events if e.time_s >= start.time_s]
    web_pids = {e.pid for e in later if e.name == "exec:WebKitWebProcess"}
    network_pids = {e.pid for e in later if e.name == "exec:WebKitNetworkProcess"}

    def first(condition):
        found = next((e for e in later if condition(e)), None)
        return None if found is None else found.time_s - start.time_s

    def request(path, query_has=()):
        return lambda e: (e.name == "service_request" and e.detail.get("path") == path and
                          all(part in e.detail.get("query", "") for part in query_has))

    def in_ui(e):
        return e.pid not in web_pids and e.pid not in network_pids

    conditions = {
        "main": lambda e: e.name == "main",
        "ui_gtk_ready": lambda e: e.name == "gtk_ready" and in_ui(e),
        "web_gtk_ready": lambda e: e.name == "gtk_ready" and e.pid in web_pids,
        "egl_begins": lambda e: e.name == "egl_begins" and e.pid in web_pids,
        "egl_ready": lambda e: e.name == "egl_ready" and e.pid in web_pids,
        "request:/healthz": request("/healthz"),
        "request:/tenders": request(CABINET_PATH),
        "cabinet_load": request("/__report",
                                ("event=load", "page=" + quote(CABINET_PATH, safe=""))),
    }
    return {key: first(conditions.get(key, lambda e, key=key: e.name == key))
            for _, key in STEPS}


@dataclass
class TimelineResult:
    steps: dict = field(default_factory=dict)
    error: str = ""


class TimelineObserver:
    """Ends the run a moment after the service has logged the cabinet's load event."""

    def __init__(self, service, pid, started):
        self.service, self.pid, self.started = service, pid, started
        self.result = TimelineResult()
        self.seen_pids = set()
        self.loaded_at = None
        self.next_tree_poll = started

    def elapsed(self):
        return time.monotonic() - self.started

    def poll(self):
        if time.monotonic() >= self.next_tree_poll:
            # Remembered so that helpers which leave the process group are stopped too.
            self.seen_pids.update(process_tree(self.pid))
            self.next_tree_poll += TREE_POLL_S
        if self.loaded_at is None and any(self.service.is_cabinet_load(r)
                                          for r in self.service.requests.new_requests()):
            self.loaded_at = self.elapsed()

    def finished(self):
        return self.loaded_at is not None and self.elapsed() > self.loaded_at + SETTLE_AFTER_LOAD_S


class Recording:
    """perf recording every probe and process start, from the moment it says its events are on
    until stop()."""

    def __init__(self, perf_data):
        control_read, self._control = os.pipe()
        ack_read, ack_write = os.pipe()
        # perf ends its recording when its control pipe closes, so that end stays open until stop.
        self._perf = subprocess.Popen(
            ["perf", "record", "-q", "-a", "-o", perf_data, "--delay=-1",
             f"--control=fd:{control_read},{ack_write}", "-e", f"{GROUP}:*",
             "-e", "sched:sched_process_exec"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            pass_fds=(control_read, ack_write))
        os.close(control_read)
        os.close(ack_write)
        try:
            os.write(self._control, b"enable\n")
            ready, _, _ = select.select([ack_read], [], [], PERF_READY_TIMEOUT_S)
            if not ready or not os.read(ack_read, 16).startswith(b"ack"):
                self.stop()
                raise RuntimeError(
                    f"perf did not start recording within {PERF_READY_TIMEOUT_S:.0f} s")
        finally:
            os.close(ack_read)

    def stop(self):
        self._perf.send_signal(signal.SIGINT)
        self._perf.wait()
        os.close(self._control)


def run_with_perf(subject, service, work_dir):
    perf_data = os.path.join(work_dir, "perf.data")
    recording = Recording(perf_data)
    try:
        result = run_once(subject, work_dir, service.requests,
                          lambda pid, started: TimelineObserver(service, pid, started))
    finally:
        recording.stop()
    if not result.error:
        steps = step_times(read_events(perf_data), os.path.basename(subject.argv[0]))
        if steps is None:
            result.error = "perf recorded no start of the subject"
        else:
            result.steps = steps
    os.remove(perf_data)
    return result


def run_line(result):
    load = result.steps.get("cabinet_load")
    return "cabinet's load event " + ("-" if load is None else f"{load * 1000:.0f} ms")


def print_timeline(subject, results):
    results = complete_results(subject, results)
    previous = None
    for label, key in STEPS:
        values = [r.steps[key] for r in results if r.steps.get(key) is not None]
        if not values:
            continue
        gaps = [r.steps[key] - r.steps[previous] for r in results
                if previous and r.steps.get(key) is not None and r.steps.get(previous) is not None]
        gap = f"({statistics.median(gaps) * 1000:+.0f})" if gaps else ""
        print(f"  {statistics.median(values) * 1000:6.0f} ms {gap:>6}  {label}")
        previous = key


def subjects(build):
    return [Subject("program", [build.program]),
            Subject("MiniBrowser, sandboxed, the program's no-GPU renderer settings",
                    [MINIBROWSER, "--enable-sandbox", build.cabinet_url], NO_GPU_RENDERER,
                    is_program=False)]


def measure_and_print(args, work_dir):
    if os.geteuid() != 0:
        raise RuntimeError("the kernel places uprobes for root only; run it as root")
    if not shutil.which("perf"):
        raise RuntimeError("perf is not installed (Debian: apt-get install linux-perf)")
    build = read_build(args.build)
    add_probes(build)
    service = DemoService(build, work_dir)
    try:
        service.start()
        print(f"Timeline of {args.runs} runs each, ms after exec, median (median since the step "
              f"before); {machine_context()}", flush=True)
        # One unmeasured start first, so that every measured one finds the files in the page cache.
        run_with_perf(subjects(build)[0], service, work_dir)
        results = take_turns(args.runs, subjects(build),
                             lambda subject: run_with_perf(subject, service, work_dir), run_line)
    finally:
        service.stop()
        remove_probes()
    for subject in subjects(build):
        print_timeline(subject, results[subject.name])
    return exit_code(results)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("runs", nargs="?", type=int, default=5)
    parser.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "build"),
                        help="the demo build whose program and service to use")
    args = parser.parse_args()
    if args.runs < 1:
        parser.error("runs must be a positive whole number")
    sys.exit(run_benchmark("timeline", "qv-timeline-", lambda work_dir:
                           measure_and_print(args, work_dir)))


if __name__ == "__main__":
    main()

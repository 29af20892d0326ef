#!/usr/bin/env python3
"""Soak benchmark: the program hidden in the tray, polling the notification feed, with a new event
on the feed every minute.

Started by bench/soak.sh inside an X display and a D-Bus session. A stand-in desktop (a tray host,
so the hidden program stays in the tray, and a notification server) runs beside it. Every figure
is taken from outside the program: the demo service's request log, the notifications the stand-in
received, the X server's windows, and /proc for the memory, CPU time and wake-ups of every process
and thread of the program's tree.
"""

import argparse
import json
import os
import statistics
import struct
import subprocess
import sys
import time
import urllib.request
from dataclasses import dataclass, field
from typing import Optional

from common import (ROOT, DemoService, XScreen, configured_service_port, fresh_home,
                    machine_context, parse_variant, process_name, process_tree, run_benchmark,
                    shows_content, stat_fields, stop_process_tree, subject_environment, wait_for)

FEED_PATH = "/api/v1/notifications"
CABINET_PATH = "/tenders"
POLL_GOAL_S = 60.0
POLL_TOLERANCE_S = 2.0
CPU_GOAL_PERCENT = 0.08
PSS_GOAL_MIB = 150.0
# The memory goal holds after this long hidden; growth is counted from here on.
SETTLED_AFTER_MIN = 10
SAMPLE_EVERY_S = 2.0
# Files and kinds of memory named as holding most of the tree's pages.
LARGEST_HOLDERS = 8
# Events are added half way between two polls, so each poll brings one.
EVENT_OFFSET_S = 30.0
EVENT_TITLE = "Soak event"
SHOW_AGAIN_TIMEOUT_S = 20.0
# With --shown-first: how long the window is up before the user closes it to the tray.
SHOWN_FIRST_S = 10.0
TICKS = os.sysconf("SC_CLK_TCK")
PAGE_BYTES = os.sysconf("SC_PAGE_SIZE")
KIB_PER_MIB = 1024
PAGEMAP_ENTRY = 8
PAGEMAP_BLOCK = 512 * PAGEMAP_ENTRY
EMPTY_PAGEMAP_BLOCK = bytes(PAGEMAP_BLOCK)
PAGE_PRESENT = 1 << 63
FRAME_MASK = (1 << 55) - 1


# --- /proc ---------------------------------------------------------------------------------------

def cpu_ticks(pid):
    """User and system time of the process (its threads, living and ended), with that of children
    it has reaped; None when it is gone."""
    fields = stat_fields(pid)
    return sum(int(fields[i]) for i in (11, 12, 13, 14)) if fields else None  # utime .. cstime


def thread_cpu_ticks(pid, tid):
    """User and system time of one thread, or None when it is gone."""
    fields = stat_fields(f"{pid}/task/{tid}")
    return int(fields[11]) + int(fields[12]) if fields else None


def voluntary_switches(pid, tid):
    """How often the thread went to sleep of its own accord: each such sleep ends in a wake-up."""
    try:
        with open(f"/proc/{pid}/task/{tid}/sched") as f:
            for line in f:
                if line.startswith("nr_voluntary_switches"):
                    return int(line.split(":")[1])
    except (OSError, ValueError):
        pass
    return None


def memory_of(pid):
    """(PSS, Private_Dirty) KiB of the process, or None when it is gone. Private dirty pages are
    the memory the process wrote and shares with nobody."""
    fields = {}
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                key, _, value = line.partition(":")
                if key in ("Pss", "Private_Dirty"):
                    fields[key] = int(value.split()[0])
    except (OSError, ValueError):
        return None
    if len(fields) != 2:
        return None
    return fields["Pss"], fields["Private_Dirty"]


def mapping_holder(fields):
    """What a mapping line of smaps maps: the file's name, or the kind of anonymous memory."""
    if len(fields) <= 5:
        return "[anonymous]"
    name = " ".join(fields[5:])
    return os.path.basename(name) if name.startswith("/") else name


def resident_mappings(pid):
    """(start, end, holder) of the process's mappings that have pages in memory."""
    mappings, current = [], None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            fields = line.split()
            first = fields[0]
            if "-" in first and not first.endswith(":"):
                low, high = first.split("-")
                current = (int(low, 16), int(high, 16), mapping_holder(fields))
            elif first == "Rss:" and fields[1] != "0":
                mappings.append(current)
    return mappings


def add_resident_frames(pid, frames_by_holder):
    """Adds the physical frames of the process's pages in memory (from /proc/PID/pagemap, which
    shows them to root only) to the sets of what maps them."""
    with open(f"/proc/{pid}/pagemap", "rb", buffering=0) as pagemap:
        for start, end, holder in resident_mappings(pid):
            frames = frames_by_holder.setdefault(holder, set())
            pagemap.seek(start // PAGE_BYTES * PAGEMAP_ENTRY)
            remaining = (end - start) // PAGE_BYTES * PAGEMAP_ENTRY
            while remaining:
                data = pagemap.read(min(remaining, 1 << 20))
                if not data:
                    break
                remaining -= len(data)
                for offset in range(0, len(data), PAGEMAP_BLOCK):
                    block = data[offset:offset + PAGEMAP_BLOCK]
                    # Reserved address space is mostly empty: skip it at C speed.
                    if block == EMPTY_PAGEMAP_BLOCK[:len(block)]:
                        continue
                    frames.update(entry & FRAME_MASK for (entry,) in
                                  struct.iter_unpack("<Q", block) if entry & PAGE_PRESENT)


def tree_frames_by_holder(root_pid):
    """{file or kind of memory: the physical frames of the tree's pages in memory that it holds}.
    Empty without the right to read physical frames (root): the frames then read as 0."""
    frames_by_holder = {}
    for pid in process_tree(root_pid):
        try:
            add_resident_frames(pid, frames_by_holder)
        except OSError:
            continue
    if all(frames <= {0} for frames in frames_by_holder.values()):
        return {}
    return frames_by_holder


def pages_once_mib(frames_by_holder):
    """The tree's pages in memory, each counted once however many of its processes map it: unlike
    PSS, this does not fall while other programs map the same libraries. None when unknown."""
    if not frames_by_holder:
        return None
    return len(set().union(*frames_by_holder.values())) * PAGE_BYTES / 2 ** 20


def largest_holders(frames_by_holder, count):
    """[(file or kind of memory, MiB of the tree's pages it holds, counted once)], largest first."""
    sizes = [(holder, len(frames) * PAGE_BYTES / 2 ** 20)
             for holder, frames in frames_by_holder.items()]
    return sorted(sizes, key=lambda item: -item[1])[:count]


@dataclass
class Counter:
    """A growing count of one process or thread, from the start of the soak (or its birth) to the
    last time it was seen."""
    first: int
    last: int

    @property
    def growth(self):
        return self.last - self.first


class TreeCounters:
    """CPU time of each process and thread and wake-ups of each thread of the program's tree,
    sampled every few seconds so that threads and processes that end meanwhile still count."""

    def __init__(self, root_pid):
        self.root_pid = root_pid
        self.cpu = {}         # pid -> Counter of clock ticks
        self.wakeups = {}     # (pid, tid) -> Counter
        self.thread_cpu = {}  # (pid, tid) -> Counter of clock ticks
        self.names = {}       # pid -> process name
        self.thread_names = {}
        self.started = False

    def sample(self):
        for pid in process_tree(self.root_pid):
            ticks = cpu_ticks(pid)
            if ticks is None:
                continue
            self.names.setdefault(pid, process_name(pid))
            self._count(self.cpu, pid, ticks)
            try:
                tids = [int(t) for t in os.listdir(f"/proc/{pid}/task")]
            except OSError:
                continue
            for tid in tids:
                switches, ticks = voluntary_switches(pid, tid), thread_cpu_ticks(pid, tid)
                if switches is None or ticks is None:
                    continue
                self.thread_names.setdefault((pid, tid), process_name(f"{pid}/task/{tid}"))
                self._count(self.wakeups, (pid, tid), switches)
                self._count(self.thread_cpu, (pid, tid), ticks)
        self.started = True

    def _count(self, counters, key, value):
        if key in counters:
            counters[key].last = value
        else:
            # Born during the soak: all its count belongs to it.
            counters[key] = Counter(value if not self.started else 0, value)

    def cpu_seconds(self, pid):
        return self.cpu[pid].growth / TICKS if pid in self.cpu else 0.0

    def tree_cpu_seconds(self):
        return sum(counter.growth for counter in self.cpu.values()) / TICKS

    def wakeups_of(self, pid):
        return sum(c.growth for (p, _), c in self.wakeups.items() if p == pid)

    def busiest_threads(self, count):
        """[(process name/thread name, wake-ups)] of the threads that woke most, summed by name."""
        return self._top_threads(self.wakeups, count)

    def hungriest_threads(self, count):
        """[(process name/thread name, CPU seconds)] of the threads that ran longest."""
        return [(name, ticks / TICKS) for name, ticks in self._top_threads(self.thread_cpu, count)]

    def _top_threads(self, counters, count):
        by_name = {}
        for (pid, tid), counter in counters.items():
            name = f"{self.names.get(pid, '?')}/{self.thread_names[(pid, tid)]}"
            by_name[name] = by_name.get(name, 0) + counter.growth
        return sorted(by_name.items(), key=lambda item: -item[1])[:count]


def tree_memory(root_pid):
    """{pid: (name, PSS KiB, Private_Dirty KiB)} of the program's tree now."""
    memory = {}
    for pid in process_tree(root_pid):
        figures = memory_of(pid)
        if figures:
            memory[pid] = (process_name(pid), *figures)
    return memory


# --- the stand-in desktop ------------------------------------------------------------------------

class StandInDesktop:
    """The tray host and notification server (tests/integration/desktop_stand_in.cpp), and what
    it has reported so far."""

    def __init__(self, path, work_dir):
        self.output_path = os.path.join(work_dir, "desktop.out")
        with open(self.output_path, "wb") as output:
            self.process = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=output,
                                            stderr=subprocess.STDOUT, start_new_session=True)
        wait_for(lambda: self.lines("ready"), 20, "the stand-in desktop")

    def lines(self, kind):
        with open(self.output_path, errors="replace") as f:
            return [line.rstrip("\n")[len(kind) + 1:] for line in f
                    if line.startswith(kind + " ") or line.rstrip("\n") == kind]

    def activate_tray_icon(self):
        self.process.stdin.write(b"activate\n")
        self.process.stdin.flush()

    def stop(self):
        self.process.stdin.close()
        stop_process_tree(self.process, set())


# --- one run -------------------------------------------------------------------------------------

@dataclass
class RunResult:
    wall_s: float = 0.0
    poll_intervals: list = field(default_factory=list)
    events_due: int = 0
    events_shown: int = 0
    memory_start: dict = field(default_factory=dict)
    memory_end: dict = field(default_factory=dict)
    pss_by_minute: list = field(default_factory=list)   # MiB of the tree
    once_by_minute: list = field(default_factory=list)  # MiB, pages counted once; None: unknown
    largest_holders: list = field(default_factory=list)  # [(file, MiB counted once)] at the end
    cpu_ms_by_minute: list = field(default_factory=list)  # CPU of the tree in each minute
    cpu_by_pid: dict = field(default_factory=dict)      # seconds
    wakeups_by_pid: dict = field(default_factory=dict)
    busiest_threads: list = field(default_factory=list)
    hungriest_threads: list = field(default_factory=list)
    names: dict = field(default_factory=dict)            # pid -> process name
    window_shown_while_hidden: bool = False
    shown_again_s: Optional[float] = None
    reloaded_on_show: Optional[bool] = None
    error: Optional[str] = None

    def tree_pss_mib(self, memory):
        return sum(pss for _, pss, _ in memory.values()) / KIB_PER_MIB

    def tree_written_mib(self, memory):
        return sum(dirty for _, _, dirty in memory.values()) / KIB_PER_MIB

    @property
    def cpu_percent(self):
        return 100 * sum(self.cpu_by_pid.values()) / self.wall_s

    @property
    def wakeups_per_s(self):
        return sum(self.wakeups_by_pid.values()) / self.wall_s

    @property
    def pss_end_mib(self):
        return self.tree_pss_mib(self.memory_end)

    @property
    def written_end_mib(self):
        return self.tree_written_mib(self.memory_end)

    @property
    def once_end_mib(self):
        return self.once_by_minute[-1] if self.once_by_minute else None

    @property
    def settled_growth_mib(self):
        """Growth of the tree's pages counted once from SETTLED_AFTER_MIN minutes on (from the
        start in a shorter soak)."""
        if not self.once_by_minute or None in self.once_by_minute:
            return None
        base = self.once_by_minute[min(SETTLED_AFTER_MIN, len(self.once_by_minute) - 1)]
        return self.once_by_minute[-1] - base


class FeedPolls:
    """The moments the service logged feed requests from the program, and how often it asked for
    the cabinet's start page (not an event's own address)."""

    def __init__(self, service):
        self.service = service
        self.times = []
        self.cabinet_requests = 0

    def update(self):
        now = time.monotonic()
        for request in self.service.requests.new_requests():
            if not self.service.is_own(request):
                continue
            if request.get("path") == FEED_PATH:
                self.times.append(now)
            elif (request.get("method"), request.get("path"), request.get("query")) == \
                    ("GET", CABINET_PATH, ""):
                self.cabinet_requests += 1


def add_feed_event(port, number):
    # A click on the tray icon opens the address of a recent notification; its own query keeps
    # that apart from a reload of the page the program kept.
    body = json.dumps([{"title": f"{EVENT_TITLE} {number}", "body": "soak",
                        "url": f"{CABINET_PATH}?soak-event={number}"}])
    request = urllib.request.Request(f"http://127.0.0.1:{port}/__control/events",
                                     data=body.encode(), method="POST",
                                     headers={"Content-Type": "application/json"})
    urllib.request.urlopen(request, timeout=5).close()


def sign_in_next_visitor(port):
    request = urllib.request.Request(f"http://127.0.0.1:{port}/__control/sign-in-next", data=b"",
                                     method="POST")
    urllib.request.urlopen(request, timeout=5).close()


class Soak:
    def __init__(self, session, subject_env, minutes, with_events, shown_first):
        self.session, self.minutes, self.with_events = session, minutes, with_events
        self.shown_first = shown_first
        self.service, self.desktop, self.screen = session.service, session.desktop, session.screen
        self.result = RunResult()
        self.polls = FeedPolls(self.service)
        self.home = fresh_home(session.work_dir)
        self.environment = subject_environment(self.home)
        self.environment.update(subject_env)
        self.program = None
        self.seen_pids = set()
        self.cpu_ms_noted = None  # the tree's CPU when the last minute was noted

    def run(self):
        port = self.service.build.port
        sign_in_next_visitor(port)
        self.service.requests.start_run()
        items_before = len(self.desktop.lines("tray-item"))
        with open(os.path.join(self.home, "output.txt"), "wb") as output:
            self.program = subprocess.Popen([self.session.program, "--hidden"],
                                            env=self.environment, stdout=output,
                                            stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                            start_new_session=True)
        try:
            wait_for(lambda: len(self.desktop.lines("tray-item")) > items_before, 60,
                     "the program's tray icon")
            wait_for(self._first_poll, 60, "the first feed poll")
            if self.shown_first:
                self._show_and_close()
            self._measure(port)
            self._show_again()
        finally:
            stop_process_tree(self.program, self.seen_pids - {self.program.pid})
        return self.result

    def _first_poll(self):
        self.polls.update()
        return self.polls.times

    def _measure(self, port):
        counters = TreeCounters(self.program.pid)
        start = time.monotonic()
        counters.sample()
        self.result.memory_start = tree_memory(self.program.pid)
        self._note_minute(self.result.memory_start, counters)
        shown_before = self._events_shown()
        end = start + self.minutes * 60
        next_sample, next_minute, events = start, start + 60, 0
        next_event = start + EVENT_OFFSET_S if self.with_events else float("inf")
        while time.monotonic() < end:
            time.sleep(0.1)
            now = time.monotonic()
            self.polls.update()
            if self.program.poll() is not None:
                raise RuntimeError(f"the program ended during the soak ({self.program.returncode})")
            if now >= next_sample:
                counters.sample()
                self.seen_pids.update(counters.names)
                next_sample += SAMPLE_EVERY_S
            if now >= next_event:
                events += 1
                add_feed_event(port, events)
                if next_event <= end - POLL_GOAL_S - POLL_TOLERANCE_S:
                    self.result.events_due += 1
                next_event += 60
            if now >= next_minute and next_minute < end:
                counters.sample()
                self._note_minute(tree_memory(self.program.pid), counters)
                if self.screen.viewable_window_of(self.program.pid):
                    self.result.window_shown_while_hidden = True
                next_minute += 60
        counters.sample()
        self.result.wall_s = time.monotonic() - start
        self.result.memory_end = tree_memory(self.program.pid)
        self._note_minute(self.result.memory_end, counters)
        self.result.cpu_by_pid = {pid: counters.cpu_seconds(pid) for pid in counters.cpu}
        self.result.wakeups_by_pid = {pid: counters.wakeups_of(pid) for pid in counters.cpu}
        self.result.busiest_threads = counters.busiest_threads(6)
        self.result.hungriest_threads = counters.hungriest_threads(6)
        self.result.names = counters.names
        times = self.polls.times
        self.result.poll_intervals = [b - a for a, b in zip(times, times[1:])]
        self.result.events_shown = self._events_shown() - shown_before

    def _note_minute(self, memory, counters):
        self.result.pss_by_minute.append(self.result.tree_pss_mib(memory))
        frames_by_holder = tree_frames_by_holder(self.program.pid)
        self.result.once_by_minute.append(pages_once_mib(frames_by_holder))
        self.result.largest_holders = largest_holders(frames_by_holder, LARGEST_HOLDERS)
        cpu_ms = 1000 * counters.tree_cpu_seconds()
        if self.cpu_ms_noted is not None:
            self.result.cpu_ms_by_minute.append(cpu_ms - self.cpu_ms_noted)
        self.cpu_ms_noted = cpu_ms

    def _events_shown(self):
        return sum(1 for line in self.desktop.lines("notification")
                   if line.startswith(EVENT_TITLE))

    def _window_shows_content(self):
        window = self.screen.viewable_window_of(self.program.pid)
        rows = window and self.screen.sample_rows(*window)
        return bool(rows) and shows_content(rows)

    def _show_and_close(self):
        """The user opens the window from the tray, looks for a while and closes it to the
        tray: the soak then measures a window that was shown, not one never shown."""
        self.desktop.activate_tray_icon()
        wait_for(self._window_shows_content, SHOW_AGAIN_TIMEOUT_S, "the window shown")
        time.sleep(SHOWN_FIRST_S)
        window = self.screen.viewable_window_of(self.program.pid)
        if window:
            self.screen.request_close(window[0])
        wait_for(lambda: not self.screen.viewable_window_of(self.program.pid), 10,
                 "the window closed to the tray")

    def _show_again(self):
        """A click on the tray icon; how long until the window shows content, and whether the
        cabinet's page was loaded again for it."""
        self.polls.update()
        requests_before = self.polls.cabinet_requests
        clicked = time.monotonic()
        self.desktop.activate_tray_icon()
        try:
            wait_for(self._window_shows_content, SHOW_AGAIN_TIMEOUT_S, "the window shown again")
        except RuntimeError:
            return
        self.result.shown_again_s = time.monotonic() - clicked
        time.sleep(1.0)  # a reload would have asked for the page by now
        self.polls.update()
        self.result.reloaded_on_show = self.polls.cabinet_requests > requests_before


# --- figures -------------------------------------------------------------------------------------

def mib(kib):
    return kib / KIB_PER_MIB


def print_run(result):
    if result.error:
        print(f"  error: {result.error}", flush=True)
        return
    intervals = result.poll_intervals
    polls = (f"intervals median {statistics.median(intervals):.2f} s, min {min(intervals):.2f}, "
             f"max {max(intervals):.2f}" if intervals else "fewer than two polls")
    print(f"  {result.wall_s / 60:.1f} min hidden; feed polls: {len(intervals) + 1} ({polls}); "
          f"events: {result.events_due} due, {result.events_shown} shown as notifications")
    print(f"  {'process':<22}{'PSS start → end':>22}{'written start → end':>24}"
          f"{'CPU':>10}{'wake-ups':>11}")
    pids = sorted(set(result.memory_start) | set(result.memory_end) | set(result.cpu_by_pid))
    for pid in pids:
        name = (result.memory_end.get(pid) or result.memory_start.get(pid) or
                (result.names.get(pid, "?"),))[0]
        start, end = result.memory_start.get(pid), result.memory_end.get(pid)
        pss = f"{_mib_or_dash(start, 1)} → {_mib_or_dash(end, 1)} MiB"
        written = f"{_mib_or_dash(start, 2)} → {_mib_or_dash(end, 2)} MiB"
        cpu = 100 * result.cpu_by_pid.get(pid, 0) / result.wall_s
        wakeups = result.wakeups_by_pid.get(pid, 0) / result.wall_s
        print(f"  {name + ' ' + str(pid):<22}{pss:>22}{written:>24}{cpu:>9.3f}%{wakeups:>9.2f}/s")
    tree_pss = (f"{result.tree_pss_mib(result.memory_start):.1f} → "
                f"{result.pss_end_mib:.1f} MiB")
    tree_written = (f"{result.tree_written_mib(result.memory_start):.1f} → "
                    f"{result.written_end_mib:.1f} MiB")
    print(f"  {'whole tree':<22}{tree_pss:>22}{tree_written:>24}{result.cpu_percent:>9.3f}%"
          f"{result.wakeups_per_s:>9.2f}/s")
    print("  PSS of the tree by minute (MiB): " +
          " ".join(f"{value:.0f}" for value in result.pss_by_minute))
    if result.once_end_mib is not None:
        print("  its pages counted once, by minute (MiB): " +
              " ".join(f"{value:.1f}" for value in result.once_by_minute))
        print("  what holds most of them at the end (MiB): " +
              ", ".join(f"{holder} {size:.1f}" for holder, size in result.largest_holders))
    # The first minute carries what is left of the start; the later ones show the steady cost.
    print("  CPU of the tree by minute (ms): " +
          " ".join(f"{value:.0f}" for value in result.cpu_ms_by_minute))
    print("  threads that woke most (wake-ups/s): " +
          ", ".join(f"{name} {count / result.wall_s:.2f}" for name, count in
                    result.busiest_threads))
    print("  threads that ran longest (CPU %): " +
          ", ".join(f"{name} {100 * seconds / result.wall_s:.3f}" for name, seconds in
                    result.hungriest_threads))
    if result.window_shown_while_hidden:
        print("  WARNING: the program's window was on the screen during the soak")
    if result.shown_again_s is None:
        print(f"  shown again from the tray: no window with content within "
              f"{SHOW_AGAIN_TIMEOUT_S:.0f} s")
    else:
        reload = "loaded the cabinet again" if result.reloaded_on_show else "no new page load"
        print(f"  shown again from the tray: content after {result.shown_again_s:.2f} s, "
              f"{reload}", flush=True)


def _mib_or_dash(memory, index):
    return "-" if memory is None else f"{mib(memory[index]):.1f}"


def verdict(met):
    return "met" if met else "MISSED"


def print_summary(label, results, minutes):
    complete = [r for r in results if not r.error]
    print(f"\n{label}: {len(complete)} complete runs of {minutes} min"
          f"{f', {len(results) - len(complete)} failed' if len(complete) < len(results) else ''}")
    if not complete:
        return

    def median(values):
        return statistics.median(values)

    intervals = [i for r in complete for i in r.poll_intervals]
    if intervals:
        worst = max(abs(i - POLL_GOAL_S) for i in intervals)
        print(f"  poll interval, all runs: median {median(intervals):.2f} s, worst off by "
              f"{worst:.2f} s (goal {POLL_GOAL_S:.0f} ± {POLL_TOLERANCE_S:.0f} s: "
              f"{verdict(worst <= POLL_TOLERANCE_S)})")
    missing = sum(max(r.events_due - r.events_shown, 0) for r in complete)
    print(f"  notifications: {sum(r.events_shown for r in complete)} shown, {missing} of the "
          f"events due missing (goal 0: {verdict(missing == 0)})")
    pss = median([r.pss_end_mib for r in complete])
    settled = minutes >= SETTLED_AFTER_MIN
    pss_verdict = verdict(pss <= PSS_GOAL_MIB) if settled else \
        f"judged after {SETTLED_AFTER_MIN} min"
    print(f"  PSS of the tree at the end: median {pss:.1f} MiB "
          f"({_range(complete, lambda r: r.pss_end_mib)}) (goal ≤ {PSS_GOAL_MIB:.0f} MiB: "
          f"{pss_verdict})")
    print(f"  written memory of the tree at the end: median "
          f"{median([r.written_end_mib for r in complete]):.1f} MiB "
          f"({_range(complete, lambda r: r.written_end_mib)})")
    once = [r.once_end_mib for r in complete if r.once_end_mib is not None]
    if once:
        print(f"  the tree's pages counted once at the end: median {median(once):.1f} MiB "
              f"(min {min(once):.1f}, max {max(once):.1f})")
    growth = [r.settled_growth_mib for r in complete if r.settled_growth_mib is not None]
    if growth:
        since = f"minute {SETTLED_AFTER_MIN}" if settled else "the start"
        print(f"  growth of those from {since} to the end: median {median(growth):+.1f} MiB "
              f"(min {min(growth):+.1f}, max {max(growth):+.1f})")
    cpu = median([r.cpu_percent for r in complete])
    print(f"  CPU of the tree: median {cpu:.3f} % of one core "
          f"({_range(complete, lambda r: r.cpu_percent, 3)}) (goal ≤ {CPU_GOAL_PERCENT} %: "
          f"{verdict(cpu <= CPU_GOAL_PERCENT)})")
    print(f"  wake-ups of the tree: median {median([r.wakeups_per_s for r in complete]):.2f} "
          f"per second ({_range(complete, lambda r: r.wakeups_per_s, 2)})")
    if any(r.window_shown_while_hidden for r in complete):
        print("  WARNING: the window was on the screen in some runs: not a hidden soak")


def _range(results, value, digits=1):
    values = [value(r) for r in results]
    return f"min {min(values):.{digits}f}, max {max(values):.{digits}f}"


METHOD = f"""
Method: the program starts with --hidden in a fresh HOME, signed in, beside a stand-in tray host
and notification server; the soak starts at its first feed poll (with --shown-first, once the
window, shown from the tray for {SHOWN_FIRST_S:.0f} s, has been closed to the tray). An event is
added to the feed {EVENT_OFFSET_S:.0f} s after each minute's start (not with --no-events); an event
is due when a poll should have fetched it before the end. Memory is /proc/PID/smaps_rollup of
each process of the tree: PSS (shared pages split among their users, so it falls while other
programs use the same libraries) and Private_Dirty (written pages no one else shares); and the
tree's pages in memory counted once each, from the physical frames in /proc/PID/pagemap (as
root), which other programs leave alone: it counts in full what the tree shares with others (the
C library, fonts); at the end, the files and kinds of memory holding most of those pages. CPU is
utime + stime of each process, its ended threads and reaped children included. A wake-up is a
thread's voluntary context switch (nr_voluntary_switches in /proc/PID/task/TID/sched): every
sleep it chose ends in one; threads are read every {SAMPLE_EVERY_S:.0f} s, so those that end
meanwhile still count. Runs of several subjects take turns."""


# --- the session ---------------------------------------------------------------------------------

@dataclass
class Session:
    program: str
    service: DemoService
    desktop: StandInDesktop
    screen: XScreen
    work_dir: str


@dataclass
class Build:
    program: str
    demo_service: str
    desktop_stand_in: str
    port: int

    @property
    def foreign_port(self):
        return self.port + 1


def read_build(build_dir):
    build = Build(os.path.join(build_dir, "src/app/quorvane"),
                  os.path.join(build_dir, "tools/demo-service/demo-service"),
                  os.path.join(build_dir, "tests/integration/qv_desktop_stand_in"),
                  configured_service_port(build_dir))
    for path in (build.program, build.demo_service, build.desktop_stand_in):
        if not os.access(path, os.X_OK):
            raise RuntimeError(f"{path} is missing; cmake --build {build_dir} -j2 --target "
                               "quorvane demo-service qv_desktop_stand_in")
    return build


def measure_and_print(args, work_dir):
    build = read_build(args.build)
    subjects = [("program", {})] + args.variant
    service = DemoService(build, work_dir)
    screen = XScreen()
    desktop = None
    results = {label: [] for label, _ in subjects}
    try:
        service.start()
        desktop = StandInDesktop(build.desktop_stand_in, work_dir)
        session = Session(build.program, service, desktop, screen, work_dir)
        print(f"before: {machine_context()}", flush=True)
        for index in range(args.runs):
            for label, environment in subjects:
                print(f"\nrun {index + 1}/{args.runs} {label}:", flush=True)
                try:
                    result = Soak(session, environment, args.minutes, not args.no_events,
                                  args.shown_first).run()
                except RuntimeError as error:
                    result = RunResult(error=str(error))
                results[label].append(result)
                print_run(result)
        print(f"\nafter:  {machine_context()}")
        print(METHOD)
        for label, _ in subjects:
            print_summary(label, results[label], args.minutes)
    finally:
        if desktop:
            desktop.stop()
        service.stop()
        screen.close()
    failed = all(r.error for rs in results.values() for r in rs)
    return 1 if failed else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("minutes", nargs="?", type=int, default=12)
    parser.add_argument("build", nargs="?", default="build",
                        help="the demo build folder, relative to the repository or absolute")
    parser.add_argument("--runs", type=int, default=1, help="runs of each subject, in turns")
    parser.add_argument("--variant", action="append", default=[], type=parse_variant,
                        metavar="LABEL:KEY=VALUE,...",
                        help="also soak the program with extra environment variables")
    parser.add_argument("--no-events", action="store_true",
                        help="add no events to the feed: every poll brings nothing new")
    parser.add_argument("--shown-first", action="store_true",
                        help=f"show the window from the tray for {SHOWN_FIRST_S:.0f} s and close "
                             "it to the tray before the soak, instead of a window never shown")
    args = parser.parse_args()
    if args.minutes < 1 or args.runs < 1:
        parser.error("minutes and runs must be at least 1")
    args.build = os.path.abspath(os.path.join(ROOT, args.build))
    return run_benchmark("soak", "qv-soak-", lambda work_dir: measure_and_print(args, work_dir))


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Soak benchmark: the program hidden in the tray, polling the notification feed.

Started by bench/soak.sh inside an X display and a D-Bus session. Every figure is taken from
outside the program: the times at which the demo service logged the feed requests, and /proc
for the CPU time and the context switches of the program's process tree.
"""

import argparse
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FEED_PATH = "/api/v1/notifications"
POLL_GOAL_S = 60.0
POLL_TOLERANCE_S = 2.0
CPU_GOAL_PERCENT = 0.1
TICKS = os.sysconf("SC_CLK_TCK")


def service_port(build: str) -> int:
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as cache:
        for line in cache:
            match = re.match(r"QV_SERVICE_BASE_URL:\w+=http://127\.0\.0\.1:(\d+)$", line.strip())
            if match:
                return int(match.group(1))
    sys.exit(f"{build} is not a demo build (its service is not on loopback)")


def control(port: int, path: str) -> None:
    request = urllib.request.Request(f"http://127.0.0.1:{port}{path}", data=b"", method="POST")
    urllib.request.urlopen(request, timeout=5).close()


def wait_for(condition, timeout: float, what: str):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    sys.exit(f"timed out waiting for {what}")


def tree_of(root: int) -> list:
    """The process and all its descendants, by the parent links in /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="utf-8") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append(int(entry))
    found, queue = [], [root]
    while queue:
        pid = queue.pop()
        found.append(pid)
        queue.extend(children.get(pid, []))
    return found


def cpu_seconds(pids: list) -> float:
    """User and system time of the processes, with that of children they have reaped."""
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat", encoding="utf-8") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        total += sum(int(fields[i]) for i in (11, 12, 13, 14))  # utime stime cutime cstime
    return total / TICKS


def context_switches(pids: list) -> int:
    """Every time a thread went to sleep or was preempted: each such switch follows a wake-up."""
    total = 0
    for pid in pids:
        try:
            threads = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for tid in threads:
            try:
                with open(f"/proc/{pid}/task/{tid}/status", encoding="utf-8") as status:
                    for line in status:
                        if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                            total += int(line.split()[1])
            except OSError:
                continue
    return total


class FeedWatch:
    """Notes the moment each feed request appears in the service's log."""

    def __init__(self, log_path: str):
        self.log_path = log_path
        self.offset = 0
        self.partial = ""
        self.times = []

    def update(self) -> None:
        with open(self.log_path, encoding="utf-8") as log:
            log.seek(self.offset)
            text = log.read()
            self.offset = log.tell()
        now = time.monotonic()
        lines = (self.partial + text).split("\n")
        self.partial = lines.pop()
        for line in lines:
            if line and json.loads(line).get("path") == FEED_PATH:
                self.times.append(now)


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("minutes", type=int)
    parser.add_argument("build")
    args = parser.parse_args()
    build = os.path.abspath(os.path.join(ROOT, args.build))
    port = service_port(build)
    program_path = os.path.join(build, "src/app/quorvane")
    service_path = os.path.join(build, "tools/demo-service/demo-service")

    home = tempfile.mkdtemp(prefix="qv-soak-")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=f"{home}/.config",
               XDG_DATA_HOME=f"{home}/.local/share", XDG_CACHE_HOME=f"{home}/.cache",
               XDG_RUNTIME_DIR=f"{home}/runtime", NO_AT_BRIDGE="1")
    os.makedirs(f"{home}/runtime", mode=0o700)
    log_path = f"{home}/service.log"
    open(log_path, "w").close()
    service = subprocess.Popen([service_path, "--port", str(port), "--foreign-port",
                                str(port + 1), "--log", log_path], stdout=subprocess.DEVNULL)
    program = None
    try:
        wait_for(lambda: _answers(port), 10, "the demo service")
        control(port, "/__control/sign-in-next")
        program = subprocess.Popen([program_path, "--hidden"], env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        watch = FeedWatch(log_path)

        def first_poll():
            watch.update()
            return watch.times

        wait_for(first_poll, 60, "the first feed poll")
        start_wall = time.monotonic()
        pids = tree_of(program.pid)
        start_cpu, start_switches = cpu_seconds(pids), context_switches(pids)
        end = start_wall + args.minutes * 60
        while time.monotonic() < end:
            time.sleep(0.05)
            watch.update()
            if program.poll() is not None:
                sys.exit("the program ended during the soak")
        pids = tree_of(program.pid)
        wall = time.monotonic() - start_wall
        cpu = cpu_seconds(pids) - start_cpu
        switches = context_switches(pids) - start_switches
        report(watch.times, wall, cpu, switches, len(pids))
    finally:
        if program is not None:
            program.send_signal(signal.SIGTERM)
            try:
                program.wait(10)
            except subprocess.TimeoutExpired:
                program.kill()
        service.send_signal(signal.SIGTERM)
        service.wait(10)
        shutil.rmtree(home, ignore_errors=True)


def _answers(port: int) -> bool:
    try:
        urllib.request.urlopen(f"http://127.0.0.1:{port}/healthz", timeout=1).close()
        return True
    except OSError:
        return False


def report(times: list, wall: float, cpu: float, switches: int, processes: int) -> None:
    intervals = [b - a for a, b in zip(times, times[1:])]
    print(f"soak: {wall / 60:.1f} min hidden in the tray, {len(times)} feed polls, "
          f"{processes} processes in the program's tree")
    if intervals:
        worst = max(abs(i - POLL_GOAL_S) for i in intervals)
        verdict = "met" if worst <= POLL_TOLERANCE_S else "MISSED"
        print(f"poll interval: median {statistics.median(intervals):.2f} s, "
              f"min {min(intervals):.2f} s, max {max(intervals):.2f} s "
              f"(goal {POLL_GOAL_S:.0f} ± {POLL_TOLERANCE_S:.0f} s: {verdict})")
        print("intervals: " + " ".join(f"{i:.1f}" for i in intervals))
    else:
        print("poll interval: fewer than two polls, no interval (goal 60 ± 2 s: MISSED)")
    share = 100 * cpu / wall
    verdict = "met" if share < CPU_GOAL_PERCENT else "MISSED"
    print(f"CPU: {cpu:.2f} s in {wall:.0f} s = {share:.3f} % of one core "
          f"(goal under {CPU_GOAL_PERCENT} %: {verdict})")
    print(f"wake-ups: {switches / wall:.1f} per second (context switches of all threads)")


if __name__ == "__main__":
    main()

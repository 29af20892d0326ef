#!/usr/bin/env python3
"""Start-up benchmark: the program against the engine's bare MiniBrowser on the same start page.

Started by bench/startup.sh inside an X display and a D-Bus session. Every figure is taken from
outside the subject: X window pixels, the demo service's request log and /proc.
"""

import argparse
import ctypes
import json
import os
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse
from dataclasses import dataclass, field
from typing import Callable, Optional

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Set from the build folder by use_build.
PROGRAM = os.path.join(ROOT, "build/src/app/quorvane")
DEMO_SERVICE = os.path.join(ROOT, "build/tools/demo-service/demo-service")
MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"
SERVICE_PORT = 18470
FOREIGN_PORT = 18471
CABINET_URL = f"http://127.0.0.1:{SERVICE_PORT}/tenders"

FRAME_POLL_S = 0.015
MEMORY_POLL_S = 0.1
SETTLE_AFTER_CABINET_S = 2.0
RUN_TIMEOUT_S = 60.0
# Page backgrounds of the start page (light and dark), as X pixels 0xRRGGBB.
SPLASH_BACKGROUNDS = {0xF4F6FA, 0x0E131A}
# Rows sampled across the window, as fractions of its height: below the MiniBrowser toolbar and
# through the start page's centred card.
SAMPLE_ROWS = (0.40, 0.50, 0.60)


def configured_service_port(build_dir):
    """The loopback port of the demo service that the build's program was configured for."""
    try:
        with open(os.path.join(build_dir, "CMakeCache.txt"), encoding="utf-8") as f:
            text = f.read()
    except OSError:
        raise RuntimeError(f"{build_dir} is not a build folder; configure and build it first: "
                           "scripts/configure.sh build && cmake --build build -j2 "
                           "--target quorvane demo-service")
    match = re.search(r"^QV_SERVICE_BASE_URL:\w+=http://127\.0\.0\.1:(\d+)/?$", text, re.M)
    if not match:
        raise RuntimeError(f"{build_dir} is not a demo build (its service is not on loopback)")
    return int(match.group(1))


def use_build(build_dir):
    global PROGRAM, DEMO_SERVICE, SERVICE_PORT, FOREIGN_PORT, CABINET_URL
    PROGRAM = os.path.join(build_dir, "src/app/quorvane")
    DEMO_SERVICE = os.path.join(build_dir, "tools/demo-service/demo-service")
    SERVICE_PORT = configured_service_port(build_dir)
    FOREIGN_PORT = SERVICE_PORT + 1
    CABINET_URL = f"http://127.0.0.1:{SERVICE_PORT}/tenders"


# --- X11 through libX11, so no extra package is needed and a poll costs a millisecond ---------

class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


class _XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong), ("class_", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


_IS_VIEWABLE = 2
_Z_PIXMAP = 2
_ALL_PLANES = 0xFFFFFFFF
_X_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)


class XScreen:
    """Finds a process's top-level window and samples rows of its pixels."""

    def __init__(self):
        x = ctypes.CDLL("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                 ctypes.POINTER(ctypes.c_uint)]
        x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                           ctypes.POINTER(_XWindowAttributes)]
        x.XGetImage.restype = ctypes.POINTER(_XImage)
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XDestroyImage.argtypes = [ctypes.POINTER(_XImage)]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XGetWindowProperty.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
            ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
            ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
            ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ubyte))]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self._x = x
        # Windows come and go while we look at them; Xlib's default handler would exit on
        # BadWindow or BadMatch, so errors are ignored and show up as failed calls.
        self._error_handler = _X_ERROR_HANDLER(lambda display, event: 0)
        x.XSetErrorHandler(self._error_handler)
        self._display = x.XOpenDisplay(None)
        if not self._display:
            raise RuntimeError("cannot open the X display " + os.environ.get("DISPLAY", "(unset)"))
        self._root = x.XDefaultRootWindow(self._display)
        self._pid_atom = x.XInternAtom(self._display, b"_NET_WM_PID", 0)

    def close(self):
        self._x.XCloseDisplay(self._display)

    def _top_levels(self):
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self._x.XQueryTree(self._display, self._root, ctypes.byref(root),
                                  ctypes.byref(parent), ctypes.byref(children),
                                  ctypes.byref(count)):
            return []
        windows = [children[i] for i in range(count.value)]
        if children:
            self._x.XFree(children)
        return windows

    def _window_pid(self, window):
        kind, fmt = ctypes.c_ulong(), ctypes.c_int()
        items, after = ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.POINTER(ctypes.c_ubyte)()
        status = self._x.XGetWindowProperty(self._display, window, self._pid_atom, 0, 1, 0, 0,
                                            ctypes.byref(kind), ctypes.byref(fmt),
                                            ctypes.byref(items), ctypes.byref(after),
                                            ctypes.byref(data))
        if status != 0:
            return None
        pid = None
        if data and items.value == 1 and fmt.value == 32:
            pid = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0]
        if data:
            self._x.XFree(data)
        return pid

    def viewable_window_of(self, pid):
        """(window, width, height) of the process's mapped top-level window, or None."""
        for window in self._top_levels():
            attributes = _XWindowAttributes()
            if not self._x.XGetWindowAttributes(self._display, window, ctypes.byref(attributes)):
                continue
            if attributes.map_state != _IS_VIEWABLE or attributes.width < 200:
                continue
            if self._window_pid(window) == pid:
                return window, attributes.width, attributes.height
        return None

    def sample_rows(self, window, width, height):
        """Pixel rows (lists of 0xRRGGBB) across the window, or None when it cannot be read."""
        rows = []
        for fraction in SAMPLE_ROWS:
            image = self._x.XGetImage(self._display, window, 0, int(height * fraction), width, 1,
                                      _ALL_PLANES, _Z_PIXMAP)
            if not image:
                return None
            rows.append(_row_pixels(image.contents))
            self._x.XDestroyImage(image)
        return rows


def _row_pixels(image):
    if image.bits_per_pixel != 32:
        raise RuntimeError(f"unsupported X visual: {image.bits_per_pixel} bits per pixel")
    raw = ctypes.string_at(image.data, image.width * 4)
    return [int.from_bytes(raw[i:i + 3], "little") for i in range(0, len(raw), 4)]


def painted_page(rows):
    """'splash' when the start page shows, 'other' for any other content, None while the window
    shows only a uniform fill (unpainted black or the toolkit's window background)."""
    if any(_splash_share(row) > 0.25 for row in rows):
        return "splash"
    if any(len(set(row)) > 1 for row in rows):
        return "other"
    return None


def _splash_share(row):
    return sum(1 for pixel in row if pixel in SPLASH_BACKGROUNDS) / max(len(row), 1)


# --- processes and memory --------------------------------------------------------------------

def _parent_map():
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as f:
                stat = f.read()
        except OSError:
            continue
        # The command name may hold spaces and parentheses; the fields after the last ')' do not.
        fields = stat[stat.rfind(b")") + 2:].split()
        parents[int(entry)] = int(fields[1])
    return parents


def process_tree(root_pid):
    parents = _parent_map()
    children = {}
    for pid, parent in parents.items():
        children.setdefault(parent, []).append(pid)
    tree, pending = [], [root_pid] if root_pid in parents else []
    while pending:
        pid = pending.pop()
        tree.append(pid)
        pending.extend(children.get(pid, []))
    return tree


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except (OSError, ValueError):
        pass
    return None


def process_state(pid):
    """The one-letter state from /proc/PID/stat, or None when the process is gone."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            stat = f.read()
    except OSError:
        return None
    return stat[stat.rfind(b")") + 2:stat.rfind(b")") + 3].decode()


def process_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


# --- the demo service and its request log -----------------------------------------------------

def port_in_use(port):
    with socket.socket() as probe:
        probe.settimeout(0.5)
        return probe.connect_ex(("127.0.0.1", port)) == 0


def wait_for(condition: Callable[[], bool], timeout_s: float, what: str):
    deadline = time.monotonic() + timeout_s
    while not condition():
        if time.monotonic() > deadline:
            raise RuntimeError(f"timed out waiting for {what}")
        time.sleep(0.05)


class RequestLog:
    """Reads the service's JSON-lines log from where the current run began."""

    def __init__(self, path):
        self._path = path
        self._offset = 0
        self._pending = b""

    def start_run(self):
        self._offset = os.path.getsize(self._path) if os.path.exists(self._path) else 0
        self._pending = b""

    def new_requests(self):
        try:
            with open(self._path, "rb") as f:
                f.seek(self._offset)
                chunk = f.read()
        except OSError:
            return []
        self._offset += len(chunk)
        lines = (self._pending + chunk).split(b"\n")
        self._pending = lines.pop()
        requests = []
        for line in lines:
            try:
                requests.append(json.loads(line))
            except ValueError:
                continue
        return requests


def is_probe(request):
    return request.get("port") == SERVICE_PORT and request.get("path") == "/healthz"


def is_cabinet_loaded(request):
    if request.get("port") != SERVICE_PORT or request.get("path") != "/__report":
        return False
    query = urllib.parse.parse_qs(request.get("query", ""))
    return query.get("event") == ["load"] and query.get("page") == ["/tenders"]


# --- subjects and runs ------------------------------------------------------------------------

@dataclass
class Subject:
    name: str
    argv: list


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


def fresh_home(parent):
    home = tempfile.mkdtemp(prefix="home-", dir=parent)
    for sub in (".config", ".local/share", ".cache", "runtime"):
        os.makedirs(os.path.join(home, sub))
    os.chmod(os.path.join(home, "runtime"), 0o700)
    return home


def subject_environment(home):
    # The same fresh HOME and XDG folders the integration tests give the program.
    env = dict(os.environ)
    env.update(HOME=home, XDG_CONFIG_HOME=f"{home}/.config", XDG_DATA_HOME=f"{home}/.local/share",
               XDG_CACHE_HOME=f"{home}/.cache", XDG_RUNTIME_DIR=f"{home}/runtime", NO_AT_BRIDGE="1")
    return env


class RunObserver:
    """Samples one running subject: memory until its cabinet page has loaded and settled, the
    window until it has shown web content and the start page, whichever comes later."""

    def __init__(self, screen, log, pid, started):
        self.screen, self.log, self.pid, self.started = screen, log, pid, started
        self.result = RunResult()
        self.window = None
        self.next_memory_sample = started
        self.seen_pids = set()

    def elapsed(self):
        return time.monotonic() - self.started

    def poll(self):
        if not self._pixels_done():
            self._watch_window()
        self._read_log()
        if not self._settled() and time.monotonic() >= self.next_memory_sample:
            self._sample_memory()
            self.next_memory_sample += MEMORY_POLL_S

    def _watch_window(self):
        now = self.elapsed()
        if self.window is None:
            self.window = self.screen.viewable_window_of(self.pid)
            if self.window is None:
                return
            if self.result.mapped_s is None:
                self.result.mapped_s = now
        rows = self.screen.sample_rows(*self.window)
        if rows is None:
            self.window = None  # unmapped or replaced; look for it again
            return
        page = painted_page(rows)
        if page and self.result.first_paint_s is None:
            self.result.first_paint_s, self.result.first_paint_page = now, page
        if page == "splash" and self.result.splash_paint_s is None:
            self.result.splash_paint_s = now

    def _read_log(self):
        for request in self.log.new_requests():
            now = self.elapsed()
            if request.get("port") == SERVICE_PORT:
                self.result.user_agents.add(request.get("ua", ""))
            if is_probe(request) and self.result.probe_s is None:
                self.result.probe_s = now
            if is_cabinet_loaded(request) and self.result.cabinet_s is None:
                self.result.cabinet_s = now

    def _sample_memory(self):
        tree = process_tree(self.pid)
        self.seen_pids.update(tree)
        total, names = 0, []
        for pid in tree:
            pss = pss_kib(pid)
            if pss is None:
                # A helper that has just exited holds no memory; a live one is unreadable.
                self.result.unreadable_memory |= process_state(pid) not in (None, "Z", "X")
                continue
            total += pss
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


def _alive(pid):
    try:
        os.kill(pid, 0)
        return True
    except ProcessLookupError:
        return False


def _signal_quietly(send, target, sig):
    try:
        send(target, sig)
    except ProcessLookupError:
        pass


def stop_process_tree(process, descendants):
    """Ends the process, its process group and the descendants seen while it ran (a helper may
    have left the group), politely first."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        _signal_quietly(os.killpg, process.pid, sig)
        for pid in descendants:
            _signal_quietly(os.kill, pid, sig)
        deadline = time.monotonic() + 5.0
        while process.poll() is None or any(_alive(pid) for pid in descendants):
            if time.monotonic() > deadline:
                break
            time.sleep(0.05)
        else:
            return


def run_once(subject, screen, session):
    home = fresh_home(session.work_dir)
    log = session.requests
    log.start_run()
    output_path = os.path.join(home, "output.txt")
    output = open(output_path, "wb")
    started = time.monotonic()
    process = subprocess.Popen(subject.argv, env=subject_environment(home), stdout=output,
                               stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                               start_new_session=True)
    observer = RunObserver(screen, log, process.pid, started)
    try:
        while not observer.finished():
            if process.poll() is not None:
                observer.result.error = f"exited early with code {process.returncode}"
                break
            if observer.elapsed() > RUN_TIMEOUT_S:
                observer.result.error = (f"unfinished after {RUN_TIMEOUT_S:.0f} s: " +
                                         _run_line(observer.result))
                break
            observer.poll()
            time.sleep(FRAME_POLL_S)
    finally:
        stop_process_tree(process, observer.seen_pids - {process.pid})
        output.close()
        if observer.result.error:
            observer.result.error += _last_lines(output_path)
        shutil.rmtree(home, ignore_errors=True)
    return observer.result


def _last_lines(path, count=5):
    with open(path, errors="replace") as f:
        lines = [line.rstrip() for line in f if line.strip()]
    return "".join(f"\n    | {line}" for line in lines[-count:])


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

def describe(values, unit, scale=1.0, digits=0):
    present = [v * scale for v in values if v is not None]
    if not present:
        return "n/a", None
    median = statistics.median(present)
    text = (f"{median:.{digits}f} {unit} (min {min(present):.{digits}f}, "
            f"max {max(present):.{digits}f}, n={len(present)})")
    return text, median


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
    results = [r for r in all_results if not r.error]
    failed = len(all_results) - len(results)
    failures = f", {failed} failed" if failed else ""
    print(f"\n{subject.name}: {len(results)} complete runs{failures}")
    if not results:
        return {}
    medians = {}
    for key, label, unit, scale, digits in FIGURES:
        text, medians[key] = describe([getattr(r, key) for r in results], unit, scale, digits)
        print(f"  {label:<30} {text}")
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

    def __init__(self, work_dir):
        self.work_dir = work_dir
        self.helpers = []
        self.service_log = os.path.join(work_dir, "service.log")
        self.requests = RequestLog(self.service_log)

    def start(self):
        for port in (SERVICE_PORT, FOREIGN_PORT):
            if port_in_use(port):
                raise RuntimeError(f"port {port} is in use (this build's integration tests?)")
        service_out = os.path.join(self.work_dir, "service.out")
        self._spawn([DEMO_SERVICE, "--port", str(SERVICE_PORT), "--foreign-port", str(FOREIGN_PORT),
                     "--log", self.service_log], service_out)
        wait_for(lambda: _file_mentions(service_out, "listening"), 20, "the demo service")
        site = prepare_start_page_copy(self.work_dir)
        self.site_port = free_loopback_port()
        self._spawn([sys.executable, "-m", "http.server", "--bind", "127.0.0.1",
                     "--directory", site, str(self.site_port)],
                    os.path.join(self.work_dir, "site.out"))
        wait_for(lambda: port_in_use(self.site_port), 20, "the start page server")

    def _spawn(self, argv, output_path):
        with open(output_path, "wb") as output:
            self.helpers.append(subprocess.Popen(argv, stdout=output, stderr=subprocess.STDOUT,
                                                 stdin=subprocess.DEVNULL, start_new_session=True))

    def stop(self):
        for helper in self.helpers:
            stop_process_tree(helper, set())

    def bare_browser_url(self):
        return (f"http://127.0.0.1:{self.site_port}/index.html?to=" +
                urllib.parse.quote(CABINET_URL, safe=""))


def _file_mentions(path, text):
    try:
        with open(path, errors="replace") as f:
            return text in f.read()
    except OSError:
        return False


def check_binaries():
    for path, hint in ((PROGRAM, "build it: scripts/configure.sh build && cmake --build build -j2 "
                                 "--target quorvane demo-service"),
                       (DEMO_SERVICE, "build it with the program (target demo-service)"),
                       (MINIBROWSER, "it comes with the Debian package libwebkit2gtk-4.1-0")):
        if not os.access(path, os.X_OK):
            raise RuntimeError(f"{path} is missing; {hint}")


def warm_up(subject, session, screen):
    print(f"warm-up: {subject.name}", flush=True)
    result = run_once(subject, screen, session)
    if result.error:
        raise RuntimeError(f"warm-up of {subject.name} failed: {result.error}")
    return result


def measure(runs, session, screen):
    program = Subject("program", [PROGRAM])
    # One unmeasured run each first: it pays for cold disk caches and the session bus services
    # (accessibility) that every later run finds already running. The program's run also tells
    # which user agent the bare browser has to send.
    user_agents = warm_up(program, session, screen).user_agents
    if len(user_agents) != 1:
        raise RuntimeError(f"expected one user agent from the program, saw {sorted(user_agents)}")
    browser_argv = [MINIBROWSER, f"--user-agent={user_agents.pop()}", session.bare_browser_url()]
    browser = Subject("bare browser (MiniBrowser)", browser_argv)
    warm_up(browser, session, screen)
    subjects = (program, browser)
    results = {subject.name: [] for subject in subjects}
    # Alternating the subjects spreads any drift of the machine over both.
    for index in range(runs):
        for subject in subjects:
            result = run_once(subject, screen, session)
            results[subject.name].append(result)
            status = f"error: {result.error}" if result.error else _run_line(result)
            print(f"run {index + 1}/{runs} {subject.name}: {status}", flush=True)
    return subjects, results


def _run_line(result):
    def ms(value):
        return "-" if value is None else f"{value * 1000:.0f}"
    return (f"mapped {ms(result.mapped_s)} ms, first paint {ms(result.first_paint_s)} ms "
            f"({result.first_paint_page or 'none'}), start page {ms(result.splash_paint_s)} ms, "
            f"probe {ms(result.probe_s)} ms, cabinet {ms(result.cabinet_s)} ms, "
            f"peak PSS {result.peak_pss_kib / 1024:.1f} MiB")


def machine_context():
    """What the figures depend on besides the subjects: load, cores and rendering overrides."""
    with open("/proc/loadavg") as f:
        load = " ".join(f.read().split()[:3])
    overrides = sorted(f"{k}={v}" for k, v in os.environ.items()
                       if k.startswith(("WEBKIT_", "LIBGL_", "GALLIUM_", "GDK_", "GSK_")))
    return (f"load average {load}, {os.cpu_count()} CPUs, "
            f"rendering overrides: {' '.join(overrides) or 'none'}")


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


def interrupt(signum, frame):
    # SIGTERM and SIGHUP unwind through the finally blocks like Ctrl+C does.
    raise KeyboardInterrupt()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("runs", nargs="?", type=int, default=10)
    parser.add_argument("build", nargs="?", default=os.path.join(ROOT, "build"),
                        help="the demo build whose program and service to use")
    args = parser.parse_args()
    if args.runs < 1:
        parser.error("runs must be at least 1")
    for sig in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, interrupt)
    work_dir = tempfile.mkdtemp(prefix="qv-bench-")
    session = Session(work_dir)
    screen = None
    try:
        use_build(args.build)
        check_binaries()
        screen = XScreen()
        session.start()
        print(f"before: {machine_context()}", flush=True)
        subjects, results = measure(args.runs, session, screen)
        print(f"after:  {machine_context()}")
        print_method()
        medians = {s.name: print_subject(s, results[s.name]) for s in subjects}
        print_ratios(medians[subjects[0].name], medians[subjects[1].name])
        failed = sum(1 for rs in results.values() for r in rs if r.error)
        return 1 if failed == sum(len(rs) for rs in results.values()) else 0
    except RuntimeError as error:
        print(f"startup benchmark: {error}", file=sys.stderr)
        return 2
    except KeyboardInterrupt:
        print("startup benchmark: interrupted", file=sys.stderr)
        return 130
    finally:
        session.stop()
        if screen:
            screen.close()
        shutil.rmtree(work_dir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

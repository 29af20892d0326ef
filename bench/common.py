"""What the start-up benchmarks share: the build and its demo service, the X window pixels and
/proc figures of a subject, and running subjects in turns, each in a fresh HOME.

Every figure is taken from outside the subject: X window pixels, the demo service's request log
and /proc.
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
MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"

FRAME_POLL_S = 0.015
RUN_TIMEOUT_S = 60.0
# Rows sampled across the window, as fractions of its height: below the MiniBrowser toolbar and
# through the start page's centred card.
SAMPLE_ROWS = (0.40, 0.50, 0.60)


# --- the engine's renderer ---------------------------------------------------------------------

# What the program sets for itself where the machine has no usable render node
# (src/platform/gtk/engine/renderer.cpp); where it has one, it keeps the engine's own choice.
NO_GPU_RENDERER = {"WEBKIT_DISABLE_DMABUF_RENDERER": "1", "GDK_GL": "disable",
                   "WEBKIT_WEB_RENDER_DEVICE_FILE": "/dev/null"}


def has_usable_render_node(dri_folder="/dev/dri"):
    """The program's own test: a render node it may open for reading and writing."""
    try:
        names = os.listdir(dri_folder)
    except OSError:
        return False
    return any(name.startswith("renderD") and
               os.access(os.path.join(dri_folder, name), os.R_OK | os.W_OK) for name in names)


def program_renderer_environment():
    """The engine variables the program gives itself on this machine, for a browser of the same
    engine to run under equal settings."""
    return {} if has_usable_render_node() else dict(NO_GPU_RENDERER)


# --- the build -------------------------------------------------------------------------------

@dataclass
class Build:
    program: str
    demo_service: str
    port: int

    @property
    def foreign_port(self):
        return self.port + 1

    @property
    def cabinet_url(self):
        return f"http://127.0.0.1:{self.port}/tenders"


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


class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("client_message", _XClientMessageEvent), ("pad", ctypes.c_long * 24)]


_CLIENT_MESSAGE = 33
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
        x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                 ctypes.POINTER(_XEvent)]
        x.XFlush.argtypes = [ctypes.c_void_p]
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

    def request_close(self, window):
        """Asks the window to close, as a window manager's close button does (WM_DELETE_WINDOW)."""
        event = _XEvent()
        message = event.client_message
        message.type = _CLIENT_MESSAGE
        message.window = window
        message.message_type = self._x.XInternAtom(self._display, b"WM_PROTOCOLS", 0)
        message.format = 32
        message.data[0] = self._x.XInternAtom(self._display, b"WM_DELETE_WINDOW", 0)
        self._x.XSendEvent(self._display, window, 0, 0, ctypes.byref(event))
        self._x.XFlush(self._display)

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
        """(window, width, height) of the mapped top-level window of the process or of one below
        it (the program runs below its supervisor), or None."""
        owners = set(process_tree(pid))
        for window in self._top_levels():
            attributes = _XWindowAttributes()
            if not self._x.XGetWindowAttributes(self._display, window, ctypes.byref(attributes)):
                continue
            if attributes.map_state != _IS_VIEWABLE or attributes.width < 200:
                continue
            if self._window_pid(window) in owners:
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



def background_share(row, colours):
    """The share of the row's pixels that are one of the page background colours."""
    return sum(1 for pixel in row if pixel in colours) / max(len(row), 1)


def shows_content(rows):
    """True when a row holds more than one colour: content, not a uniform fill."""
    return any(len(set(row)) > 1 for row in rows)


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


def rollup_kib(pid):
    """The KiB figures of /proc/PID/smaps_rollup by name (Pss, Private_Dirty, ...), or None when
    the process is gone."""
    fields = {}
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                key, _, value = line.partition(":")
                parts = value.split()
                if len(parts) == 2 and parts[1] == "kB":
                    fields[key] = int(parts[0])
    except (OSError, ValueError):
        return None
    return fields if "Pss" in fields else None


def memory_kib(pid):
    """(PSS, private) KiB of one process, or None when it is gone."""
    fields = rollup_kib(pid)
    if fields is None:
        return None
    return fields["Pss"], fields.get("Private_Clean", 0) + fields.get("Private_Dirty", 0)


def stat_fields(task):
    """The fields of /proc/TASK/stat after the command's name, the state first, or None when it
    is gone; TASK is a PID, or PID/task/TID for one thread."""
    try:
        with open(f"/proc/{task}/stat", "rb") as f:
            stat = f.read()
    except OSError:
        return None
    return stat[stat.rfind(b")") + 2:].split()


def process_state(pid):
    """The one-letter state from /proc/PID/stat, or None when the process is gone."""
    fields = stat_fields(pid)
    return fields[0].decode() if fields else None


def process_name(task):
    """The command name of a PID, or of PID/task/TID for one thread; "?" when it is gone."""
    try:
        with open(f"/proc/{task}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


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


def spawn_helper(argv, output_path):
    """Starts a helper that lives for all runs, in its own session, its output in a file."""
    with open(output_path, "wb") as output:
        return subprocess.Popen(argv, stdout=output, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL, start_new_session=True)


# --- the demo service and its request log -----------------------------------------------------

def port_in_use(port):
    with socket.socket() as probe:
        probe.settimeout(0.5)
        return probe.connect_ex(("127.0.0.1", port)) == 0


def wait_for(condition, timeout_s, what):
    deadline = time.monotonic() + timeout_s
    while not condition():
        if time.monotonic() > deadline:
            raise RuntimeError(f"timed out waiting for {what}")
        time.sleep(0.05)


def file_mentions(path, text):
    try:
        with open(path, errors="replace") as f:
            return text in f.read()
    except OSError:
        return False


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


class DemoService:
    """The build's demo service for all runs, and the log of the requests it answers."""

    def __init__(self, build, work_dir):
        self.build, self.work_dir = build, work_dir
        self.log_path = os.path.join(work_dir, "service.log")
        self.requests = RequestLog(self.log_path)
        self.process = None

    def start(self):
        for port in (self.build.port, self.build.foreign_port):
            if port_in_use(port):
                raise RuntimeError(f"port {port} is in use (this build's integration tests?)")
        output_path = os.path.join(self.work_dir, "service.out")
        self.process = spawn_helper(
            [self.build.demo_service, "--port", str(self.build.port), "--foreign-port",
             str(self.build.foreign_port), "--log", self.log_path], output_path)
        wait_for(lambda: file_mentions(output_path, "listening"), 20, "the demo service")

    def stop(self):
        if self.process:
            stop_process_tree(self.process, set())

    def is_own(self, request):
        """True for a request to the service's own origin (not the foreign test origin)."""
        return request.get("port") == self.build.port

    def is_probe(self, request):
        return self.is_own(request) and request.get("path") == "/healthz"

    def is_cabinet_load(self, request):
        if not self.is_own(request) or request.get("path") != "/__report":
            return False
        query = urllib.parse.parse_qs(request.get("query", ""))
        return query.get("event") == ["load"] and query.get("page") == ["/tenders"]


# --- subjects and runs ------------------------------------------------------------------------

@dataclass
class Subject:
    name: str
    # "{home}" in an argument stands for the run's fresh HOME.
    argv: list
    environment: dict = field(default_factory=dict)
    is_program: bool = True
    # Prepares the run's fresh HOME before the exec (and before its time starts).
    prepare: Optional[Callable[[str], None]] = None
    # The engine's renderer setting the subject runs with, for subjects of the program's engine;
    # None for other browsers.
    renderer: Optional[str] = None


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


class WindowObserver:
    """The part of watching one running subject that every benchmark needs: the time since its
    exec and its top-level window's sampled rows. A subclass fills in `result` from `poll`, says
    when it is `finished` and adds to `seen_pids` the descendants to stop with the subject."""

    def __init__(self, screen, pid, started, result):
        self.screen, self.pid, self.started, self.result = screen, pid, started, result
        self.window = None
        self.seen_pids = set()

    def elapsed(self):
        return time.monotonic() - self.started

    def window_rows(self, now):
        """The sampled rows of the subject's window, or None while it has no readable one."""
        if self.window is None:
            self.window = self.screen.viewable_window_of(self.pid)
            if self.window is None:
                return None
            self.window_found(now)
        rows = self.screen.sample_rows(*self.window)
        if rows is None:
            self.window = None  # unmapped or replaced; look for it again
        return rows

    def window_found(self, now):
        """Called whenever the subject's window is found, at first and after it was replaced."""


def run_once(subject, work_dir, requests, start_observer, unfinished_detail=lambda result: ""):
    """Runs the subject in a fresh HOME until start_observer(pid, started) says it is finished,
    it exits or it runs out of time (then result.error says why, with its last output lines)."""
    home = fresh_home(work_dir)
    requests.start_run()
    output_path = os.path.join(home, "output.txt")
    environment = subject_environment(home)
    environment.update(subject.environment)
    argv = [arg.replace("{home}", home) for arg in subject.argv]
    if subject.prepare:
        subject.prepare(home)
    with open(output_path, "wb") as output:
        started = time.monotonic()
        process = subprocess.Popen(argv, env=environment, stdout=output, stderr=subprocess.STDOUT,
                                   stdin=subprocess.DEVNULL, start_new_session=True)
    observer = start_observer(process.pid, started)
    try:
        while not observer.finished():
            if process.poll() is not None:
                observer.result.error = f"exited early with code {process.returncode}"
                break
            if observer.elapsed() > RUN_TIMEOUT_S:
                observer.result.error = (f"unfinished after {RUN_TIMEOUT_S:.0f} s" +
                                         unfinished_detail(observer.result))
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


def take_turns(runs, subjects, run, run_line):
    """run(subject) for every subject in turn, runs times, printing a line per run; the results
    by subject name."""
    results = {subject.name: [] for subject in subjects}
    # Taking turns spreads the drift of a shared machine over every subject.
    for index in range(runs):
        for subject in subjects:
            result = run(subject)
            results[subject.name].append(result)
            status = f"error: {result.error}" if result.error else run_line(result)
            print(f"run {index + 1}/{runs} {subject.name}: {status}", flush=True)
    return results


# --- figures --------------------------------------------------------------------------------

def machine_context():
    """What the figures depend on besides the subjects: load, cores and rendering overrides."""
    with open("/proc/loadavg") as f:
        load = " ".join(f.read().split()[:3])
    overrides = sorted(f"{k}={v}" for k, v in os.environ.items()
                       if k.startswith(("WEBKIT_", "LIBGL_", "GALLIUM_", "GDK_", "GSK_")))
    # A run pinned to some CPUs (taskset) says so: the others overlap their processes less.
    usable, present = len(os.sched_getaffinity(0)), os.cpu_count()
    cpus = f"{present} CPUs" if usable == present else f"{usable} of {present} CPUs"
    return f"load average {load}, {cpus}, rendering overrides: {' '.join(overrides) or 'none'}"


def complete_results(subject, all_results):
    """Prints the subject's heading with its count of complete and failed runs; the complete
    runs' results."""
    results = [r for r in all_results if not r.error]
    failed = len(all_results) - len(results)
    failures = f", {failed} failed" if failed else ""
    print(f"\n{subject.name}: {len(results)} complete runs{failures}")
    return results


def describe(values, unit, scale=1.0, digits=0):
    """("MEDIAN UNIT (min, max, n)", scaled median) of the values present, or (None, None)."""
    present = [v * scale for v in values if v is not None]
    if not present:
        return None, None
    median = statistics.median(present)
    text = (f"{median:.{digits}f} {unit} (min {min(present):.{digits}f}, "
            f"max {max(present):.{digits}f}, n={len(present)})")
    return text, median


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


def _interrupt(signum, frame):
    # SIGTERM and SIGHUP unwind through the finally blocks like Ctrl+C does.
    raise KeyboardInterrupt()


def run_benchmark(name, work_prefix, measure):
    """Exit code of measure(work_dir) in a temporary folder that is removed afterwards: 2 when
    it raised RuntimeError, 130 when it was interrupted."""
    for sig in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, _interrupt)
    work_dir = tempfile.mkdtemp(prefix=work_prefix)
    try:
        return measure(work_dir)
    except RuntimeError as error:
        print(f"{name} benchmark: {error}", file=sys.stderr)
        return 2
    except KeyboardInterrupt:
        print(f"{name} benchmark: interrupted", file=sys.stderr)
        return 130
    finally:
        shutil.rmtree(work_dir, ignore_errors=True)


def exit_code(results):
    """1 when every run of every subject failed, else 0."""
    failed = sum(1 for rs in results.values() for r in rs if r.error)
    return 1 if failed == sum(len(rs) for rs in results.values()) else 0

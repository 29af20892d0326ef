// Start page: probes the service and hands the window over to the cabinet, or waits offline and retries.
(() => {
  "use strict";

  const FALLBACK_BASE = "https://quorvane.ua/";
  const RETRY_SECONDS = 15;
  const PROBE_TIMEOUT_MS = 8000;

  let to = "";
  let u = null;
  let timer = null;
  let left = RETRY_SECONDS;
  // The host asks to wait out one countdown first when the cabinet keeps failing at once.
  let waitFirst = false;

  const byId = (id) => document.getElementById(id);

  function serviceBase() {
    const shell = window.__QV_SHELL__;
    return shell && shell.base ? String(shell.base) : FALLBACK_BASE;
  }

  // The base ends with "/", so drop it to avoid an empty path segment before "tenders".
  function defaultTarget() {
    return serviceBase().replace(/\/+$/, "") + "/tenders";
  }

  // Only a web address: this page holds the host's rights and must not hand them over to a
  // script, data or local address.
  function parseWebTarget(text) {
    try {
      const parsed = new URL(text);
      return parsed.protocol === "https:" || parsed.protocol === "http:" ? parsed : null;
    } catch {
      return null;
    }
  }

  function readTarget() {
    const params = new URLSearchParams(location.search);
    waitFirst = params.get("wait") === "1";
    to = params.get("to") || "";
    u = to ? parseWebTarget(to) : null;
    if (!u) {
      to = defaultTarget();
      u = new URL(to);
    }
  }

  function applyAppInfo(info) {
    if (!info) return;
    if (info.version) byId("ver").textContent = "Версія " + info.version;
    if (info.theme === "dark" || info.theme === "light") document.documentElement.className = info.theme;
  }

  function requestAppInfo() {
    const internals = window.__QV_HOST_INTERNALS__;
    if (!internals || typeof internals.invoke !== "function") return;
    // The version line is cosmetic: a failed call leaves it empty.
    Promise.resolve()
      .then(() => internals.invoke("app_info"))
      .then(applyAppInfo, () => {});
  }

  function show(offline) {
    byId("loading").className = offline ? "off" : "";
    byId("offline").className = offline ? "" : "off";
  }

  function stopCountdown() {
    if (timer !== null) {
      clearInterval(timer);
      timer = null;
    }
  }

  function showSeconds() {
    byId("sec").textContent = String(left);
  }

  function tick() {
    left -= 1;
    showSeconds();
    if (left <= 0) attempt();
  }

  function startCountdown() {
    // A retry click or an "online" event may overlap a pending probe; keep one interval only.
    stopCountdown();
    show(true);
    left = RETRY_SECONDS;
    showSeconds();
    timer = setInterval(tick, 1000);
  }

  function attempt() {
    stopCountdown();
    show(false);
    const controller = new AbortController();
    const abortTimer = setTimeout(() => controller.abort(), PROBE_TIMEOUT_MS);
    // An opaque no-cors answer is enough: any response proves the service is reachable.
    fetch(u.origin + "/healthz", { mode: "no-cors", cache: "no-store", signal: controller.signal }).then(
      () => {
        clearTimeout(abortTimer);
        location.replace(u.href);
      },
      () => {
        clearTimeout(abortTimer);
        startCountdown();
      },
    );
  }

  readTarget();
  requestAppInfo();
  show(false);
  byId("retry").addEventListener("click", attempt);
  window.addEventListener("online", attempt);
  // The host says the network may be back (after sleep, or when the desktop sees it return): the
  // offline view retries at once instead of waiting out its countdown.
  window.__qvRetryNow = () => {
    if (timer !== null) attempt();
  };
  if (waitFirst) startCountdown();
  else attempt();
})();

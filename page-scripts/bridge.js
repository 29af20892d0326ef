// Adapts the cabinet's pages to the desktop program: theme, toasts, link routing, back
// navigation, the update banner, the tender monitor and, last, the desktop notification feed.
// The host injects it at document start of every top-level page after window.__QV_SHELL__;
// it installs itself only on the service host, once per page.
(function () {
  "use strict";

  // Replaced at build time with the service base URL the host is built for.
  var BUILT_IN_BASE = "@QV_SERVICE_BASE_URL@";

  var shell = window.__QV_SHELL__ || {};
  var base;
  try {
    base = new URL(shell.base || BUILT_IN_BASE);
  } catch (_) {
    return;
  }
  // Host names with their ports: another port of the same host is another site.
  var bhost = base.host;
  if (location.host !== bhost && location.host !== "www." + bhost) return;
  if (window.__qvBridge) return;
  window.__qvBridge = 1;

  var isWin = navigator.userAgent.indexOf("Windows") !== -1;
  var WEB_ONLY = /^\/(api\/(?!v1\/)|docs(\/|$)|redoc(\/|$)|openapi\.json|legal\/|downloads\/)/;
  var NO_BACK = /^\/(login|register|password\/|account\/set-password|offline)/;
  var TOAST_STYLE =
    "position:fixed;right:16px;bottom:16px;z-index:99999;background:#1b2433;color:#fff;" +
    "padding:10px 14px;border-radius:10px;box-shadow:0 4px 14px rgba(16,24,40,.2);" +
    "font:14px system-ui,sans-serif;display:flex;gap:8px;align-items:center";
  var BACK_BAR_STYLE = "position:fixed;left:12px;bottom:12px;z-index:99998;display:flex;gap:6px";
  var BANNER_STYLE =
    "position:fixed;left:50%;transform:translateX(-50%);top:10px;z-index:99998;display:flex;" +
    "gap:10px;align-items:center;background:#fff;border:1px solid #cfd6e2;border-radius:10px;" +
    "padding:8px 12px;box-shadow:0 4px 14px rgba(16,24,40,.12);font-size:14px";
  var ICON_OPEN =
    '<svg width="16" height="16" viewBox="0 0 24 24" fill="none" stroke="currentColor" ' +
    'stroke-width="2" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true" ' +
    'style="vertical-align:-3px">';
  var ICON_BACK = ICON_OPEN + '<path d="M15 18l-6-6 6-6"/><path d="M9 12h11"/></svg>';
  var ICON_HOME = ICON_OPEN + '<path d="M3 11l9-8 9 8"/><path d="M5 10v10h14V10"/>' +
    '<path d="M10 20v-6h4v6"/></svg>';

  var lastTheme = null;
  var dlToast = null;
  var pageOpen = window.open;

  function noop() {}

  // The host's command function is looked up on every call: the page may be older than it.
  function invoke(cmd, args) {
    var payload = args === undefined ? {} : args;
    var host = window.__QV_HOST__;
    if (host && typeof host.invoke === "function") return host.invoke(cmd, payload);
    var internals = window.__QV_HOST_INTERNALS__;
    if (internals && typeof internals.invoke === "function") return internals.invoke(cmd, payload);
    return Promise.reject(new Error("no ipc"));
  }

  function csrf() {
    var m = /(?:^|;\s*)qv_csrf=([^;]*)/.exec(document.cookie);
    if (!m) return "";
    try {
      return decodeURIComponent(m[1]);
    } catch (_) {
      return m[1];
    }
  }

  function ready(fn) {
    if (document.readyState !== "loading") fn();
    else document.addEventListener("DOMContentLoaded", fn);
  }

  function esc(s) {
    if (s === null || s === undefined) return "";
    return String(s).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
      .replace(/"/g, "&quot;");
  }

  function detach(node) {
    if (node && node.parentNode) node.parentNode.removeChild(node);
  }

  // Desktop marker: the site hides its "download the app" blocks inside the program.
  ready(function () {
    document.documentElement.classList.add("in-desktop");
    var sheet = document.createElement("style");
    sheet.textContent = "html.in-desktop .dl-block{display:none!important}";
    (document.head || document.documentElement).appendChild(sheet);
  });

  // Theme: the cabinet's choice colours the title bar and the offline page too.
  function syncTheme() {
    var theme = document.documentElement.getAttribute("data-theme-pref");
    if (!theme || theme === lastTheme) return;
    lastTheme = theme;
    invoke("set_theme", { theme: theme }).catch(noop);
  }
  ready(syncTheme);
  window.addEventListener("qv:theme", syncTheme);

  // Toasts: the cabinet's own when it has one, else a plain fallback.
  function toast(msg, kind, ms) {
    if (typeof window.uiToast === "function") {
      return window.uiToast({ msg: msg, kind: kind || "", timeout: ms || 4000 });
    }
    var el = document.createElement("div");
    el.setAttribute("role", "status");
    el.setAttribute("style", TOAST_STYLE);
    el.innerHTML = "<span>" + esc(msg) + "</span>";
    (document.body || document.documentElement).appendChild(el);
    setTimeout(function () {
      detach(el);
    }, ms || 4000);
    return el;
  }

  function dropDl() {
    if (dlToast && dlToast.isConnected) detach(dlToast);
    dlToast = null;
  }

  window.__qvToast = function (m) {
    dropDl();
    if (String(m).indexOf("Завантаження") === 0) dlToast = toast(m, "", 60000);
    else toast(m, "err");
  };

  window.__qvDownloaded = function (path, name) {
    dropDl();
    var t = toast("Збережено в «Завантаження»: " + name, "ok", 9000);
    if (!(t instanceof Element)) return;
    var x = t.querySelector("[data-x]");
    [["Відкрити", "open_download"], ["Показати в теці", "reveal_download"]].forEach(function (p) {
      var b = document.createElement("button");
      b.type = "button";
      b.className = "sm sec";
      b.style.marginLeft = "6px";
      b.textContent = p[0];
      b.addEventListener("click", function () {
        invoke(p[1], { path: path }).catch(function () {
          toast("Файл не знайдено", "err");
        });
      });
      if (x) x.parentNode.insertBefore(b, x);
      else t.appendChild(b);
    });
  };

  // Links: the cabinet stays in the window; everything else goes to the system browser.
  function internal(u) {
    return u.host === bhost || u.host === "www." + bhost;
  }

  function webOnly(u) {
    return internal(u) && WEB_ONLY.test(u.pathname);
  }

  function external(href) {
    invoke("open_external", { url: href }).catch(noop);
  }

  window.__qvWebOnly = function (href) {
    try {
      return webOnly(new URL(href, location.href));
    } catch (_) {
      return false;
    }
  };

  document.addEventListener("click", function (e) {
    var a = e.target && e.target.closest ? e.target.closest("a[href]") : null;
    if (!a || e.defaultPrevented) return;
    var u;
    try {
      u = new URL(a.getAttribute("href"), location.href);
    } catch (_) {
      return;
    }
    if (u.protocol === "mailto:" || u.protocol === "tel:") {
      e.preventDefault();
      external(u.href);
      return;
    }
    if (u.protocol !== "http:" && u.protocol !== "https:") return;
    if (!internal(u) || webOnly(u)) {
      e.preventDefault();
      external(u.href);
      return;
    }
    var target = (a.getAttribute("target") || "").toLowerCase();
    if (target === "_blank" && !a.hasAttribute("download")) {
      e.preventDefault();
      location.href = u.href;
    }
  }, true);

  window.open = function (url) {
    var u;
    try {
      u = new URL(url, location.href);
    } catch (_) {
      return pageOpen.apply(window, arguments);
    }
    if (!internal(u) || webOnly(u)) {
      external(u.href);
      return null;
    }
    location.href = u.href;
    return window;
  };

  // Back navigation: the engine here has no key or mouse-button gestures of its own.
  function back() {
    if (history.length > 1) history.back();
    else location.href = "/tenders";
  }
  window.__qvBack = back;

  function editable(t) {
    return !!t && (t.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(t.tagName));
  }

  if (!isWin) {
    document.addEventListener("keydown", function (e) {
      if (e.altKey && !e.ctrlKey && !e.metaKey && (e.key === "ArrowLeft" || e.key === "ArrowRight")) {
        if (editable(e.target)) return;
        e.preventDefault();
        if (e.key === "ArrowLeft") back();
        else history.forward();
      } else if (e.metaKey && (e.key === "[" || e.key === "]")) {
        e.preventDefault();
        if (e.key === "[") back();
        else history.forward();
      }
    }, true);
    document.addEventListener("mouseup", function (e) {
      if (e.button === 3) {
        e.preventDefault();
        back();
      } else if (e.button === 4) {
        e.preventDefault();
        history.forward();
      }
    }, true);
  }

  // Pages without the cabinet's menu get a way back.
  ready(function () {
    if (!document.body || document.querySelector("header.top") || NO_BACK.test(location.pathname) ||
        document.getElementById("qv-back")) {
      return;
    }
    var bar = document.createElement("div");
    bar.id = "qv-back";
    bar.setAttribute("style", BACK_BAR_STYLE);
    var b = document.createElement("button");
    b.type = "button";
    b.className = "btn sm sec";
    b.setAttribute("data-back", "");
    b.title = "Назад (Alt+←)";
    b.innerHTML = ICON_BACK + " Назад";
    b.addEventListener("click", function () {
      back();
    });
    var home = document.createElement("a");
    home.className = "btn sm sec";
    home.href = "/tenders";
    home.setAttribute("data-home", "");
    home.title = "До кабінету";
    home.innerHTML = ICON_HOME + " Кабінет";
    bar.appendChild(b);
    bar.appendChild(home);
    document.body.appendChild(bar);
  });

  window.__qvUpdate = function (ver) {
    ready(function () {
      if (document.getElementById("qv-upd") || !document.body) return;
      var banner = document.createElement("div");
      banner.id = "qv-upd";
      banner.className = "alert";
      banner.setAttribute("role", "status");
      banner.setAttribute("style", BANNER_STYLE);
      banner.innerHTML = "<span>Доступна нова версія Кворвейн " + esc(ver) + "</span>" +
        '<button type="button" class="sm" data-go>Оновити й перезапустити</button>' +
        '<button type="button" class="sm sec" data-later>Пізніше</button>';
      banner.querySelector("[data-later]").addEventListener("click", function () {
        detach(banner);
      });
      var go = banner.querySelector("[data-go]");
      go.addEventListener("click", function () {
        go.disabled = true;
        go.textContent = "Завантаження оновлення…";
        invoke("check_update", { install: true }).then(function (info) {
          if (info && info.error) {
            toast("Не вдалося оновити: спробуйте пізніше", "err");
            detach(banner);
          }
        }, noop);
      });
      document.body.appendChild(banner);
    });
  };

  window.__qvRunMonitor = function () {
    fetch("/settings/monitor/run", {
      method: "POST",
      credentials: "same-origin",
      headers: { "X-CSRF-Token": csrf(), "HX-Request": "true" }
    }).then(function (r) {
      if (r.status === 401 || (r.redirected && r.url.indexOf("/login") !== -1)) {
        toast("Увійдіть у кабінет, щоб запустити моніторинг", "err", 4000);
      } else if (r.status >= 200 && r.status < 300) {
        toast("Моніторинг запущено. Нові тендери з'являться в розділі «Тендери».", "ok", 6000);
      } else {
        toast("Не вдалося запустити моніторинг (" + r.status + ")", "err", 6000);
      }
    }, function () {
      toast("Немає з'єднання з сервером", "err", 4000);
    });
  };

  // Desktop notifications: this computer is a device of the signed-in account; the feed is
  // polled every minute, also while the window is hidden, and each new event goes to the host.
  var POLL_MS = 60000;
  var busy = false;

  function token() {
    var stored = localStorage.getItem("qv_desk_token");
    if (stored) return stored;
    var bytes = new Uint8Array(16);
    crypto.getRandomValues(bytes);
    var t = "desktop-";
    for (var i = 0; i < bytes.length; i++) t += (bytes[i] < 16 ? "0" : "") + bytes[i].toString(16);
    localStorage.setItem("qv_desk_token", t);
    return t;
  }

  function jsonHeaders() {
    return { "Content-Type": "application/json", "X-CSRF-Token": csrf() };
  }

  function osName(os) {
    if (os === "windows") return "Windows";
    if (os === "macos") return "macOS";
    return "Linux";
  }

  function register(info) {
    if (sessionStorage.getItem("qv_desk_reg") === info.version) return;
    return fetch("/api/v1/push/devices", {
      method: "POST",
      credentials: "same-origin",
      headers: jsonHeaders(),
      body: JSON.stringify({
        token: token(),
        platform: "desktop",
        app_version: info.version,
        device_name: "ПК · " + osName(info.os)
      })
    }).then(function (r) {
      if (r.status >= 200 && r.status < 300) sessionStorage.setItem("qv_desk_reg", info.version);
    });
  }

  function cursor() {
    var stored = localStorage.getItem("qv_desk_cursor");
    if (stored === null) return -1;
    return parseInt(stored, 10) || 0;
  }

  function notify(title, body, url) {
    invoke("desktop_notify", { title: title, body: body, url: url }).catch(noop);
  }

  function show(items) {
    if (items.length > 3) {
      notify("Кворвейн: " + items.length + " нових подій", items[items.length - 1].title,
        "/tenders?sort=new");
      return;
    }
    items.forEach(function (item) {
      notify(item.title, item.body || "", item.url || "/");
    });
  }

  function poll() {
    if (busy) return;
    busy = true;
    Promise.resolve().then(function () {
      return fetch("/api/v1/notifications?since=" + cursor() + "&token=" +
        encodeURIComponent(token()), {
        credentials: "same-origin",
        headers: { Accept: "application/json" }
      });
    }).then(function (r) {
      if (r.status < 200 || r.status >= 300 || r.redirected) throw new Error("feed " + r.status);
      return r.json();
    }).then(function (data) {
      var items = data.items || [];
      localStorage.setItem("qv_desk_cursor", data.cursor ? String(data.cursor) : "0");
      show(items);
    }).catch(noop).then(function () {
      busy = false;
    });
  }

  function submitUntouched(form) {
    HTMLFormElement.prototype.submit.call(form);
  }

  function onSubmit(e) {
    var form = e.target;
    if (!(form instanceof HTMLFormElement)) return;
    var action;
    try {
      action = new URL(form.getAttribute("action") || "", location.href).href;
    } catch (_) {
      return;
    }
    if (!/\/logout$/.test(action)) return;
    var t = localStorage.getItem("qv_desk_token");
    if (!t) return;
    e.preventDefault();
    sessionStorage.removeItem("qv_desk_reg");
    localStorage.removeItem("qv_desk_cursor");
    fetch("/api/v1/push/devices/unregister", {
      method: "POST",
      credentials: "same-origin",
      keepalive: true,
      headers: jsonHeaders(),
      body: JSON.stringify({ token: t })
    }).catch(noop).then(function () {
      submitUntouched(form);
    });
  }

  ready(function () {
    var signedIn = !!document.body && document.body.getAttribute("data-auth") === "1";
    document.addEventListener("submit", onSubmit, true);
    if (!signedIn) return;
    invoke("app_info").then(register).catch(noop).then(function () {
      poll();
      setInterval(poll, POLL_MS);
    });
    // After sleep or a lost network the host asks for the events missed meanwhile at once; the
    // minute between polls stays as it is.
    window.__qvPollFeed = poll;
  });
})();

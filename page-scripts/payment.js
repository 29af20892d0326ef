// Панель «Назад» / «До кабінету» на сторінках платіжних систем, де немає шляху назад до
// кабінету. Сторінка чужа: жодних команд програми, елементи лише через DOM і стилі через
// властивості style (політика безпеки сторінки їх не блокує, на відміну від атрибута style
// чи HTML-рядків), а панель повертається, коли скрипти сторінки перемальовують body.
(function () {
  "use strict";
  if (window.__qvPayBack) return;
  window.__qvPayBack = 1;

  // Підставляється під час збирання: адреса сервісу, для якої зібрано програму.
  var BUILT_IN_BASE = "@QV_SERVICE_BASE_URL@";
  var HOME = window.__QV_PAY_HOME__ || BUILT_IN_BASE.replace(/\/+$/, "") + "/billing";
  var isWin = navigator.userAgent.indexOf("Windows") !== -1;
  var SVG = "http://www.w3.org/2000/svg";
  var BAR_STYLE =
    "all:initial;position:fixed;left:12px;bottom:12px;z-index:2147483647;display:flex;gap:6px";
  var BUTTON_STYLE =
    "all:initial;cursor:pointer;display:inline-flex;align-items:center;" +
    "font:600 14px/1 system-ui,-apple-system,sans-serif;" +
    "color:#0d3f73;background:#fff;border:1px solid #cfd6e2;border-radius:9px;padding:9px 12px;" +
    "box-shadow:0 2px 8px rgba(16,24,40,.12)";
  var BACK_OUTLINES = ["M15 18l-6-6 6-6", "M9 12h11"];
  var HOME_OUTLINES = ["M3 11l9-8 9 8M5 10v10h14V10", "M10 20v-6h4v6"];

  function goHome() {
    location.href = HOME;
  }

  // З однією сторінкою в історії повертатися нікуди, тож ведемо до тарифів.
  function back() {
    if (history.length > 1) history.back();
    else goHome();
  }

  if (!isWin) {
    // У Windows ці жести вже дає сам вебпереглядач.
    document.addEventListener("keydown", function (e) {
      var t = e.target;
      if (t && (t.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(t.tagName))) return;
      var altLeft = e.altKey && e.key === "ArrowLeft" && !e.ctrlKey && !e.metaKey;
      if (altLeft || (e.metaKey && e.key === "[")) {
        e.preventDefault();
        back();
      }
    }, true);
    document.addEventListener("mouseup", function (e) {
      if (e.button === 3) {
        e.preventDefault();
        back();
      }
    }, true);
  }

  function icon(outlines) {
    var svg = document.createElementNS(SVG, "svg");
    var attributes = {
      width: "16", height: "16", viewBox: "0 0 24 24", fill: "none", stroke: "currentColor",
      "stroke-width": "2", "stroke-linecap": "round", "stroke-linejoin": "round",
      "aria-hidden": "true"
    };
    Object.keys(attributes).forEach(function (name) { svg.setAttribute(name, attributes[name]); });
    svg.style.verticalAlign = "-3px";
    svg.style.marginRight = "6px";
    outlines.forEach(function (d) {
      var path = document.createElementNS(SVG, "path");
      path.setAttribute("d", d);
      svg.appendChild(path);
    });
    return svg;
  }

  function button(label, title, outlines, action) {
    var b = document.createElement("button");
    b.type = "button";
    b.title = title;
    b.style.cssText = BUTTON_STYLE;
    b.appendChild(icon(outlines));
    b.appendChild(document.createTextNode(label));
    // Перехоплюємо ще на спуску, щоб обробники сторінки не побачили натискання.
    b.addEventListener("click", function (e) {
      e.preventDefault();
      e.stopPropagation();
      action();
    }, true);
    return b;
  }

  function mount() {
    if (!document.body || document.getElementById("qv-pay-back")) return;
    var bar = document.createElement("div");
    bar.id = "qv-pay-back";
    bar.style.cssText = BAR_STYLE;
    bar.appendChild(button("Назад", isWin ? "Назад" : "Назад (Alt+← / ⌘[)", BACK_OUTLINES, back));
    bar.appendChild(
      button("До кабінету", "Повернутися до тарифів у кабінеті", HOME_OUTLINES, goHome));
    document.body.appendChild(bar);
  }

  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", mount);
  else mount();

  try {
    new MutationObserver(function () {
      if (!document.getElementById("qv-pay-back")) mount();
    }).observe(document.documentElement, { childList: true, subtree: true });
  } catch (_) {
    // Без спостерігача панель просто не повернеться після перемальовування.
  }
})();

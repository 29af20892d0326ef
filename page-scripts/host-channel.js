// Runs in the host's own script world of the top-level document only: frames never get it,
// and page scripts cannot call the message handler directly.
// It only carries calls: the page's text goes to the host as it came, and the host checks it.
(function () {
  var handler = window.webkit.messageHandlers.qvHost;
  function answer(id, envelope) {
    envelope.id = id;
    document.dispatchEvent(new CustomEvent("qv:host-reply", { detail: JSON.stringify(envelope) }));
  }
  // The id routes the answer back, so a call without a numeric one cannot be answered.
  function callId(detail) {
    if (typeof detail !== "string") return undefined;
    var call;
    try { call = JSON.parse(detail); } catch (_) { return undefined; }
    return call !== null && typeof call === "object" && typeof call.id === "number" ? call.id : undefined;
  }
  document.addEventListener("qv:host-call", function (e) {
    var detail = e.detail;
    var id = callId(detail);
    if (id === undefined) return;
    handler.postMessage(JSON.stringify({ page: location.href, call: detail })).then(
      function (text) { answer(id, JSON.parse(text)); },
      function (err) { answer(id, { ok: false, error: String(err && err.message || err) }); });
  });
})();

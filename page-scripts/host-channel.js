// Runs in a script world of its own in the top-level document only: frames never get it, and
// page scripts cannot reach `post`, which the web process's extension passes in and which sends
// the text to the host and calls back with the host's answer or an error.
// It only carries calls: the page's text goes to the host as it came, and the host checks it.
(function (post) {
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
    post(JSON.stringify({ page: location.href, call: detail }),
      function (text) { answer(id, JSON.parse(text)); },
      function (error) { answer(id, { ok: false, error: String(error) }); });
  });
})

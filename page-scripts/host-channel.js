// Runs in the host's own script world of the top-level document only: frames never get it,
// and page scripts cannot call the message handler directly.
(function () {
  var handler = window.webkit.messageHandlers.qvHost;
  function answer(id, envelope) {
    envelope.id = id;
    document.dispatchEvent(new CustomEvent("qv:host-reply", { detail: JSON.stringify(envelope) }));
  }
  document.addEventListener("qv:host-call", function (e) {
    var call;
    try { call = JSON.parse(e.detail); } catch (_) { return; }
    if (!call || typeof call.id !== "number") return;
    handler.postMessage(JSON.stringify({ cmd: call.cmd, args: call.args, page: location.href })).then(
      function (text) { answer(call.id, JSON.parse(text)); },
      function (err) { answer(call.id, { ok: false, error: String(err && err.message || err) }); });
  });
})();

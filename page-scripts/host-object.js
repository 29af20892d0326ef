// The page's way to the host: window.__QV_HOST__ (public) and __QV_HOST_INTERNALS__
// (used by our own start page). Calls travel as DOM events to the host channel, which
// runs in a script world that page scripts cannot reach.
(function () {
  if (window.__QV_HOST__) return;
  var seq = 0;
  var pending = new Map();
  document.addEventListener("qv:host-reply", function (e) {
    var answer;
    try { answer = JSON.parse(e.detail); } catch (_) { return; }
    var call = pending.get(answer.id);
    if (!call) return;
    pending.delete(answer.id);
    if (answer.ok) call.resolve(answer.value); else call.reject(answer.error);
  });
  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      var id = ++seq;
      pending.set(id, { resolve: resolve, reject: reject });
      var detail = JSON.stringify({ id: id, cmd: String(cmd), args: args === undefined ? {} : args });
      document.dispatchEvent(new CustomEvent("qv:host-call", { detail: detail }));
    });
  }
  var api = Object.freeze({ invoke: invoke });
  Object.defineProperty(window, "__QV_HOST__", { value: api });
  Object.defineProperty(window, "__QV_HOST_INTERNALS__", { value: api });
})();


window.qvTest = {
  calls: [],
  report: function (tag, outcome) {
    fetch("/__report?event=check&tag=" + encodeURIComponent(tag) +
          "&outcome=" + encodeURIComponent(JSON.stringify(outcome)),
          { cache: "no-store", keepalive: true });
  },
  // A click the page's own script makes on a download link of its document: taken by the
  // program while the user's click that led to it is recent, else left to the engine.
  clickDownloadLink: function (href) {
    var a = document.createElement("a");
    a.href = href;
    a.setAttribute("download", "");
    document.body.appendChild(a);
    a.click();
  },
  // Puts the element over the whole window, so that a click anywhere in it lands on it.
  coverWindow: function (element) {
    element.style.cssText =
        "position:fixed;left:0;top:0;right:0;bottom:0;display:block;z-index:2147483647";
    document.body.appendChild(element);
    return element;
  },
  until: function (condition, then) {
    if (condition()) then();
    else setTimeout(function () { qvTest.until(condition, then); }, 20);
  }
};
document.addEventListener("qv:host-call", function (e) {
  var call = JSON.parse(e.detail);
  qvTest.calls.push({ cmd: call.cmd, args: call.args });
});


window.qvTest = {
  calls: [],
  report: function (tag, outcome) {
    fetch("/__report?event=check&tag=" + encodeURIComponent(tag) +
          "&outcome=" + encodeURIComponent(JSON.stringify(outcome)),
          { cache: "no-store", keepalive: true });
  },
  // A click on a download link, as a user makes it; the engine sees the element, not a URL.
  clickDownloadLink: function (href) {
    var a = document.createElement("a");
    a.href = href;
    a.setAttribute("download", "");
    document.body.appendChild(a);
    a.click();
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

// The user's own clicks on download links of the top document, in the program's script world:
// the program downloads each link of the page's origin itself. A click the page's script made
// counts only while the user's own action is recent.
(function () {
  var handler = window.webkit.messageHandlers.qvDownloadLink;
  function take(href, name) {
    var url;
    try { url = new URL(href, document.baseURI); } catch (e) { return false; }
    if (url.origin !== location.origin || !/^https?:$/.test(url.protocol)) return false;
    handler.postMessage({ url: url.href, name: name });
    return true;
  }
  window.addEventListener("click", function (event) {
    if (!event.isTrusted || event.defaultPrevented || event.button !== 0) return;
    var a = event.target && event.target.closest ? event.target.closest("a[download]") : null;
    if (!a || !a.href || !a.isConnected || a.ownerDocument !== document) return;
    if (take(a.href, a.getAttribute("download") || "")) event.preventDefault();
  });
  // A click the page's script made ("download all" buttons make their links on the fly and
  // click them) counts only while the user's own action is recent.
  document.addEventListener("qv:download-link", function (event) {
    if (!navigator.userActivation || !navigator.userActivation.isActive) return;
    var link;
    try { link = JSON.parse(event.detail); } catch (e) { return; }
    if (!link || typeof link.url !== "string" || typeof link.name !== "string") return;
    if (take(link.url, link.name)) event.preventDefault();
  });
})();

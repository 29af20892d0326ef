// Clicks the page's script makes on download links, in the page's world, which sees them also on
// links that are in no document: it asks the program's world with an event it may cancel.
(function () {
  if (window.__qvDownloadLinks) return;
  Object.defineProperty(window, "__qvDownloadLinks", { value: true });
  function ask(event) {
    if (event.isTrusted || event.defaultPrevented || event.button !== 0) return;
    var a = event.target && event.target.closest ? event.target.closest("a[download]") : null;
    if (!a || !a.href) return;
    var detail = JSON.stringify({ url: a.href, name: a.getAttribute("download") || "" });
    var asked = new CustomEvent("qv:download-link", { detail: detail, cancelable: true });
    if (!document.dispatchEvent(asked)) event.preventDefault();
  }
  window.addEventListener("click", ask);
  // A link that is in no document sends its click nowhere else.
  var click = HTMLAnchorElement.prototype.click;
  HTMLAnchorElement.prototype.click = function () {
    if (!this.isConnected) this.addEventListener("click", ask, { once: true });
    return click.apply(this, arguments);
  };
})();

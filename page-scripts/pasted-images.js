// On the user's own paste of a picture alone on the clipboard, in the program's script world of
// every frame: the top frame asks the program for the clipboard's image and hands the page the
// same paste with the image as a file. A middle click's paste of the selected text never reaches
// the page.
(function () {
  // The engine pastes the selection in the same task as the middle button's release.
  var middleClick = false;
  window.addEventListener("mouseup", function (event) {
    if (!event.isTrusted || event.button !== 1) return;
    middleClick = true;
    setTimeout(function () { middleClick = false; }, 0);
  }, true);
  window.addEventListener("paste", function (event) {
    if (event.isTrusted && middleClick) event.stopImmediatePropagation();
  }, true);
  if (window.top !== window) return;

  var handler = window.webkit.messageHandlers.qvPastedImage;
  function bytes(base64) {
    var text = atob(base64), out = new Uint8Array(text.length);
    for (var i = 0; i < text.length; ++i) out[i] = text.charCodeAt(i);
    return out;
  }
  function paste(target, file) {
    var transfer = new DataTransfer();
    if (file) transfer.items.add(file);
    var event = new ClipboardEvent("paste",
        { clipboardData: transfer, bubbles: true, cancelable: true, composed: true });
    if (target.dispatchEvent(event) && file && target.isContentEditable)
      document.execCommand("insertImage", false, URL.createObjectURL(file));
  }
  // The engine lists no types for the clipboard's content, so its text is asked for instead.
  function holdsWhatTheEngineTakes(data) {
    return data.types.length > 0 || data.files.length > 0 || data.getData("text/plain") !== "" ||
        data.getData("text/html") !== "" || data.getData("text/uri-list") !== "";
  }
  window.addEventListener("paste", function (event) {
    var data = event.clipboardData;
    if (!event.isTrusted || !data || holdsWhatTheEngineTakes(data)) return;
    event.stopImmediatePropagation();
    event.preventDefault();
    var target = event.target;
    handler.postMessage(null).then(function (png) {
      paste(target, png ? new File([bytes(png)], "image.png", { type: "image/png" }) : null);
    });
  }, true);
})();

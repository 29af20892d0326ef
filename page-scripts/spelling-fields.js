// Tells the program when the user turns to a text field that is checked: a click on it, or the
// focus that came with the user's own action.
(function () {
  function isChecked(target) {
    if (!target || !target.spellcheck) return false;
    if (target.isContentEditable || target.localName === "textarea") return true;
    return target.localName === "input" && (target.type === "text" || target.type === "search");
  }
  function tell(event) {
    if (isChecked(event.target)) webkit.messageHandlers.qvSpellingField.postMessage(null);
  }
  addEventListener("mousedown", tell, true);
  addEventListener("focusin", function (event) {
    if (!navigator.userActivation || navigator.userActivation.isActive) tell(event);
  }, true);
})();

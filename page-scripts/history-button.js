// A release of the mouse's back or forward button, at the pointer, as the DOM's button 3 or 4:
// the bridge script takes it as one step back or forward. The window fills in the button and
// the point before each run.
(function () {
  var t = document.elementFromPoint({{QV_X}}, {{QV_Y}}) || document.body || document.documentElement;
  t.dispatchEvent(new MouseEvent("mouseup", {
    bubbles: true, cancelable: true, composed: true, view: window,
    button: {{QV_BUTTON}}, clientX: {{QV_X}}, clientY: {{QV_Y}}
  }));
})()

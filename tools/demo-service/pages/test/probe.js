
(function () {
  document.addEventListener("DOMContentLoaded", function () {
    var host = typeof window.__QV_HOST__ === "object" ? "1" : "0";
    var bridge = window.__qvBridge ? "1" : "0";
    var back = document.getElementById("qv-back") ? "1" : "0";
    fetch("/__report?event=load&page=" + encodeURIComponent(location.pathname + location.search) +
          "&history=" + history.length + "&host=" + host + "&bridge=" + bridge + "&back=" + back,
          { cache: "no-store" });
  });
})();

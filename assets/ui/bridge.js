// The page's side of the plug-in's script channel: fetch the next script, run it, post back what
// it returned. Loaded from the plug-in's own loopback server; the token comes with this script's
// address, so a page served from elsewhere can load it too.
(function () {
  "use strict";
  if (window.VN_bridgeRunning) return;
  window.VN_bridgeRunning = true;

  var source = new URL(document.currentScript.src);
  var base = source.origin + "/vantrel/bridge/";
  var token = encodeURIComponent(source.searchParams.get("token") || "");
  var idleMs = 60;
  var retryMs = 250;

  function run(script) {
    try {
      var value = (0, eval)(script);
      return typeof value === "string" ? { outcome: "value", body: value } : { outcome: "none", body: "" };
    } catch (e) {
      return { outcome: "error", body: "" };
    }
  }

  function next() {
    fetch(base + "next?token=" + token, { cache: "no-store" })
      .then(function (response) {
        if (response.status !== 200) return false;
        return response.text().then(function (text) {
          var split = text.indexOf("\n");
          var id = text.slice(0, split);
          var result = run(text.slice(split + 1));
          return fetch(base + "answer?token=" + token + "&id=" + id + "&outcome=" + result.outcome, {
            method: "POST",
            headers: { "Content-Type": "text/plain" },
            body: result.body
          }).then(function () { return true; });
        });
      })
      .then(function (ran) { setTimeout(next, ran ? 0 : idleMs); },
            function () { setTimeout(next, retryMs); });
  }

  next();
})();

// Vantrel's page: draws the state that the plug-in pushes in, queues the user's commands on
// window.VN_cmdQueue, and tells the plug-in where the hosted editor goes and what size it wants.
(function () {
  "use strict";

  var PANEL_WIDTH = 320, GAP = 16, BAR_HEIGHT = 64, MIN_STAGE_WIDTH = 460, EMPTY_SLOT_HEIGHT = 300;
  var EDIT_HOLD_MS = 700;

  var state = null;
  var lastEdit = {};
  var el = {};

  function $(id) { return document.getElementById(id); }

  function send(command) {
    layoutChanged();
    var queue = window.VN_cmdQueue;
    if (!Array.isArray(queue)) queue = window.VN_cmdQueue = [];
    // A slider drag sends many band changes between two polls: only the last one matters.
    if (command.type === "bands" && queue.length && queue[queue.length - 1].type === "bands")
      queue[queue.length - 1] = command;
    else
      queue.push(command);
  }

  function edited(key) { lastEdit[key] = performance.now(); editedSinceDraw = true; }
  function recentlyEdited(key) { return performance.now() - (lastEdit[key] || -1e9) < EDIT_HOLD_MS; }

  // Band frequencies move on a logarithmic slider from 20 Hz to 20 kHz.
  function sliderToHz(v) { return 20 * Math.pow(1000, v / 1000); }
  function hzToSlider(hz) { return Math.round(1000 * Math.log(Math.max(20, hz) / 20) / Math.log(1000)); }
  function formatHz(hz) { return hz >= 1000 ? (hz / 1000).toFixed(hz >= 10000 ? 1 : 2) + " kHz" : Math.round(hz) + " Hz"; }
  function formatDb(db) { return db <= -99.5 ? "\u2212\u221e" : (db > 0 ? "+" : db < 0 ? "\u2212" : "") + Math.abs(db).toFixed(1); }
  function meterWidth(db) { return Math.max(0, Math.min(1, (db + 60) / 60)) * 100 + "%"; }

  // The state arrives every 60 ms, mostly unchanged: only a real change may touch the page, or
  // WebKit lays it out and paints it again each time.
  function setText(node, text) { if (node.textContent !== text) node.textContent = text; }
  function setStyle(node, property, value) { if (node.style[property] !== value) node.style[property] = value; }
  function setHidden(node, hidden) { if (node.hidden !== hidden) node.hidden = hidden; }
  function setClass(node, name) { if (node.className !== name) node.className = name; }
  function setAttr(node, name, value) { if (node.getAttribute(name) !== value) node.setAttribute(name, value); }
  function setValue(input, value) { if (input.value !== String(value)) input.value = value; }
  function setChecked(input, checked) { if (input.checked !== checked) input.checked = checked; }

  // Polls already on their way carry the bands from before a change: for a moment after the
  // user's own change, the page's copy is the truth.
  var localBands = null;

  function currentBands() {
    var b = recentlyEdited("bands") && localBands ? localBands
          : state ? state.bands : { lo: 200, hi: 2000, mask: 7, slope: 24, solo: 0 };
    return { lo: b.lo, hi: b.hi, mask: b.mask, slope: b.slope, solo: b.solo };
  }

  function keepLocalBands(bands) {
    layoutChanged();
    edited("bands");
    localBands = bands;
    drawBands(bands);
  }

  function sendBands(bands) {
    send({ type: "bands", lo: bands.lo, hi: bands.hi, mask: bands.mask, slope: bands.slope });
    keepLocalBands(bands);
  }

  //==============================================================================
  function drawStatus(s) {
    var body = document.body;
    body.classList.toggle("rolling", s.phase === "rolling");
    body.classList.toggle("error-phase", s.phase === "error");

    var title, sub;
    if (s.phase === "rolling") { title = "Rolling the dice\u2026"; sub = "Looking through your VST3 folders."; }
    else if (s.phase === "ready") { title = s.name || "A vantrel occurred"; sub = [s.maker, s.tag].filter(Boolean).join(" \u00b7 "); }
    else if (s.phase === "error") { title = "Something went wrong"; sub = "Try Roll again."; }
    else { title = "Ready for a vantrel"; sub = "Press Roll to choose a VST3."; }
    setText(el.statusTitle, title);
    setText(el.statusSub, sub);

    setText(el.fxName, s.name || "No effect yet");
    setText(el.fxMaker, s.maker || "");
    setHidden(el.fxTag, s.phase !== "ready" || !s.tag || s.tag === s.maker);
    setText(el.fxTag, s.tag || "");
    setHidden(el.fxPresetBox, !s.name);
    setText(el.fxPreset, s.preset || "Default");
    // In the error phase "tag" carries the error's detail (what to do, or why a load failed); it
    // falls back to the maker, and to the message itself when there is no title.
    var error = s.phase === "error";
    var detail = error && s.tag && s.tag !== s.maker && s.tag !== s.message ? s.tag : "";
    setHidden(el.error, !error);
    setText(el.errorMessage, error ? (s.message || "") : "");
    setHidden(el.errorDetail, !detail);
    setText(el.errorDetail, detail);
  }

  function drawSlot(s) {
    var hosting = !!s.hasEditor && s.slotW > 0 && s.slotH > 0;
    el.slot.classList.toggle("hosting", hosting);
    var w = Math.max(hosting ? s.slotW : 0, MIN_STAGE_WIDTH);
    var h = hosting ? s.slotH : EMPTY_SLOT_HEIGHT;
    setStyle(el.stage, "width", w + "px");
    setStyle(el.slot, "width", (hosting ? s.slotW : w) + "px");
    setStyle(el.slot, "height", h + "px");
  }

  function drawMatch(m) {
    if (!recentlyEdited("match")) setChecked(el.matchOn, !!m.on);
    // Switched on but matching no block (none yet, or a band soloed) is not "off".
    var shown = !m.on ? "off" : m.settling ? "settling" : m.state === "off" ? "idle" : m.state;
    setText(el.matchState, shown);
    setClass(el.matchState, "pill " + (m.on ? m.state : "off"));
    setText(el.matchTrim, formatDb(m.trim) + " dB");
    setStyle(el.meterIn, "width", meterWidth(m["in"]));
    setStyle(el.meterOut, "width", meterWidth(m.out));
    setText(el.meterInDb, formatDb(m["in"]));
    setText(el.meterOutDb, formatDb(m.out));
  }

  function press(button, on) {
    button.classList.toggle("on", on);
    setAttr(button, "aria-pressed", on ? "true" : "false");
  }

  function drawBands(b) {
    Array.prototype.forEach.call(el.bandMask.children, function (button) {
      press(button, (b.mask & Number(button.dataset.bit)) !== 0);
    });
    if (!el.bandLo.matches(":active")) setValue(el.bandLo, hzToSlider(b.lo));
    if (!el.bandHi.matches(":active")) setValue(el.bandHi, hzToSlider(b.hi));
    setText(el.bandLoOut, formatHz(b.lo));
    setText(el.bandHiOut, formatHz(b.hi));
    setAttr(el.bandLo, "aria-valuetext", formatHz(b.lo));
    setAttr(el.bandHi, "aria-valuetext", formatHz(b.hi));
    Array.prototype.forEach.call(el.bandSlope.children, function (button) {
      press(button, Number(button.dataset.value) === b.slope);
    });
    Array.prototype.forEach.call(el.bandSolo.children, function (button) {
      press(button, Number(button.dataset.value) === b.solo);
    });
  }

  function folderItem(path, missing, extra) {
    var li = document.createElement("li");
    li.dataset.path = path;
    if (missing) li.classList.add("missing");
    var span = document.createElement("span");
    span.className = "path";
    span.textContent = path;
    li.appendChild(span);
    if (missing) {
      var badge = document.createElement("span");
      badge.className = "badge";
      badge.textContent = "missing";
      li.appendChild(badge);
    }
    if (extra) {
      var remove = document.createElement("button");
      remove.textContent = "Remove";
      remove.title = "Stop searching this folder";
      remove.setAttribute("aria-label", "Remove " + path);
      remove.addEventListener("click", function () {
        send({ type: "removeScanFolder", path: path });
        li.remove();
      });
      li.appendChild(remove);
    }
    return li;
  }

  function fillList(list, paths, missing, extra, emptyText) {
    var key = JSON.stringify([paths, missing]);
    if (list.dataset.key === key) return;
    list.dataset.key = key;
    list.textContent = "";
    paths.forEach(function (path) { list.appendChild(folderItem(path, missing.indexOf(path) >= 0, extra)); });
    if (!paths.length) {
      var none = document.createElement("li");
      none.className = "none";
      none.textContent = emptyText;
      list.appendChild(none);
    }
  }

  function drawFolders(f) {
    if (!recentlyEdited("standard")) setChecked(el.useStandard, !!f.useStandard);
    el.standardList.classList.toggle("off", !f.useStandard);
    Array.prototype.forEach.call(el.standardList.children, function (li) { li.classList.toggle("off", !f.useStandard); });
    fillList(el.standardList, f.standard || [], f.missing || [], false, "");
    fillList(el.extraList, f.extra || [], f.missing || [], true, "None yet: add the folder your VST3s are in.");
    setText(el.bundleCount, f.bundles < 0 ? "looking\u2026" : f.bundles + (f.bundles === 1 ? " bundle" : " bundles"));
  }

  // A document equal to the one last drawn leaves the page alone: drawing it would only read the
  // page back to find nothing to change. It is drawn again after the user changed something, and
  // once more when an edit hold has run out, so that the page shows the plug-in's state again.
  var drawnText = null, drawnDuringHold = false, editedSinceDraw = false;

  function editHoldRunning() { return recentlyEdited("match") || recentlyEdited("bands") || recentlyEdited("standard"); }

  function applyState(s) {
    state = s;
    if (!el.stage) return;
    var text = JSON.stringify(s);
    if (text === drawnText && !drawnDuringHold && !editedSinceDraw) return;
    layoutChanged();
    drawStatus(s);
    drawSlot(s);
    drawMatch(s.match);
    if (!recentlyEdited("bands")) drawBands(s.bands);
    drawFolders(s.scan);
    drawnText = text;
    drawnDuringHold = editHoldRunning();
    editedSinceDraw = false;
  }

  // The slot's place and the size the page needs change only with the layout, so they are measured
  // again only after the page or the view changed, not at every poll: a measure is a layout pass.
  var measured = null;

  function layoutChanged() { measured = null; }

  function measure() {
    if (!measured) {
      var r = el.slot.getBoundingClientRect();
      // What the page needs side by side: the stage at the hosted editor's size and the panel.
      var stageWidth = el.stage.offsetWidth || MIN_STAGE_WIDTH;
      var tallest = Math.max(el.stage.offsetHeight, el.panel.offsetHeight);
      measured = {
        slot: { x: Math.round(r.left), y: Math.round(r.top), width: Math.round(r.width), height: Math.round(r.height) },
        content: { width: GAP + stageWidth + GAP + PANEL_WIDTH + GAP, height: BAR_HEIGHT + GAP + tallest + GAP }
      };
    }
    return measured;
  }

  function getSlotRect() {
    if (!el.slot || !state || !state.hasEditor) return null;
    return measure().slot;
  }

  function getContentSize() {
    if (!el.stage) return null;
    return measure().content;
  }

  window.Vantrel = { applyState: applyState, getSlotRect: getSlotRect, getContentSize: getContentSize };
  if (!Array.isArray(window.VN_cmdQueue)) window.VN_cmdQueue = [];

  //==============================================================================
  function wire() {
    ["die", "roll", "stage", "slot", "panel"].forEach(function (id) { el[id] = $(id); });
    el.statusTitle = $("status-title"); el.statusSub = $("status-sub");
    el.fxName = $("fx-name"); el.fxMaker = $("fx-maker"); el.fxTag = $("fx-tag");
    el.fxPreset = $("fx-preset"); el.fxPresetBox = $("fx-preset-box"); el.error = $("error");
    el.errorMessage = $("error-message"); el.errorDetail = $("error-detail");
    el.matchOn = $("match-on"); el.matchState = $("match-state"); el.matchTrim = $("match-trim");
    el.meterIn = $("meter-in"); el.meterOut = $("meter-out"); el.meterInDb = $("meter-in-db"); el.meterOutDb = $("meter-out-db");
    el.bandMask = $("band-mask"); el.bandLo = $("band-lo"); el.bandHi = $("band-hi");
    el.bandLoOut = $("band-lo-out"); el.bandHiOut = $("band-hi-out"); el.bandSlope = $("band-slope"); el.bandSolo = $("band-solo");
    el.useStandard = $("use-standard"); el.standardList = $("standard-list"); el.extraList = $("extra-list");
    el.bundleCount = $("bundle-count");

    window.addEventListener("resize", layoutChanged);
    window.addEventListener("scroll", layoutChanged, true);
    if (document.fonts) document.fonts.addEventListener("loadingdone", layoutChanged);
    if (window.ResizeObserver)
      [document.documentElement, el.stage, el.panel, el.slot].forEach(function (node) {
        new ResizeObserver(layoutChanged).observe(node);
      });

    el.roll.addEventListener("click", function () { send({ type: "roll" }); });
    el.matchOn.addEventListener("change", function () { edited("match"); send({ type: "match", on: el.matchOn.checked }); });
    $("recalibrate").addEventListener("click", function () { send({ type: "recalibrate" }); });

    el.bandMask.addEventListener("click", function (e) {
      var bit = Number(e.target.dataset.bit);
      if (!bit) return;
      var b = currentBands();
      b.mask ^= bit;
      sendBands(b);
      // No band at all is not a setting the plug-in keeps: it runs every band through the effect.
      if (b.mask === 0) keepLocalBands({ lo: b.lo, hi: b.hi, mask: 7, slope: b.slope, solo: b.solo });
    });
    function slid() {
      var b = currentBands();
      var lo = sliderToHz(Number(el.bandLo.value)), hi = sliderToHz(Number(el.bandHi.value));
      b.lo = Math.round(Math.min(lo, hi));
      b.hi = Math.round(Math.max(lo, hi));
      sendBands(b);
    }
    el.bandLo.addEventListener("input", slid);
    el.bandHi.addEventListener("input", slid);
    el.bandSlope.addEventListener("click", function (e) {
      var v = Number(e.target.dataset.value);
      if (!v) return;
      var b = currentBands();
      b.slope = v;
      sendBands(b);
    });
    el.bandSolo.addEventListener("click", function (e) {
      if (e.target.dataset.value === undefined) return;
      var b = currentBands();
      b.solo = Number(e.target.dataset.value);
      send({ type: "solo", band: b.solo });
      keepLocalBands(b);
    });

    el.useStandard.addEventListener("change", function () { edited("standard"); send({ type: "useStandardFolders", on: el.useStandard.checked }); });
    $("add-folder").addEventListener("click", function () { send({ type: "addScanFolder" }); });
    $("rescan").addEventListener("click", function () { send({ type: "rescan" }); });

    // Space on a focused control presses that control; only from the page's background does it go
    // to the host's transport. R rolls anywhere but in a field that takes text.
    function onControl(target) {
      return !!target && target !== document.body && !!target.closest("button, input, select, textarea, a[href], [tabindex]");
    }
    function takesText(target) {
      return !!target && /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName) && target.type !== "checkbox" && target.type !== "range";
    }
    document.addEventListener("keydown", function (e) {
      if (e.ctrlKey || e.metaKey || e.altKey) return;
      // A held key rolls once, not once per repeat.
      if ((e.key === "r" || e.key === "R") && !takesText(e.target)) { e.preventDefault(); if (!e.repeat) send({ type: "roll" }); }
      else if (e.key === " " && window.VN_hostTransport && !onControl(e.target)) { e.preventDefault(); send({ type: "hostSpace" }); }
    });

    if (state) applyState(state);
    else { drawSlot({ hasEditor: false }); drawBands(currentBands()); }
  }

  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", wire);
  else wire();
})();

// The monitoring page: polls /data.json once a second, keeps the readings of
// the last ten minutes (started from /history.json), draws each as a line
// with its minimum and maximum, and lists the items by group. With a server
// started with --allow-set, a settable item gets a field and a button; the
// change is posted to /api/set with the token typed in above.
"use strict";

const WINDOW_MS = 10 * 60 * 1000;
const POLL_MS = 1000;
const TOKEN_HEADER = "X-Tunerctl-Token";

const state = {
  history: new Map(), // reading id -> {name, kind, unit, points: [[time_ms, value|null]]}
  lastSample: 0,
  allowSet: false,
  itemsTime: "",
  readingIds: new Set(),
};

function el(tag, attrs, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) {
    if (k === "class") e.className = v;
    else if (k === "text") e.textContent = v;
    else e.setAttribute(k, v);
  }
  for (const c of children) if (c !== null && c !== undefined) e.append(c);
  return e;
}

function fmt(value, unit) {
  if (value === null || value === undefined) return "–";
  const digits = unit === "V" ? 3 : unit === "C" ? 1 : 0;
  return value.toFixed(digits) + (unit === "C" ? " °C" : " " + unit);
}

function say(text, bad) {
  const m = document.getElementById("message");
  m.textContent = text;
  m.className = bad ? "message bad" : "message";
}

// ---- readings ---------------------------------------------------------------

function remember(id, name, kind, unit, time, value) {
  let h = state.history.get(id);
  if (!h) {
    h = { name, kind, unit, points: [] };
    state.history.set(id, h);
  }
  const last = h.points[h.points.length - 1];
  if (!last || last[0] < time) h.points.push([time, value]);
  while (h.points.length && h.points[0][0] < time - WINDOW_MS) h.points.shift();
}

function extremes(points) {
  let lo = null, hi = null;
  for (const [, v] of points) {
    if (v === null) continue;
    lo = lo === null ? v : Math.min(lo, v);
    hi = hi === null ? v : Math.max(hi, v);
  }
  return [lo, hi];
}

const SVG = "http://www.w3.org/2000/svg";
// The plot spans the last ten minutes, or since the first sample while the
// page has seen less than that.
function spanStart(points, now) {
  const first = points.length ? points[0][0] : now;
  return Math.max(now - WINDOW_MS, Math.min(first, now - 1000));
}

function spanText(points, now) {
  const seconds = Math.round((now - spanStart(points, now)) / 1000);
  return seconds >= 120 ? "last " + Math.round(seconds / 60) + " min" : "last " + seconds + " s";
}

function plot(points, now) {
  const svg = document.createElementNS(SVG, "svg");
  svg.setAttribute("viewBox", "0 0 600 100");
  svg.setAttribute("preserveAspectRatio", "none");
  svg.setAttribute("role", "img");
  const frame = document.createElementNS(SVG, "rect");
  frame.setAttribute("class", "frame");
  frame.setAttribute("x", "0");
  frame.setAttribute("y", "0");
  frame.setAttribute("width", "600");
  frame.setAttribute("height", "100");
  svg.append(frame);
  let [lo, hi] = extremes(points);
  if (lo === null) return svg;
  if (hi - lo < 1e-9) { lo -= 1; hi += 1; }
  const pad = (hi - lo) * 0.08;
  lo -= pad; hi += pad;
  const start = spanStart(points, now);
  const width = now - start;
  // One polyline per run of values; a gap (no value) breaks the line.
  let run = [];
  const flush = () => {
    if (run.length) {
      const line = document.createElementNS(SVG, "polyline");
      line.setAttribute("class", "trace");
      line.setAttribute("points", run.join(" "));
      svg.append(line);
    }
    run = [];
  };
  for (const [t, v] of points) {
    if (v === null) { flush(); continue; }
    const x = ((t - start) / width) * 600;
    const y = 100 - ((v - lo) / (hi - lo)) * 100;
    run.push(x.toFixed(1) + "," + y.toFixed(1));
  }
  flush();
  return svg;
}

function drawReadings(now) {
  const cards = document.getElementById("reading-cards");
  const fresh = [];
  for (const [id, h] of state.history) {
    const [lo, hi] = extremes(h.points);
    const last = h.points.length ? h.points[h.points.length - 1][1] : null;
    const card = el("div", {
      class: last === null ? "card failed" : "card",
      id: "reading-" + id,
      "data-kind": h.kind,
      "data-value": last === null ? "" : String(last),
      "data-min": lo === null ? "" : String(lo),
      "data-max": hi === null ? "" : String(hi),
      "data-samples": String(h.points.length),
    },
      el("div", { class: "name", text: h.name }),
      el("div", { class: "value", text: fmt(last, h.unit) }),
      el("div", { class: "range", text: "min " + fmt(lo, h.unit) + " · max " + fmt(hi, h.unit) +
        " · " + h.points.length + " samples" }),
      plot(h.points, now),
      el("div", { class: "span", text: spanText(h.points, now) }));
    fresh.push(card);
  }
  cards.replaceChildren(...fresh);
}

// ---- items ------------------------------------------------------------------

function valueText(item) {
  if (item.read && item.read.text !== undefined) return item.read.text;
  return item.status || "–";
}

function rangeText(item) {
  if (Array.isArray(item.options)) return item.options.map(o => o === null ? "–" : o).join(", ");
  if (item.range && item.range.text) return item.range.text;
  return "–";
}

function settable(item) {
  return state.allowSet && !state.readingIds.has(item.id) && !item.buffer &&
    (Array.isArray(item.options) || item.range !== undefined);
}

function changeCell(item) {
  const td = el("td", { class: "change" });
  if (!settable(item)) return td;
  let input;
  if (Array.isArray(item.options)) {
    input = el("select", { "aria-label": "new value of " + (item.name || item.id) });
    item.options.forEach((o, i) => input.append(el("option", { value: String(i), text: i + " " + o })));
    if (item.read && item.read.index !== undefined) input.value = String(item.read.index);
  } else {
    input = el("input", { type: "text", "aria-label": "new value of " + (item.name || item.id),
      title: "an index, or a value in the item's unit" });
    if (item.read && item.read.text !== undefined) input.value = item.read.text;
  }
  const button = el("button", { type: "button", text: "set" });
  button.addEventListener("click", () => change(item.id, input.value, button));
  td.append(input, " ", button);
  return td;
}

function drawItems(items) {
  const groups = new Map();
  for (const item of items) {
    if (!groups.has(item.group)) groups.set(item.group, []);
    groups.get(item.group).push(item);
  }
  const out = [];
  for (const [name, members] of groups) {
    const rows = members.map(item => el("tr", { id: "item-" + item.id },
      el("td", { class: "id", text: item.id }),
      el("td", { class: "name", text: item.name === null || item.name === undefined ? "–" : item.name }),
      el("td", { class: "value", "data-label": "value", text: valueText(item) }),
      el("td", { class: "range", "data-label": "range", text: rangeText(item) }),
      changeCell(item)));
    const head = el("tr", {}, el("th", { text: "Id" }), el("th", { text: "Name" }), el("th", { text: "Value" }),
      el("th", { class: "range", text: "Range or options" }), el("th", { text: state.allowSet ? "Change" : "" }));
    out.push(el("section", { class: "group", "data-group": name },
      el("h3", { text: name + " (" + members.length + " items)" }),
      el("div", { class: "table-wrap" }, el("table", {}, el("thead", {}, head), el("tbody", {}, ...rows)))));
  }
  document.getElementById("groups").replaceChildren(...out);
}

async function change(id, value, button) {
  const token = document.getElementById("token").value.trim();
  sessionStorage.setItem("token", token);
  const number = /^-?\d+$/.test(value) ? Number(value) : value;
  button.disabled = true;
  try {
    const res = await fetch("api/set", {
      method: "POST",
      headers: { "Content-Type": "application/json", [TOKEN_HEADER]: token },
      body: JSON.stringify({ id, value: number }),
    });
    const body = await res.json().catch(() => ({}));
    if (res.ok) say(body.done || "done");
    else say("refused (" + res.status + "): " + (body.error || res.statusText), true);
    state.itemsTime = "";
    await poll(false);
  } catch (e) {
    say("the server did not answer: " + e, true);
  } finally {
    button.disabled = false;
  }
}

// ---- polling ----------------------------------------------------------------

function take(doc) {
  state.allowSet = !!doc.allow_set;
  document.getElementById("token-form").hidden = !state.allowSet;
  if (doc.sample !== state.lastSample) {
    state.lastSample = doc.sample;
    for (const [kind, list] of Object.entries(doc.readings))
      for (const r of list) {
        state.readingIds.add(r.id);
        remember(r.id, r.name, kind, r.unit, doc.time_ms, r.ok && typeof r.value === "number" ? r.value : null);
      }
  }
  drawReadings(doc.time_ms);
  if (doc.items_time !== state.itemsTime) {
    state.itemsTime = doc.items_time;
    drawItems(doc.items);
  }
  document.getElementById("status").textContent =
    "sample " + doc.sample + " at " + new Date(doc.time_ms).toLocaleTimeString() +
    " · " + doc.items.length + " items · " + state.history.size + " readings";
}

async function poll(again) {
  try {
    const res = await fetch("data.json", { cache: "no-store" });
    if (!res.ok) throw new Error("HTTP " + res.status);
    take(await res.json());
  } catch (e) {
    document.getElementById("status").textContent = "no answer from the server (" + e.message + "); retrying";
  }
  if (again) setTimeout(() => poll(true), POLL_MS);
}

async function start() {
  const saved = sessionStorage.getItem("token");
  if (saved) document.getElementById("token").value = saved;
  document.getElementById("token-form").addEventListener("submit", e => e.preventDefault());
  try {
    const res = await fetch("history.json", { cache: "no-store" });
    const h = await res.json();
    for (const r of h.readings) {
      state.readingIds.add(r.id);
      r.values.forEach((v, i) => remember(r.id, r.name, r.kind, r.unit, h.times[i], v));
    }
  } catch (e) {
    say("no history from the server: " + e.message, true);
  }
  poll(true);
}

start();

// SPDX-License-Identifier: MIT
// The sky page: fetches /api/sky and draws it as the chart does, an
// altitude-azimuth polar projection seen looking up (north at the top, east
// on the left, the zenith at the centre, the horizon at 90 degrees of
// zenith distance, the distance from the centre proportional to it).
"use strict";

const SIZE = 1000;            // the drawing's own units (viewBox)
const CENTRE = SIZE / 2;
const RADIUS = 470;           // the horizon's radius
const state = { base: null, offset: 0, step: 60, site: null, mag: 5, data: null,
                playing: null, sites: [], request: 0, defaultSite: null };
window.talvexReady = false;
window.talvexLastDrawMs = null;

// Screen position (viewBox units) of an altitude and azimuth in degrees.
function project(altDeg, azDeg) {
  const r = RADIUS * (90 - altDeg) / 90;
  const az = azDeg * Math.PI / 180;
  return [CENTRE - r * Math.sin(az), CENTRE - r * Math.cos(az)];
}
window.talvexProject = project;

// Marker radius of a star by magnitude, as the chart's sizes (points / 2).
function starRadius(mag) { return Math.max(1.5, 7.5 - 1.6 * mag) * 0.75; }
function planetRadius(mag) {
  if (mag === null) return 5;
  return Math.min(15, Math.max(3.5, 7.5 - 1.6 * mag + 1)) * 0.75;
}

function idOf(name) { return name.replace(/[^\w.-]+/g, "_"); }

function currentTime() {
  return new Date(state.base.getTime() + state.offset * state.step * 60000);
}

function isoOf(date) { return date.toISOString().replace(/\.\d{3}Z$/, "Z"); }

async function getJSON(url) {
  const response = await fetch(url);
  const body = await response.json();
  if (!response.ok) throw new Error(body.error || response.statusText);
  return body;
}

// A named site, or the server's default given as coordinates.
function siteQuery() {
  if (state.site !== null) return "site=" + encodeURIComponent(state.site);
  const d = state.defaultSite;
  return `lat=${d.lat_deg}&lon=${d.lon_deg}&height=${d.height_m}`;
}

async function refresh() {
  const ticket = ++state.request;
  const when = isoOf(currentTime());
  const url = `/api/sky?time=${encodeURIComponent(when)}&${siteQuery()}&mag=${state.mag}`;
  try {
    const data = await getJSON(url);
    if (ticket !== state.request) return;   // a newer request is on its way
    data.stars = rowsOf(data.stars);
    state.data = data;
    draw(data);
    const where = data.site.name ||
      `${data.site.lat_deg.toFixed(4)}, ${data.site.lon_deg.toFixed(4)}`;
    status(`${data.time.local || data.time.utc} (${data.time.zone}) at ${where}` +
           ` · ${data.sky.state}`);
    keepInAddress();
  } catch (err) {
    status("Error: " + err.message);
  }
}

// The API's star columns (one list per field) as one object per star.
function rowsOf(columns) {
  const keys = Object.keys(columns), n = keys.length ? columns[keys[0]].length : 0;
  const rows = new Array(n);
  for (let i = 0; i < n; i++) {
    const row = {};
    for (const k of keys) row[k] = columns[k][i];
    rows[i] = row;
  }
  return rows;
}

function status(text) { document.getElementById("status").textContent = text; }

function keepInAddress() {
  const q = new URLSearchParams({ time: isoOf(currentTime()), mag: String(state.mag) });
  if (state.site !== null) q.set("site", state.site);
  history.replaceState(null, "", "?" + q.toString());
}

// Labels: placed beside their marker at the first of eight spots that
// overlaps no label placed before (by priority) nor the disc's edge; a
// label with no free spot is left out, never drawn over another.
class Placer {
  constructor() { this.boxes = []; }
  free(b) {
    if (Math.hypot(b.x + b.w / 2 - CENTRE, b.y + b.h / 2 - CENTRE) > RADIUS - 4) return false;
    return this.boxes.every(o => b.x + b.w < o.x || o.x + o.w < b.x ||
                                 b.y + b.h < o.y || o.y + o.h < b.y);
  }
  reserve(x, y, r) { this.boxes.push({ x: x - r, y: y - r, w: 2 * r, h: 2 * r }); }
  place(text, x, y, r, size) {
    const w = text.length * size * 0.55, h = size;
    const d = r + 3;
    const spots = [[d, -h / 2], [-d - w, -h / 2], [-w / 2, -d - h], [-w / 2, d],
                   [d, -d - h], [-d - w, -d - h], [d, d], [-d - w, d]];
    for (const [dx, dy] of spots) {
      const b = { x: x + dx, y: y + dy, w, h };
      if (this.free(b)) { this.boxes.push(b); return b; }
    }
    return null;
  }
}

// Markup of one element: attribute values are numbers or escaped text.
function tag(name, attrs, inner) {
  let out = "<" + name;
  for (const k in attrs) out += " " + k + '="' + attrs[k] + '"';
  return inner === undefined ? out + "/>" : out + ">" + inner + "</" + name + ">";
}

function escaped(text) {
  return String(text).replace(/[&<>"]/g, c => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;",
                                                  '"': "&quot;" })[c]);
}

// The whole sky in one piece of markup, set at once: the browser then
// builds the elements in one pass (a frame of the bright sky in a few ms).
function draw(data) {
  const start = performance.now();
  const svg = document.getElementById("sky");
  svg.setAttribute("viewBox", `0 0 ${SIZE} ${SIZE}`);
  const ink = data.sky.ink;
  const parts = [];
  parts.push(tag("rect", { x: 0, y: 0, width: SIZE, height: SIZE, fill: "#12161e" }));
  parts.push(tag("circle", { cx: CENTRE, cy: CENTRE, r: RADIUS, fill: data.sky.colour,
                             id: "horizon", stroke: ink, "stroke-width": 1.5 }));
  let grid = "";
  for (const alt of [30, 60]) grid += tag("circle", { cx: CENTRE, cy: CENTRE,
                                                     r: RADIUS * (90 - alt) / 90 });
  for (let az = 0; az < 360; az += 45) {
    const [x, y] = project(0, az);
    grid += tag("line", { x1: CENTRE, y1: CENTRE, x2: x, y2: y });
  }
  parts.push(tag("g", { id: "grid", stroke: ink, "stroke-opacity": 0.25, fill: "none" }, grid));
  for (const [name, az] of [["N", 0], ["E", 90], ["S", 180], ["W", 270]]) {
    const r = RADIUS + 18, a = az * Math.PI / 180;
    parts.push(tag("text", { x: CENTRE - r * Math.sin(a), y: CENTRE - r * Math.cos(a) + 6,
                             "text-anchor": "middle", fill: "#d8dee9", "font-size": 18,
                             id: "cardinal-" + name }, name));
  }
  const byHip = new Map(data.stars.map(s => [s.hip, s]));
  let figures = "";
  if (data.sky.figures) {
    for (const c of data.constellations) {
      let lines = "";
      for (const [a, b] of c.segments) {
        const sa = byHip.get(a), sb = byHip.get(b);
        if (!sa || !sb || sa.alt_deg < 0 || sb.alt_deg < 0) continue;
        const [x1, y1] = project(sa.alt_deg, sa.az_deg), [x2, y2] = project(sb.alt_deg, sb.az_deg);
        lines += tag("line", { x1, y1, x2, y2 });
      }
      figures += tag("g", { id: "figure-" + c.abbr }, lines);
    }
  }
  parts.push(tag("g", { id: "figures", stroke: ink, "stroke-opacity": 0.35, "stroke-width": 1 },
                 figures));
  const faintest = data.sky.faintest_mag === null ? 99 : data.sky.faintest_mag;
  const shown = data.stars.filter(s => s.listed && s.alt_deg > 0 && s.mag <= faintest);
  // The planets the sky lets one see, as the stars: the Sun and the Moon
  // always.
  const bodies = data.bodies.filter(b => b.alt_deg > 0 &&
    (b.kind !== "planet" || b.mag === null || b.mag <= faintest));
  const marks = [];
  for (const b of bodies) {
    const [x, y] = project(b.alt_deg, b.az_deg);
    const r = b.kind === "sun" ? 14 : b.kind === "moon" ? 13 : planetRadius(b.mag);
    marks.push({ item: b, x, y, r, kind: b.kind });
  }
  for (const s of shown) {
    const [x, y] = project(s.alt_deg, s.az_deg);
    marks.push({ item: s, x, y, r: starRadius(s.mag), kind: "star" });
  }
  // Markers first reserve their own room (the bright ones), so that no
  // label covers them.
  const placer = new Placer();
  for (const m of marks) if (m.kind !== "star" || m.item.mag < 3.5) placer.reserve(m.x, m.y, m.r);
  const sun = data.bodies.find(b => b.kind === "sun");
  let objects = "";
  for (let i = marks.length - 1; i >= 0; i--) objects += marker(marks[i], sun);
  parts.push(tag("g", { id: "objects" }, objects));
  // Labels by priority: the Sun, the Moon, planets, Polaris, bright stars,
  // then the constellations' names.
  let labels = "";
  const order = marks.filter(m => m.kind !== "star" || m.item.hip === 11767 || m.item.mag <= 2.5)
    .sort((a, b) => priority(a) - priority(b));
  for (const m of order) {
    const name = m.item.name;
    if (m.kind === "star" && /^HIP /.test(name)) continue;
    const size = m.kind === "star" ? 14 : 16;
    const box = placer.place(name, m.x, m.y, m.r, size);
    if (!box) continue;
    labels += tag("text", { x: box.x, y: box.y + box.h * 0.8, fill: ink, "font-size": size,
                            id: "label-" + idOf(name) }, escaped(name));
  }
  if (data.sky.figures) {
    for (const c of data.constellation_names) {
      const [x, y] = project(c.alt_deg, c.az_deg);
      const box = placer.place(c.name, x, y, 0, 12);
      if (!box) continue;
      labels += tag("text", { x: box.x, y: box.y + 10, fill: ink, "fill-opacity": 0.6,
                              "font-size": 12, id: "constellation-" + c.abbr }, escaped(c.name));
    }
  }
  parts.push(tag("g", { id: "labels" }, labels));
  svg.innerHTML = parts.join("");
  window.talvexLastDrawMs = performance.now() - start;
  window.talvexReady = true;
}

function priority(m) {
  const rank = { sun: 0, moon: 1, planet: 2, star: 3 }[m.kind];
  const pole = m.kind === "star" && m.item.hip === 11767 ? -1 : 0;
  return rank * 100 + (m.kind === "star" ? (pole ? 0 : 10 + m.item.mag) : 0);
}

function marker(m, sun) {
  const fill = { sun: "#ffd21f", planet: "#ffae6b", star: "#ffffff" }[m.kind];
  const inner = m.kind === "moon" ? moon(m, sun) : tag("circle", { cx: m.x, cy: m.y, r: m.r, fill });
  // A larger invisible target makes small stars easy to click.
  const target = tag("circle", { cx: m.x, cy: m.y, r: Math.max(m.r, 8), fill: "transparent" });
  return tag("g", { class: "object", id: "obj-" + idOf(m.item.name),
                    "data-name": escaped(m.item.name), "data-alt": m.item.alt_deg,
                    "data-az": m.item.az_deg, "data-x": m.x, "data-y": m.y }, inner + target);
}

// The Moon with its phase: the dark disc, then the lit part bounded by the
// limb and the terminator (an ellipse of half-width |1 - 2k| r), turned so
// that the lit limb faces the Sun on the page.
function moon(m, sun) {
  const k = m.item.illuminated_fraction, r = m.r;
  let angle = 0;
  if (sun) {
    const [sx, sy] = project(sun.alt_deg, sun.az_deg);
    angle = Math.atan2(sy - m.y, sx - m.x) * 180 / Math.PI;
  }
  const w = Math.abs(1 - 2 * k) * r;
  const sweep = k > 0.5 ? 1 : 0;
  const d = `M 0 ${-r} A ${r} ${r} 0 0 1 0 ${r} A ${w} ${r} 0 0 ${sweep} 0 ${-r} Z`;
  return tag("circle", { cx: m.x, cy: m.y, r, fill: "#3a3d46" }) +
    tag("path", { d, fill: "#f2f0e6", transform: `translate(${m.x} ${m.y}) rotate(${angle})` });
}

async function select(name) {
  const when = isoOf(currentTime());
  try {
    const b = await getJSON(`/api/body/${encodeURIComponent(name)}?time=${encodeURIComponent(when)}&` +
                            siteQuery());
    showInfo(b);
  } catch (err) {
    status("Error: " + err.message);
  }
}

function hms(hours) {
  const t = ((hours % 24) + 24) % 24;
  const h = Math.floor(t), m = Math.floor((t - h) * 60), s = ((t - h) * 60 - m) * 60;
  return `${h}h ${String(m).padStart(2, "0")}m ${s.toFixed(1).padStart(4, "0")}s`;
}

function dms(deg) {
  const sign = deg < 0 ? "−" : "+", a = Math.abs(deg);
  const d = Math.floor(a), m = Math.floor((a - d) * 60), s = ((a - d) * 60 - m) * 60;
  return `${sign}${d}° ${String(m).padStart(2, "0")}′ ${s.toFixed(0).padStart(2, "0")}″`;
}

function showInfo(b) {
  document.getElementById("info").hidden = false;
  document.getElementById("info-name").textContent = b.name;
  const rows = [["RA (J2000)", hms(b.astrometric.ra_h)], ["Dec (J2000)", dms(b.astrometric.dec_deg)],
                ["RA (of date)", hms(b.topocentric.ra_h)], ["Dec (of date)", dms(b.topocentric.dec_deg)],
                ["Altitude", b.alt_deg.toFixed(2) + "°"], ["Azimuth", b.az_deg.toFixed(2) + "°"],
                ["Magnitude", b.mag === null ? "—" : b.mag.toFixed(2)]];
  if (b.illuminated_fraction !== undefined) {
    rows.push(["Illuminated", (100 * b.illuminated_fraction).toFixed(0) + "%"]);
  }
  const table = document.getElementById("info-table");
  table.replaceChildren();
  for (const [k, v] of rows) {
    const tr = table.insertRow();
    tr.insertCell().textContent = k;
    tr.insertCell().textContent = v;
  }
  table.dataset.raH = b.astrometric.ra_h;
  table.dataset.decDeg = b.astrometric.dec_deg;
  const list = document.getElementById("info-events");
  list.replaceChildren();
  for (const e of b.events) {
    if (e.state !== "crossing") continue;
    const li = document.createElement("li");
    li.textContent = `${e.event.replace("_", " ")}: ${e.local || e.utc}`;
    list.appendChild(li);
  }
}

// The time field is in UTC (the status line gives the site's clock).
function toInput(date) { return date.toISOString().slice(0, 16); }

function setBase(date) {
  state.base = date;
  state.offset = 0;
  document.getElementById("slider").value = 0;
  document.getElementById("time").value = toInput(date);
}

function step(n) {
  state.offset = Math.max(-48, Math.min(48, state.offset + n));
  if (Math.abs(state.offset) === 48) { setBase(currentTime()); }
  document.getElementById("slider").value = state.offset;
  refresh();
}

function togglePlay() {
  const button = document.getElementById("play");
  if (state.playing) {
    clearInterval(state.playing);
    state.playing = null;
    button.textContent = "Play";
  } else {
    state.playing = setInterval(() => step(1), 700);
    button.textContent = "Pause";
  }
}

async function start() {
  const query = new URLSearchParams(location.search);
  const sites = await getJSON("/api/sites");
  state.sites = sites.sites;
  const picker = document.getElementById("site");
  for (const s of sites.sites) {
    const o = document.createElement("option");
    o.value = s.name;
    o.textContent = s.name;
    picker.appendChild(o);
  }
  state.defaultSite = sites.default;
  if (sites.default.name === null) {
    const o = document.createElement("option");
    o.value = "";
    o.textContent = `${sites.default.lat_deg.toFixed(4)}, ${sites.default.lon_deg.toFixed(4)}`;
    picker.prepend(o);
  }
  state.site = query.get("site") || sites.default.name;
  picker.value = state.site === null ? "" : state.site;
  state.mag = Number(query.get("mag") || 5);
  document.getElementById("mag").value = String(Math.round(state.mag));
  const t = query.get("time");
  setBase(t ? new Date(t) : new Date());
  if (isNaN(state.base.getTime())) setBase(new Date());
  showZone();
  document.getElementById("sky").addEventListener("click", e => {
    const g = e.target.closest("g.object");
    if (g) select(g.dataset.name);
  });
  picker.addEventListener("change", () => {
    state.site = picker.value === "" ? null : picker.value; showZone(); refresh();
  });
  document.getElementById("mag").addEventListener("change", e => {
    state.mag = Number(e.target.value); refresh();
  });
  document.getElementById("step").addEventListener("change", e => {
    setBase(currentTime()); state.step = Number(e.target.value);
  });
  document.getElementById("slider").addEventListener("input", e => {
    state.offset = Number(e.target.value); refresh();
  });
  document.getElementById("time").addEventListener("change", e => {
    const d = new Date(e.target.value + ":00Z");
    if (!isNaN(d.getTime())) { setBase(d); refresh(); }
  });
  document.getElementById("now").addEventListener("click", () => { setBase(new Date()); refresh(); });
  document.getElementById("back").addEventListener("click", () => step(-1));
  document.getElementById("forward").addEventListener("click", () => step(1));
  document.getElementById("play").addEventListener("click", togglePlay);
  document.addEventListener("keydown", e => {
    if (e.target.tagName === "INPUT" || e.target.tagName === "SELECT") return;
    if (e.key === "ArrowRight") step(1);
    else if (e.key === "ArrowLeft") step(-1);
    else if (e.key === " ") { e.preventDefault(); togglePlay(); }
    else if (e.key === "n") { setBase(new Date()); refresh(); }
  });
  await refresh();
}

function showZone() {
  const s = state.sites.find(x => x.name === state.site);
  document.getElementById("zone").textContent = s ? s.zone : state.defaultSite.zone;
}

start().catch(err => status("Error: " + err.message));

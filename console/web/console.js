// The console page: builds its keypad from the driver's capabilities
// document, turns pointer and keyboard input into requests, and shows the
// frames and the virtual dome as the server reports them. Every number it
// sends or checks (top speeds, command numbers, the preset range, the
// dome's auxiliary outputs) comes from /api/session.
"use strict";

// Keypad positions are in the document's units; a button is one 32-unit cell.
const KEYPAD_SCALE = 1.75;
const KEYPAD_CELL = 32;
const ARROWS = { AR1N: "▲", AR1S: "▼", AR1W: "◀", AR1E: "▶" };
const DEAD_ZONE = 0.12;        // of the pad's half-width
const KEY_SPEED = 0.35;        // arrow keys: this share of the top speeds
const MIN_SEND_INTERVAL = 50;  // ms between move updates while dragging
const LOG_ROWS = 300;

const params = new URLSearchParams(location.search);
const token = params.get("token") || "";
if (token) {
  // Keep the token out of the address bar, history and bookmarks.
  history.replaceState(null, "", location.pathname);
}

let session = null;
let camera = 1;

const $ = (id) => document.getElementById(id);

class ApiError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

async function api(path, body) {
  const headers = {};
  if (token) headers.Authorization = "Bearer " + token;
  const init = { headers };
  if (body !== undefined) {
    init.method = "POST";
    headers["Content-Type"] = "application/json";
    init.body = JSON.stringify({ camera, ...body });
  }
  const response = await fetch(path, init);
  const type = response.headers.get("Content-Type") || "";
  const content = type.includes("json") ? await response.json() : await response.text();
  if (!response.ok) {
    throw new ApiError(response.status, (content && content.error) || response.statusText);
  }
  return content;
}

function notice(text) {
  const box = $("notice");
  box.textContent = text;
  box.hidden = !text;
}

function report(error) {
  if (error instanceof ApiError && error.status === 401) {
    notice("This console needs its access token: open the address it printed at start.");
  } else {
    notice(String(error.message || error));
  }
}

function send(path, body) {
  return api(path, body).catch((error) => {
    report(error);
    return null;
  });
}

// ---- Keypad, from the capabilities document ------------------------------

function buildKeypad(text) {
  const doc = new DOMParser().parseFromString(text, "application/xml");
  if (doc.querySelector("parsererror")) {
    notice("The driver's capabilities document does not parse.");
    return;
  }
  const keypad = $("keypad");
  keypad.dataset.scale = String(KEYPAD_SCALE);
  let width = 0;
  let height = 0;
  for (const element of doc.querySelectorAll("element[type='button']")) {
    const id = element.getAttribute("id");
    const [x, y] = (element.getAttribute("pos") || "0,0").split(",").map(Number);
    const icon = element.getAttribute("icon") || "";
    const label = element.getAttribute("label");
    const button = document.createElement("button");
    button.type = "button";
    button.className = "key";
    button.dataset.id = id;
    button.style.left = x * KEYPAD_SCALE + "px";
    button.style.top = y * KEYPAD_SCALE + "px";
    button.style.width = button.style.height = KEYPAD_CELL * KEYPAD_SCALE - 4 + "px";
    const caption = document.createElement("span");
    caption.className = "caption";
    if (ARROWS[icon]) {
      caption.textContent = ARROWS[icon];
      caption.classList.add("arrow");
    } else {
      caption.textContent = label || id;
    }
    button.title = label || id;
    button.setAttribute("aria-label", label || id);
    button.append(caption);
    if (element.hasAttribute("checked")) {
      const state = document.createElement("span");
      state.className = "aux-state";
      button.append(state);
      setAux(button, element.getAttribute("checked") === "1");
    }
    attachPress(button, id);
    keypad.append(button);
    width = Math.max(width, (x + KEYPAD_CELL) * KEYPAD_SCALE);
    height = Math.max(height, (y + KEYPAD_CELL) * KEYPAD_SCALE);
  }
  keypad.style.width = width + "px";
  keypad.style.height = height + "px";
}

function setAux(button, on) {
  const state = button.querySelector(".aux-state");
  if (!state) return;
  button.classList.toggle("on", on);
  state.textContent = on ? "on" : "off";
}

function attachPress(button, id) {
  let pressed = false;
  const release = () => {
    if (!pressed) return;
    pressed = false;
    button.classList.remove("pressed");
    setAux(button, false);
    send("/api/event", { id, action: "release" });
  };
  button.addEventListener("pointerdown", (event) => {
    if (event.button !== 0 || pressed) return;
    event.preventDefault();
    pressed = true;
    button.classList.add("pressed");
    setAux(button, true);
    send("/api/event", { id, action: "press" });
  });
  button.addEventListener("pointerup", release);
  button.addEventListener("pointerleave", release);
  button.addEventListener("pointercancel", release);
  holds.add(release);
}

// ---- Presets ----------------------------------------------------------------

// The box takes the capabilities document's range, as the server read it.
function setupPresets() {
  const input = $("preset");
  input.min = String(session.presets.min);
  input.max = String(session.presets.max);
  input.value = String(session.presets.min);
}

// name: the command's name in the session's list ("gotoPreset").
async function preset(name) {
  if (!session) return;
  const command = session.commands[name];
  const input = $("preset");
  const out = $("preset-result");
  const value = Number(input.value);
  const low = session.presets.min;
  const high = session.presets.max;
  if (!Number.isInteger(value) || value < low || value > high) {
    out.textContent = `presets are ${low}-${high}`;
    out.className = "error";
    return;
  }
  const answer = await send("/api/execute", { command, value });
  if (!answer) return;
  out.textContent = answer.result === 0 ? "" : `${answer.result}: ${answer.meaning}`;
  out.className = answer.result === 0 ? "" : "error";
}

// ---- Continuous motion --------------------------------------------------------

// Everything that is held down: each source's share of the move. The page
// sends their sum, renews it while it is not zero and stops when it is.
const holds = new Set();
const motion = {
  joystick: { pan: 0, tilt: 0 },
  keys: new Set(),
  zoom: 0,
  sentKey: "0,0,0",
  lastSent: 0,
  pending: null,
  renewal: null,
};

function target() {
  let { pan, tilt } = motion.joystick;
  if (pan === 0 && tilt === 0 && motion.keys.size > 0) {
    const k = motion.keys;
    pan = ((k.has("ArrowRight") ? 1 : 0) - (k.has("ArrowLeft") ? 1 : 0)) *
          Math.round(session.topPan * KEY_SPEED);
    tilt = ((k.has("ArrowUp") ? 1 : 0) - (k.has("ArrowDown") ? 1 : 0)) *
           Math.round(session.topTilt * KEY_SPEED);
  }
  return { pan, tilt, zoom: motion.zoom };
}

function sendMove() {
  motion.pending = null;
  const m = target();
  motion.sentKey = `${m.pan},${m.tilt},${m.zoom}`;
  motion.lastSent = performance.now();
  send("/api/move", m);
}

function motionChanged() {
  if (!session) return;
  const m = target();
  const key = `${m.pan},${m.tilt},${m.zoom}`;
  const still = m.pan === 0 && m.tilt === 0 && m.zoom === 0;
  if (still) {
    // A stop goes at once, never held back or merged.
    clearTimeout(motion.pending);
    clearInterval(motion.renewal);
    motion.renewal = null;
    if (motion.sentKey !== key) sendMove();
    return;
  }
  if (!motion.renewal) {
    motion.renewal = setInterval(sendMove, session.renewMs);
  }
  if (key === motion.sentKey || motion.pending) return;
  const wait = motion.lastSent + MIN_SEND_INTERVAL - performance.now();
  if (wait <= 0) sendMove();
  else motion.pending = setTimeout(sendMove, wait);
}

function stopAll() {
  for (const release of holds) release();
  motion.joystick = { pan: 0, tilt: 0 };
  motion.keys.clear();
  motion.zoom = 0;
  centreKnob();
  motionChanged();
}

// Speed grows with the square of the distance past the dead zone: fine
// control near the centre, the top speed at the edge.
function axisSpeed(offset, top) {
  const distance = Math.abs(offset);
  if (distance <= DEAD_ZONE) return 0;
  const share = Math.min(1, (distance - DEAD_ZONE) / (1 - DEAD_ZONE));
  return Math.sign(offset) * Math.max(1, Math.round(top * share * share));
}

function centreKnob() {
  $("knob").style.transform = "translate(-50%, -50%)";
}

function setupJoystick() {
  const pad = $("joystick");
  const knob = $("knob");
  let active = null;
  const update = (event) => {
    const box = pad.getBoundingClientRect();
    const half = box.width / 2;
    const dx = Math.max(-1, Math.min(1, (event.clientX - box.left - half) / half));
    const dy = Math.max(-1, Math.min(1, (event.clientY - box.top - box.height / 2) / half));
    knob.style.transform = `translate(calc(-50% + ${dx * half}px), calc(-50% + ${dy * half}px))`;
    motion.joystick = {
      pan: axisSpeed(dx, session.topPan),
      tilt: axisSpeed(-dy, session.topTilt),
    };
    motionChanged();
  };
  const end = (event) => {
    if (active === null || event.pointerId !== active) return;
    active = null;
    pad.classList.remove("active");
    motion.joystick = { pan: 0, tilt: 0 };
    centreKnob();
    motionChanged();
  };
  pad.addEventListener("pointerdown", (event) => {
    if (active !== null || !session) return;
    event.preventDefault();
    active = event.pointerId;
    pad.setPointerCapture(active);
    pad.classList.add("active");
    update(event);
  });
  pad.addEventListener("pointermove", (event) => {
    if (event.pointerId === active) update(event);
  });
  pad.addEventListener("pointerup", end);
  pad.addEventListener("pointercancel", end);
  pad.addEventListener("lostpointercapture", end);
}

// Zoom holds add to the move; focus and iris are lens commands of their
// own (data-lens names the command), renewed while held and ended with the
// value 0.
function setupHolds() {
  for (const button of document.querySelectorAll(".hold")) {
    const lens = button.dataset.lens;
    const command = () => session.commands[lens];
    const value = Number(button.dataset.value);
    let renewal = null;
    let pressed = false;
    const release = () => {
      if (!pressed) return;
      pressed = false;
      button.classList.remove("pressed");
      if (lens === "zoom") {
        if (motion.zoom === value) motion.zoom = 0;
        motionChanged();
      } else {
        clearInterval(renewal);
        send("/api/execute", { command: command(), value: 0 });
      }
    };
    button.addEventListener("pointerdown", (event) => {
      if (event.button !== 0 || pressed || !session) return;
      event.preventDefault();
      pressed = true;
      button.classList.add("pressed");
      if (lens === "zoom") {
        motion.zoom = value;
        motionChanged();
      } else {
        const drive = () => send("/api/execute", { command: command(), value });
        drive();
        renewal = setInterval(drive, session.renewMs);
      }
    });
    button.addEventListener("pointerup", release);
    button.addEventListener("pointerleave", release);
    button.addEventListener("pointercancel", release);
    holds.add(release);
  }
}

function setupKeys() {
  const arrows = new Set(["ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight"]);
  document.addEventListener("keydown", (event) => {
    if (event.target instanceof HTMLInputElement) return;
    if (arrows.has(event.key)) {
      event.preventDefault();
      if (event.repeat) return;
      motion.keys.add(event.key);
      motionChanged();
    } else if (event.key === " ") {
      event.preventDefault();
      const before = motion.lastSent;
      stopAll();
      // The space bar always sends the stop, even when nothing was moving.
      if (session && motion.lastSent === before) sendMove();
    }
  });
  document.addEventListener("keyup", (event) => {
    if (motion.keys.delete(event.key)) motionChanged();
  });
  // A page that loses the keyboard or goes out of sight lets go of all.
  window.addEventListener("blur", stopAll);
  document.addEventListener("visibilitychange", () => {
    if (document.hidden) stopAll();
  });
}

// ---- What the server reports ------------------------------------------------

function clock() {
  const now = new Date();
  return now.toTimeString().slice(0, 8) + "." + String(now.getMilliseconds()).padStart(3, "0");
}

function logFrame(event) {
  const body = $("log").tBodies[0];
  const row = body.insertRow(0);
  row.dataset.hex = event.hex;
  row.dataset.source = event.source;
  for (const text of [clock(), event.hex, event.meaning, event.source === "page" ? "" : event.source]) {
    row.insertCell().textContent = text;
  }
  row.cells[1].className = "hex";
  if (event.source !== "page") row.className = "safety";
  while (body.rows.length > LOG_ROWS) body.deleteRow(-1);
}

function buildDome() {
  const ticks = $("pan-ticks");
  const ns = "http://www.w3.org/2000/svg";
  for (let angle = 0; angle < 360; angle += 30) {
    const tick = document.createElementNS(ns, "line");
    tick.setAttribute("x1", "80");
    tick.setAttribute("x2", "80");
    tick.setAttribute("y1", angle % 90 === 0 ? "25" : "28");
    tick.setAttribute("y2", "33");
    tick.setAttribute("transform", `rotate(${angle} 80 85)`);
    tick.setAttribute("class", "tick");
    ticks.append(tick);
  }
  const lamps = $("aux-lamps");
  for (let n = 1; n <= session.auxOutputs; n++) {
    const lamp = document.createElementNS(ns, "circle");
    lamp.setAttribute("cx", String(44 + n * 22));
    lamp.setAttribute("cy", "227");
    lamp.setAttribute("r", "8");
    lamp.setAttribute("id", `aux-lamp-${n}`);
    lamp.setAttribute("class", "lamp");
    const title = document.createElementNS(ns, "title");
    title.textContent = `aux ${n}`;
    lamp.append(title);
    lamps.append(lamp);
  }
}

function showDome(state) {
  if (state.camera !== camera) return;
  $("pan-needle").setAttribute("transform", `rotate(${state.pan} 80 85)`);
  $("pan-text").textContent = state.pan.toFixed(1);
  const t = (state.tilt * Math.PI) / 180;
  $("tilt-needle").setAttribute("x2", String(190 + 95 * Math.cos(t)));
  $("tilt-needle").setAttribute("y2", String(30 - 95 * Math.sin(t)));
  $("tilt-text").textContent = state.tilt.toFixed(1);
  $("zoom-fill").setAttribute("width", String((220 * state.zoom) / 100));
  $("zoom-text").textContent = state.zoom.toFixed(0);
  state.aux.forEach((on, i) => $(`aux-lamp-${i + 1}`).classList.toggle("on", on));
  $("menu-indicator").classList.toggle("open", state.menu);
  $("dome").dataset.moving = String(state.moving);
}

function listen() {
  const query = token ? "?token=" + encodeURIComponent(token) : "";
  const events = new EventSource("/api/events" + query);
  events.onopen = () => {
    $("status").textContent = "connected";
    $("status").className = "status connected";
  };
  events.onerror = () => {
    $("status").textContent = "disconnected";
    $("status").className = "status";
  };
  events.onmessage = (message) => {
    const event = JSON.parse(message.data);
    if (event.type === "frame") logFrame(event);
    else if (event.type === "dome") showDome(event);
  };
}

async function start() {
  setupJoystick();
  setupHolds();
  setupKeys();
  $("preset-go").addEventListener("click", () => preset("gotoPreset"));
  $("preset-set").addEventListener("click", () => preset("setPreset"));
  try {
    session = await api("/api/session");
    buildDome();
    setupPresets();
    camera = session.cameras[0];
    $("model").textContent = session.models.join(", ");
    $("camera").textContent = `camera ${camera}`;
    $("dome").hidden = !session.virtual;
    $("dome-absent").hidden = session.virtual;
    buildKeypad(await api("/api/capabilities"));
    listen();
    document.body.dataset.ready = "true";
  } catch (error) {
    $("status").textContent = "refused";
    report(error);
  }
}

start();

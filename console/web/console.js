// The console page: builds its keypad from the driver's capabilities
// document, turns pointer, touch and keyboard input into requests, and shows
// the frames, the line and the virtual dome as the server reports them.
// Every number it sends or checks (top speeds, command numbers, the preset
// range, the dome's auxiliary outputs) comes from /api/session, and so do
// `cameras` (a switcher for more than one), `virtual` (whether there is a
// picture), `lines` (each line's name, cameras and state) and `latched`
// (the latched buttons by camera). While it
// is open the page holds one control socket (the session's `socket`): its
// commands go out over it, answered by replies with their `ref`, and the
// server's events come in over it. The socket's close stops, on the
// server, whatever the page set moving.
"use strict";

// Keypad positions are in the document's units; a button is one 32-unit
// cell. The keypad shrinks below this scale to fit a narrow screen.
const KEYPAD_SCALE = 1.75;
const KEYPAD_CELL = 32;
// The direction icons: what the key shows, and its name for a screen reader.
const ARROWS = {
  AR1N: ["▲", "Menu: up"],
  AR1S: ["▼", "Menu: down"],
  AR1W: ["◀", "Menu: left"],
  AR1E: ["▶", "Menu: right"],
};
// The driver's keypad buttons that open and close the camera's menu. The
// camera never says, so the page knows the menu from what it sent.
const MENU_BUTTONS = { OPEN_MENU: true, CLOSE_MENU: false };
const ACTIVATE_KEYS = new Set(["Enter", " "]);
const ARROW_KEYS = new Set(["ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight"]);
const DEAD_ZONE = 0.12;        // of the pad's half-width
const KEY_SPEED = 0.35;        // arrow keys: this share of the top speeds
const MIN_SEND_INTERVAL = 50;  // ms between move updates while dragging
const RETRY_MS = 1000;         // between attempts to reach a server that went
const OFFLINE = "not connected to the server";
const ANSWER_MS = 5000;        // a command's reply, or the socket is dead
// The heartbeat: a ping this often, and the server given up when nothing
// comes back within the deadline: at worst 1.2 s after it went.
const PING_MS = 500;
const PONG_DEADLINE_MS = 700;
const LOG_ROWS = 300;
const TOKEN_KEY = "ptz-console-token";

// The token comes in the address's fragment (#token=), which the browser
// never sends, or in an old bookmark's query. It is kept for this tab
// only, so that a reload still works, and leaves the address bar, history
// and bookmarks; the page sends it in headers only, never in a URL.
function takeToken() {
  const given = new URLSearchParams(location.hash.slice(1)).get("token") ??
    new URLSearchParams(location.search).get("token");
  if (given === null) return false;
  sessionStorage.setItem(TOKEN_KEY, given);
  history.replaceState(null, "", location.pathname);
  return true;
}
takeToken();
const token = sessionStorage.getItem(TOKEN_KEY) || "";
// The printed address opened over a page already here (one refused for
// want of it) changes only the fragment, which loads nothing: the page
// starts again with the token.
addEventListener("hashchange", () => {
  if (takeToken()) location.reload();
});

// A browser sets no header on a WebSocket: the token goes as one of its
// subprotocols, its UTF-8 bytes in hex, beside the console's own, which
// the server names back.
function socketProtocols() {
  if (!token) return [];
  const hex = Array.from(new TextEncoder().encode(token), (b) => b.toString(16).padStart(2, "0"));
  return ["ptzhost", "ptzhost.token." + hex.join("")];
}

let session = null;
let camera = 1;
let capabilitiesText = "";

// What the page knows of each camera: latched buttons, the menu, the last
// picture of the virtual dome.
const known = {
  toggles: new Map(),  // camera -> Map(id -> on), as the server wrote them
  menus: new Map(),    // camera -> open
  domes: new Map(),    // camera -> the last "dome" event
};

// The lines the server drives, by name: each {name, cameras, addresses,
// state, reason, message}, from the session and the "line" events; and
// each camera's line, by camera id.
const lines = new Map();
const lineOf = new Map();

// The control socket, the commands on it that wait for their replies (by
// ref) and whether the page is letting go of its controls with nothing to
// send.
const link = {
  state: "connecting",
  socket: null,
  waiting: new Map(),
  lastRef: 0,
  retry: null,
  silent: false,
  heartbeat: null,
  pinged: 0,   // the last ping's number
  answered: 0, // the newest ping answered
};

const $ = (id) => document.getElementById(id);

// status: the HTTP status, the reply's, or 0 when no answer can come.
class ApiError extends Error {
  constructor(status, message, superseded = false) {
    super(message);
    this.status = status;
    this.superseded = superseded;
  }
}

async function api(path) {
  const headers = token ? { Authorization: "Bearer " + token } : {};
  const response = await fetch(path, { headers });
  const type = response.headers.get("Content-Type") || "";
  const content = type.includes("json") ? await response.json() : await response.text();
  if (!response.ok) {
    throw new ApiError(response.status, (content && content.error) || response.statusText);
  }
  return content;
}

// A command on the control socket ("move", "execute", "event", "toggle"
// with the fields of its POST body), for the selected camera; resolves to
// its reply. Without an open socket it fails at once: nothing the page
// moves is left without the socket whose close stops it.
function command(type, body) {
  const socket = link.socket;
  if (!socket || socket.readyState !== WebSocket.OPEN) {
    return Promise.reject(new ApiError(0, OFFLINE));
  }
  const ref = ++link.lastRef;
  socket.send(JSON.stringify({ type, camera, ...body, ref }));
  return new Promise((resolve, reject) => {
    // A live server answers once the line has written the frames, well
    // within this; a socket that stays silent is dead, however open it
    // looks (a network gone quiet closes nothing).
    const timer = setTimeout(() => lost(socket), ANSWER_MS);
    link.waiting.set(ref, { resolve, reject, timer });
  });
}

// Whether commands can go now: the page lets nothing start without them.
function online() {
  return link.state === "connected" && link.socket !== null &&
    link.socket.readyState === WebSocket.OPEN;
}

// The selected camera's line (or another camera's).
function cameraLine(n = camera) {
  return lines.get(lineOf.get(n)) || { state: "ok" };
}

// Whether a command for the selected camera would go and be carried out:
// the controls show it. A lost line holds back its own cameras alone.
function usable() {
  return online() && cameraLine().state !== "lost";
}

// For a press: true, with the notice saying why, when nothing can go now.
function blocked() {
  if (usable()) return false;
  notice(online() ? lineMessage() : OFFLINE);
  return true;
}

// What is said of a lost line; with several, which one it is.
function lineMessage(line = cameraLine()) {
  const message = line.message || `line lost: ${line.reason}`;
  return lines.size > 1 && !message.includes(line.name) ? `${line.name}: ${message}` : message;
}

// Greys out every control that sends while nothing it sent could act; the
// Stop stays live, and so do the page's own settings.
function showUsable() {
  const off = !usable();
  for (const control of document.querySelectorAll(".key, .hold, #preset-go, #preset-set, .preset-stored")) {
    control.disabled = off;
  }
  $("joystick").setAttribute("aria-disabled", String(off));
}

function onReply(reply) {
  const waiting = link.waiting.get(reply.ref);
  if (!waiting) return;
  clearTimeout(waiting.timer);
  link.waiting.delete(reply.ref);
  if (reply.status === 200) {
    // What failed before is past: this went out.
    notice("");
    waiting.resolve(reply);
  } else {
    const message = reply.error || `refused (${reply.status})`;
    waiting.reject(new ApiError(reply.status, message, reply.superseded === true));
  }
}

// The socket closed: the replies still awaited will never come.
function abandonWaiting() {
  const waiting = [...link.waiting.values()];
  link.waiting.clear();
  for (const { reject, timer } of waiting) {
    clearTimeout(timer);
    reject(new ApiError(0, "no answer: the connection to the server closed"));
  }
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

// A command whose failure the notice shows; resolves to the reply, or to
// null when there is none to act on.
function send(type, body) {
  if (link.silent) return Promise.resolve(null);
  return command(type, body).catch((error) => {
    // A move or lens drive that a later stop replaced was meant to go.
    if (!error.superseded) report(error);
    return null;
  });
}

// ---- Status: the connection to the server and the server's line ---------------

function showStatus() {
  const status = $("status");
  const line = cameraLine();
  const lost = line.state === "lost";
  const texts = {
    connecting: "connecting…",
    refused: "refused",
    disconnected: "disconnected: reconnecting…",
    connected: lost ? lineMessage() : "connected",
  };
  status.textContent = texts[link.state];
  status.className = "status";
  if (link.state === "connected") status.classList.add(lost ? "lost" : "connected");
  status.dataset.line = line.state;
  status.title = status.textContent;
  showUsable();
}

function setLink(state) {
  link.state = state;
  showStatus();
}

// line: a "line" event, or a line of the session; an event without a line's
// name is the first line's.
function setLine(line) {
  const name = line.line ?? line.name ?? lines.keys().next().value;
  const known = lines.get(name);
  if (!known) return;
  const selected = lineOf.get(camera) === name;
  const was = known.state;
  const lost = line.state === "lost";
  known.state = lost ? "lost" : "ok";
  for (const key of ["reason", "message", "reopen"]) known[key] = lost ? line[key] : undefined;
  // The line's failures that the notice shows are past once it is back.
  if (selected && was === "lost" && known.state !== "lost") notice("");
  // Greyed-out controls take no release: nothing stays held behind them.
  if (selected && was !== "lost" && known.state === "lost") stopAll();
  showLineChoices();
  showStatus();
}

// ---- Keypad, from the capabilities document ------------------------------

// Hold buttons by their element: stopAll lets go of every one, and the
// keyboard's zoom keys press the zoom buttons through them.
const holds = new Map();

function buildKeypad(text) {
  const doc = new DOMParser().parseFromString(text, "application/xml");
  if (doc.querySelector("parsererror")) {
    notice("The driver's capabilities document does not parse.");
    return;
  }
  const keypad = $("keypad");
  for (const old of keypad.querySelectorAll(".key")) {
    holds.get(old)?.release();
    holds.delete(old);
  }
  keypad.replaceChildren();
  for (const element of doc.querySelectorAll("element[type='button']")) {
    keypad.append(keyButton(element));
  }
  layoutKeypad();
  showToggles();
  // New keys look as usable as the page is.
  showUsable();
}

function keyButton(element) {
  const id = element.getAttribute("id");
  const [x, y] = (element.getAttribute("pos") || "0,0").split(",").map(Number);
  const icon = element.getAttribute("icon") || "";
  const arrow = ARROWS[icon];
  const name = element.getAttribute("label") || (arrow ? arrow[1] : id);
  const button = document.createElement("button");
  button.type = "button";
  button.className = "key";
  button.dataset.id = id;
  button.dataset.x = String(x);
  button.dataset.y = String(y);
  button.title = name;
  const caption = document.createElement("span");
  caption.className = "caption";
  caption.textContent = arrow ? arrow[0] : name;
  // An arrow's name is said in words; any other key's is its caption.
  if (arrow) {
    caption.classList.add("arrow");
    button.setAttribute("aria-label", name);
  }
  button.append(caption);
  if (element.hasAttribute("checked")) {
    // The lamp's word repeats aria-pressed, which a screen reader says.
    const state = document.createElement("span");
    state.className = "aux-state";
    state.setAttribute("aria-hidden", "true");
    button.append(state);
    button.classList.add("toggle");
    button.addEventListener("click", () => toggle(id));
  } else {
    holds.set(button, makeHold(button, keyActions(id)));
  }
  return button;
}

// Places the keys at the document's positions, at the largest scale up to
// KEYPAD_SCALE that fits the panel.
function layoutKeypad() {
  const keypad = $("keypad");
  const keys = [...keypad.querySelectorAll(".key")];
  const units = Math.max(KEYPAD_CELL, ...keys.map((k) => Number(k.dataset.x) + KEYPAD_CELL));
  const room = keypad.parentElement.clientWidth -
    parseFloat(getComputedStyle(keypad.parentElement).paddingLeft) * 2;
  const scale = Math.min(KEYPAD_SCALE, room / units);
  let height = 0;
  for (const key of keys) {
    key.style.left = Number(key.dataset.x) * scale + "px";
    key.style.top = Number(key.dataset.y) * scale + "px";
    key.style.width = key.style.height = KEYPAD_CELL * scale - 4 + "px";
    height = Math.max(height, (Number(key.dataset.y) + KEYPAD_CELL) * scale);
  }
  keypad.dataset.scale = String(scale);
  keypad.style.width = units * scale + "px";
  keypad.style.height = height + "px";
}

// A keypad button held down: "press" when it goes down, "release" when it
// comes up. The menu buttons tell the page whether the menu is open.
function keyActions(id) {
  return {
    press: () => {
      const at = camera;
      send("event", { id, action: "press" }).then((answer) => {
        if (answer && id in MENU_BUTTONS) setMenu(at, MENU_BUTTONS[id]);
      });
    },
    release: () => send("event", { id, action: "release" }),
  };
}

// Press-and-hold: a pointer, Enter or Space going down presses; the pointer
// coming up or leaving, the key coming up or the focus moving on releases.
function makeHold(button, actions) {
  let pressed = false;
  const press = () => {
    if (pressed || blocked()) return;
    pressed = true;
    button.classList.add("pressed");
    actions.press();
  };
  const release = () => {
    if (!pressed) return;
    pressed = false;
    button.classList.remove("pressed");
    actions.release();
  };
  button.addEventListener("pointerdown", (event) => {
    if (event.button !== 0) return;
    event.preventDefault();
    press();
  });
  for (const type of ["pointerup", "pointerleave", "pointercancel", "blur"]) {
    button.addEventListener(type, release);
  }
  button.addEventListener("keydown", (event) => {
    if (!ACTIVATE_KEYS.has(event.key)) return;
    event.preventDefault();
    if (!event.repeat) press();
  });
  button.addEventListener("keyup", (event) => {
    if (!ACTIVATE_KEYS.has(event.key)) return;
    event.preventDefault();
    release();
  });
  return { press, release };
}

// ---- Latched buttons ------------------------------------------------------------

function toggleState(at, id) {
  return known.toggles.get(at)?.get(id) === true;
}

function setToggles(at, states) {
  if (!known.toggles.has(at)) known.toggles.set(at, new Map());
  const state = known.toggles.get(at);
  for (const [id, on] of Object.entries(states)) state.set(id, on === true);
  if (at === camera) showToggles();
}

// A click asks the server to latch the button on, or to let it go, as the
// server knows it. The lamp shows what was written: the answer says, and
// so do the events every open page gets.
async function toggle(id) {
  if (!session) return;
  const at = camera;
  const answer = await send("toggle", { id });
  if (answer && typeof answer.on === "boolean") setToggles(at, { [id]: answer.on });
}

function showToggles() {
  for (const button of $("keypad").querySelectorAll(".key.toggle")) {
    const on = toggleState(camera, button.dataset.id);
    button.classList.toggle("on", on);
    button.setAttribute("aria-pressed", String(on));
    button.querySelector(".aux-state").textContent = on ? "on" : "off";
  }
}

// ---- The camera's menu ----------------------------------------------------------

function setMenu(at, open) {
  known.menus.set(at, open);
  if (at === camera) showMenu();
}

function showMenu() {
  const open = known.menus.get(camera) === true;
  $("menu-state").textContent = open
    ? "The camera's menu is open: pan and tilt move through the menu, not the camera. " +
      "OK/Close menu closes it."
    : "";
  $("menu-indicator").classList.toggle("open", open);
  $("joystick").classList.toggle("menu-mode", open);
}

// ---- Presets ----------------------------------------------------------------

// The box takes the capabilities document's range, as the server read it;
// a name goes with a stored preset where the server keeps names.
function setupPresets() {
  for (const part of document.querySelectorAll(".preset-named")) {
    part.hidden = !session.presets.named;
  }
  const input = $("preset");
  input.min = String(session.presets.min);
  input.max = String(session.presets.max);
  const value = Number(input.value);
  if (!input.value || value < session.presets.min || value > session.presets.max) {
    input.value = String(session.presets.min);
  }
}

// name: the command's name in the session's list ("gotoPreset"); done: what
// the box says when the driver took it.
async function preset(name, done) {
  if (!session) return;
  const command = session.commands[name];
  const out = $("preset-result");
  const value = Number($("preset").value);
  const low = session.presets.min;
  const high = session.presets.max;
  if (!Number.isInteger(value) || value < low || value > high) {
    out.textContent = `presets are ${low}-${high}`;
    out.className = "error";
    return;
  }
  out.textContent = "";
  const body = { command, value };
  const label = $("preset-name").value.trim();
  if (name === "setPreset" && session.presets.named && label) body.name = label;
  const answer = await send("execute", body);
  if (!answer) return;
  out.textContent = answer.result === 0 ? done(value) : `${answer.result}: ${answer.meaning}`;
  out.className = answer.result === 0 ? "done" : "error";
  if (name === "setPreset") {
    $("preset-name").value = "";
    listPresets();
  }
}

// The selected camera's stored presets, whichever front end stored them,
// one button each that goes to it.
async function listPresets() {
  const list = $("preset-list");
  if (!session || !session.presets.named) {
    list.hidden = true;
    return;
  }
  const shown = camera;
  let stored;
  try {
    stored = (await api(`/api/presets?camera=${shown}`)).presets;
  } catch {
    return; // the next connection lists them again
  }
  if (shown !== camera) return;
  list.replaceChildren(...stored.map(({ number, name }) => {
    const go = document.createElement("button");
    go.type = "button";
    go.className = "preset-stored";
    go.dataset.preset = String(number);
    go.textContent = name ? `${name} (${number})` : `preset ${number}`;
    go.disabled = !usable();
    go.addEventListener("click", () => {
      $("preset").value = String(number);
      preset("gotoPreset", () => `going to ${go.textContent}`);
    });
    const item = document.createElement("li");
    item.append(go);
    return item;
  }));
  list.hidden = stored.length === 0;
}

// ---- Continuous motion --------------------------------------------------------

// Everything that is held down: each source's share of the move. The page
// sends their sum, renews it while it is not zero and stops when it is.
const motion = {
  joystick: { dx: 0, dy: 0 }, // the knob's offset, in shares of the pad's half-width
  pointer: null, // the pointer dragging the pad
  keys: new Set(),
  zoom: 0,
  sentKey: "0,0,0",
  lastSent: 0,
  pending: null,
  renewal: null,
};

// The pad's pan and tilt at the speed control's share of the top speeds.
function padSpeeds() {
  const { dx, dy } = motion.joystick;
  return {
    pan: axisSpeed(dx, session.topPan * speed.share),
    tilt: axisSpeed(-dy, session.topTilt * speed.share),
  };
}

function target() {
  let { pan, tilt } = padSpeeds();
  if (pan === 0 && tilt === 0 && motion.keys.size > 0) {
    const { x, y } = keyDirection();
    pan = x * Math.round(session.topPan * KEY_SPEED * speed.share);
    tilt = y * Math.round(session.topTilt * KEY_SPEED * speed.share);
  }
  return { pan, tilt, zoom: motion.zoom };
}

function sendMove() {
  motion.pending = null;
  const m = target();
  motion.sentKey = `${m.pan},${m.tilt},${m.zoom}`;
  motion.lastSent = performance.now();
  send("move", m);
}

function motionChanged() {
  if (!session) return;
  const m = target();
  const key = `${m.pan},${m.tilt},${m.zoom}`;
  const still = m.pan === 0 && m.tilt === 0 && m.zoom === 0;
  if (still) {
    // A stop goes at once, never held back or merged.
    clearTimeout(motion.pending);
    motion.pending = null;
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

// Lets go of every control, the pad's drag too: a pointer still down moves
// nothing until it presses again.
function stopAll() {
  for (const hold of holds.values()) hold.release();
  letGoOfPad();
  motion.keys.clear();
  motion.zoom = 0;
  motionChanged();
}

// The Stop button and the space bar: every hold let go, and the all-stop
// for the selected camera sent even when nothing was moving.
function stopNow() {
  const before = motion.lastSent;
  stopAll();
  if (session && motion.lastSent === before) sendMove();
}

// The Stop acts as the finger touches it, not as it lifts; a click with no
// pointer is the keyboard's or a screen reader's.
function setupStop() {
  const button = $("stop");
  button.addEventListener("pointerdown", (event) => {
    if (event.button === 0) stopNow();
  });
  button.addEventListener("click", (event) => {
    if (event.detail === 0) stopNow();
  });
}

function letGoOfPad() {
  const pad = $("joystick");
  if (motion.pointer !== null && pad.hasPointerCapture(motion.pointer)) {
    pad.releasePointerCapture(motion.pointer);
  }
  motion.pointer = null;
  pad.classList.remove("active");
  motion.joystick = { dx: 0, dy: 0 };
  placeKnob(0, 0);
}

// The server stops what this page set moving when its socket closes: the
// page lets go of everything too, with nothing to send.
function letGoSilently() {
  link.silent = true;
  try {
    stopAll();
  } finally {
    link.silent = false;
  }
}

// Speed grows with the square of the distance past the dead zone: fine
// control near the centre, the top speed at the edge.
function axisSpeed(offset, top) {
  const distance = Math.abs(offset);
  if (distance <= DEAD_ZONE) return 0;
  const share = Math.min(1, (distance - DEAD_ZONE) / (1 - DEAD_ZONE));
  return Math.sign(offset) * Math.max(1, Math.round(top * share * share));
}

// dx, dy: the knob's offset in shares of the pad's half-width.
function placeKnob(dx, dy) {
  const half = $("joystick").clientWidth / 2;
  $("knob").style.transform = `translate(calc(-50% + ${dx * half}px), calc(-50% + ${dy * half}px))`;
}

function setupJoystick() {
  const pad = $("joystick");
  const update = (event) => {
    const box = pad.getBoundingClientRect();
    const half = box.width / 2;
    const dx = Math.max(-1, Math.min(1, (event.clientX - box.left - half) / half));
    const dy = Math.max(-1, Math.min(1, (event.clientY - box.top - box.height / 2) / half));
    placeKnob(dx, dy);
    motion.joystick = { dx, dy };
    motionChanged();
  };
  const end = (event) => {
    if (motion.pointer === null || event.pointerId !== motion.pointer) return;
    letGoOfPad();
    motionChanged();
  };
  // The main button only: another opens a menu that may take its release.
  pad.addEventListener("contextmenu", (event) => event.preventDefault());
  pad.addEventListener("pointerdown", (event) => {
    if (motion.pointer !== null || event.button !== 0 || blocked()) return;
    event.preventDefault();
    pad.focus();
    motion.pointer = event.pointerId;
    pad.setPointerCapture(event.pointerId);
    pad.classList.add("active");
    update(event);
  });
  pad.addEventListener("pointermove", (event) => {
    if (event.pointerId === motion.pointer) update(event);
  });
  pad.addEventListener("pointerup", end);
  pad.addEventListener("pointercancel", end);
  pad.addEventListener("lostpointercapture", end);
}

// Zoom holds add to the move; focus and iris are lens commands of their
// own (data-lens names the command), renewed while held and ended with the
// value 0.
function lensActions(button) {
  const lens = button.dataset.lens;
  const value = Number(button.dataset.value);
  if (lens === "zoom") {
    return {
      press: () => {
        motion.zoom = value;
        motionChanged();
      },
      release: () => {
        if (motion.zoom === value) motion.zoom = 0;
        motionChanged();
      },
    };
  }
  let renewal = null;
  const drive = (v) => send("execute", { command: session.commands[lens], value: v });
  return {
    press: () => {
      drive(value);
      renewal = setInterval(() => drive(value), session.renewMs);
    },
    release: () => {
      clearInterval(renewal);
      drive(0);
    },
  };
}

function setupHolds() {
  for (const button of document.querySelectorAll(".hold")) {
    holds.set(button, makeHold(button, lensActions(button)));
  }
}

// ---- Speed ------------------------------------------------------------------------

// The speed control: the share of the top speeds that the pad's edge and
// the arrow keys give, in percent, kept for the tab as the token is.
const SPEED_KEY = "ptz-console-speed";
const speed = { share: 1 };

function setupSpeed() {
  const input = $("speed");
  const stored = Number(sessionStorage.getItem(SPEED_KEY));
  if (stored >= Number(input.min) && stored <= Number(input.max)) input.value = String(stored);
  const show = () => {
    speed.share = Number(input.value) / 100;
    $("speed-value").textContent = `${input.value} %`;
  };
  show();
  input.addEventListener("input", () => {
    sessionStorage.setItem(SPEED_KEY, input.value);
    show();
    // What is held now moves at the new speed.
    motionChanged();
  });
}

// ---- Keyboard ---------------------------------------------------------------------

// The arrow keys held: a direction of -1, 0 or 1 on each axis.
function keyDirection() {
  const k = motion.keys;
  return {
    x: (k.has("ArrowRight") ? 1 : 0) - (k.has("ArrowLeft") ? 1 : 0),
    y: (k.has("ArrowUp") ? 1 : 0) - (k.has("ArrowDown") ? 1 : 0),
  };
}

function keysMoved() {
  const { pan, tilt } = padSpeeds();
  if (pan === 0 && tilt === 0) {
    const { x, y } = keyDirection();
    placeKnob(x * KEY_SPEED, -y * KEY_SPEED);
  }
  motionChanged();
}

// Form fields keep their keys, and so do the browser's shortcuts.
function ownKeys(event) {
  const target = event.target instanceof Element ? event.target : null;
  return !(event.ctrlKey || event.metaKey || event.altKey ||
           (target && target.closest("input, select, textarea")));
}

function onButton(event) {
  return event.target instanceof Element && event.target.closest("button") !== null;
}

// The zoom button a key holds (data-key), if any.
function keyedHold(key) {
  for (const [button, hold] of holds) {
    if (button.dataset.key === key) return hold;
  }
  return null;
}

// The arrows move while held, wherever the focus is but in a form field (on
// the pad too); + and - zoom while held; Space stops everything unless a
// button has the focus, which it then presses.
function setupKeys() {
  const zoomKeys = new Map(); // event.code -> the hold it presses
  document.addEventListener("keydown", (event) => {
    if (!ownKeys(event)) return;
    const zoom = keyedHold(event.key);
    if (ARROW_KEYS.has(event.key)) {
      event.preventDefault();
      if (event.repeat || blocked()) return;
      motion.keys.add(event.key);
      keysMoved();
    } else if (zoom) {
      event.preventDefault();
      if (zoomKeys.has(event.code)) return;
      zoomKeys.set(event.code, zoom);
      zoom.press();
    } else if (event.key === " " && !onButton(event)) {
      event.preventDefault();
      stopNow();
    }
  });
  document.addEventListener("keyup", (event) => {
    if (motion.keys.delete(event.key)) keysMoved();
    const zoom = zoomKeys.get(event.code);
    if (zoom) {
      zoomKeys.delete(event.code);
      zoom.release();
    }
  });
  // A page that loses the keyboard or goes out of sight lets go of all.
  const letGo = () => {
    zoomKeys.clear();
    stopAll();
  };
  window.addEventListener("blur", letGo);
  // A context menu may take the release of whatever is held.
  document.addEventListener("contextmenu", letGo);
  document.addEventListener("visibilitychange", () => {
    if (document.hidden) letGo();
  });
}

// ---- What the server reports ------------------------------------------------

function clock() {
  const now = new Date();
  return now.toTimeString().slice(0, 8) + "." + String(now.getMilliseconds()).padStart(3, "0");
}

// A frame the same as the newest row (same camera, bytes and sender) adds to
// that row's count and time, so that renewals do not flood the log.
function logFrame(event) {
  const body = $("log").tBodies[0];
  const key = `${event.camera} ${event.hex} ${event.source}`;
  const top = body.rows[0];
  if (top && top.dataset.key === key) {
    const count = Number(top.dataset.count) + 1;
    top.dataset.count = String(count);
    top.cells[0].textContent = clock();
    top.cells[4].textContent = `×${count}`;
    return;
  }
  const from = [];
  if (session && session.cameras.length > 1) from.push(cameraPlace(event.camera));
  if (event.source !== "page") from.push(event.source);
  const row = body.insertRow(0);
  Object.assign(row.dataset, {
    key, camera: String(event.camera), hex: event.hex, source: event.source, count: "1",
  });
  for (const text of [clock(), event.hex, event.meaning, from.join(", "), ""]) {
    row.insertCell().textContent = text;
  }
  row.cells[1].className = "hex";
  row.cells[4].className = "count";
  if (event.source !== "page") row.className = "safety";
  while (body.rows.length > LOG_ROWS) body.deleteRow(-1);
}

const SVG = "http://www.w3.org/2000/svg";

function buildTicks() {
  const ticks = $("pan-ticks");
  for (let angle = 0; angle < 360; angle += 30) {
    const tick = document.createElementNS(SVG, "line");
    tick.setAttribute("x1", "80");
    tick.setAttribute("x2", "80");
    tick.setAttribute("y1", angle % 90 === 0 ? "25" : "28");
    tick.setAttribute("y2", "33");
    tick.setAttribute("transform", `rotate(${angle} 80 85)`);
    tick.setAttribute("class", "tick");
    ticks.append(tick);
  }
}

function buildLamps() {
  const lamps = $("aux-lamps");
  for (const old of lamps.querySelectorAll("circle")) old.remove();
  for (let n = 1; n <= session.auxOutputs; n++) {
    const lamp = document.createElementNS(SVG, "circle");
    lamp.setAttribute("cx", String(44 + n * 22));
    lamp.setAttribute("cy", "227");
    lamp.setAttribute("r", "8");
    lamp.setAttribute("id", `aux-lamp-${n}`);
    lamp.setAttribute("class", "lamp");
    const title = document.createElementNS(SVG, "title");
    title.textContent = `aux ${n}`;
    lamp.append(title);
    lamps.append(lamp);
  }
}

// The picture only where there is something to show: the virtual dome.
function showPicture() {
  const virtual = session.virtual === true;
  // An SVG element has no `hidden` property: the attribute itself.
  $("dome").toggleAttribute("hidden", !virtual);
  $("dome-absent").hidden = virtual;
  $("dome-title").textContent = virtual ? "Virtual dome" : "Camera";
}

const RESTING = { pan: 0, tilt: 0, zoom: 0, aux: [], moving: false };

// The selected camera's last picture, or the dome at rest before its first.
function showDome() {
  const state = known.domes.get(camera) || RESTING;
  $("pan-needle").setAttribute("transform", `rotate(${state.pan} 80 85)`);
  $("pan-text").textContent = state.pan.toFixed(1);
  const t = (state.tilt * Math.PI) / 180;
  $("tilt-needle").setAttribute("x2", String(190 + 95 * Math.cos(t)));
  $("tilt-needle").setAttribute("y2", String(30 - 95 * Math.sin(t)));
  $("tilt-text").textContent = state.tilt.toFixed(1);
  $("zoom-fill").setAttribute("width", String((220 * state.zoom) / 100));
  $("zoom-text").textContent = state.zoom.toFixed(0);
  for (const lamp of $("aux-lamps").querySelectorAll("circle")) {
    const n = Number(lamp.id.slice("aux-lamp-".length));
    lamp.classList.toggle("on", state.aux[n - 1] === true);
  }
  $("dome").dataset.moving = String(state.moving);
}

function onEvent(event) {
  const at = Number.isInteger(event.camera) ? event.camera : null;
  if (event.type === "frame") {
    logFrame(event);
  } else if (event.type === "line") {
    setLine(event);
  } else if (event.type === "latched" && at !== null) {
    setToggles(at, { [event.button]: event.on });
  } else if (event.type === "dome" && at !== null) {
    known.domes.set(at, event);
    if (typeof event.menu === "boolean") setMenu(at, event.menu);
    if (at === camera) showDome();
  }
}

// ---- Session, cameras and the connection ---------------------------------------

// Takes what the server says it serves, at start and after every outage: it
// may have come back with other cameras, another driver or another line.
async function loadSession() {
  const fresh = await api("/api/session");
  const text = await api("/api/capabilities");
  session = fresh;
  $("model").textContent = session.models.join(", ");
  setupPresets();
  buildLamps();
  showPicture();
  takeLines(session);
  for (const [at, states] of Object.entries(session.latched || {})) {
    setToggles(Number(at), states);
  }
  if (text !== capabilitiesText) {
    capabilitiesText = text;
    buildKeypad(text);
  }
  setupCameras();
}

// The session's lines, in order: a server of one line that names none
// is read as one line of every camera.
function takeLines(session) {
  lines.clear();
  lineOf.clear();
  const given = session.lines || [{ name: "", cameras: session.cameras, ...session.line }];
  for (const line of given) {
    lines.set(line.name, { name: line.name, cameras: line.cameras, addresses: line.addresses, state: "ok" });
    for (const n of line.cameras) lineOf.set(n, line.name);
  }
  for (const line of given) setLine(line);
}

// A camera's configured address on its line.
function addressOf(n) {
  const line = cameraLine(n);
  const at = (line.cameras || []).indexOf(n);
  return line.addresses?.[at] ?? n;
}

// Where a camera is: "camera 5"; with several lines, by line and address:
// "south · 5".
function cameraPlace(n) {
  return lines.size > 1 ? `${lineOf.get(n)} · ${addressOf(n)}` : `camera ${n}`;
}

// "lobby (camera 5)", or "camera 5" for a camera without a name.
function cameraLabel(n) {
  const name = (session.names || {})[String(n)];
  return name ? `${name} (${cameraPlace(n)})` : cameraPlace(n);
}

function setupCameras() {
  const list = session.cameras;
  const select = $("camera-select");
  select.replaceChildren(...list.map((n) => new Option(cameraLabel(n), String(n))));
  $("camera-choice").hidden = list.length < 2;
  $("camera").hidden = list.length > 1;
  showLineChoices();
  chooseCamera(list.includes(camera) ? camera : list[0]);
}

// Each camera of a lost line says so in the switcher.
function showLineChoices() {
  for (const option of $("camera-select").options) {
    const n = Number(option.value);
    if (!lineOf.has(n)) continue; // the last session's, about to go
    const lost = cameraLine(n).state === "lost";
    option.textContent = cameraLabel(n) + (lost ? " (line lost)" : "");
    option.dataset.line = cameraLine(n).state;
  }
}

// What moves on the camera being left is stopped before the switch; its
// latched buttons stay as they are.
function chooseCamera(next) {
  if (next !== camera) {
    stopAll();
    // What it said of the camera being left (its line lost, a refusal)
    // is not this one's.
    notice("");
  }
  camera = next;
  $("camera-select").value = String(next);
  $("camera").textContent = cameraLabel(next);
  // Its line may be lost, or back, where the last one's was not.
  showStatus();
  showToggles();
  showMenu();
  showDome();
  listPresets();
}

function socketUrl() {
  const url = new URL(session.socket, location.href);
  url.protocol = location.protocol === "https:" ? "wss:" : "ws:";
  return url.href;
}

function listen() {
  const socket = new WebSocket(socketUrl(), socketProtocols());
  link.socket = socket;
  socket.onopen = () => {
    // What failed while the server was away is stale now.
    notice("");
    link.heartbeat = setInterval(() => ping(socket), PING_MS);
    setLink("connected");
    document.body.dataset.ready = "true";
  };
  socket.onmessage = (message) => {
    const data = JSON.parse(message.data);
    if (data.type === "reply") onReply(data);
    else if (data.type === "pong") link.answered = Math.max(link.answered, data.ref);
    else onEvent(data);
  };
  // The page reconnects itself, so that it re-reads the session first.
  socket.onclose = () => lost(socket);
}

// A socket that is open may still lead nowhere (a network gone quiet
// closes nothing, and may still bring messages in): each ping's own answer
// shows that the server hears the page.
function ping(socket) {
  if (link.socket !== socket) return;
  const ref = ++link.pinged;
  socket.send(JSON.stringify({ type: "ping", ref }));
  setTimeout(() => {
    if (link.answered < ref) lost(socket);
  }, PONG_DEADLINE_MS);
}

// The socket closed, or went silent: what waits is answered, the controls
// let go (the server stops what the page started once it sees the end),
// and the page reconnects.
function lost(socket) {
  if (link.socket !== socket) return;
  link.socket = null;
  clearInterval(link.heartbeat);
  socket.close();
  abandonWaiting();
  letGoSilently();
  setLink("disconnected");
  retryLater();
}

function retryLater() {
  clearTimeout(link.retry);
  link.retry = setTimeout(connect, RETRY_MS);
}

async function connect() {
  try {
    await loadSession();
  } catch (error) {
    if (error instanceof ApiError && (error.status === 401 || error.status === 403)) {
      setLink("refused");
      report(error);
      return;
    }
    setLink("disconnected");
    retryLater();
    return;
  }
  listen();
}

function start() {
  buildTicks();
  setupJoystick();
  setupHolds();
  setupKeys();
  setupStop();
  setupSpeed();
  $("preset-go").addEventListener("click", () =>
    preset("gotoPreset", (n) => `going to preset ${n}`));
  $("preset-set").addEventListener("click", () =>
    preset("setPreset", (n) => `preset ${n} stored`));
  $("camera-select").addEventListener("change", (event) =>
    chooseCamera(Number(event.target.value)));
  window.addEventListener("resize", layoutKeypad);
  connect();
}

start();

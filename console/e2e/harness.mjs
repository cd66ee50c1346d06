// Starts `ptzhost serve`, the ptzdome program on a pseudo-terminal, a relay
// that stands for the network between a page and the server, and headless
// Chromium for the browser tests. The browser is the one installed on this
// machine: nothing is downloaded.
import { spawn } from "node:child_process";
import { accessSync, constants, readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { createConnection, createServer } from "node:net";
import { delimiter, join, resolve } from "node:path";
import { chromium } from "playwright-core";

const here = new URL(".", import.meta.url).pathname;
export const repo = resolve(here, "../..");

export const ptzhost = process.env.PTZHOST || join(repo, "build/ptzhost/ptzhost");
export const ptzdome = process.env.PTZDOME || join(repo, "build/ptzdome/ptzdome");

// The screens the page is made for: a browser context's options each.
export const SCREENS = {
  desktop: { viewport: { width: 1280, height: 900 } },
  phone: { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true },
  "phone on its side": { viewport: { width: 844, height: 390 }, isMobile: true, hasTouch: true },
  tablet: { viewport: { width: 768, height: 1024 }, isMobile: true, hasTouch: true },
};

// Known frames, as on the wire (camera 1).
export const ALL_STOP = "A0 00 00 00 00 00 AF 0F";
export const AUX1_SET = "A0 00 00 09 00 01 AF 07";
export const AUX1_CLEAR = "A0 00 00 0B 00 01 AF 05";
export const ZOOM_TELE = "A0 00 00 20 00 00 AF 2F";
export const GOTO_PRESET_12 = "A0 00 00 07 00 0C AF 04";

export function findOnPath(name) {
  for (const dir of (process.env.PATH || "").split(delimiter)) {
    const candidate = join(dir, name);
    try {
      accessSync(candidate, constants.X_OK);
      return candidate;
    } catch {
      // not here
    }
  }
  return null;
}

export async function launchBrowser() {
  const executablePath = findOnPath("chromium");
  if (!executablePath) throw new Error("chromium is not on PATH");
  return chromium.launch({
    executablePath,
    headless: true,
    args: [
      "--headless",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}

// A program's standard output, kept line by line, that a test can wait on.
class Output {
  constructor(program, args) {
    this.lines = [];
    this.waiters = [];
    this.process = spawn(program, args, { stdio: ["ignore", "pipe", "pipe"] });
    this.stderr = "";
    this.process.stderr.on("data", (chunk) => (this.stderr += chunk));
    let partial = "";
    this.process.stdout.on("data", (chunk) => {
      partial += chunk;
      const lines = partial.split("\n");
      partial = lines.pop();
      for (const line of lines) {
        this.lines.push(line);
        this.waiters = this.waiters.filter((w) => !w.check());
      }
    });
    this.exited = new Promise((done) => this.process.on("exit", (code) => done(code)));
  }

  // The first line, from index `from` on, that matches; waits a bounded time.
  waitFor(pattern, { from = 0, timeout = 10000 } = {}) {
    return new Promise((done, fail) => {
      const waiter = {
        check: () => {
          const line = this.lines.slice(from).find((l) => pattern.test(l));
          if (line === undefined) return false;
          clearTimeout(waiter.timer);
          done(line);
          return true;
        },
      };
      if (waiter.check()) return;
      waiter.timer = setTimeout(() => {
        this.waiters = this.waiters.filter((w) => w !== waiter);
        fail(new Error(`no line matching ${pattern} in ${timeout} ms; output:\n` +
                       this.lines.join("\n") + "\n" + this.stderr));
      }, timeout);
      this.waiters.push(waiter);
    });
  }

  async stop() {
    this.process.kill("SIGTERM");
    return this.exited;
  }
}

// A running `ptzhost serve`. host: where it listens (loopback by default);
// port: 0 for any free one.
export class Server extends Output {
  static async start(args = [], { host = "127.0.0.1", port = 0 } = {}) {
    // At the debug level every frame is a line of its output, which the
    // tests read.
    const server = new Server(["serve", "--listen", `${host}:${port}`, "--log-level", "debug", ...args]);
    server.args = args;
    server.host = host;
    await server.started;
    return server;
  }

  constructor(args) {
    super(ptzhost, args);
    this.started = this.waitFor(/^console at (\S+)/).then((line) => {
      this.url = new URL(/^console at (\S+)/.exec(line)[1]);
      // Every test talks to loopback, whatever the server listens on.
      this.base = `${this.url.protocol}//127.0.0.1:${this.url.port}`;
      this.token = new URLSearchParams(this.url.hash.slice(1)).get("token") || "";
    });
  }

  // Stops this server and starts another on the same port, with these
  // arguments (by default the same ones).
  async restart(args = this.args) {
    await this.stop();
    return Server.start(args, { host: this.host, port: Number(this.url.port) });
  }

  pageUrl() {
    return this.base + "/" + (this.token ? "#token=" + encodeURIComponent(this.token) : "");
  }

  // The session as the page reads it.
  async session() {
    const headers = this.token ? { Authorization: "Bearer " + this.token } : {};
    return (await fetch(this.base + "/api/session", { headers })).json();
  }
}

// ptzdome on a pseudo-terminal: `path` is the far end, for serve --device.
export class Dome extends Output {
  static async start() {
    const dome = new Dome(ptzdome, ["--pty"]);
    dome.path = await dome.waitFor(/^\/dev\//);
    return dome;
  }
}

// The network between pages and a server: a TCP relay on a port of its
// own that pages open in place of the server's. drop() ends every
// connection through it, as a router that restarts; cut() lets nothing
// through any more in either direction and closes nothing, as a cable
// pulled out. New connections go through again after a drop.
export class Relay {
  static async start(server) {
    const relay = new Relay(server);
    await new Promise((done) => relay.listener.listen(0, "127.0.0.1", done));
    relay.base = `http://127.0.0.1:${relay.listener.address().port}`;
    return relay;
  }

  constructor(server) {
    this.server = server;
    this.pairs = new Set();
    this.silent = false;
    this.listener = createServer((page) => {
      const upstream = createConnection(Number(server.url.port), "127.0.0.1");
      const pair = { page, upstream };
      this.pairs.add(pair);
      for (const [from, to] of [[page, upstream], [upstream, page]]) {
        from.on("data", (chunk) => {
          if (!this.silent) to.write(chunk);
        });
        // Once cut, an end says nothing to the other side either.
        from.on("close", () => {
          if (this.silent) return;
          to.destroy();
          this.pairs.delete(pair);
        });
        from.on("error", () => {});
      }
    });
  }

  pageUrl() {
    return this.server.pageUrl().replace(this.server.base, this.base);
  }

  drop() {
    for (const { page, upstream } of this.pairs) {
      page.destroy();
      upstream.destroy();
    }
    this.pairs.clear();
  }

  cut() {
    this.silent = true;
  }

  async stop() {
    this.silent = false;
    this.drop();
    await new Promise((done) => this.listener.close(done));
  }
}

// A console page in a context of its own. server: a Server, or a Relay in
// front of one; options: the context's (viewport, hasTouch, isMobile...).
// setup(page), if given, runs before the page loads.
export async function openConsole(browser, server, { setup, ...options } = {}) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 }, ...options });
  const page = await context.newPage();
  // The context goes with its page. A browser that is closing takes it too,
  // so that close failing then is no fault of the test's.
  page.on("close", () => context.close().catch(() => {}));
  setup?.(page);
  await page.goto(server.pageUrl());
  await page.waitForSelector("body[data-ready='true']", { timeout: 10000 });
  return page;
}

// The centre of an element, in page coordinates.
export async function centre(locator) {
  const box = await locator.boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

// Presses the pan and tilt pad at its centre and drags it by (dx, dy),
// leaving the button held.
export async function holdPad(page, dx, dy) {
  const pad = await centre(page.locator("#joystick"));
  await page.mouse.move(pad.x, pad.y);
  await page.mouse.down();
  await page.mouse.move(pad.x + dx, pad.y + dy, { steps: 5 });
}

// Drags the pad right until the server has written a pan right, then lets
// go: the page drives the server's camera.
export async function panUntilSent(page, server) {
  const from = server.lines.length;
  await holdPad(page, 90, 0);
  try {
    await server.waitFor(/pan right \d+$/, { from });
  } finally {
    await page.mouse.up();
  }
}

// Clicks an element with the mouse: down and up at its centre.
export async function clickAt(page, locator) {
  const at = await centre(locator);
  await page.mouse.move(at.x, at.y);
  await page.mouse.down();
  await page.mouse.up();
}

// The controls that send and are not greyed out: the keypad's, the holds,
// the preset buttons and the pad, by id. The Stop always stays live.
export function liveControls(page) {
  return page.evaluate(() =>
    [...document.querySelectorAll(".key, .hold, #preset-go, #preset-set, #joystick")]
      .filter((c) => !c.disabled && c.getAttribute("aria-disabled") !== "true")
      .map((c) => c.id || c.dataset.id));
}

// The keypad against the capabilities document: the buttons it declares,
// and each one that the page does not show where its pos puts it (scaled).
export async function keypadAgainstDocument(page, document) {
  const declared = [...document.matchAll(/<element type='button' id='([^']+)'[^>]* pos='(\d+),(\d+)'/g)];
  const keypad = page.locator("#keypad");
  const origin = await keypad.boundingBox();
  const scale = Number(await keypad.getAttribute("data-scale"));
  const misplaced = [];
  for (const [, id, x, y] of declared) {
    const box = await page.locator(`.key[data-id='${id}']`).boundingBox();
    if (!box) {
      misplaced.push(`${id} is not shown`);
    } else if (Math.abs(box.x - origin.x - Number(x) * scale) >= 1 ||
               Math.abs(box.y - origin.y - Number(y) * scale) >= 1) {
      misplaced.push(`${id} at ${(box.x - origin.x) / scale},${(box.y - origin.y) / scale}, not ${x},${y}`);
    }
  }
  return { declared: declared.map(([, id]) => id), misplaced };
}

// Evaluated rather than added as a script, which the page's content
// security policy refuses, rightly.
const axeSource = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");
const GRAVE = new Set(["serious", "critical"]);

// axe-core's serious and critical findings on the page as it stands, one
// "rule: element" line each.
export async function accessibilityFaults(page) {
  if (!(await page.evaluate(() => "axe" in window))) await page.evaluate(axeSource);
  const violations = await page.evaluate(async () =>
    (await window.axe.run(document, { resultTypes: ["violations"] })).violations.map((v) => ({
      id: v.id, impact: v.impact, targets: v.nodes.map((n) => n.target.join(" ")),
    })));
  return violations.filter((v) => GRAVE.has(v.impact))
    .flatMap((v) => v.targets.map((target) => `${v.id}: ${target}`));
}

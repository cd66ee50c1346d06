// Starts `ptzhost serve` and headless Chromium for the browser tests. The
// browser is the one installed on this machine: nothing is downloaded.
import { spawn } from "node:child_process";
import { accessSync, constants } from "node:fs";
import { delimiter, join, resolve } from "node:path";
import { chromium } from "playwright-core";

const here = new URL(".", import.meta.url).pathname;
export const repo = resolve(here, "../..");

export const ptzhost = process.env.PTZHOST || join(repo, "build/ptzhost/ptzhost");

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

// A running `ptzhost serve`; its standard output is kept line by line.
export class Server {
  static async start(args = []) {
    const server = new Server(["serve", "--listen", "127.0.0.1:0", ...args]);
    await server.started;
    return server;
  }

  constructor(args) {
    this.lines = [];
    this.waiters = [];
    this.process = spawn(ptzhost, args, { stdio: ["ignore", "pipe", "pipe"] });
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
    this.started = this.waitFor(/^console at (\S+)/).then((line) => {
      this.url = new URL(/^console at (\S+)/.exec(line)[1]);
      // Every test talks to loopback, whatever the server listens on.
      this.base = `http://127.0.0.1:${this.url.port}`;
      this.token = this.url.searchParams.get("token") || "";
    });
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

  pageUrl() {
    return this.base + "/" + (this.token ? "?token=" + this.token : "");
  }

  async stop() {
    this.process.kill("SIGTERM");
    return this.exited;
  }
}

export async function openConsole(browser, server) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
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

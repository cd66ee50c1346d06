// The console over HTTPS in a real browser, against ptzdome on a
// pseudo-terminal: the page, its control socket over WSS, and the
// all-stop when the page goes. The certificate is the one serve makes for
// itself, which the browser is told to take, as a user does once.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { ALL_STOP, AUX1_SET, Dome, Server, clickAt, holdPad, launchBrowser, openConsole } from "./harness.mjs";

// serve keeps its key and certificate in the state folder: a scratch one.
const state = mkdtempSync(join(tmpdir(), "ptzhost-tls-"));
process.env.XDG_STATE_HOME = state;

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  rmSync(state, { recursive: true, force: true });
});

describe("the page over HTTPS", () => {
  let dome;
  let server;
  before(async () => {
    dome = await Dome.start();
    server = await Server.start(["--device", dome.path, "--tls-self-signed"]);
  });
  after(async () => {
    assert.equal(await server.stop(), 143);
    await dome.stop();
  });

  test("is served over TLS and drives the dome over its control socket on WSS", async () => {
    assert.equal(server.url.protocol, "https:");
    await server.waitFor(/^TLS certificate SHA-256 ([0-9A-F]{2}:){31}[0-9A-F]{2}$/);
    const sockets = [];
    const page = await openConsole(browser, server, {
      ignoreHTTPSErrors: true,
      // Recorded from the first request on: the socket opens as the page loads.
      setup: (p) => p.on("websocket", (ws) => sockets.push(ws.url())),
    });
    assert.equal(new URL(page.url()).protocol, "https:");
    assert.deepEqual(sockets.map((u) => new URL(u).protocol), ["wss:"]);

    await clickAt(page, page.locator(".key[data-id='AUX1']"));
    await dome.waitFor(new RegExp(`^${AUX1_SET}`));

    // A held pad moves the dome until the page goes: its socket's end
    // stops it at once, well before the lease would.
    const from = dome.lines.length;
    await holdPad(page, 80, 0);
    await dome.waitFor(/^A0 00 00 02 /, { from });
    const moving = dome.lines.length;
    await page.close();
    await dome.waitFor(new RegExp(`^${ALL_STOP}`), { from: moving });
  });
});

// Every URL the page asks the server for, and every Referer it sends.
function recorder(page, seen) {
  page.on("request", async (request) => {
    seen.push(request.url());
    const referer = (await request.allHeaders()).referer;
    if (referer) seen.push(referer);
  });
  page.on("websocket", (ws) => seen.push(ws.url()));
}

describe("the access token", () => {
  const TOKEN = "tok/en+with space&0123456789abcdef";
  let server;
  before(async () => {
    server = await Server.start(["--virtual", "--tls-self-signed", "--token", TOKEN]);
  });
  after(async () => {
    assert.equal(await server.stop(), 143);
  });

  test("the printed address carries it in its fragment, and no URL the page requests does", async () => {
    assert.equal(server.url.search, "");
    assert.equal(server.token, TOKEN);
    const seen = [];
    const page = await openConsole(browser, server, {
      ignoreHTTPSErrors: true,
      setup: (p) => recorder(p, seen),
    });
    try {
      const from = server.lines.length;
      await clickAt(page, page.locator(".key[data-id='AUX1']"));
      await server.waitFor(new RegExp(`^${AUX1_SET}`), { from });
      await page.reload();
      await page.waitForSelector("body[data-ready='true']");
      assert.ok(!page.url().includes("token"), page.url());
      assert.ok(seen.some((u) => u.startsWith("wss:")), seen.join("\n"));
      const leaks = seen.filter((u) => u.includes("token") || u.includes(encodeURIComponent(TOKEN)));
      assert.deepEqual(leaks, []);
    } finally {
      await page.close();
    }
  });

  test("an old bookmark's ?token= still opens the page, and goes no further", async () => {
    const seen = [];
    const context = await browser.newContext({ ignoreHTTPSErrors: true });
    const page = await context.newPage();
    recorder(page, seen);
    try {
      const old = `${server.base}/?token=${encodeURIComponent(TOKEN)}`;
      await page.goto(old);
      await page.waitForSelector("body[data-ready='true']");
      assert.ok(!page.url().includes("token"), page.url());
      // The bookmark itself, and nothing after it: no Referer, no request.
      assert.deepEqual(seen.filter((u) => u.includes("token")), [old]);
    } finally {
      await context.close();
    }
  });
});

// The console of ptzhost.exe serve under Wine, in Linux Chromium, on a COM
// port that is a real pseudo-terminal: the Linux ptzdome reads the line.
// The browser tests' harness runs it: PTZHOST is ptzhost.exe behind
// wine_console.py, where SIGTERM presses Ctrl-C; PSP_WINE_PREFIX is the
// prefix whose dosdevices link the port.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, rmSync, symlinkSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

const harness = await import("../../console/e2e/harness.mjs").catch((error) => {
  throw new Error("the browser tests' packages are missing: npm ci in console/e2e " +
                  `(scripts/test.sh windows runs it)\n${error}`);
});
const { ALL_STOP, AUX1_CLEAR, AUX1_SET, Dome, Server, clickAt, holdPad, keypadAgainstDocument,
        launchBrowser, openConsole, ptzdome, ptzhost } = harness;

const PORT = "com9";

// Points the prefix's COM port at a device path.
function linkPort(name, path) {
  const link = join(process.env.PSP_WINE_PREFIX, "dosdevices", name);
  mkdirSync(join(link, ".."), { recursive: true });
  rmSync(link, { force: true });
  symlinkSync(path, link);
}

// A run to its end: the first in a new prefix boots it, which takes longer
// than the harness waits for a server's address.
function run(program, args) {
  return new Promise((done, fail) => {
    const child = spawn(program, args, { stdio: "ignore" });
    child.on("error", fail);
    child.on("exit", (code) => done(code));
  });
}

describe("ptzhost.exe serve on a COM port, under Wine", () => {
  let browser;
  let dome;
  let server;
  let page;
  before(async () => {
    assert.ok(existsSync(ptzdome), `${ptzdome} is missing: build the native tools first`);
    assert.equal(await run(ptzhost, ["--version"]), 0);
    browser = await launchBrowser();
    dome = await Dome.start();
    linkPort(PORT, dome.path);
    server = await Server.start(["--device", PORT.toUpperCase()]);
    page = await openConsole(browser, server);
  });
  after(async () => {
    try {
      await page?.close();
      await browser?.close();
      if (server) {
        const from = dome.lines.length;
        assert.equal(await server.stop(), 130); // Ctrl-C: 128 + SIGINT
        // Every camera gets the all-stop frame on the way out.
        await dome.waitFor(new RegExp(`^${ALL_STOP}`), { from });
      }
    } finally {
      await dome?.stop();
    }
  });

  test("the keypad stands where the capabilities document puts it", async () => {
    const document = await (await fetch(server.base + "/api/capabilities")).text();
    const { declared, misplaced } = await keypadAgainstDocument(page, document);
    assert.ok(declared.length > 0, document);
    assert.deepEqual(misplaced, []);
    assert.equal(await page.locator(".key").count(), declared.length);
  });

  test("AUX1 goes on with a click and off with the next, on the line", async () => {
    const key = page.locator(".key[data-id='AUX1']");
    const from = dome.lines.length;
    await clickAt(page, key);
    await dome.waitFor(new RegExp(`^${AUX1_SET}`), { from });
    await page.waitForFunction(() =>
      document.querySelector(".key[data-id='AUX1']").getAttribute("aria-pressed") === "true");
    await clickAt(page, key);
    await dome.waitFor(new RegExp(`^${AUX1_CLEAR}`), { from });
    await page.waitForFunction(() =>
      document.querySelector(".key[data-id='AUX1']").getAttribute("aria-pressed") === "false");
  });

  test("dragging the pad pans the camera; letting go stops it", async () => {
    const from = dome.lines.length;
    await holdPad(page, 90, 0);
    const right = await dome.waitFor(/^A0 00 00 02 [0-9A-F]{2} 00 AF [0-9A-F]{2}/, { from });
    await page.mouse.up();
    const stop = await dome.waitFor(new RegExp(`^${ALL_STOP}`), { from });
    assert.ok(dome.lines.indexOf(stop, from) > dome.lines.indexOf(right, from));
  });

  test("a page that goes while the pad is held has the camera stopped at once", async () => {
    const held = await openConsole(browser, server);
    const from = server.lines.length;
    await holdPad(held, 90, 0);
    await server.waitFor(/pan right \d+/, { from });
    // Gone without a word: its control socket's end is all the server sees.
    const cdp = await held.context().newCDPSession(held);
    const crashed = held.waitForEvent("crash");
    cdp.send("Page.crash").catch(() => {}); // answered by no one
    await crashed;
    await held.close();
    const stop = await server.waitFor(new RegExp(`^${ALL_STOP}  stop`), { from });
    assert.match(stop, /\(page closed\)/, "the stop came from the watchdog, not the socket's end");
  });
});

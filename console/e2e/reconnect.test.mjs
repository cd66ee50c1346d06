// The page across a reload, a restart of the server and a network that
// goes away.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import {
  SCREENS, Server, holdPad, launchBrowser, liveControls, openConsole,
  panUntilSent,
} from "./harness.mjs";

const TOKEN = "0123456789abcdef0123456789abcdef";
const DISCONNECT_MS = 1500; // the page knows the server is gone within this

describe("reloads, restarts and a network that goes", () => {
  let browser;
  let server;
  let page;
  before(async () => {
    browser = await launchBrowser();
    server = await Server.start(["--virtual", "--address", "1", "--token", TOKEN]);
    page = await openConsole(browser, server);
  });
  after(async () => {
    await page?.close();
    await server?.stop();
    await browser?.close();
  });

  test("a reload keeps the token, which stays out of the address bar", async () => {
    assert.ok(!page.url().includes(TOKEN));
    await page.reload();
    await page.waitForSelector("body[data-ready='true']");
    assert.equal(await page.locator(".key").count(), 10);
    await page.locator("#status", { hasText: "connected" }).waitFor();
    assert.ok(!page.url().includes(TOKEN));
  });

  test("when the server comes back the page re-reads it and drops the stale error", async () => {
    await server.stop();
    await page.locator("#status", { hasText: "disconnected" }).waitFor();
    // A press while the server is away fails, and says so at once.
    await holdPad(page, 90, 0);
    await page.mouse.up();
    const alert = page.getByRole("alert");
    await alert.waitFor();
    assert.notEqual(await alert.textContent(), "");

    // Back, on the same port, with another camera.
    server = await server.restart(["--virtual", "--address", "3", "--token", TOKEN]);
    await page.locator("#status", { hasText: "connected" }).waitFor();
    await page.locator("#camera", { hasText: "camera 3" }).waitFor();
    assert.equal(await page.locator("#notice").isVisible(), false);
    // The page now drives camera 3, the only one there is.
    await panUntilSent(page, server);
    await page.locator("#log tbody tr[data-camera='3']", { hasText: "pan right" }).first().waitFor();
    assert.equal(await page.locator("#notice").isVisible(), false);
  });

  test("offline mid-drag, the page says so within 1.5 s, lets go, greys out and comes back", async () => {
    const page = await openConsole(browser, server, SCREENS.phone);
    try {
      const live = await liveControls(page);
      assert.ok(live.includes("joystick") && live.includes("AUX1"), live.join(" "));
      const from = server.lines.length;
      await holdPad(page, 90, 0);
      await server.waitFor(/pan right \d+$/, { from });
      // Timed by the page's own clock, from just before the network goes
      // to the status saying so.
      const offlineAt = await page.evaluate(() => {
        const status = document.querySelector("#status");
        new MutationObserver(() => {
          if (status.textContent.startsWith("disconnected")) window.disconnectedAt ??= performance.now();
        }).observe(status, { childList: true, characterData: true, subtree: true });
        return performance.now();
      });
      await page.context().setOffline(true);
      await page.locator("#status", { hasText: "disconnected" }).waitFor({ timeout: 5000 });
      const after = (await page.evaluate(() => window.disconnectedAt)) - offlineAt;
      assert.ok(after <= DISCONNECT_MS, `disconnected ${Math.round(after)} ms after the network went`);
      assert.equal(await page.locator(".pressed, .active").count(), 0);
      assert.deepEqual(await liveControls(page), []);
      // The server gave the page up too, and stopped its camera.
      await server.waitFor(/  stop  \((watchdog|page closed)\)$/, { from });
      await page.mouse.up();

      await page.context().setOffline(false);
      await page.locator("#status", { hasText: /^connected$/ }).waitFor();
      assert.deepEqual(await liveControls(page), live);
    } finally {
      await page.close();
    }
  });
});

describe("a token kept in its file", () => {
  test("a page open across a restart reconnects with the token it has", async () => {
    const folder = mkdtempSync(join(tmpdir(), "ptzhost-token-"));
    const args = ["--virtual", "--token-file", join(folder, "token")];
    const browser = await launchBrowser();
    let server = await Server.start(args);
    try {
      assert.match(server.token, /^[0-9a-f]{32}$/);
      assert.equal(statSync(join(folder, "token")).mode & 0o777, 0o600);
      const page = await openConsole(browser, server);
      const { token, url } = server;
      await server.stop();
      await page.locator("#status", { hasText: "disconnected" }).waitFor();
      server = await Server.start(args, { port: Number(url.port) });
      assert.equal(server.token, token);
      // "connected", not "disconnected: reconnecting…"
      await page.locator("#status", { hasText: /^connected/ }).waitFor();
      assert.equal(await page.locator("#notice").isVisible(), false);
      // Not refused: the page moves the camera of the new server.
      await panUntilSent(page, server);
      await page.close();
    } finally {
      await server.stop();
      await browser.close();
      rmSync(folder, { recursive: true, force: true });
    }
  });
});

// The page across a reload and across a restart of the server.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { Server, holdPad, launchBrowser, openConsole } from "./harness.mjs";

const TOKEN = "0123456789abcdef0123456789abcdef";

describe("reloads and restarts", () => {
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
    const from = server.lines.length;
    await holdPad(page, 90, 0);
    try {
      await server.waitFor(/pan right \d+$/, { from });
    } finally {
      await page.mouse.up();
    }
    await page.locator("#log tbody tr[data-camera='3']", { hasText: "pan right" }).first().waitFor();
    assert.equal(await page.locator("#notice").isVisible(), false);
  });
});

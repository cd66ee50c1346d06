// The page as axe-core audits it on every screen it is made for, connected,
// with the camera's menu open and with the server gone: no serious or
// critical fault in any of them.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import {
  SCREENS, Server, accessibilityFaults, launchBrowser, openConsole,
} from "./harness.mjs";

const LOG_ROWS = 24; // AUX 1 on and off, a row each

// Each state the page is audited in, entered from the one before.
const STATES = [
  // The log only scrolls once it holds more rows than it shows.
  ["connected, with a log that scrolls", async (page) => {
    const aux = page.locator(".key[data-id='AUX1']");
    for (let row = 1; row <= LOG_ROWS; row++) {
      await aux.click();
      await page.waitForFunction((n) => document.querySelectorAll("#log tbody tr").length >= n, row);
    }
    assert.ok(await page.locator(".log-panel").evaluate((panel) =>
      [...panel.querySelectorAll("*")].some((part) => part.scrollHeight > part.clientHeight + 1 &&
        getComputedStyle(part).overflowY === "auto")), "the log scrolls");
  }],
  ["with the menu open", async (page) => {
    await page.locator(".key[data-id='OPEN_MENU']").click();
    await page.locator("#menu-state", { hasText: "menu is open" }).waitFor();
  }],
  ["disconnected", async (page, server) => {
    await page.locator(".key[data-id='CLOSE_MENU']").click();
    await page.waitForFunction(() => document.querySelector("#menu-state").textContent === "");
    await server.stop();
    await page.locator("#status", { hasText: "disconnected" }).waitFor();
  }],
];

describe("accessibility", () => {
  let browser;
  before(async () => {
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
  });

  for (const [screen, options] of Object.entries(SCREENS)) {
    test(`axe-core finds nothing serious on a ${screen}`, async () => {
      const server = await Server.start(["--virtual"]);
      const page = await openConsole(browser, server, options);
      // Every state's findings, so that one failing state hides no other.
      const faults = [];
      try {
        for (const [state, enter] of STATES) {
          await enter(page, server);
          for (const fault of await accessibilityFaults(page)) faults.push(`${state}: ${fault}`);
        }
      } finally {
        await page.close();
        await server.stop();
      }
      assert.deepEqual(faults, []);
    });
  }
});

// The console from the keyboard, and as a screen reader sees it.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import {
  ALL_STOP, AUX1_CLEAR, AUX1_SET, ZOOM_TELE, Server, clickAt, launchBrowser, openConsole,
} from "./harness.mjs";

const TILT_UP_STEP = "A0 00 00 08 00 01 AF 06";
const FOCUS_NEAR = "A0 00 02 00 00 00 AF 0D";
const ZOOM_WIDE = "A0 00 00 40 00 00 AF 4F";

// The index of the first line from `from` on that starts with these bytes.
const lineOf = (server, hex, from) => server.lines.findIndex((l, i) => i >= from && l.startsWith(hex));

describe("keyboard and screen readers", () => {
  let browser;
  let server;
  let page;
  before(async () => {
    browser = await launchBrowser();
    server = await Server.start(["--virtual"]);
    page = await openConsole(browser, server);
  });
  after(async () => {
    await page?.close();
    await server?.stop();
    await browser?.close();
  });

  test("Enter and Space press the focused hold button until the key comes up", async (t) => {
    const cases = [
      // button, key, the frame it sends while held
      ["#zoom-tele", " ", ZOOM_TELE],
      ["#focus-near", "Enter", FOCUS_NEAR],
    ];
    for (const [button, key, frame] of cases) {
      await t.test(`${button} with ${JSON.stringify(key)}`, async () => {
        const from = server.lines.length;
        await page.locator(button).focus();
        await page.keyboard.down(key);
        try {
          await server.waitFor(new RegExp(`^${frame}  `), { from });
          // Still held: the move is renewed, with no stop in between.
          await page.waitForFunction(({ hex }) =>
            Number(document.querySelector(`#log tbody tr[data-hex='${hex}']`)?.dataset.count) >= 2,
          { hex: frame });
          assert.equal(lineOf(server, ALL_STOP, from), -1, "no stop while the key is down");
        } finally {
          await page.keyboard.up(key);
        }
        const stop = await server.waitFor(new RegExp(`^${ALL_STOP}  stop$`), { from });
        assert.ok(server.lines.indexOf(stop, from) > lineOf(server, frame, from));
      });
    }
  });

  test("Enter and Space on a keypad button press it, never the all-stop", async (t) => {
    const cases = [
      // button, key, the frames it sends (AUX1 latches on, then off)
      ["NORTH", "Enter", [TILT_UP_STEP, ALL_STOP]],
      ["NORTH", " ", [TILT_UP_STEP, ALL_STOP]],
      ["AUX1", " ", [AUX1_SET]],
      ["AUX1", "Enter", [AUX1_CLEAR]],
    ];
    for (const [id, key, frames] of cases) {
      await t.test(`${id} with ${JSON.stringify(key)}`, async () => {
        const from = server.lines.length;
        await page.locator(`.key[data-id='${id}']`).focus();
        await page.keyboard.press(key);
        await server.waitFor(/^/, { from: from + frames.length - 1 });
        const sent = server.lines.slice(from, from + frames.length).map((l) => l.slice(0, 23));
        assert.deepEqual(sent, frames);
      });
    }
  });

  test("the pad is a named control that moves with the arrow keys while focused", async () => {
    const pad = page.getByRole("application", { name: "Pan and tilt" });
    assert.equal(await pad.count(), 1);
    await pad.focus();
    assert.equal(await page.evaluate(() => document.activeElement.id), "joystick");
    const from = server.lines.length;
    await page.keyboard.down("ArrowLeft");
    try {
      await server.waitFor(/^A0 00 00 04 [0-9A-F]{2} 00 AF [0-9A-F]{2}  pan left \d+$/, { from });
    } finally {
      await page.keyboard.up("ArrowLeft");
    }
    await server.waitFor(new RegExp(`^${ALL_STOP}  stop$`), { from });
    // On the pad, which is no button, Space is the all-stop.
    const again = server.lines.length;
    await page.keyboard.press(" ");
    await server.waitFor(new RegExp(`^${ALL_STOP}  stop$`), { from: again });
  });

  test("+ and - zoom while held", async (t) => {
    await page.evaluate(() => document.activeElement.blur());
    for (const [key, frame, button] of [["+", ZOOM_TELE, "#zoom-tele"], ["-", ZOOM_WIDE, "#zoom-wide"]]) {
      await t.test(key, async () => {
        const from = server.lines.length;
        await page.keyboard.down(key);
        try {
          await server.waitFor(new RegExp(`^${frame}  `), { from });
          assert.match(await page.locator(button).getAttribute("class"), /pressed/);
        } finally {
          await page.keyboard.up(key);
        }
        await server.waitFor(new RegExp(`^${ALL_STOP}  stop$`), { from });
        assert.doesNotMatch(await page.locator(button).getAttribute("class"), /pressed/);
      });
    }
  });

  test("the menu arrows have names a screen reader can say", async () => {
    const names = {};
    for (const id of ["NORTH", "SOUTH", "WEST", "EAST"]) {
      names[id] = await page.locator(`.key[data-id='${id}']`).getAttribute("aria-label");
    }
    assert.deepEqual(names, {
      NORTH: "Menu: up", SOUTH: "Menu: down", WEST: "Menu: left", EAST: "Menu: right",
    });
    assert.equal(await page.getByRole("button", { name: "Menu: up" }).count(), 1);
    assert.equal(await page.getByRole("button", { name: "AUX 1", pressed: false }).count(), 1);
  });

  // The notice, an alert, is seen when the server goes (reconnect.test.mjs).
  test("the connection and the menu are told through live regions", async () => {
    await page.getByRole("status").filter({ hasText: "connected" }).waitFor();
    const menu = page.getByRole("status").filter({ hasText: "menu is open" });
    await clickAt(page, page.locator(".key[data-id='OPEN_MENU']"));
    await menu.waitFor();
    await clickAt(page, page.locator(".key[data-id='CLOSE_MENU']"));
    await menu.waitFor({ state: "detached" });
  });
});

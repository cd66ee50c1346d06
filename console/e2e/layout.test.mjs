// The console on a phone and a tablet: it fits the width, its controls take
// touches, and the page scrolls when touched anywhere else.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import {
  ALL_STOP, AUX1_CLEAR, AUX1_SET, SCREENS, Server, centre, launchBrowser, openConsole,
} from "./harness.mjs";

const TOUCH_SCREENS = ["phone", "tablet"];
const SMALLEST_TARGET = 44; // px: a fingertip

// A finger's drag over the page: down at `from`, in steps to `to`, up only
// when `hold` has run.
async function drag(cdp, from, to, hold = async () => {}) {
  const touch = (type, point) => cdp.send("Input.dispatchTouchEvent", {
    type, touchPoints: point ? [{ x: point.x, y: point.y }] : [],
  });
  await touch("touchStart", from);
  for (let step = 1; step <= 5; step++) {
    await touch("touchMove", {
      x: from.x + ((to.x - from.x) * step) / 5,
      y: from.y + ((to.y - from.y) * step) / 5,
    });
  }
  try {
    await hold();
  } finally {
    await touch("touchEnd");
  }
}


describe("phones and tablets", () => {
  let browser;
  let server;
  before(async () => {
    browser = await launchBrowser();
    server = await Server.start(["--virtual"]);
  });
  after(async () => {
    await server?.stop();
    await browser?.close();
  });

  for (const name of TOUCH_SCREENS) {
    const screen = SCREENS[name];
    describe(`on a ${name} (${screen.viewport.width}×${screen.viewport.height})`, () => {
      let page;
      let cdp;
      before(async () => {
        page = await openConsole(browser, server, screen);
        cdp = await page.context().newCDPSession(page);
      });
      after(async () => {
        await page?.close();
      });

      test("nothing is wider than the screen and every control takes a fingertip", async () => {
        const width = screen.viewport.width;
        assert.ok(await page.evaluate(() => document.documentElement.scrollWidth) <= width);
        const problems = await page.evaluate(({ width, least }) => {
          const found = [];
          for (const element of document.querySelectorAll("button, #joystick, input, select")) {
            const box = element.getBoundingClientRect();
            if (box.width === 0) continue; // not shown
            const name = element.id || element.dataset.id;
            if (box.left < 0 || box.right > width) found.push(`${name} sticks out: ${box.left}-${box.right}`);
            if (element.matches(".key, .hold, #joystick") && Math.min(box.width, box.height) < least) {
              found.push(`${name} is ${box.width}×${box.height}`);
            }
          }
          return found;
        }, { width, least: SMALLEST_TARGET });
        assert.deepEqual(problems, []);
      });

      test("a tap latches AUX1 and the next lets it go", async () => {
        const key = page.locator(".key[data-id='AUX1']");
        await key.scrollIntoViewIfNeeded();
        const from = server.lines.length;
        await page.touchscreen.tap(...Object.values(await centre(key)));
        await server.waitFor(new RegExp(`^${AUX1_SET}  `), { from });
        await page.touchscreen.tap(...Object.values(await centre(key)));
        await server.waitFor(new RegExp(`^${AUX1_CLEAR}  `), { from });
      });

      test("a finger on the pad pans, and the page stays put", async () => {
        const pad = page.locator("#joystick");
        await pad.scrollIntoViewIfNeeded();
        const at = await centre(pad);
        const scrolled = await page.evaluate(() => window.scrollY);
        const from = server.lines.length;
        await drag(cdp, at, { x: at.x + 90, y: at.y }, async () => {
          await server.waitFor(/pan right \d+$/, { from });
        });
        await server.waitFor(new RegExp(`^${ALL_STOP}  stop$`), { from });
        assert.equal(await page.evaluate(() => window.scrollY), scrolled);
      });

      test("a swipe that starts outside the controls scrolls the page", async (t) => {
        const starts = [
          ["a heading", () => centre(page.locator("#motion-title"))],
          // The keypad's empty column, between AUX 1 and Open menu.
          ["between the keys", async () => {
            const box = await page.locator("#keypad").boundingBox();
            const scale = Number(await page.locator("#keypad").getAttribute("data-scale"));
            return { x: box.x + 48 * scale, y: box.y + 16 * scale };
          }],
        ];
        for (const [start, where] of starts) {
          await t.test(start, async () => {
            await page.evaluate(() => window.scrollTo(0, 0));
            const at = await where();
            assert.ok(at.y < screen.viewport.height, `${start} is on the first screen`);
            await drag(cdp, at, { x: at.x, y: at.y - 150 });
            await page.waitForFunction(() => window.scrollY > 0);
          });
        }
      });
    });
  }
});

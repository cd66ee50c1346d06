// The console on a phone and a tablet: it fits the width, its controls take
// touches, and the page scrolls when touched anywhere else.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import {
  ALL_STOP, AUX1_CLEAR, AUX1_SET, Dome, SCREENS, Server, centre, holdPad, launchBrowser,
  openConsole,
} from "./harness.mjs";

const TOUCH_SCREENS = ["phone", "tablet"];
const SMALLEST_TARGET = 44; // px: a fingertip
const SMALLEST_STOP = 48; // px high: the Stop, found without looking
const NARROW = 480; // px: up to this the page is one column, the pad first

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

// One browser and one virtual dome for the whole file.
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

describe("phones and tablets", () => {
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

// Boxes of the page's parts as the screen shows them, scrolled to the top.
async function boxes(page, selectors) {
  return page.evaluate((list) => {
    window.scrollTo(0, 0);
    return Object.fromEntries(list.map((selector) => {
      const { top, bottom, left, right, height } = document.querySelector(selector).getBoundingClientRect();
      return [selector, { top, bottom, left, right, height }];
    }));
  }, selectors);
}

const overlap = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

// The Stop where a thumb finds it on every screen; on a narrow one the pad
// first, then the zoom row, focus, iris, the keypad and the presets; on a
// phone on its side the pad and the zoom row on the first screen.
async function layoutFaults(page, { width, height }) {
  const order = ["#joystick", "#zoom-tele", "#focus-near", "#iris-open", "#keypad", ".presets"];
  const at = await boxes(page, ["#stop", ...order, "#zoom-wide"]);
  const faults = [];
  const stop = at["#stop"];
  if (stop.height < SMALLEST_STOP) faults.push(`the Stop is ${stop.height} px high`);
  if (stop.top < 0 || stop.bottom > height) faults.push(`the Stop is out of view: ${stop.top}-${stop.bottom}`);
  if (height - stop.bottom > 16) faults.push(`the Stop ends ${height - stop.bottom} px above the bottom`);
  const shown = await page.evaluate(() => {
    const stop = document.querySelector("#stop").getBoundingClientRect();
    return document.elementFromPoint(stop.left + stop.width / 2, stop.top + stop.height / 2)?.id;
  });
  if (shown !== "stop") faults.push(`${shown} covers the Stop`);
  if (width <= NARROW) {
    for (let i = 1; i < order.length; i++) {
      if (at[order[i]].top < at[order[i - 1]].bottom - 1) faults.push(`${order[i]} is not below ${order[i - 1]}`);
    }
  }
  if (width > height && height <= 500) {
    for (const part of ["#joystick", "#zoom-wide", "#zoom-tele"]) {
      if (at[part].bottom > height) faults.push(`${part} is below the first screen`);
      if (overlap(at[part], stop)) faults.push(`the Stop covers ${part}`);
    }
  }
  return faults;
}

describe("where the controls stand", () => {
  test("the Stop in reach, and the pad and its holds in order, on every screen", async () => {
    const faults = [];
    for (const [name, screen] of Object.entries(SCREENS)) {
      const page = await openConsole(browser, server, screen);
      try {
        for (const fault of await layoutFaults(page, screen.viewport)) faults.push(`${name}: ${fault}`);
        // Still there at the end of the page.
        await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
        const stop = await page.locator("#stop").boundingBox();
        if (stop.y + stop.height > screen.viewport.height) faults.push(`${name}: the Stop scrolls away`);
      } finally {
        await page.close();
      }
    }
    assert.deepEqual(faults, []);
  });

  // Read at the far end of a real line.
  test("the Stop sends the all-stop, and lets go of every hold, pad and zoom at once", async () => {
    const dome = await Dome.start();
    const onLine = await Server.start(["--device", dome.path]);
    const page = await openConsole(browser, onLine, SCREENS.phone);
    const stop = new RegExp(`^${ALL_STOP}`);
    const tapStop = async () => page.touchscreen.tap(...Object.values(await centre(page.locator("#stop"))));
    try {
      await page.locator("#zoom-tele").dispatchEvent("pointerdown", { button: 0, pointerId: 3 });
      await holdPad(page, 90, 0);
      await dome.waitFor(/^A0 00 00 22 /); // pan right and zoom tele
      const before = dome.lines.length;
      await tapStop();
      const stopped = dome.lines.indexOf(await dome.waitFor(stop, { from: before }), before);
      assert.equal(await page.locator(".pressed, .active").count(), 0);
      // Nothing held moves again: the pad's drag and the zoom button were
      // let go. A second stop marks the end of what came of the drag.
      await page.mouse.move(300, 300, { steps: 3 });
      await page.mouse.up();
      const after = dome.lines.length;
      await tapStop();
      await dome.waitFor(stop, { from: after });
      const since = dome.lines.slice(stopped);
      assert.ok(!since.some((l) => !stop.test(l)), since.join("\n"));
    } finally {
      await page.close();
      await onLine.stop();
      await dome.stop();
    }
  });

  test("the hint speaks of fingers on a touch screen and of keys on a keyboard", async () => {
    const faults = [];
    for (const [name, screen] of Object.entries(SCREENS)) {
      const page = await openConsole(browser, server, screen);
      try {
        const hint = await page.locator("#motion-hint").innerText();
        const [said, unsaid] = screen.hasTouch ? [/^Drag the pad to pan/, /arrow keys|space bar/]
          : [/arrow keys/, /^Drag the pad to pan/];
        if (!said.test(hint) || unsaid.test(hint)) faults.push(`${name}: ${hint}`);
      } finally {
        await page.close();
      }
    }
    assert.deepEqual(faults, []);
  });

  test("with nothing moving the Stop still sends the all-stop", async () => {
    const page = await openConsole(browser, server, SCREENS.desktop);
    try {
      for (const press of [
        () => page.click("#stop"),
        async () => {
          await page.focus("#stop");
          await page.keyboard.press("Enter");
        },
      ]) {
        const from = server.lines.length;
        await press();
        await server.waitFor(new RegExp(`^${ALL_STOP}  stop$`), { from });
      }
    } finally {
      await page.close();
    }
  });
});

describe("what shows while a finger drags lies over the page", () => {
  test("the menu that another page opened: the pad stays where the finger holds it", async () => {
    const page = await openConsole(browser, server, SCREENS.phone);
    const other = await openConsole(browser, server);
    try {
      const pad = page.locator("#joystick");
      const before = await pad.boundingBox();
      await holdPad(page, 90, 0);
      await other.locator(".key[data-id='OPEN_MENU']").click();
      await page.locator("#menu-state", { hasText: "menu is open" }).waitFor();
      assert.deepEqual(await pad.boundingBox(), before);
      await page.mouse.up();
      await other.locator(".key[data-id='CLOSE_MENU']").click();
      await page.waitForFunction(() => document.querySelector("#menu-state").textContent === "");
    } finally {
      await other.close();
      await page.close();
    }
  });

  test("a notice: the pad stays where the finger holds it", async () => {
    const dome = await Dome.start();
    const onLine = await Server.start(["--device", dome.path]);
    try {
      const page = await openConsole(browser, onLine, SCREENS.phone);
      const pad = page.locator("#joystick");
      const before = await pad.boundingBox();
      await holdPad(page, 90, 0);
      await dome.stop(); // the line fails under the moving camera
      await page.locator("#notice", { hasText: /line lost/ }).waitFor();
      assert.deepEqual(await pad.boundingBox(), before);
      await page.mouse.up();
      await page.close();
    } finally {
      await onLine.stop();
      await dome.stop();
    }
  });
});

// The console in a real browser against the in-process virtual dome.
import assert from "node:assert/strict";
import { get } from "node:http";
import { after, before, describe, test } from "node:test";
import {
  ALL_STOP, AUX1_CLEAR, AUX1_SET, GOTO_PRESET_12, Relay, Server, ZOOM_TELE, centre, clickAt,
  holdPad, keypadAgainstDocument, launchBrowser, liveControls, openConsole,
} from "./harness.mjs";

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

// A row of the page's frame log with these bytes, as it appears.
function logRow(page, hex) {
  return page.locator(`#log tbody tr[data-hex='${hex}']`).first();
}

describe("the page against the virtual dome", () => {
  let server;
  let page;
  before(async () => {
    server = await Server.start(["--virtual"]);
  });
  after(async () => {
    await page?.close();
    assert.equal(await server.stop(), 143); // 128 + SIGTERM
    // SIGTERM: every camera gets the all-stop frame on the way out.
    assert.equal(server.lines.at(-1), `${ALL_STOP}  stop  (shutdown)`);
  });

  test("the ten buttons stand where the capabilities document puts them", async () => {
    page = await openConsole(browser, server);
    const document = await (await fetch(server.base + "/api/capabilities")).text();
    // Every button out of place is named, not just the first.
    const { declared, misplaced } = await keypadAgainstDocument(page, document);
    assert.equal(declared.length, 10);
    assert.deepEqual(misplaced, []);
    assert.equal(await page.locator(".key").count(), 10);
    const captions = {
      AUX1: "AUX 1", OPEN_MENU: "Open menu", CLOSE_MENU: "OK/Close menu",
      NORTH: "▲", SOUTH: "▼", WEST: "◀", EAST: "▶",
    };
    const shown = {};
    for (const id of Object.keys(captions)) {
      shown[id] = await page.locator(`.key[data-id='${id}'] .caption`).textContent();
    }
    assert.deepEqual(shown, captions);
    assert.equal(await page.locator(".key[data-id='AUX1'] .aux-state").textContent(), "off");
    assert.equal(await page.locator(".key[data-id='NORTH'] .aux-state").count(), 0);
  });

  test("the page takes its numbers from the session", async () => {
    const session = await (await fetch(server.base + "/api/session")).json();
    const { topPan, topTilt, commands, presets, auxOutputs } = session;
    assert.deepEqual({ topPan, topTilt, commands, presets, auxOutputs }, {
      topPan: 8000,
      topTilt: 4000,
      commands: { focus: 19, iris: 20, gotoPreset: 102, setPreset: 103 },
      presets: { min: 1, max: 255, named: false },
      auxOutputs: 8,
    });
    assert.equal(await page.locator("#aux-lamps circle").count(), 8);
    assert.equal(await page.locator("#preset").getAttribute("min"), "1");
    assert.equal(await page.locator("#preset").inputValue(), "1");
    // One camera: its number, no switcher; the virtual dome: its picture.
    assert.equal(await page.locator("#camera").textContent(), "camera 1");
    assert.equal(await page.locator("#camera-select").isVisible(), false);
    assert.equal(await page.locator("#dome").isVisible(), true);
    assert.equal(await page.locator("#dome-absent").isVisible(), false);
  });

  test("AUX1 latches: a click sets aux 1 and lights its lamp, the next clears it", async () => {
    const key = page.locator(".key[data-id='AUX1']");
    const lampOn = () => page.locator("#aux-lamp-1").evaluate((l) => l.classList.contains("on"));
    const from = server.lines.length;
    await clickAt(page, key);
    await logRow(page, AUX1_SET).waitFor();
    await page.waitForFunction(() => document.querySelector("#aux-lamp-1").classList.contains("on"));
    assert.equal(await key.locator(".aux-state").textContent(), "on");
    assert.equal(await key.getAttribute("aria-pressed"), "true");
    assert.equal(await logRow(page, AUX1_SET).locator("td").nth(2).textContent(), "set aux 1");
    // The space bar's all-stop, sent after the click, comes before any
    // clear: the click alone lets go of nothing, and neither does a stop.
    await page.evaluate(() => document.activeElement.blur());
    await page.keyboard.press(" ");
    const stop = await server.waitFor(new RegExp(`^${ALL_STOP}  stop$`), { from });
    const upToStop = server.lines.slice(from, server.lines.indexOf(stop, from));
    assert.ok(upToStop.some((l) => l.startsWith(AUX1_SET)), upToStop.join("\n"));
    assert.ok(!upToStop.some((l) => l.startsWith(AUX1_CLEAR)), upToStop.join("\n"));
    assert.equal(await lampOn(), true);
    assert.equal(await key.locator(".aux-state").textContent(), "on");

    await clickAt(page, key);
    await server.waitFor(new RegExp(`^${AUX1_CLEAR}  clear aux 1$`), { from });
    await page.waitForFunction(() => !document.querySelector("#aux-lamp-1").classList.contains("on"));
    assert.equal(await key.locator(".aux-state").textContent(), "off");
    assert.equal(await key.getAttribute("aria-pressed"), "false");
  });

  test("a latched button's state is the same on every open page", async () => {
    const other = await openConsole(browser, server);
    try {
      const state = (p) => p.locator(".key[data-id='AUX2'] .aux-state");
      assert.equal(await state(other).textContent(), "off");
      await clickAt(page, page.locator(".key[data-id='AUX2']"));
      await other.waitForFunction(() =>
        document.querySelector(".key[data-id='AUX2'] .aux-state").textContent === "on");
      assert.equal(await other.locator(".key[data-id='AUX2']").getAttribute("aria-pressed"), "true");
      // The other page, seeing it on, lets it go with its next click.
      const from = server.lines.length;
      await clickAt(other, other.locator(".key[data-id='AUX2']"));
      await server.waitFor(/^A0 00 00 0B 00 02 AF 06  clear aux 2$/, { from });
      await page.waitForFunction(() =>
        document.querySelector(".key[data-id='AUX2'] .aux-state").textContent === "off");
    } finally {
      await other.close();
    }
  });

  test("dragging the pad to the right pans right; letting go stops", async () => {
    const from = server.lines.length;
    await holdPad(page, 90, 0);
    const right = await server.waitFor(/^A0 00 00 02 [0-9A-F]{2} 00 AF [0-9A-F]{2}  pan right \d+$/, { from });
    await page.locator("#log tbody tr", { hasText: "pan right" }).first().waitFor();
    await page.waitForFunction(() => document.querySelector("#dome").dataset.moving === "true");
    await page.mouse.up();
    const stopLine = await server.waitFor(new RegExp(`^${ALL_STOP}  stop$`), { from });
    assert.ok(server.lines.indexOf(stopLine, from) > server.lines.indexOf(right, from));
    await page.waitForFunction(() => document.querySelector("#log tbody tr").dataset.hex === "A0 00 00 00 00 00 AF 0F");
    // The further from the centre, the faster: the top code is 63 (3F).
    const speeds = server.lines.slice(from)
      .map((l) => /^A0 00 00 02 ([0-9A-F]{2})/.exec(l))
      .filter(Boolean)
      .map((m) => parseInt(m[1], 16));
    assert.ok(speeds.length > 0 && Math.max(...speeds) > speeds[0], `speeds grow: ${speeds}`);
  });

  test("OPEN_MENU opens the dome's menu and OK closes it", async () => {
    const key = await centre(page.locator(".key[data-id='OPEN_MENU']"));
    await page.mouse.move(key.x, key.y);
    await page.mouse.down();
    await page.mouse.up();
    await logRow(page, "A0 00 00 07 00 5F AF 57").waitFor();
    await logRow(page, "A0 00 00 03 00 5F AF 53").waitFor();
    await page.waitForSelector("#menu-indicator.open");
    // Said where the pad is, since pan and tilt now act on the menu.
    await page.locator("#menu-state", { hasText: "menu is open" }).waitFor();
    assert.match(await page.locator("#menu-state").textContent(), /pan and tilt move through the menu/);
    const ok = await centre(page.locator(".key[data-id='CLOSE_MENU']"));
    await page.mouse.move(ok.x, ok.y);
    await page.mouse.down();
    await page.mouse.up();
    await logRow(page, "A0 00 04 00 00 00 AF 0B").waitFor();
    await page.waitForSelector("#menu-indicator:not(.open)");
    await page.waitForFunction(() => document.querySelector("#menu-state").textContent === "");
  });

  test("renewals of a held move fold into one row with a count and the last time", async () => {
    const from = server.lines.length;
    await holdPad(page, 0, -90);
    const top = page.locator("#log tbody tr").first();
    const counted = (n) => page.waitForFunction((least) => {
      const row = document.querySelector("#log tbody tr");
      return row.textContent.includes("tilt up") && Number(row.dataset.count) >= least;
    }, n);
    await counted(2);
    const earlier = await top.locator("td").first().textContent();
    await counted(4);
    assert.notEqual(await top.locator("td").first().textContent(), earlier);
    assert.match(await top.locator("td.count").textContent(), /^×\d+$/);
    await page.mouse.up();
    await page.waitForFunction((stop) => document.querySelector("#log tbody tr").dataset.hex === stop, ALL_STOP);
    // The server sent every renewal; the log shows each run of them once.
    const hex = await page.locator("#log tbody tr").nth(1).getAttribute("data-hex");
    const sent = server.lines.slice(from).filter((l) => l.startsWith(hex)).length;
    assert.ok(sent >= 4, `${sent} renewals`);
    const keys = await page.locator("#log tbody tr").evaluateAll((rows) => rows.map((r) => r.dataset.key));
    assert.deepEqual(keys.filter((k, i) => k === keys[i + 1]), []);
  });

  test("zoom, focus and iris act while held and stop when let go", async (t) => {
    const holds = [
      ["#zoom-tele", "A0 00 00 20 00 00 AF 2F"],
      ["#zoom-wide", "A0 00 00 40 00 00 AF 4F"],
      ["#focus-near", "A0 00 02 00 00 00 AF 0D"],
      ["#focus-far", "A0 00 01 00 00 00 AF 0E"],
      ["#iris-open", "A0 00 04 00 00 00 AF 0B"],
      ["#iris-close", "A0 00 08 00 00 00 AF 07"],
    ];
    // One subtest a hold, so that each failing one is reported.
    for (const [button, frame] of holds) {
      await t.test(button, async () => {
        const from = server.lines.length;
        const at = await centre(page.locator(button));
        await page.mouse.move(at.x, at.y);
        await page.mouse.down();
        try {
          await server.waitFor(new RegExp(`^${frame}  `), { from });
        } finally {
          await page.mouse.up();
        }
        const stop = await server.waitFor(new RegExp(`^${ALL_STOP}  stop$`), { from });
        assert.ok(server.lines.indexOf(stop, from) > server.lines.findIndex((l, i) => i >= from && l.startsWith(frame)), button);
      });
    }
  });

  test("a preset outside the document's range is not sent; Go recalls one", async () => {
    assert.equal(await page.locator("#preset").getAttribute("max"), "255");
    await page.fill("#preset", "0");
    await page.click("#preset-go");
    assert.equal(await page.locator("#preset-result").textContent(), "presets are 1-255");
    await page.fill("#preset", "12");
    await page.click("#preset-go");
    await logRow(page, GOTO_PRESET_12).waitFor();
  });

  test("Set stores a preset and says so", async () => {
    await page.fill("#preset", "12");
    await page.click("#preset-set");
    await logRow(page, "A0 00 00 03 00 0C AF 00").waitFor();
    await page.locator("#preset-result", { hasText: "preset 12 stored" }).waitFor();
  });

  test("a move that the stop after it replaces before it goes out is no error", async () => {
    const from = server.lines.length;
    // In one go, so that the move waits behind Focus near for the line when
    // the space bar's stop comes.
    await page.evaluate(() => {
      document.querySelector("#focus-near").dispatchEvent(
        new PointerEvent("pointerdown", { button: 0, pointerId: 7, bubbles: true }));
      document.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowRight", bubbles: true }));
      document.dispatchEvent(new KeyboardEvent("keydown", { key: " ", bubbles: true }));
    });
    await server.waitFor(new RegExp(`^${ALL_STOP}  stop$`), { from });
    await page.waitForFunction((stop) =>
      document.querySelector("#log tbody tr").dataset.hex === stop, ALL_STOP);
    assert.ok(!server.lines.slice(from).some((l) => /pan right/.test(l)), "the move never went out");
    assert.equal(await page.locator("#notice").isVisible(), false);
  });
  test("the speed control scales the pad's edge and the arrow keys, and stays for the tab", async (t) => {
    // speed in percent, how the camera is moved, its frame (8000 and 4000
    // are the top speeds, the keys 35 % of them)
    const cases = [
      [100, "the pad's edge", "A0 00 00 02 3F 00 AF 32"], // pan 8000
      [20, "the pad's edge", "A0 00 00 02 20 00 AF 2D"], // pan 1600
      [100, "the right arrow", "A0 00 00 02 2A 00 AF 27"], // pan 2800
      [20, "the right arrow", "A0 00 00 02 16 00 AF 1B"], // pan 560
    ];
    const moves = {
      "the pad's edge": { hold: () => holdPad(page, 200, 0), letGo: () => page.mouse.up() },
      "the right arrow": {
        hold: async () => {
          await page.evaluate(() => document.activeElement.blur());
          await page.keyboard.down("ArrowRight");
        },
        letGo: () => page.keyboard.up("ArrowRight"),
      },
    };
    for (const [percent, how, frame] of cases) {
      await t.test(`${how} at ${percent} %`, async () => {
        await page.locator("#speed").fill(String(percent));
        assert.equal(await page.locator("#speed-value").textContent(), `${percent} %`);
        const from = server.lines.length;
        await moves[how].hold();
        try {
          await server.waitFor(new RegExp(`^${frame}  `), { from });
        } finally {
          await moves[how].letGo();
        }
        await server.waitFor(new RegExp(`^${ALL_STOP}  stop$`), { from });
      });
    }
    await page.reload();
    await page.waitForSelector("body[data-ready='true']");
    assert.equal(await page.locator("#speed").inputValue(), "20");
    const other = await openConsole(browser, server);
    try {
      assert.equal(await other.locator("#speed").inputValue(), "100", "another tab starts at full speed");
    } finally {
      await other.close();
    }
    await page.locator("#speed").fill("100");
  });
});

// How a page can go while a control is held: the camera must stop at once
// (the server sees the page's socket close), or by the watchdog when
// nothing reaches the server any more to say so.
const ENDINGS = {
  "the page is closed": (page) => page.close(),
  "the page crashes": async (page) => {
    const cdp = await page.context().newCDPSession(page);
    const crashed = page.waitForEvent("crash");
    cdp.send("Page.crash").catch(() => {}); // answered by no one
    await crashed;
    await page.close();
  },
  "its socket drops": (page, relay) => relay.drop(),
  "the network goes silent": async (page, relay) => {
    relay.cut();
    await page.close();
  },
};

// Presses a hold button and keeps it down.
const holdButton = (id) => async (page) => {
  const at = await centre(page.locator(id));
  await page.mouse.move(at.x, at.y);
  await page.mouse.down();
};

describe("a page that goes while a control is held", () => {
  let server;
  let observer;
  before(async () => {
    server = await Server.start(["--virtual"]);
    observer = await openConsole(browser, server);
  });
  after(async () => {
    await observer?.close();
    await server?.stop();
  });

  const cases = [
    // what is held, how it is held, what shows it moving, how the page
    // goes, and who may send the all-stop
    ["the pad", (p) => holdPad(p, 90, 0), /pan right \d+$/, "the page crashes", ["page closed"]],
    ["Focus near", holdButton("#focus-near"), /  focus near$/, "its socket drops",
     ["page closed"]],
    // The page may say its stop before it goes.
    ["Tele", holdButton("#zoom-tele"), new RegExp(`^${ZOOM_TELE}  `), "the page is closed",
     ["page", "page closed"]],
    ["the pad", (p) => holdPad(p, -90, 0), /pan left \d+$/, "the network goes silent",
     ["watchdog"]],
  ];
  for (const [held, hold, moving, ending, senders] of cases) {
    test(`${held} is held when ${ending}`, async () => {
      const relay = await Relay.start(server);
      const page = await openConsole(browser, relay);
      try {
        const from = server.lines.length;
        await hold(page);
        const moved = server.lines.indexOf(await server.waitFor(moving, { from }), from);
        await ENDINGS[ending](page, relay);
        const stop = await server.waitFor(new RegExp(`^${ALL_STOP}  stop`), { from: moved });
        const sender = /^.*  stop(?:  \((.+)\))?$/.exec(stop)[1] ?? "page";
        assert.ok(senders.includes(sender), `the stop came from ${sender}`);
        // Every other page's log shows it, and who sent it.
        await observer.waitForFunction((stopHex) =>
          document.querySelector("#log tbody tr").dataset.hex === stopHex, ALL_STOP);
        const row = observer.locator("#log tbody tr").first();
        assert.equal(await row.getAttribute("data-source"), sender);
        if (!page.isClosed()) {
          // The page lets go too and reconnects, with nothing held down.
          await page.locator("#status", { hasText: "disconnected" }).waitFor();
          await page.locator("#status", { hasText: /^connected$/ }).waitFor();
          assert.equal(await page.locator(".pressed, .active").count(), 0);
        }
      } finally {
        if (!page.isClosed()) await page.close();
        await relay.stop();
      }
    });
  }
  // Nothing comes back while the pad is held: the page says it lost the
  // server instead of dragging on, and lets go; the watchdog stops the
  // camera.
  test("a page whose network goes silent says so while the pad is held", async () => {
    const relay = await Relay.start(server);
    const page = await openConsole(browser, relay);
    try {
      const from = server.lines.length;
      await holdPad(page, 90, 0);
      await server.waitFor(/pan right \d+$/, { from });
      relay.cut();
      await page.locator("#status", { hasText: "disconnected" }).waitFor({ timeout: 15000 });
      assert.equal(await page.locator("#joystick.active").count(), 0);
      await server.waitFor(new RegExp(`^${ALL_STOP}  stop  \\(watchdog\\)$`), { from });
      await page.mouse.up();
    } finally {
      await page.close();
      await relay.stop();
    }
  });

  test("the pad moves for the main button only", async () => {
    const page = await openConsole(browser, server);
    try {
      const from = server.lines.length;
      const at = await centre(page.locator("#joystick"));
      await page.mouse.move(at.x + 90, at.y);
      await page.mouse.down({ button: "right" });
      await page.mouse.up({ button: "right" });
      await page.keyboard.press("Space"); // a stop, to know what came before it
      await server.waitFor(new RegExp(`^${ALL_STOP}  stop$`), { from });
      assert.ok(!server.lines.slice(from).some((l) => /pan right/.test(l)),
        server.lines.slice(from).join("\n"));
    } finally {
      await page.close();
    }
  });
});

describe("access", () => {
  test("off loopback every API call needs the token", async () => {
    const server = await Server.start(["--listen", "0.0.0.0:0"]);
    try {
      assert.match(server.token, /^[0-9a-f]{32}$/);
      for (const path of ["/api/session", "/api/capabilities", "/api/events", "/api/socket"]) {
        const refused = await fetch(server.base + path);
        assert.equal(refused.status, 401, path);
      }
      const move = await fetch(server.base + "/api/move", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ pan: 8000, tilt: 0, zoom: 0 }),
      });
      assert.equal(move.status, 401);
      const wrong = await fetch(server.base + "/api/session", {
        headers: { Authorization: "Bearer " + "0".repeat(32) },
      });
      assert.equal(wrong.status, 401);

      const auth = { Authorization: "Bearer " + server.token };
      assert.equal((await fetch(server.base + "/api/session", { headers: auth })).status, 200);
      const asText = await fetch(server.base + "/api/move", {
        method: "POST",
        headers: { ...auth, "Content-Type": "text/plain" },
        body: JSON.stringify({ pan: 0, tilt: 0, zoom: 0 }),
      });
      assert.equal(asText.status, 415);
      const foreign = await fetch(server.base + "/api/move", {
        method: "POST",
        headers: { ...auth, "Content-Type": "application/json", Origin: "http://camera.example" },
        body: JSON.stringify({ pan: 0, tilt: 0, zoom: 0 }),
      });
      assert.equal(foreign.status, 403);
      assert.ok(!server.lines.some((l) => /pan/.test(l)), "nothing moved");
      // The token is shown in the address lines (one an interface address)
      // and nowhere else.
      const shown = server.lines.filter((l) => l.includes(server.token));
      assert.ok(shown.length > 0 && shown.every((l) => l.startsWith("console at ")),
        shown.join("\n"));

      const page = await browser.newPage();
      await page.goto(server.base + "/");
      await page.waitForSelector("#notice:not([hidden])");
      assert.equal(await page.locator("#status").textContent(), "refused");
      assert.deepEqual(await liveControls(page), []);
      assert.match(await page.locator("#notice").textContent(), /access token/);
      await page.goto(server.pageUrl());
      await page.waitForSelector("body[data-ready='true']");
      assert.equal(await page.locator(".key").count(), 10);
      assert.ok(!page.url().includes(server.token), "the token leaves the address bar");
      await page.close();
    } finally {
      await server.stop();
    }
    assert.ok(!server.stderr.includes(server.token));
  });

  test("a page from another origin cannot drive the camera", async () => {
    const server = await Server.start(["--virtual"]);
    try {
      const response = await fetch(server.base + "/api/event", {
        method: "POST",
        headers: { "Content-Type": "application/json", Origin: "http://127.0.0.1:1" },
        body: JSON.stringify({ id: "AUX1", action: "press" }),
      });
      assert.equal(response.status, 403);
      // A name of the attacker's that resolves to this machine.
      const rebound = await new Promise((done, fail) => {
        get(server.base + "/api/session", { headers: { Host: "camera.example" } }, (res) => {
          res.resume();
          done(res.statusCode);
        }).on("error", fail);
      });
      assert.equal(rebound, 403);
    } finally {
      await server.stop();
    }
    assert.ok(!server.lines.some((l) => l.includes(AUX1_SET)));
  });
});

// The console on a real line (ptzdome on a pseudo-terminal), on a line
// shared by several cameras, and on two lines of one server (serve
// --config), each on a ptzdome of its own.
import assert from "node:assert/strict";
import { mkdtempSync, renameSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import {
  ALL_STOP, AUX1_SET, Dome, Server, accessibilityFaults, clickAt, holdPad, launchBrowser, liveControls,
  openConsole,
} from "./harness.mjs";

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

describe("a real line", () => {
  // The server opens the line by a name of its own, which can be pointed at
  // another dome, as when an adapter is plugged in again.
  let folder;
  let device;
  const plugIn = (path) => {
    symlinkSync(path, device + ".new");
    renameSync(device + ".new", device);
  };
  let dome;
  let server;
  let page;
  before(async () => {
    folder = mkdtempSync(join(tmpdir(), "ptz-line-"));
    device = join(folder, "line");
    dome = await Dome.start();
    plugIn(dome.path);
    server = await Server.start(["--device", device]);
    page = await openConsole(browser, server);
  });
  after(async () => {
    await page?.close();
    await server?.stop();
    await dome?.stop();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  test("shows no picture, and says where it would be that the camera gives no feedback", async () => {
    assert.equal(await page.locator("#dome").isVisible(), false);
    assert.equal(await page.locator("#dome-title").textContent(), "Camera");
    const absent = page.locator("#dome-absent");
    assert.equal(await absent.isVisible(), true);
    assert.match(await absent.textContent(), /gives no feedback/);
  });

  test("the menu is open from Open menu until OK/Close menu, as sent", async () => {
    const state = page.locator("#menu-state");
    assert.equal(await state.textContent(), "");
    await clickAt(page, page.locator(".key[data-id='OPEN_MENU']"));
    await dome.waitFor(/^A0 00 00 07 00 5F AF 57/);
    await page.locator("#menu-state", { hasText: "menu is open" }).waitFor();
    assert.match(await state.textContent(), /pan and tilt move through the menu/);
    await clickAt(page, page.locator(".key[data-id='CLOSE_MENU']"));
    await dome.waitFor(/^A0 00 04 00 00 00 AF 0B/);
    await page.waitForFunction(() => document.querySelector("#menu-state").textContent === "");
  });

  test("when the line fails the page says so, still served, and follows it back", async () => {
    const status = page.locator("#status");
    const aux = page.locator(".key[data-id='AUX1'] .aux-state");
    await dome.stop();
    // A serial line shows that it failed when frames are written to it: a
    // held pad writes them until it does.
    await holdPad(page, 90, 0);
    try {
      await page.locator("#status", { hasText: /^line lost: ./ }).waitFor();
    } finally {
      await page.mouse.up();
    }
    assert.equal(await status.getAttribute("data-line"), "lost");
    // Nothing would act: the controls are greyed out, the notice says why.
    assert.deepEqual(await liveControls(page), []);
    await page.locator("#notice", { hasText: /^line lost: ./ }).waitFor();
    assert.equal(await aux.textContent(), "off");
    await page.reload();
    await page.waitForSelector("body[data-ready='true']");
    await page.locator("#status", { hasText: /^line lost: ./ }).waitFor();
    assert.deepEqual(await liveControls(page), [], "greyed out after a reload too");

    dome = await Dome.start();
    plugIn(dome.path);
    await page.locator("#status", { hasText: /^connected$/ }).waitFor();
    assert.equal(await status.getAttribute("data-line"), "ok");
    // The line's return stops the camera first, and says why.
    await dome.waitFor(new RegExp(`^${ALL_STOP}`));
    await page.locator("#log tbody tr[data-source='line back']").first().waitFor();
    await clickAt(page, page.locator(".key[data-id='AUX1']"));
    await dome.waitFor(new RegExp(`^${AUX1_SET}`));
    await page.waitForFunction(() =>
      document.querySelector(".key[data-id='AUX1'] .aux-state").textContent === "on");
  });
});

describe("several cameras on one line", () => {
  let server;
  let page;
  before(async () => {
    server = await Server.start(["--virtual", "--address", "1", "--address", "2", "--name", "2=gate"]);
  });
  after(async () => {
    await page?.close();
    await server?.stop();
  });

  test("a switcher picks the camera that the keypad, the pad and the picture act on", async () => {
    page = await openConsole(browser, server);
    const select = page.getByRole("combobox", { name: "Camera" });
    // A camera with a name is listed by it.
    assert.deepEqual(await select.locator("option").allTextContents(), ["camera 1", "gate (camera 2)"]);
    await select.selectOption("2");
    const aux = page.locator(".key[data-id='AUX1'] .aux-state");
    await clickAt(page, page.locator(".key[data-id='AUX1']"));
    await page.locator("#log tbody tr[data-camera='2']", { hasText: "set aux 1" }).waitFor();
    await page.waitForFunction(() => document.querySelector("#aux-lamp-1").classList.contains("on"));
    await holdPad(page, 90, 0);
    await page.locator("#log tbody tr[data-camera='2']", { hasText: "pan right" }).first().waitFor();
    await page.mouse.up();
    // Camera 1 has neither moved nor latched anything.
    await select.selectOption("1");
    assert.equal(await aux.textContent(), "off");
    assert.equal(await page.locator("#aux-lamp-1").getAttribute("class"), "lamp");
    assert.equal(await page.locator("#log tbody tr[data-camera='1']").count(), 0);
    await select.selectOption("2");
    assert.equal(await aux.textContent(), "on");
  });
});

describe("two lines", () => {
  // Each line on a dome of its own, at a name of its own: the north line
  // can be pulled out and plugged in again.
  let folder;
  const domes = {};
  const plugIn = async (name) => {
    domes[name] = await Dome.start();
    symlinkSync(domes[name].path, join(folder, name + ".new"));
    renameSync(join(folder, name + ".new"), join(folder, name));
  };
  let server;
  let page;
  before(async () => {
    folder = mkdtempSync(join(tmpdir(), "ptz-lines-"));
    await plugIn("north");
    await plugIn("south");
    const config = join(folder, "gateway.toml");
    writeFileSync(config, [
      `[[line]]\nname = "north"\ndevice = "${join(folder, "north")}"`,
      '[[line.camera]]\naddress = 1\nname = "lobby"', "[[line.camera]]\naddress = 2",
      `[[line]]\nname = "south"\ndevice = "${join(folder, "south")}"`,
      "[[line.camera]]\naddress = 1", '[[line.camera]]\naddress = 3\nname = "yard"',
    ].join("\n") + "\n");
    server = await Server.start(["--config", config]);
    page = await openConsole(browser, server);
  });
  after(async () => {
    await page?.close();
    await server?.stop();
    for (const dome of Object.values(domes)) await dome.stop();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  test("the switcher lists every camera of both lines, each by its name or by line and address", async () => {
    const select = page.getByRole("combobox", { name: "Camera" });
    assert.deepEqual(await select.locator("option").allTextContents(),
      ["lobby (north · 1)", "north · 2", "south · 1", "yard (south · 3)"]);
    // Address 1 on the south line is a camera of its own, on its own dome.
    await select.selectOption("2001");
    const from = domes.south.lines.length;
    await holdPad(page, 90, 0);
    await domes.south.waitFor(/^A0 00 00 02 [0-9A-F]{2} 00 AF /, { from });
    await page.mouse.up();
    await domes.south.waitFor(new RegExp(`^${ALL_STOP}`), { from });
    assert.deepEqual(domes.north.lines.filter((l) => /^A0 /.test(l)), [], "nothing reached the north line");
    await page.locator("#log tbody tr[data-camera='2001']", { hasText: "south · 1" }).first().waitFor();
    assert.deepEqual(await accessibilityFaults(page), []);
  });

  test("a lost line greys out its own cameras alone, with its own message, and comes back", async () => {
    const select = page.getByRole("combobox", { name: "Camera" });
    const status = page.locator("#status");
    await select.selectOption("2");
    await domes.north.stop();
    // A serial line shows that it failed when frames are written to it: a
    // held pad writes them until it does.
    await holdPad(page, 90, 0);
    try {
      await page.locator("#status", { hasText: /north/ }).waitFor();
    } finally {
      await page.mouse.up();
    }
    assert.equal(await status.getAttribute("data-line"), "lost");
    assert.match(await status.textContent(), /line lost/);
    assert.deepEqual(await liveControls(page), [], "north's controls greyed out");
    assert.equal(await page.locator("#stop").isDisabled(), false, "the Stop stays live");
    assert.deepEqual(await select.locator("option").allTextContents(), [
      "lobby (north · 1) (line lost)", "north · 2 (line lost)", "south · 1", "yard (south · 3)"]);
    // The south line's cameras are driven as before, and north's failure
    // is not said of them.
    await select.selectOption("2003");
    assert.equal(await status.textContent(), "connected");
    assert.equal(await page.locator("#notice").isVisible(), false);
    assert.notDeepEqual(await liveControls(page), []);
    await clickAt(page, page.locator(".key[data-id='AUX1']"));
    await domes.south.waitFor(/^A0 02 00 09 00 01 AF /);

    await plugIn("north");
    // The line's return stops its cameras first.
    await domes.north.waitFor(new RegExp(`^${ALL_STOP}`));
    await select.selectOption("1");
    await page.locator("#status", { hasText: /^connected$/ }).waitFor();
    assert.equal(await status.getAttribute("data-line"), "ok");
    assert.deepEqual(await select.locator("option").allTextContents(),
      ["lobby (north · 1)", "north · 2", "south · 1", "yard (south · 3)"]);
    await clickAt(page, page.locator(".key[data-id='AUX1']"));
    await domes.north.waitFor(new RegExp(`^${AUX1_SET}`));
  });
});

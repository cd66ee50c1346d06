// A page of another origin, open in the same browser as the console,
// floods the server with the largest SOAP requests it takes, by no-cors
// fetches that a page may send anywhere: the server refuses them before
// their bodies, nothing they carry moves the camera, and the console's Stop
// still reaches the line at once.
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { ALL_STOP, Server, clickAt, holdPad, launchBrowser, openConsole } from "./harness.mjs";

const LOOPS = 6; // a browser's connections to one host
const STOPS = 5;

// Six loops of ContinuousMove requests of 64 KiB, each sent again as soon
// as the last is done, until the page goes.
function hostilePage(target) {
  return `<!doctype html><title>elsewhere</title><script>
const pad = " a=''".repeat(12000);
const body = '<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope"><s:Body>' +
  '<ContinuousMove xmlns="http://www.onvif.org/ver20/ptz/wsdl"' + pad +
  '><ProfileToken>Profile_1</ProfileToken><Velocity><PanTilt ' +
  'xmlns="http://www.onvif.org/ver10/schema" x="1" y="0"/></Velocity>' +
  '</ContinuousMove></s:Body></s:Envelope>';
window.sent = 0;
for (let i = 0; i < ${LOOPS}; i++) (async () => {
  for (;;) {
    try {
      await fetch(${JSON.stringify(target)} + "/onvif/ptz_service",
                  { method: "POST", mode: "no-cors", body });
    } catch {}
    window.sent++;
  }
})();
</script>`;
}

// In the page: window.stopDelay, milliseconds from the pad's release (which
// sends the all-stop, as the Stop then does again) to the server's word that
// the frame went out (the row it adds to the frame log).
function stopToItsFrame(stop) {
  window.stopDelay = new Promise((done) => {
    let pressed;
    window.addEventListener("pointerup", () => {
      pressed = performance.now();
    }, { once: true, capture: true });
    const log = document.querySelector("#log tbody");
    const observer = new MutationObserver(() => {
      if (pressed !== undefined && log.querySelector("tr")?.dataset.hex === stop) {
        observer.disconnect();
        done(performance.now() - pressed);
      }
    });
    observer.observe(log, { childList: true, subtree: true });
  });
}

let browser;
let elsewhere;
let folder;
before(async () => {
  browser = await launchBrowser();
  folder = mkdtempSync(join(tmpdir(), "hostile-"));
});
after(async () => {
  await browser?.close();
  elsewhere?.close();
  rmSync(folder, { recursive: true, force: true });
});

test("a page elsewhere flooding the ONVIF service leaves the Stop prompt", async (t) => {
  const server = await Server.start(["--virtual", "--onvif", "--no-discovery",
    "--state", join(folder, "onvif.state")]);
  elsewhere = createServer((_, res) => {
    res.setHeader("Content-Type", "text/html");
    res.end(hostilePage(server.base));
  });
  await new Promise((done) => elsewhere.listen(0, "127.0.0.1", done));
  const hostile = await (await browser.newContext()).newPage();
  try {
    await hostile.goto(`http://localhost:${elsewhere.address().port}/`);
    await hostile.waitForFunction((n) => window.sent >= n, LOOPS * 4);
    const page = await openConsole(browser, server);
    const delays = [];
    for (let i = 0; i < STOPS; i++) {
      const from = server.lines.length;
      await holdPad(page, 60, 0);
      await server.waitFor(/pan right/, { from });
      const stopFrom = server.lines.length;
      await page.evaluate(stopToItsFrame, ALL_STOP);
      await page.mouse.up();
      await clickAt(page, page.locator("#stop"));
      await server.waitFor(new RegExp(`^${ALL_STOP}  stop$`), { from: stopFrom });
      delays.push(await page.evaluate(() => window.stopDelay));
    }
    t.diagnostic(`Stop press to its frame, ms: ${delays.map((d) => d.toFixed(1)).join(", ")}`);
    assert.ok(await hostile.evaluate(() => window.sent) > LOOPS * 4, "the flood went on");
    await page.close();
  } finally {
    await hostile.close();
    await server.stop();
  }
  // Every move the flood carried was refused: the pad's moves are the
  // only ones, each ended by its stop.
  const moves = server.lines.filter((l) => l.startsWith("A0 00 00 02 3F 00 AF 32"));
  assert.deepEqual(moves, [], "the flood's full-speed moves never reached the line");
});

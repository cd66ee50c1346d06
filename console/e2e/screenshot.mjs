// Takes the README's pictures of the console: docs/console.png (a desktop),
// docs/console-phone.png (390×844) and docs/console-tablet.png (768×1024),
// each with AUX 1 latched on and the dome zoomed in, panning and tilting.
//   PTZHOST=build/ptzhost/ptzhost node console/e2e/screenshot.mjs
import { join } from "node:path";
import { Server, centre, clickAt, launchBrowser, openConsole, repo } from "./harness.mjs";

const SHOTS = [
  ["docs/console.png", { viewport: { width: 1280, height: 900 } }],
  ["docs/console-phone.png", { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true }],
  ["docs/console-tablet.png", { viewport: { width: 768, height: 1024 }, isMobile: true, hasTouch: true }],
];

// Zooms in for a while, latches AUX 1, then pans right and tilts down with
// the arrow keys, which stay held for the picture.
async function stage(page) {
  await page.fill("#preset", "12");
  const tele = await centre(page.locator("#zoom-tele"));
  await page.mouse.move(tele.x, tele.y);
  await page.mouse.down();
  await page.waitForTimeout(1500);
  await page.mouse.up();
  await clickAt(page, page.locator(".key[data-id='AUX1']"));
  await page.evaluate(() => document.activeElement.blur());
  await page.keyboard.down("ArrowRight");
  await page.keyboard.down("ArrowDown");
  await page.waitForTimeout(1500);
}

const browser = await launchBrowser();
try {
  for (const [file, screen] of SHOTS) {
    // A dome of its own for each picture, so that each starts at rest.
    const server = await Server.start(["--virtual"]);
    try {
      const page = await openConsole(browser, server, screen);
      await stage(page);
      await page.screenshot({ path: join(repo, file), fullPage: true });
      await page.keyboard.up("ArrowRight");
      await page.keyboard.up("ArrowDown");
      await page.close();
      console.log(`wrote ${file}`);
    } finally {
      await server.stop();
    }
  }
} finally {
  await browser.close();
}

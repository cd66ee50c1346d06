// Takes the README's pictures of the console, each of the first screen as
// it is seen (a whole-page picture would leave the fixed Stop mid-page and
// drop the emulated touch screen): docs/console.png (a desktop),
// docs/console-phone.png (390×844), docs/console-phone-side.png (844×390)
// and docs/console-tablet.png (768×1024), each with AUX 1 latched on and
// the dome zoomed in, panning and tilting.
//   PTZHOST=build/ptzhost/ptzhost node console/e2e/screenshot.mjs
import { join } from "node:path";
import { SCREENS, Server, centre, launchBrowser, openConsole, repo } from "./harness.mjs";

const SHOTS = [
  ["docs/console.png", "desktop"],
  ["docs/console-phone.png", "phone"],
  ["docs/console-phone-side.png", "phone on its side"],
  ["docs/console-tablet.png", "tablet"],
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
  await page.locator(".key[data-id='AUX1']").click();
  await page.evaluate(() => {
    document.activeElement.blur();
    window.scrollTo(0, 0);
  });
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
      const page = await openConsole(browser, server, SCREENS[screen]);
      await stage(page);
      await page.screenshot({ path: join(repo, file) });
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

// Takes the README's picture of the console: docs/console.png, with aux 1
// held on and the dome zoomed in, panning and tilting.
//   PTZHOST=build/ptzhost/ptzhost node console/e2e/screenshot.mjs
import { join } from "node:path";
import { Server, centre, launchBrowser, openConsole, repo } from "./harness.mjs";

const browser = await launchBrowser();
const server = await Server.start(["--virtual"]);
try {
  const page = await openConsole(browser, server);
  await page.fill("#preset", "12");
  const tele = await centre(page.locator("#zoom-tele"));
  await page.mouse.move(tele.x, tele.y);
  await page.mouse.down();
  await page.waitForTimeout(1500);
  await page.mouse.up();
  // Pan right and tilt down with the arrow keys while AUX1 is held.
  await page.evaluate(() => document.activeElement.blur());
  await page.keyboard.down("ArrowRight");
  await page.keyboard.down("ArrowDown");
  const aux = await centre(page.locator(".key[data-id='AUX1']"));
  await page.mouse.move(aux.x, aux.y);
  await page.mouse.down();
  await page.waitForTimeout(1500);
  await page.screenshot({ path: join(repo, "docs/console.png"), fullPage: true });
  await page.mouse.up();
  await page.keyboard.press(" ");
  console.log("wrote docs/console.png");
} finally {
  await server.stop();
  await browser.close();
}

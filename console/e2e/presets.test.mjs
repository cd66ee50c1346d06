// One store of preset names for the page and ONVIF: a preset named on the
// page is listed by an ONVIF client, one named by the client is on the
// page, and a tap on a listed preset goes to it. The frames are read at the
// dome (ptzdome on a pseudo-terminal).
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { Dome, Server, clickAt, launchBrowser, openConsole } from "./harness.mjs";

const SET_PRESET_7 = /^A0 00 00 03 00 07 AF 0B/;
const SET_PRESET_8 = /^A0 00 00 03 00 08 AF 04/;
const GOTO_PRESET_8 = /^A0 00 00 07 00 08 AF 00/;

const soap = (operation) =>
  '<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope"><s:Body>' +
  `<${operation} xmlns="http://www.onvif.org/ver20/ptz/wsdl">` +
  "<ProfileToken>Profile_1</ProfileToken>" +
  (operation === "SetPreset" ? "<PresetName>gate</PresetName><PresetToken>8</PresetToken>" : "") +
  `</${operation}></s:Body></s:Envelope>`;

async function onvif(server, operation) {
  const answer = await fetch(server.base + "/onvif/ptz_service", {
    method: "POST",
    headers: { "Content-Type": "application/soap+xml; charset=utf-8" },
    body: soap(operation),
  });
  const text = await answer.text();
  assert.equal(answer.status, 200, text);
  return text;
}

let browser;
let folder;
let dome;
let server;
before(async () => {
  browser = await launchBrowser();
  folder = mkdtempSync(join(tmpdir(), "ptz-presets-"));
  dome = await Dome.start();
  server = await Server.start(["--device", dome.path, "--onvif", "--no-discovery",
    "--state", join(folder, "onvif.state")]);
});
after(async () => {
  await server?.stop();
  await dome?.stop();
  await browser?.close();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

test("a preset named on the page is listed by ONVIF, and one named by ONVIF is a tap on the page", async () => {
  let page = await openConsole(browser, server);
  try {
    assert.equal(await page.locator("#preset-list").isVisible(), false, "nothing stored yet");
    await page.locator("#preset").fill("7");
    await page.getByRole("textbox", { name: "Name" }).fill("door");
    await clickAt(page, page.locator("#preset-set"));
    await dome.waitFor(SET_PRESET_7);
    await page.getByRole("button", { name: "door (7)" }).waitFor();
  } finally {
    await page.close();
  }
  assert.match(await onvif(server, "GetPresets"), /token="7"><tt:Name>door<\/tt:Name>/);

  await onvif(server, "SetPreset");
  await dome.waitFor(SET_PRESET_8);
  page = await openConsole(browser, server);
  try {
    const list = page.getByRole("list", { name: "Stored presets" });
    await list.getByRole("button", { name: "gate (8)" }).waitFor();
    assert.deepEqual(await list.getByRole("button").allTextContents(), ["door (7)", "gate (8)"]);
    await clickAt(page, list.getByRole("button", { name: "gate (8)" }));
    await dome.waitFor(GOTO_PRESET_8);
    await page.locator("#preset-result", { hasText: "going to gate (8)" }).waitFor();
  } finally {
    await page.close();
  }
});

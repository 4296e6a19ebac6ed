// Our page in Debian's Chromium, served by a VantrelWebEditor in the test host (PageTestHost.cpp):
// the page draws the native side's state, and its controls reach the processor.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { chromium } from "playwright-core";

const hostProgram = process.env.VANTREL_PAGE_HOST;
const home = process.env.HOME;
assert.ok(hostProgram, "VANTREL_PAGE_HOST names the test host");

const host = spawn(hostProgram, [], { stdio: ["pipe", "pipe", "inherit"] });
const lines = [];
const waiters = [];
createInterface({ input: host.stdout }).on("line", (line) => {
  lines.push(line);
  for (const w of [...waiters]) w();
});

// The first line of a kind that satisfies the check, waiting for it when needed.
function hostLine(kind, check = () => true, timeoutMs = 30000) {
  return new Promise((resolve, reject) => {
    const find = () => {
      for (const line of lines) {
        if (!line.startsWith(kind + " ")) continue;
        const value = line.slice(kind.length + 1);
        const parsed = kind === "page" ? value : JSON.parse(value);
        if (check(parsed)) return parsed;
      }
      return undefined;
    };
    const timer = setTimeout(() => {
      const last = lines.filter((l) => l.startsWith(kind + " ")).pop();
      reject(new Error("no " + kind + " line came that passed " + check + "; the last was " + last));
    }, timeoutMs);
    const tryNow = () => {
      const found = find();
      if (found === undefined) return;
      clearTimeout(timer);
      waiters.splice(waiters.indexOf(tryNow), 1);
      resolve(found);
    };
    waiters.push(tryNow);
    tryNow();
  });
}

const browser = await chromium.launch({
  executablePath: "/usr/bin/chromium",
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
         "--disable-component-update", "--disable-sync", "--no-first-run"],
});

after(async () => {
  await browser.close();
  host.stdin.end();
  await new Promise((resolve) => host.on("exit", resolve));
});

const fixtureNames = ["Test Gain", "Test Programs"];

test("the page draws the idle state that the native side builds", async () => {
  const idle = await hostLine("idle");
  assert.equal(idle.phase, "idle");
  const url = await hostLine("page");

  const page = await browser.newPage();
  // This tab only draws: the poll is left to the other one.
  await page.route("**/vantrel/bridge/**", (route) => route.abort());
  await page.goto(url);
  await page.waitForFunction(() => window.Vantrel && document.getElementById("status-title"));
  await page.evaluate((doc) => window.Vantrel.applyState(doc), idle);

  assert.equal(await page.textContent("#status-title"), "Ready for a vantrel");
  assert.equal(await page.textContent("#fx-name"), "No effect yet");
  assert.ok(await page.isVisible("#roll"));
  assert.equal(await page.isVisible("#error"), false);
  assert.equal(await page.evaluate(() => window.Vantrel.getSlotRect()), null);
  await page.screenshot({ path: join(home, "idle.png") });
  await page.close();
});

test("a roll, level matching, bands and folders from the page", async () => {
  const url = await hostLine("page");
  const page = await browser.newPage({ viewport: { width: 960, height: 812 } });
  await page.goto(url);

  // Opening the window rolls; the page shows the fixture that landed.
  const first = await hostLine("state", (s) => s.phase === "ready" && s.hasEditor);
  assert.ok(fixtureNames.includes(first.name), first.name);
  await page.waitForFunction((name) => document.getElementById("fx-name").textContent === name, first.name);
  const slot = await page.evaluate(() => window.Vantrel.getSlotRect());
  assert.equal(slot.width, first.slotW);
  assert.equal(slot.height, first.slotH);

  // A click on Roll lands another install, and the page names it.
  await page.click("#roll");
  const rolled = await hostLine("state", (s) => s.phase === "ready" && s.serial > first.serial);
  assert.ok(fixtureNames.includes(rolled.name), rolled.name);
  await page.waitForFunction((name) => document.getElementById("fx-name").textContent === name
                             && !document.body.classList.contains("rolling"), rolled.name);

  // The level-matching switch.
  assert.equal(rolled.match.on, true);
  await page.click(".switch");
  await hostLine("state", (s) => s.match.on === false);

  // Bands: the high band leaves the effect, then a gentler slope.
  await page.click('#band-mask button[data-bit="4"]');
  await hostLine("state", (s) => s.bands.mask === 3);
  await page.click('#band-slope button[data-value="12"]');
  await hostLine("state", (s) => s.bands.slope === 12 && s.bands.mask === 3);
  await page.click('#band-solo button[data-value="2"]');
  await hostLine("state", (s) => s.bands.solo === 2);

  // A folder removed on the page is gone from the processor and from scan-paths.txt.
  const extra = rolled.scan.extra.find((f) => f.endsWith("extra-vst3"));
  assert.ok(extra, JSON.stringify(rolled.scan));
  await page.click(`#extra-list li[data-path="${extra}"] button`);
  await hostLine("state", (s) => !s.scan.extra.includes(extra) && s.scan.extra.length === 1);
  const scanPaths = readFileSync(join(home, ".config", "Qelm Vantrel", "scan-paths.txt"), "utf8");
  assert.ok(!scanPaths.includes("extra-vst3"), scanPaths);
  assert.ok(scanPaths.includes("fixture-vst3"), scanPaths);

  await page.screenshot({ path: join(home, "rolled.png") });
  await page.close();
});

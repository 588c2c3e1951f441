// How long the preview page of a 100,000-frame scene takes to open in headless Chromium: the load
// event of the page's own navigation, five openings, the fastest and the median.
//   node bench/preview_open.mjs [SHOTRIG_PLAY] [FRAMES] [SCENE]
// SCENE (default scenes/sample.json, a still model) may be scenes/walk.json, whose model moves.
// Needs web/node_modules (scripts/bootstrap.sh) and chromium on PATH (scripts/bootstrap.sh all).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { findBrowser, source } from './browser.mjs';

const play = process.argv[2] ?? path.join(source, 'build', 'default', 'bin', 'shotrig-play');
const frames = Number(process.argv[3] ?? 100000);
const scene = process.argv[4] ?? 'scenes/sample.json';
const kOpenings = 5;

const { chromium, chromiumPath } = await findBrowser('preview_open');

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'shotrig-preview-bench-'));
const page = path.join(work, `frames-${frames}.html`);
execFileSync(play, ['--scene', scene, '--frames', String(frames), '-o', '/dev/null', '--html', page],
             { cwd: source, stdio: ['ignore', 'ignore', 'pipe'] });

const context = await chromium.launchPersistentContext(path.join(work, 'profile'), {
  executablePath: chromiumPath,
  headless: true,
  chromiumSandbox: process.getuid?.() !== 0,
  args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
         '--disable-component-update', '--disable-sync'],
});
const times = [];
for (let opening = 0; opening < kOpenings; ++opening) {
  const tab = await context.newPage();
  await tab.goto(pathToFileURL(page).href, { waitUntil: 'load' });
  await tab.waitForFunction(() => window.shotrigPreview?.ready === true, null, { timeout: 60000 });
  times.push(await tab.evaluate(() => Math.round(performance.getEntriesByType('navigation')[0].loadEventEnd)));
  await tab.close();
}
await context.close();
times.sort((a, b) => a - b);
const size = fs.statSync(page).size;
fs.rmSync(work, { recursive: true, force: true });
console.log(`preview page of ${frames} frames of ${scene} (${size} bytes): opened in ${times.join(', ')} ms; ` +
            `fastest ${times[0]} ms, median ${times[Math.floor(kOpenings / 2)]} ms (goal: at most 1000 ms)`);

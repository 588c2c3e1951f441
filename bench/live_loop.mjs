// The authoring loop's two round trips, in headless Chromium against shotrig-play --serve:
//   saved file -> new rows in the page: the track replaced on disk (written beside and renamed), until
//                 the open page has applied the rows the module played for it;
//   drag -> redrawn path: one gizmo step (a key placed at a new eye, as the gizmo sends it), until
//                 the page has drawn the path of the rows that came back.
// For a track of KEYS keys (default 300: one pass, 605 frames) and a 100,000-frame scene of that
// track; 20 of each, the median and the worst; and how long the live page took to open, from its
// request until it shows the track's keys.
//   node bench/live_loop.mjs [SHOTRIG_PLAY] [CAMTRACK] [KEYS]
// Needs web/node_modules (scripts/bootstrap.sh) and chromium on PATH (scripts/bootstrap.sh all).
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { findBrowser, source } from './browser.mjs';

const play = process.argv[2] ?? path.join(source, 'build', 'default', 'bin', 'shotrig-play');
const camtrack = process.argv[3] ?? path.join(path.dirname(play), 'camtrack');
const kRuns = 20;
const kKeys = Number(process.argv[4] ?? 300);
if (!(Number.isInteger(kKeys) && kKeys >= 2)) {
  console.error(`live_loop: KEYS is a whole number of keys, 2 or more, not ${process.argv[4]}`);
  process.exit(2);
}

const { chromium, chromiumPath } = await findBrowser('live_loop');

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'shotrig-live-bench-'));
const animation = path.join(work, 'resource', 'animation');
fs.mkdirSync(animation, { recursive: true });
const track = path.join(animation, 'shot.cam');
execFileSync(camtrack, ['make', 'orbit', '--radius', '4', '--keys', String(kKeys), '-o', track], { stdio: 'ignore' });
const keys = fs.readFileSync(track);

const context = await chromium.launchPersistentContext(path.join(work, 'profile'), {
  executablePath: chromiumPath,
  headless: true,
  chromiumSandbox: process.getuid?.() !== 0,
  viewport: { width: 1400, height: 1000 },
  args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
         '--disable-component-update', '--disable-sync'],
});

const summary = (times) => {
  const sorted = [...times].sort((a, b) => a - b);
  return `median ${sorted[Math.floor(sorted.length / 2)].toFixed(0)} ms, worst ${sorted.at(-1).toFixed(0)} ms`;
};

async function measure(label, frames) {
  const scene = path.join(work, `${label}.json`);
  fs.writeFileSync(scene, JSON.stringify({ track: 'shot', frames, frame_ms: 33, act_type: 'sit' }));
  fs.writeFileSync(track, keys);
  const server = spawn(play, ['--scene', scene, '--resources', work, '--serve'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const origin = await new Promise((resolve, reject) => {
    let text = '';
    server.stdout.on('data', (chunk) => {
      text += chunk;
      const match = /Live preview: (http:\/\/[^/\s]+\/\?token=\w+)\r?\n/.exec(text);
      if (match) resolve(match[1]);
    });
    server.on('exit', (code) => reject(new Error(`shotrig-play --serve ended with ${code}`)));
  });
  const page = await context.newPage();
  const opening = Date.now();
  await page.goto(origin);
  await page.waitForFunction(() => window.shotrigPreview?.live?.keys() !== null, null, { timeout: 120000 });
  const opened = Date.now() - opening;

  // A saved file: the same keys raised a little each time, so every save is a change.
  const saved = [];
  for (let run = 0; run < kRuns; ++run) {
    const bytes = Buffer.from(keys);
    for (let at = 0; at < kKeys; ++at) bytes.writeFloatLE(bytes.readFloatLE(at * 24 + 4) + 0.01 * (run + 1), at * 24 + 4);
    const before = await page.evaluate(() => window.shotrigPreview.live.generation());
    const started = Date.now();
    fs.writeFileSync(`${track}.new`, bytes);
    fs.renameSync(`${track}.new`, track);
    await page.waitForFunction((g) => window.shotrigPreview.live.generation() > g, before, { polling: 5, timeout: 120000 });
    saved.push(Date.now() - started);
  }

  // A drag: the middle key's eye moved a little, each step timed from the page's request to its redraw.
  const dragged = [];
  for (let run = 0; run < kRuns; ++run) {
    dragged.push(await page.evaluate(async ({ step, key }) => {
      const live = window.shotrigPreview.live;
      const eye = live.keyRows()[key].camera.eye;
      const started = performance.now();
      await live.place(key, [eye[0] + 0.01 * step, eye[1], eye[2]]);
      return performance.now() - started;
    }, { step: run + 1, key: Math.floor(kKeys / 2) }));
  }
  await page.close();
  server.kill('SIGINT');
  await new Promise((resolve) => server.on('exit', resolve));
  console.log(`${label}: page open ${opened} ms; saved file to new rows in the page: ${summary(saved)}; drag to redrawn path: ${summary(dragged)}` +
              (frames >= 100000 ? ' (goals: at most 300 ms and 100 ms)' : ''));
}

await measure(`${kKeys}-key track, ${Math.floor(((kKeys - 1) * 1000) / 15 / 33)} frames`, Math.floor(((kKeys - 1) * 1000) / 15 / 33));
await measure(`${kKeys}-key track, 100000 frames`, 100000);
await context.close();
fs.rmSync(work, { recursive: true, force: true });

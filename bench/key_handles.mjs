// How the live page copes with a long track's keys, in headless Chromium against shotrig-play
// --serve: the page opened (each time in a browser and by a server of its own) until it shows the
// keys, then selecting a key (its handle, fields and marks) and drawing both views; five of each,
// the fastest and the median.
//   node bench/key_handles.mjs [SHOTRIG_PLAY] [CAMTRACK] [KEYS]
// KEYS (default 100000) keys of an orbit, under a 1000-frame scene. Needs web/node_modules
// (scripts/bootstrap.sh) and chromium on PATH (scripts/bootstrap.sh all).
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { findBrowser, source } from './browser.mjs';

const play = process.argv[2] ?? path.join(source, 'build', 'default', 'bin', 'shotrig-play');
const camtrack = process.argv[3] ?? path.join(path.dirname(play), 'camtrack');
const keyCount = Number(process.argv[4] ?? 100000);
if (!(Number.isInteger(keyCount) && keyCount >= 2)) {
  console.error(`key_handles: KEYS is a whole number of keys, 2 or more, not ${process.argv[4]}`);
  process.exit(2);
}
const kTimes = 5;

const { chromium, chromiumPath } = await findBrowser('key_handles');

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'shotrig-keys-bench-'));
const animation = path.join(work, 'resource', 'animation');
fs.mkdirSync(animation, { recursive: true });
execFileSync(camtrack, ['make', 'orbit', '--radius', '4', '--keys', String(keyCount), '-o', path.join(animation, 'shot.cam')], { stdio: 'ignore' });
const scene = path.join(work, 'shot.json');
fs.writeFileSync(scene, JSON.stringify({ track: 'shot', frames: 1000, frame_ms: 33, act_type: 'sit' }));

// A server of its own for each opening: the one before still counts its page for a while; and a
// browser of its own, that the last page's drawing does not slow the next.
async function serve() {
  const server = spawn(play, ['--scene', scene, '--resources', work, '--serve'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const address = await new Promise((resolve, reject) => {
    let text = '';
    server.stdout.on('data', (chunk) => {
      text += chunk;
      const match = /Live preview: (http:\/\/[^/\s]+\/\?token=\w+)\r?\n/.exec(text);
      if (match) resolve(match[1]);
    });
    server.on('exit', (code) => reject(new Error(`shotrig-play --serve ended with ${code}`)));
  });
  return { server, address };
}
const launch = () => chromium.launch({
  executablePath: chromiumPath,
  headless: true,
  chromiumSandbox: process.getuid?.() !== 0,
  args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
         '--disable-component-update', '--disable-sync'],
});
const opened = [], selected = [], drawn = [];
for (let time = 0; time < kTimes; ++time) {
  const { server, address } = await serve();
  const browser = await launch();
  const page = await browser.newPage({ viewport: { width: 1400, height: 1000 } });
  const started = Date.now();
  await page.goto(address);
  await page.waitForFunction(() => window.shotrigPreview?.live?.keys() !== null, null, { timeout: 600000 });
  opened.push(Date.now() - started);
  const { select, render } = await page.evaluate((key) => {
    let at = performance.now();
    window.shotrigPreview.live.select(key);
    const select = performance.now() - at;
    at = performance.now();
    document.getElementById('frame-selected').click();
    return { select, render: performance.now() - at };
  }, Math.floor(keyCount / 3) + time);
  selected.push(select);
  drawn.push(render);
  await browser.close();
  server.kill('SIGINT');
  await new Promise((resolve) => server.on('exit', resolve));
}
fs.rmSync(work, { recursive: true, force: true });
const summary = (times) => {
  const sorted = [...times].sort((a, b) => a - b);
  return `fastest ${sorted[0].toFixed(0)} ms, median ${sorted[Math.floor(sorted.length / 2)].toFixed(0)} ms`;
};
console.log(`${keyCount} keys: page open ${summary(opened)}; a key selected ${summary(selected)}; both views drawn ${summary(drawn)}`);

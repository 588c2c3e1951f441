// The picture of the live page in the README (docs/preview.png): shotrig-play --serve of
// scenes/walk.json, in the browser the tests use, its playhead on a key. Run by hand, with the
// programs the tests are given:
//   SHOTRIG_SOURCE_DIR=$PWD SHOTRIG_WORK_DIR=build/default/tests/browser SHOTRIG_PREVIEW_PAGE=ON \
//   SHOTRIG_PLAY=build/default/bin/shotrig-play SHOTRIG_CAMTRACK=build/default/bin/camtrack \
//   node tests/browser/page_screenshot.mjs [OUT.png]
import { test, after } from 'node:test';
import { spawn } from 'node:child_process';
import path from 'node:path';
import { env, source, useBrowser, watchedPage } from './harness.mjs';

const out = path.resolve(source, process.argv[2] ?? 'docs/preview.png');
const browser = useBrowser({ viewport: { width: 1400, height: 1000 } });
let server;
after(() => server?.kill('SIGINT'));

test('the live page of scenes/walk.json, as a picture', async () => {
  server = spawn(env.SHOTRIG_PLAY, ['--scene', 'scenes/walk.json', '--serve'], { cwd: source, stdio: ['ignore', 'pipe', 'inherit'] });
  const address = await new Promise((resolve, reject) => {
    let text = '';
    server.stdout.on('data', (chunk) => {
      text += chunk;
      const match = /Live preview: (http:\/\/127\.0\.0\.1:\d+\/\?token=\w+)\r?\n/.exec(text);
      if (match) resolve(match[1]);
    });
    server.on('exit', (code) => reject(new Error(`shotrig-play --serve ended with ${code}`)));
  });
  const { page, seen } = await watchedPage(browser());
  await page.goto(address, { waitUntil: 'load' });
  await page.waitForFunction(() => window.shotrigPreview?.ready && window.shotrigPreview.live?.keys() !== null, null, { timeout: 10000 });
  // A second into the shot (the row at 990 ms): the playhead on control key 15, which it selects.
  await page.locator('#scrubber').fill('29');
  await page.mouse.move(1, 1);
  await page.waitForTimeout(300);
  await page.screenshot({ path: out, fullPage: true });
  if (seen.errors.length) throw new Error(`the page said: ${seen.errors.join('; ')}`);
  console.log(`written: ${out}`);
});

// The live preview in a real browser (the shared harness): shotrig-play --serve on a free
// loopback port. Files are changed on disk and keys through the page's own controls; every result
// is checked against what shotrig-play and camtrack make of the same files.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { env, source, work, run, useBrowser, watchedPage } from './harness.mjs';

// Rows are compared as the page and shotrig-play both write them: floats of nine digits.
const kRowTolerance = 1e-6;
// A key placed where the page asked, against the module's camera at that key.
const kPlaceTolerance = 1e-4;
const kWaitMs = 10000;

// A shot folder of its own: a scene and its track under resource/animation/.
const shot = path.join(work, 'live');
fs.rmSync(shot, { recursive: true, force: true });
const animation = path.join(shot, 'resource', 'animation');
fs.mkdirSync(animation, { recursive: true });
const trackFile = path.join(animation, 'shot.cam');
const sceneFile = path.join(shot, 'shot.json');
run(env.SHOTRIG_CAMTRACK, ['make', 'orbit', '--radius', '3', '--keys', '31', '-o', trackFile]);
const sceneText = JSON.stringify({
  track: 'shot', frames: 60, frame_ms: 33, act_type: 'sit',
  model: { world: [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 0, -1, 1] },
});
fs.writeFileSync(sceneFile, sceneText);

const originalKeys = readKeys(trackFile);
function readKeys(file) {
  const bytes = fs.readFileSync(file);
  const keys = [];
  for (let at = 0; at + 24 <= bytes.length; at += 24) {
    keys.push([0, 1, 2, 3, 4, 5].map((field) => bytes.readFloatLE(at + 4 * field)));
  }
  return keys;
}
function trackBytes(keys) {
  const bytes = Buffer.alloc(keys.length * 24);
  keys.forEach((key, index) => key.forEach((value, field) => bytes.writeFloatLE(value, index * 24 + 4 * field)));
  return bytes;
}
// Written beside and renamed over, as an editor saves.
function replaceTrack(keys) {
  fs.writeFileSync(`${trackFile}.new`, trackBytes(keys));
  fs.renameSync(`${trackFile}.new`, trackFile);
}
// What shotrig-play makes of a track: its JSON Lines rows.
function rowsOf(keys) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'shotrig-live-rows-'));
  fs.mkdirSync(path.join(folder, 'resource', 'animation'), { recursive: true });
  fs.writeFileSync(path.join(folder, 'resource', 'animation', 'shot.cam'), trackBytes(keys));
  const text = run(env.SHOTRIG_PLAY, ['--scene', sceneFile, '--resources', folder, '--format', 'jsonl']);
  fs.rmSync(folder, { recursive: true, force: true });
  return text.trim().split('\n').map((line) => JSON.parse(line));
}
function assertRowsNear(actual, expected, what) {
  assert.equal(actual.length, expected.length, `${what}: row count`);
  actual.forEach((row, index) => {
    const other = expected[index];
    assert.equal(row.frame, other.frame, `${what}: frame ${index}`);
    assert.equal(row.camera === null, other.camera === null, `${what}: camera ${index}`);
    if (!row.camera) return;
    for (const part of ['eye', 'target', 'up']) {
      row.camera[part].forEach((value, axis) => assert.ok(Math.abs(value - other.camera[part][axis]) <= kRowTolerance,
        `${what}: row ${index} ${part}[${axis}] ${value} against ${other.camera[part][axis]}`));
    }
  });
}
const sameRows = (a, b) => {
  try { assertRowsNear(a, b, ''); return true; } catch { return false; }
};

// shotrig-play --serve, with the address it prints (which carries the token) and its origin.
let server, address, origin, stderr = '';
async function startServer() {
  server = spawn(env.SHOTRIG_PLAY, ['--scene', sceneFile, '--resources', shot, '--serve'], { cwd: source, stdio: ['ignore', 'pipe', 'pipe'] });
  server.stderr.on('data', (chunk) => { stderr += chunk; });
  address = await new Promise((resolve, reject) => {
    let text = '';
    server.stdout.on('data', (chunk) => {
      text += chunk;
      const match = /Live preview: (http:\/\/127\.0\.0\.1:\d+\/\?token=\w+)\r?\n/.exec(text);
      if (match) resolve(match[1]);
    });
    server.on('exit', (code) => reject(new Error(`shotrig-play --serve ended with ${code}: ${stderr}`)));
    setTimeout(() => reject(new Error(`no address printed: ${stderr}`)), kWaitMs);
  });
  origin = new URL(address).origin;
}

const browser = useBrowser({ viewport: { width: 1400, height: 1000 }, acceptDownloads: true });
before(startServer);
after(() => server?.kill('SIGINT'));

// Each test starts from the first scene and track, whatever the one before left.
async function openLive() {
  if (fs.readFileSync(sceneFile, 'utf8') !== sceneText || !fs.readFileSync(trackFile).equals(trackBytes(originalKeys))) {
    fs.writeFileSync(sceneFile, sceneText);
    replaceTrack(originalKeys);
    const expected = JSON.stringify(JSON.parse(fs.readFileSync(sceneFile, 'utf8')));
    await new Promise((resolve) => setTimeout(resolve, 1000));
    assert.equal(JSON.stringify(JSON.parse(fs.readFileSync(sceneFile, 'utf8'))), expected);
  }
  const { page, seen } = await watchedPage(browser());
  await page.goto(address, { waitUntil: 'load' });
  await page.waitForFunction(() => window.shotrigPreview?.ready && window.shotrigPreview.live?.keys() !== null, null, { timeout: kWaitMs });
  return { page, seen };
}
const pageRows = (page) => page.evaluate(() => window.shotrigPreview.rows());
const live = (page, what) => page.evaluate((name) => window.shotrigPreview.live[name](), what);
async function until(page, check, what) {
  const deadline = Date.now() + kWaitMs;
  for (;;) {
    if (await check()) return;
    if (Date.now() > deadline) throw new Error(`${what}: not within ${kWaitMs} ms; the server said: ${stderr.slice(-500)}`);
    await page.waitForTimeout(50);
  }
}
async function settled(page) {
  await until(page, async () => !(await live(page, 'busy')), 'the page\'s play came back');
}

test('the served page is the preview page, with the rows shotrig-play plays, and asks nothing of other sites', async () => {
  const { page, seen } = await openLive();
  assertRowsNear(await pageRows(page), rowsOf(originalKeys), 'served rows');
  assert.deepEqual(await live(page, 'keys'), originalKeys.map((key) => key.map((v) => Number(v.toPrecision(9)))));
  assert.equal(await page.locator('#editor').isHidden(), false);
  assert.ok(seen.requests.every((url) => url.startsWith(`${origin}/`)), seen.requests.join(' '));
  assert.deepEqual(seen.errors, []);
  await page.close();
});

test('a track rewritten on disk shows in the open page, which keeps its frame, views and field of view', async () => {
  const { page, seen } = await openLive();
  await page.locator('#scrubber').fill('40');
  await page.locator('#fov').fill('45');
  const orbit = await page.evaluate(() => window.shotrigPreview.orbit());
  const before = await live(page, 'generation');
  const lifted = originalKeys.map(([x, y, z, ax, ay, az]) => [x, y + 0.5, z * 1.5, ax, ay, az]);
  replaceTrack(lifted);
  await until(page, async () => (await live(page, 'generation')) > before, 'the new rows');
  assertRowsNear(await pageRows(page), rowsOf(lifted), 'rows after the change');
  const after = await page.evaluate(() => ({ frame: window.shotrigPreview.frame(), orbit: window.shotrigPreview.orbit(),
                                             camera: window.shotrigPreview.throughCamera() }));
  assert.equal(after.frame, 40);
  assert.deepEqual(after.orbit, orbit);
  assert.equal(after.camera.fov, 45);
  const row = (await pageRows(page))[40];
  after.camera.eye.forEach((value, axis) => assert.ok(Math.abs(value - row.camera.eye[axis]) < 1e-5, 'the view at the new row'));
  replaceTrack(originalKeys);
  await until(page, async () => sameRows(await pageRows(page), rowsOf(originalKeys)), 'the first track back');
  assert.deepEqual(seen.errors, []);
  await page.evaluate(() => localStorage.clear());
  await page.close();
});

// The scene names no lens: 60 degrees at first.
test('the field of view typed in the served page is kept over a reload, until the scene\'s own lens changes', async () => {
  const { page, seen } = await openLive();
  const fov = () => page.evaluate(() => ({ camera: window.shotrigPreview.throughCamera().fov, field: document.getElementById('fov').value }));
  const near = (shown, degrees, what) => {
    assert.ok(Math.abs(shown.camera - degrees) < 1e-9, `${what}: ${shown.camera} against ${degrees}`);
    assert.equal(Number(shown.field), Number(degrees.toFixed(2)), `${what}: the field`);
  };
  near(await fov(), 60, 'the scene\'s');
  await page.locator('#fov').fill('45');
  await page.reload();
  await page.waitForFunction(() => window.shotrigPreview?.ready && window.shotrigPreview.live?.keys() !== null, null, { timeout: kWaitMs });
  near(await fov(), 45, 'after a reload');
  // A new lens in the scene: the open page takes it, and so does a reload.
  const before = await live(page, 'generation');
  fs.writeFileSync(sceneFile, JSON.stringify({ ...JSON.parse(sceneText), yfov: 0.5 }));
  await until(page, async () => (await live(page, 'generation')) > before, 'the scene with its lens');
  near(await fov(), (0.5 * 180) / Math.PI, 'the scene\'s new lens');
  await page.reload();
  await page.waitForFunction(() => window.shotrigPreview?.ready === true, null, { timeout: kWaitMs });
  near(await fov(), (0.5 * 180) / Math.PI, 'the new lens after a reload');
  assert.deepEqual(seen.errors, []);
  await page.evaluate(() => localStorage.clear());
  await page.close();
});

const rounded = (keys) => keys.map((key) => key.map((v) => Number(v.toPrecision(9))));
// Types a value into a field of the selected key and leaves it, as the user does: the field
// then tells its change once.
async function typeInto(page, field, value) {
  await page.locator(field).fill(String(value));
  await page.locator(field).press('Tab');
}

test('a track rewritten on disk over unsaved edits replaces them, the page says so, and Undo brings the edits back', async () => {
  const { page, seen } = await openLive();
  await typeInto(page, '#key-y', 3.25);
  await until(page, async () => (await live(page, 'keys'))[0][1] === 3.25, 'the typed value played');
  await settled(page);
  const edited = await live(page, 'keys');
  assert.equal(await live(page, 'dirty'), true);
  const generation = await live(page, 'generation');
  const theirs = originalKeys.map(([x, y, z, ax, ay, az]) => [x, y - 0.75, z, ax, ay, az]);
  replaceTrack(theirs);
  await until(page, async () => (await live(page, 'generation')) > generation, 'the track from disk');
  const onDisk = readKeys(trackFile);
  assert.deepEqual(await live(page, 'keys'), rounded(onDisk));
  assert.equal(await live(page, 'dirty'), false, 'the keys on disk are no unsaved edits');
  assert.equal(await page.locator('#edit-status').textContent(),
               'the track changed on disk: its keys replace the edited ones (Undo brings them back)');
  assertRowsNear(await pageRows(page), rowsOf(onDisk), 'rows of the track on disk');
  const played = await live(page, 'played');
  await page.click('#undo');
  await until(page, async () => (await live(page, 'played')) > played && !(await live(page, 'busy')), 'undo');
  assert.deepEqual(await live(page, 'keys'), edited);
  assert.equal(await live(page, 'dirty'), true);
  assertRowsNear(await pageRows(page), rowsOf(edited), 'rows of the edits brought back');
  assert.ok(fs.readFileSync(trackFile).equals(trackBytes(theirs)), 'the page wrote the track');
  assert.deepEqual(seen.errors, []);
  replaceTrack(originalKeys);
  await page.close();
});

test('edits made while a play is in flight lead to one more play, of the latest keys', async () => {
  const { page, seen } = await openLive();
  // Each play reaches the server only when the test lets it go.
  const held = [];
  const bodies = [];
  await page.route('**/play', (route) => {
    bodies.push(route.request().postDataJSON());
    held.push(route);
  });
  const release = async (count, what) => {
    await until(page, async () => bodies.length === count, what);
    await held[count - 1].continue();
  };
  await typeInto(page, '#key-y', 1.5);
  await until(page, async () => bodies.length === 1, 'the first play sent');
  for (const value of [2.5, 3.5, 4.5]) await typeInto(page, '#key-y', value);
  await release(1, 'the first play');
  await release(2, 'the play of the waiting keys');
  await settled(page);
  assert.deepEqual(bodies.map((body) => body.keys[0][1]), [1.5, 4.5]);
  assert.deepEqual(bodies[1].keys.slice(1), rounded(originalKeys).slice(1));
  const keys = await live(page, 'keys');
  assert.equal(keys[0][1], 4.5);
  assertRowsNear(await pageRows(page), rowsOf(keys), 'rows of the latest keys');
  assert.equal(bodies.length, 2, 'no play after the waiting one');
  assert.deepEqual(seen.errors, []);
  await page.close();
});

test('a play brings back only the rows that changed, after which the page holds and draws the rows of the whole play', async () => {
  const { page, seen } = await openLive();
  const count = originalKeys.length, middle = Math.floor(count / 2);
  const nudged = (at) => (keys) => keys.map((key, index) => (index === at ? [key[0] + 0.25, key[1] - 0.5, ...key.slice(2)] : key));
  // Each edit is made to the keys of the one before and its rows told against theirs; `narrow`:
  // fewer rows come back than the scene has.
  const edits = [
    { what: 'the keys as loaded', edit: () => rounded(originalKeys), narrow: false },
    { what: 'the first key moved', edit: nudged(0), narrow: true },
    { what: 'the last key moved', edit: nudged(count - 1), narrow: true },
    { what: 'a middle key moved', edit: nudged(middle), narrow: true },
    { what: 'a key inserted', edit: (keys) => [...keys.slice(0, middle + 1), keys[middle], ...keys.slice(middle + 1)], narrow: false },
    { what: 'a key deleted', edit: (keys) => [...keys.slice(0, middle), ...keys.slice(middle + 1)], narrow: false },
    { what: 'the same keys again', edit: (keys) => keys, narrow: true },
  ];
  let keys = null;
  for (const edit of edits) {
    keys = edit.edit(keys);
    const changed = await page.evaluate(async (played) => {
      await window.shotrigPreview.live.play(played);
      return window.shotrigPreview.live.changed();
    }, keys);
    const rows = await pageRows(page);
    assert.deepEqual(rows, rowsOf(keys), `${edit.what}: the page's rows are those shotrig-play writes`);
    const [drawn, built] = await page.evaluate(() => [window.shotrigPreview.drawnLines(), window.shotrigPreview.builtLines()]);
    assert.deepEqual(drawn, built, `${edit.what}: the lines drawn again are those of a whole drawing`);
    const sent = changed.reduce((sum, [first, end]) => sum + end - first, 0);
    assert.ok(changed.every(([first, end]) => first < end && end <= rows.length), `${edit.what}: ${JSON.stringify(changed)}`);
    if (edit.narrow) assert.ok(sent < rows.length, `${edit.what}: ${JSON.stringify(changed)} of ${rows.length}`);
  }
  assert.deepEqual(seen.errors, []);
  await page.close();
});

test('a half-written track never shows, and a bad scene shows its error above the last rows', async () => {
  const { page } = await openLive();
  // Every state the server sends, as a second listener on the page's own origin.
  await page.evaluate(() => {
    window.seenKeyCounts = [];
    new EventSource('events').addEventListener('state', (event) => window.seenKeyCounts.push(JSON.parse(event.data).keys?.length));
  });
  await page.waitForTimeout(300);
  const longer = [...originalKeys, ...originalKeys.slice(1).map(([x, y, z, ax, ay, az]) => [x + 1, y, z, ax, ay, az])];
  const bytes = trackBytes(longer);
  // Written in place in pieces that end inside a key, with pauses, as a slow exporter does.
  const file = fs.openSync(trackFile, 'w');
  for (let at = 0; at < bytes.length; at += 250) {
    fs.writeSync(file, bytes, at, Math.min(250, bytes.length - at));
    await page.waitForTimeout(60);
  }
  fs.closeSync(file);
  await until(page, async () => (await live(page, 'keys')).length === longer.length, 'the whole track');
  const counts = await page.evaluate(() => window.seenKeyCounts);
  assert.ok(counts.every((count) => count === originalKeys.length || count === longer.length), `partial tracks shown: ${counts}`);
  const longerRows = rowsOf(longer);
  assertRowsNear(await pageRows(page), longerRows, 'rows of the whole track');

  fs.writeFileSync(sceneFile, '{"track": "shot", "frames": "many"}');
  await until(page, async () => (await live(page, 'error')) !== null, 'the scene\'s error');
  assert.match(await live(page, 'error'), /^shotrig-play: .*shot\.json: key "frames" \(line 1\)/);
  assert.equal(await page.locator('#live-error').isVisible(), true);
  assertRowsNear(await pageRows(page), longerRows, 'the last good rows stay');
  fs.writeFileSync(sceneFile, sceneText);
  replaceTrack(originalKeys);
  await until(page, async () => (await live(page, 'error')) === null && sameRows(await pageRows(page), rowsOf(originalKeys)), 'the error gone');
  await page.close();
});

test('a key dragged with the gizmo moves the path and the view to the module\'s rows; undo brings them back; save writes them', async () => {
  const { page, seen } = await openLive();
  const selected = 12;
  const at = await page.evaluate((key) => window.shotrigPreview.orbitPixel(window.shotrigPreview.live.keyRows()[key].camera.eye), selected);
  // A click on the key's handle selects it.
  await page.mouse.click(at[0], at[1]);
  await until(page, async () => (await live(page, 'selected')) === selected, 'the clicked key selected');
  const played = await live(page, 'played');
  // The gizmo's centre sits on the handle: drag it in the view's plane.
  await page.mouse.move(at[0], at[1]);
  await page.mouse.down();
  for (let step = 1; step <= 6; ++step) await page.mouse.move(at[0] + 8 * step, at[1] - 5 * step);
  await page.mouse.up();
  await until(page, async () => (await live(page, 'played')) > played, 'a play of the dragged key');
  await settled(page);
  await page.waitForTimeout(200);
  await settled(page);
  const keys = await live(page, 'keys');
  keys.forEach((key, index) => {
    if (index !== selected) assert.deepEqual(key, originalKeys[index].map((v) => Number(v.toPrecision(9))), `key ${index} moved`);
  });
  const moved = keys[selected];
  assert.ok(Math.hypot(moved[0] - originalKeys[selected][0], moved[1] - originalKeys[selected][1], moved[2] - originalKeys[selected][2]) > 0.01,
    'the dragged key did not move');
  assert.deepEqual(moved.slice(3), originalKeys[selected].slice(3).map((v) => Number(v.toPrecision(9))), 'a drag keeps the angles');
  const expected = rowsOf(keys);
  assertRowsNear(await pageRows(page), expected, 'rows after the drag');
  // The view through the camera is the module's at the current frame.
  await page.locator('#scrubber').fill('25');
  const view = await page.evaluate(() => window.shotrigPreview.throughCamera());
  view.eye.forEach((value, axis) => assert.ok(Math.abs(value - expected[25].camera.eye[axis]) < 1e-5, 'the through-camera eye'));
  await page.screenshot({ path: path.join(work, 'live-dragged.png') });

  await page.click('#undo');
  await until(page, async () => sameRows(await pageRows(page), rowsOf(originalKeys)), 'undo');
  await page.click('#redo');
  await until(page, async () => sameRows(await pageRows(page), expected), 'redo');

  await page.click('#save');
  await until(page, async () => /saved 31 keys to shot\.cam/.test(await page.locator('#edit-status').textContent()), 'saved');
  const info = run(env.SHOTRIG_CAMTRACK, ['info', trackFile]);
  assert.match(info, /keys: 31\n[\s\S]*plays as meant/);
  assertRowsNear(rowsOf(readKeys(trackFile)), await pageRows(page), 'the saved track plays to the page\'s rows');
  assert.deepEqual(seen.errors, []);
  replaceTrack(originalKeys);
  await page.close();
});

test('"key here" makes the selected key the flown view, as the module then plays it', async () => {
  const { page, seen } = await openLive();
  const selected = 5;
  // Rows start at frame 1, 33 ms in.
  await page.locator('#scrubber').fill(String(Math.round((selected * 1000) / 15 / 33) - 1));
  await until(page, async () => (await live(page, 'selected')) === selected, 'the scrubber at a key selects it');
  const keyFrame = await page.evaluate(() => window.shotrigPreview.frame());
  // The playhead away from the key, at a frame that shows none: the selection stays.
  await page.locator('#scrubber').fill('0');
  assert.equal(await live(page, 'selected'), selected);
  await page.click('#fly');
  const box = await page.locator('#view').boundingBox();
  const middle = [box.x + box.width * 0.75, box.y + box.height / 2];
  await page.mouse.move(middle[0], middle[1]);
  await page.mouse.down();
  await page.mouse.move(middle[0] + 60, middle[1] + 25, { steps: 5 });
  await page.mouse.up();
  for (const key of ['w', 'w', 'w', 'e', 'a']) await page.keyboard.press(key);
  const flown = await page.evaluate(() => window.shotrigPreview.throughCamera());
  const played = await live(page, 'played');
  await page.click('#key-here');
  await until(page, async () => (await live(page, 'played')) > played, 'a play of the key');
  await settled(page);
  const camera = (await live(page, 'keyRows'))[selected].camera;
  const look = camera.target.map((t, axis) => t - camera.eye[axis]);
  const length = Math.hypot(...look);
  camera.eye.forEach((value, axis) => assert.ok(Math.abs(value - flown.eye[axis]) < kPlaceTolerance,
    `eye[${axis}]: ${value} against the flown ${flown.eye[axis]}`));
  look.forEach((value, axis) => assert.ok(Math.abs(value / length - flown.forward[axis]) < kPlaceTolerance,
    `look[${axis}]: ${value / length} against the flown ${flown.forward[axis]}`));
  assertRowsNear(await pageRows(page), rowsOf(await live(page, 'keys')), 'rows after key here');
  // The view stays where it was flown, the module's camera at the key, with the playhead at the
  // key's frame.
  assert.equal(await page.evaluate(() => window.shotrigPreview.frame()), keyFrame, 'the playhead at the key');
  const after = await page.evaluate(() => window.shotrigPreview.throughCamera());
  after.eye.forEach((value, axis) => assert.ok(Math.abs(value - flown.eye[axis]) < kPlaceTolerance,
    `the view moved from ${flown.eye} to ${after.eye}`));
  after.forward.forEach((value, axis) => assert.ok(Math.abs(value - flown.forward[axis]) < kPlaceTolerance,
    `the view turned from ${flown.forward} to ${after.forward}`));
  assert.deepEqual(seen.errors, []);
  await page.close();
});

test('a save over a read-only track or over a track changed on disk fails in the page, which keeps the edits', async () => {
  const { page, seen } = await openLive();
  // The track's time in whole seconds, which a copy can keep exactly: taken by the watch first.
  const generation = await live(page, 'generation');
  fs.utimesSync(trackFile, 1700000000, 1700000000);
  await until(page, async () => (await live(page, 'generation')) > generation, 'the touched track taken');
  await page.locator('#key-y').fill('3.25');
  await page.locator('#key-y').dispatchEvent('change');
  await until(page, async () => (await live(page, 'keys'))[0][1] === 3.25, 'the typed value played');
  await settled(page);
  const statusOf = () => page.evaluate(() => {
    const line = document.getElementById('edit-status');
    return { text: line.textContent, failed: line.classList.contains('failed'),
             offered: !document.getElementById('save-overwrite').hidden };
  });
  const before = fs.readFileSync(trackFile);
  fs.chmodSync(trackFile, 0o444);
  await page.click('#save');
  // A rare timeout here under load: the error says what the page showed instead.
  await until(page, async () => /read-only/.test((await statusOf()).text), 'the refusal')
    .catch(async (error) => { error.message += `; the page said ${JSON.stringify(await statusOf())}, dirty ${await live(page, 'dirty')}`; throw error; });
  let status = await statusOf();
  assert.match(status.text, /^shot\.cam is read-only: not saved/);
  assert.equal(status.failed, true, 'a refused save reads as a failure');
  assert.equal(await live(page, 'dirty'), true, 'the edits stay unsaved');
  assert.ok(fs.readFileSync(trackFile).equals(before), 'the read-only track was written');
  assert.equal(fs.statSync(trackFile).mode & 0o777, 0o444);
  fs.chmodSync(trackFile, 0o644);

  // Another program replaces the track and keeps its times: the watch sees nothing, the save does.
  const theirs = originalKeys.map(([x, y, z, ax, ay, az]) => [x, -y, z, ax, ay, az]);
  fs.writeFileSync(`${trackFile}.new`, trackBytes(theirs));
  fs.utimesSync(`${trackFile}.new`, 1700000000, 1700000000);
  fs.renameSync(`${trackFile}.new`, trackFile);
  await page.click('#save');
  await until(page, async () => /changed on disk/.test((await statusOf()).text), 'the stale save refused');
  status = await statusOf();
  assert.equal(status.failed, true);
  assert.equal(status.offered, true, 'reload or overwrite offered');
  assert.ok(fs.readFileSync(trackFile).equals(trackBytes(theirs)), 'the other program\'s change was replaced');
  await page.click('#save-overwrite');
  await until(page, async () => /^saved 31 keys/.test((await statusOf()).text), 'overwritten as asked');
  assert.equal(readKeys(trackFile)[0][1], 3.25);
  // The browser logs each refused request; nothing else went wrong.
  assert.deepEqual(seen.errors.filter((text) => !/status of (403|409)/.test(text)), []);
  assert.equal(seen.errors.length, 2, seen.errors.join('\n'));
  replaceTrack(originalKeys);
  await page.close();
});

// Requests as any program on the machine may send them.
function request(options, body) {
  return new Promise((resolve, reject) => {
    const url = new URL(origin);
    const sent = http.request({ host: url.hostname, port: url.port, ...options }, (response) => {
      let text = '';
      response.on('data', (chunk) => { text += chunk; });
      response.on('end', () => resolve({ status: response.statusCode, text }));
    });
    sent.on('error', reject);
    sent.end(body);
  });
}

test('the server refuses what a local server must: another Host, no token, a form of another site, paths, large bodies', async () => {
  const { page } = await openLive();
  const token = await page.evaluate(() => JSON.parse(document.getElementById('live-data').textContent).token);
  const before = fs.readFileSync(trackFile);
  const port = new URL(origin).port;
  const json = { 'Content-Type': 'application/json', 'X-Shotrig-Token': token };
  const oneKey = JSON.stringify({ keys: [[0, 0, 0, 0, 0, 0]] });

  // A page on a rebound name reaches this port with its own Host: it gets nothing.
  for (const host of ['attacker.example', `attacker.example:${port}`, `localhost:${port}`]) {
    const answer = await request({ path: '/', headers: { Host: host } });
    assert.equal(answer.status, 403, host);
    assert.ok(!answer.text.includes(token), `${host}: the token leaked`);
  }
  const rebound = await browser().newPage();
  const response = await rebound.goto(`http://localhost:${port}/`);
  assert.equal(response.status(), 403);
  assert.equal(await rebound.locator('#live-data').count(), 0);
  await rebound.close();

  // The served page's own script, without the token, or with a form's type.
  const refused = await page.evaluate(async (body) => {
    const statuses = [];
    const token = JSON.parse(document.getElementById('live-data').textContent).token;
    for (const headers of [{ 'Content-Type': 'application/json' }, { 'Content-Type': 'text/plain', 'X-Shotrig-Token': token },
                           { 'Content-Type': 'application/x-www-form-urlencoded', 'X-Shotrig-Token': token }]) {
      statuses.push((await fetch('save', { method: 'POST', headers, body })).status);
    }
    return statuses;
  }, oneKey);
  assert.deepEqual(refused, [403, 415, 415]);

  // Another site's page: a form posted at the save, and a script's JSON, which needs a preflight.
  const other = http.createServer((incoming, answer) => {
    answer.setHeader('Content-Type', 'text/html');
    answer.end(`<form id="f" method="POST" action="${origin}/save" enctype="text/plain">
      <input name='{"keys": [[0, 0, 0, 0, 0, 0]], "x": "' value='"}'></form>
      <script>window.tried = fetch('${origin}/save', { method: 'POST', headers: { 'Content-Type': 'application/json' },
        body: '${oneKey}' }).then((r) => r.status, (e) => 'blocked');</script>`);
  });
  await new Promise((resolve) => other.listen(0, '127.0.0.1', resolve));
  const attacker = await browser().newPage();
  await attacker.goto(`http://127.0.0.1:${other.address().port}/`);
  assert.equal(await attacker.evaluate(() => window.tried), 'blocked');
  const posted = attacker.waitForNavigation();
  await attacker.evaluate(() => document.getElementById('f').submit());
  const formAnswer = await posted;
  assert.equal(formAnswer.status(), 403);
  await attacker.close();
  other.close();

  // Nothing of the disk by path.
  for (const target of ['/../../../../etc/passwd', '/resource/animation/shot.cam', '/shot.json', '/%2e%2e/shot.json',
                        '/events/../rows/..', '//etc/passwd']) {
    const answer = await request({ path: target, headers: { Host: `127.0.0.1:${port}` } });
    assert.equal(answer.status, 404, target);
  }
  // A body larger than a track of the key cap is refused before it is read.
  const huge = await request({ method: 'POST', path: '/play', headers: { ...json, Host: `127.0.0.1:${port}`, 'Content-Length': 16 * 1024 * 1024 } }, Buffer.alloc(16 * 1024 * 1024, 32));
  assert.equal(huge.status, 413);
  // Malformed keys get a reason.
  for (const [body, reason] of [['{"keys": [[0, 0, 0]]}', 'key 0: expected six numbers'], ['{"keys": [[0,0,0,0,0,1e39]]}', 'does not fit a 32-bit float'],
                                ['{"keys": ', 'not JSON']]) {
    const answer = await request({ method: 'POST', path: '/save', headers: { ...json, Host: `127.0.0.1:${port}` } }, body);
    assert.equal(answer.status, 400, body);
    assert.ok(answer.text.includes(reason), answer.text);
  }
  assert.ok(fs.readFileSync(trackFile).equals(before), 'the track was changed');
  await page.close();
});

// Blender, where it is installed (the Blender test's leg): a shot exported again shows in the page.
const blenderPath = (env.PATH || '').split(path.delimiter).map((dir) => path.join(dir, 'blender')).find((file) => fs.existsSync(file));
test('a glTF exported again from Blender shows in the open page, made into the track as from-gltf made it', async () => {
  // Like the other Blender checks it fails, never skips, where Blender is missing.
  assert.ok(blenderPath, 'cannot run: no Blender on PATH (scripts/bootstrap.sh test installs it)');
  const folder = path.join(work, 'live-gltf');
  const other = path.join(work, 'live-gltf-expected');
  fs.rmSync(folder, { recursive: true, force: true });
  fs.rmSync(other, { recursive: true, force: true });
  for (const root of [folder, other]) fs.mkdirSync(path.join(root, 'resource', 'animation'), { recursive: true });
  const exportShot = (file, lift, ...options) => execFileSync(blenderPath, ['-b', '--factory-startup', '--python',
    path.join(source, 'tests', 'browser', 'blender_shot.py'), '--', file, String(lift), ...options], { stdio: 'ignore' });
  const fromGltf = (root) => run(env.SHOTRIG_CAMTRACK, ['from-gltf', path.join(root, 'shot.glb'), '--camera', 'Cam', '--follow', 'Car',
    '--act', 'sit', '-o', path.join(root, 'resource', 'animation', 'shot.cam'), '--scene', path.join(root, 'shot.json')]);
  exportShot(path.join(folder, 'shot.glb'), 0);
  fromGltf(folder);
  // What the commands make of the second export, by hand.
  exportShot(path.join(other, 'shot.glb'), 1.25);
  fromGltf(other);
  const expected = run(env.SHOTRIG_PLAY, ['--scene', path.join(folder, 'shot.json'), '--resources', other, '--format', 'jsonl'])
    .trim().split('\n').map((line) => JSON.parse(line));

  const served = spawn(env.SHOTRIG_PLAY, ['--scene', path.join(folder, 'shot.json'), '--resources', folder, '--serve'],
                       { cwd: source, stdio: ['ignore', 'pipe', 'ignore'] });
  try {
    const printed = await new Promise((resolve, reject) => {
      let text = '';
      served.stdout.on('data', (chunk) => {
        text += chunk;
        const match = /Live preview: (http:\/\/127\.0\.0\.1:\d+\/\?token=\w+)\r?\n/.exec(text);
        if (match) resolve(match[1]);
      });
      served.on('exit', (code) => reject(new Error(`shotrig-play --serve ended with ${code}`)));
    });
    const page = await browser().newPage();
    await page.goto(printed);
    await page.waitForFunction(() => window.shotrigPreview?.live?.keys() !== null, null, { timeout: kWaitMs });
    assert.match(await page.locator('#edit-note').textContent(), /made from shot\.glb: saving replaces shot\.cam and leaves shot\.glb as it was/);
    // Blender's export samples every frame: no keyframes of the artist's own to offer.
    assert.deepEqual(await live(page, 'controls'), [0, 15, 30]);
    assert.match(await page.locator('#control-source').textContent(), /shot\.glb has a keyframe on most keys/);
    // Its export is offered under a name of its own: a download beside shot.glb would replace it.
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#export-gltf')]);
    assert.equal(download.suggestedFilename(), 'shot-edited.glb');
    assert.ok(!sameRows(await pageRows(page), expected), 'the two exports differ');
    // Blender writes the file where it stands, as it exports.
    exportShot(path.join(folder, 'shot.glb'), 1.25);
    await until(page, async () => sameRows(await pageRows(page), expected), 'the new export in the page');
    assert.equal(await live(page, 'error'), null);
    assert.ok(fs.readFileSync(path.join(folder, 'resource', 'animation', 'shot.cam'))
      .equals(fs.readFileSync(path.join(other, 'resource', 'animation', 'shot.cam'))), 'the track made again is from-gltf\'s');
    // Exported with its own keyframes (Blender's frames 1, 31 and 61): those are the control keys.
    exportShot(path.join(folder, 'shot.glb'), 1.25, 'keyframes');
    await until(page, async () => /the 3 keyframes of shot\.glb/.test(await page.locator('#control-source').textContent()),
      'the glTF\'s keyframes as control keys');
    assert.deepEqual(await live(page, 'controls'), [0, 15, 30]);
    assert.equal(await page.locator('#control-every').isDisabled(), true, 'the spacing is the file\'s');
    await page.close();
  } finally {
    served.kill('SIGINT');
  }
});

test('"Export glTF" offers the edited track as a .glb that from-gltf reads back to the same keys', async () => {
  const { page, seen } = await openLive();
  await page.locator('#key-y').fill('2.5');
  await page.locator('#key-y').dispatchEvent('change');
  await until(page, async () => (await live(page, 'keys'))[0][1] === 2.5, 'the typed value played');
  await settled(page);
  const keys = await live(page, 'keys');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#export-gltf')]);
  assert.equal(download.suggestedFilename(), 'shot.glb');
  const folder = path.join(work, 'live-export');
  fs.rmSync(folder, { recursive: true, force: true });
  fs.mkdirSync(folder, { recursive: true });
  const glb = path.join(folder, 'shot.glb');
  await download.saveAs(glb);
  assert.equal(fs.readFileSync(glb).subarray(0, 4).toString('latin1'), 'glTF');
  const back = path.join(folder, 'back.cam');
  run(env.SHOTRIG_CAMTRACK, ['from-gltf', glb, '--camera', 'Camera', '--follow', 'Model', '--act', 'sit', '-o', back]);
  const read = readKeys(back);
  assert.equal(read.length, keys.length);
  read.forEach((key, index) => key.slice(0, 3).forEach((value, field) =>
    assert.ok(Math.abs(value - keys[index][field]) < kPlaceTolerance, `key ${index} field ${field}: ${value} against ${keys[index][field]}`)));
  assert.ok(fs.readFileSync(trackFile).equals(trackBytes(originalKeys)), 'an export writes no track');
  assert.deepEqual(seen.errors, []);
  await page.close();
});

test('insert after, delete, undo and redo change the keys the module plays', async () => {
  const { page, seen } = await openLive();
  const original = rounded(originalKeys);
  // Insert and Delete of keys of the track, which move every later key in time.
  await page.getByLabel('Insert and Delete keep the shot\'s length').uncheck();
  const at = await page.evaluate(() => window.shotrigPreview.orbitPixel(window.shotrigPreview.live.keyRows()[3].camera.eye));
  await page.mouse.click(at[0], at[1]);
  await until(page, async () => (await live(page, 'selected')) === 3, 'key 3 selected');
  const step = async (button, check, what) => {
    const played = await live(page, 'played');
    await page.click(button);
    await until(page, async () => (await live(page, 'played')) > played && !(await live(page, 'busy')), what);
    const keys = await live(page, 'keys');
    check(keys);
    assertRowsNear(await pageRows(page), rowsOf(keys), `rows after ${what}`);
  };
  await step('#insert-key', (keys) => {
    assert.equal(keys.length, 32);
    assert.deepEqual(keys[4], keys[3]);
    assert.deepEqual([...keys.slice(0, 4), ...keys.slice(5)], original);
  }, 'insert after');
  assert.equal(await live(page, 'selected'), 4, 'the inserted key is selected');
  await step('#delete-key', (keys) => assert.deepEqual(keys, original), 'delete');
  await step('#delete-key', (keys) => assert.deepEqual(keys, [...original.slice(0, 4), ...original.slice(5)]), 'delete again');
  await step('#undo', (keys) => assert.deepEqual(keys, original), 'undo');
  await step('#undo', (keys) => assert.equal(keys.length, 32), 'undo again');
  await step('#redo', (keys) => assert.deepEqual(keys, original), 'redo');
  assert.ok(fs.readFileSync(trackFile).equals(trackBytes(originalKeys)), 'editing writes no track until Save');
  assert.deepEqual(seen.errors, []);
  await page.close();
});

// The smoothstep weight of a key `distance` keys from a moved control key whose neighbour on that
// side is `reach` keys away: what the eased curve between control keys carries.
const eased = (distance, reach) => {
  const u = Math.min(1, Math.abs(distance) / reach);
  return 1 - u * u * (3 - 2 * u);
};
// Each key's move from the original keys, in position.
const movesOf = (keys) => keys.map((key, index) => [0, 1, 2].map((axis) => key[axis] - originalKeys[index][axis]));

test('a control key dragged moves its neighbours smoothly and the module plays the baked keys', async () => {
  const { page, seen } = await openLive();
  assert.deepEqual(await live(page, 'controls'), [0, 15, 30], 'a control key a second');
  const selected = 15;
  const at = await page.evaluate((key) => window.shotrigPreview.orbitPixel(window.shotrigPreview.live.keyRows()[key].camera.eye), selected);
  await page.mouse.click(at[0], at[1]);
  await until(page, async () => (await live(page, 'selected')) === selected, 'the clicked control key selected');
  assert.match(await page.locator('#key-label').textContent(), /control key 2 of 3/);
  const played = await live(page, 'played');
  await page.mouse.move(at[0], at[1]);
  await page.mouse.down();
  for (let step = 1; step <= 6; ++step) await page.mouse.move(at[0] + 8 * step, at[1] - 5 * step);
  await page.mouse.up();
  await until(page, async () => (await live(page, 'played')) > played, 'a play of the dragged key');
  await settled(page);
  await page.waitForTimeout(200);
  await settled(page);

  const keys = await live(page, 'keys');
  assert.equal(keys.length, 31, 'the shot keeps its length');
  const original = rounded(originalKeys);
  for (const still of [0, 30]) assert.deepEqual(keys[still], original[still], `the neighbouring control key ${still} stays`);
  keys.forEach((key, index) => assert.deepEqual(key.slice(3), original[index].slice(3), `key ${index}: a drag keeps the angles`));
  const moves = movesOf(keys);
  const moved = moves[selected];
  assert.ok(Math.hypot(...moved) > 0.01, 'the dragged key did not move');
  moves.forEach((move, index) => {
    const weight = eased(index - selected, 15);
    move.forEach((value, axis) => assert.ok(Math.abs(value - moved[axis] * weight) < kPlaceTolerance,
      `key ${index}[${axis}] moved ${value}, not ${moved[axis] * weight} of the eased curve`));
  });
  // No spike: the move bends no more than an eased span of 15 keys can (6 / 15^2 of the move).
  for (let index = 1; index < 30; ++index) {
    for (let axis = 0; axis < 3; ++axis) {
      const bend = moves[index + 1][axis] - 2 * moves[index][axis] + moves[index - 1][axis];
      assert.ok(Math.abs(bend) <= (6 / 225) * Math.abs(moved[axis]) + kPlaceTolerance, `key ${index}[${axis}] bends ${bend}`);
    }
  }
  // What the page shows is what the module plays for the baked keys.
  assertRowsNear(await pageRows(page), rowsOf(keys), 'rows after the drag');
  await page.screenshot({ path: path.join(work, 'live-control-dragged.png') });

  await page.click('#undo');
  await until(page, async () => sameRows(await pageRows(page), rowsOf(originalKeys)), 'undo');
  assert.deepEqual(seen.errors, []);
  await page.close();
});

test('a key between control keys carries its neighbours within the falloff', async () => {
  const { page, seen } = await openLive();
  await page.getByLabel('falloff').fill('4');
  await page.getByLabel('falloff').press('Enter');
  const selected = 8;
  const at = await page.evaluate((key) => window.shotrigPreview.orbitPixel(window.shotrigPreview.live.keyRows()[key].camera.eye), selected);
  await page.mouse.click(at[0], at[1]);
  await until(page, async () => (await live(page, 'selected')) === selected, 'the clicked key selected');
  const eye = (await live(page, 'keyRows'))[selected].camera.eye.map((value, axis) => value + [0.3, 0.2, -0.1][axis]);
  const played = await live(page, 'played');
  await page.evaluate(([key, to]) => window.shotrigPreview.live.place(key, to), [selected, eye]);
  await until(page, async () => (await live(page, 'played')) > played, 'a play of the placed key');
  await settled(page);
  const keys = await live(page, 'keys');
  const moves = movesOf(keys);
  moves.forEach((move, index) => {
    const weight = eased(index - selected, 4);
    move.forEach((value, axis) => assert.ok(Math.abs(value - moves[selected][axis] * weight) < kPlaceTolerance,
      `key ${index}[${axis}] moved ${value}, not ${moves[selected][axis] * weight}`));
  });
  assert.ok(Math.hypot(...moves[selected]) > 0.1, 'the placed key did not move');
  assert.ok(Math.hypot(...moves[selected - 2]) > 0, 'a neighbour within the falloff did not follow');
  assertRowsNear(await pageRows(page), rowsOf(keys), 'rows after the placement');
  assert.deepEqual(seen.errors, []);
  await page.close();
});

test('insert and delete of control keys keep the shot\'s length, and the module plays the span baked again', async () => {
  const { page, seen } = await openLive();
  const original = rounded(originalKeys);
  const pick = async (key) => {
    const at = await page.evaluate((index) => window.shotrigPreview.orbitPixel(window.shotrigPreview.live.keyRows()[index].camera.eye), key);
    await page.mouse.click(at[0], at[1]);
    await until(page, async () => (await live(page, 'selected')) === key, `key ${key} selected`);
  };
  await pick(7);
  await page.click('#insert-key');
  assert.deepEqual(await live(page, 'controls'), [0, 7, 15, 30]);
  assert.deepEqual(await live(page, 'keys'), original, 'a control key inserted lies on the curve: the keys stay');

  await pick(15);
  const played = await live(page, 'played');
  await page.click('#delete-key');
  await until(page, async () => (await live(page, 'played')) > played && !(await live(page, 'busy')), 'a play after the delete');
  assert.deepEqual(await live(page, 'controls'), [0, 7, 30]);
  const keys = await live(page, 'keys');
  assert.equal(keys.length, 31, 'the shot keeps its length');
  keys.forEach((key, index) => {
    if (index <= 7 || index === 30) assert.deepEqual(key, original[index], `key ${index} is outside the span baked again`);
  });
  assert.ok(keys.slice(8, 30).some((key, index) => Math.hypot(...movesOf(keys)[index + 8]) > 1e-3), 'the span was not baked again');
  assertRowsNear(await pageRows(page), rowsOf(keys), 'rows after the delete');

  // The gizmo on key 15 may cover key 4's handle: selected as a click on it would.
  await page.evaluate(() => window.shotrigPreview.live.select(4));
  await page.click('#delete-key');
  assert.match(await page.locator('#edit-status').textContent(), /nothing deleted: this key is not a control key/);
  await page.click('#undo');
  await until(page, async () => sameRows(await pageRows(page), rowsOf(originalKeys)), 'undo');
  assert.deepEqual(await live(page, 'controls'), [0, 7, 15, 30]);
  assert.ok(fs.readFileSync(trackFile).equals(trackBytes(originalKeys)), 'editing writes no track until Save');
  assert.deepEqual(seen.errors, []);
  await page.close();
});

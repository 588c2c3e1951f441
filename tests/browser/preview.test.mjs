// The preview pages in a real browser (the shared harness: Debian's Chromium, driven by
// playwright-core from web/).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { env, source, work, run, useBrowser, watchedPage } from './harness.mjs';
import { decodePng, inkShare } from './png.mjs';

// Tolerances, by what they measure.
const kPoseTolerance = 1e-5;            // the through-camera camera against the row
const kInkShare = 0.005;                // a view with less than this share of drawn pixels is blank
const kPlaySlackMs = 250;               // real-speed play against the wall clock

const pages = path.join(work, 'pages');
const shots = path.join(work, 'screenshots');
fs.mkdirSync(pages, { recursive: true });
fs.mkdirSync(shots, { recursive: true });

function play(name, args) {
  const html = path.join(pages, `${name}.html`);
  run(env.SHOTRIG_PLAY, [...args, '--out', path.join(pages, `${name}.csv`), '--html', html]);
  const rows = run(env.SHOTRIG_PLAY, [...args, '--format', 'jsonl']).trim().split('\n').map((line) => JSON.parse(line));
  return { name, html, rows };
}

const sampleArgs = ['--scene', 'scenes/sample.json'];
const hostileName = '</script><script>window.hijacked=1</script><!--';
// A name that would end the script it stands in, of a real track: a named track that places no
// camera fails the run and writes no page.
const hostileRoot = path.join(work, 'hostile-resources');
const hostileTrack = path.join(hostileRoot, 'resource', 'animation', `${hostileName}.cam`);
fs.mkdirSync(path.dirname(hostileTrack), { recursive: true });
fs.copyFileSync(path.join(source, 'resource', 'animation', 'dolly.cam'), hostileTrack);
// A scene's lens, in radians as the scene file holds it: the walk shot through a 40 degree lens.
const walkScene = JSON.parse(fs.readFileSync(path.join(source, 'scenes', 'walk.json'), 'utf8'));
const lensScene = path.join(work, 'walk-lens.json');
const writeLens = (degrees) => fs.writeFileSync(lensScene, JSON.stringify({ ...walkScene, yfov: (degrees * Math.PI) / 180 }));
writeLens(40);
const scenes = {
  sample: play('sample', sampleArgs),
  walk: play('walk', ['--scene', 'scenes/walk.json']),
  lens: play('lens', ['--scene', lensScene]),
  // More rows than a page keeps as text: they go as a block of numbers.
  long: { ...play('long', [...sampleArgs, '--frames', '3000']), block: true },
  hostile: play('hostile', ['--resources', hostileRoot, '--track', hostileName, '--frames', '20']),
};
const tracks = fs.readdirSync(path.join(source, 'resource', 'animation')).filter((file) => file.endsWith('.cam')).sort();
for (const file of tracks) {
  const name = `track-${path.basename(file, '.cam')}`;
  const html = path.join(pages, `${name}.html`);
  run(env.SHOTRIG_CAMTRACK, ['plot', path.join('resource', 'animation', file), '--html', html]);
  scenes[name] = { name, html, rows: null };
}
const bigFrames = 100000;
const big = path.join(pages, 'frames-100000.html');
run(env.SHOTRIG_PLAY, ['--scene', 'scenes/sample.json', '--frames', String(bigFrames), '--out', path.join(pages, 'frames-100000.csv'), '--html', big]);

const browser = useBrowser({ viewport: { width: 1400, height: 900 } });

// Opens a page from its file and watches everything it asks for and says.
async function open(file) {
  const url = pathToFileURL(file).href;
  const { page, seen } = await watchedPage(browser());
  const started = Date.now();
  await page.goto(url, { waitUntil: 'load' });
  try {
    await page.waitForFunction(() => window.shotrigPreview?.ready === true, null, { timeout: 20000 });
  } catch (error) {
    throw new Error(`${file} did not get ready: ${error.message}; the page said: ${seen.errors.join(' | ')}`);
  }
  seen.openMs = Date.now() - started;
  return { page, url, seen };
}

// The canvas holds both views side by side: the orbit on the left half, the camera's on the right.
async function ink(page, half, name) {
  const box = await page.locator('#view').boundingBox();
  const width = Math.floor(box.width / 2) - 2;
  const clip = { x: box.x + (half === 'left' ? 0 : box.width - width), y: box.y, width, height: box.height };
  const png = await page.screenshot({ path: path.join(shots, `${name}.png`), clip });
  return inkShare(decodePng(png));
}

const unit = (v) => { const n = Math.hypot(...v); return v.map((x) => x / n); };
function assertNear(actual, expected, what) {
  assert.equal(actual.length, expected.length, what);
  actual.forEach((value, index) => {
    assert.ok(Math.abs(value - expected[index]) <= kPoseTolerance, `${what}[${index}]: ${value} against ${expected[index]}`);
  });
}

for (const scene of Object.values(scenes)) {
  test(`${scene.name}: opens from its file alone, without an error, and both views draw`, async () => {
    const { page, url, seen } = await open(scene.html);
    assert.deepEqual(seen.requests.filter((request) => request !== url), []);
    assert.deepEqual(seen.errors, []);
    assert.equal(await page.evaluate(() => window.hijacked), undefined);
    if (scene.rows) {
      const held = await page.evaluate(() => window.shotrigPreview.rows());
      assert.deepEqual(held, scene.rows, 'the rows are those of --format jsonl');
      const embedded = await page.evaluate(() => JSON.parse(document.getElementById('preview-data').textContent));
      assert.equal(typeof embedded.rows_block, scene.block ? 'string' : 'undefined', 'the rows as a block');
      assert.equal(Array.isArray(embedded.rows), !scene.block, 'the rows as text');
    }
    assert.ok((await ink(page, 'left', `${scene.name}-orbit`)) > kInkShare, 'the orbit view is blank');
    if (scene.name !== 'hostile') {
      assert.ok((await ink(page, 'right', `${scene.name}-camera`)) > kInkShare, 'the camera view is blank');
    }
    await page.screenshot({ path: path.join(shots, `${scene.name}-page.png`), fullPage: true });
    await page.close();
  });
}

// Moves the scrubber to row k and checks the through-camera camera against the row.
async function checkPose(page, rows, k) {
  await page.locator('#scrubber').fill(String(k));
  const state = await page.evaluate(() => ({ frame: window.shotrigPreview.frame(), camera: window.shotrigPreview.throughCamera(),
                                              numbers: document.getElementById('row-numbers').textContent }));
  assert.equal(state.frame, k);
  const { eye, target, up } = rows[k].camera;
  const forward = unit(target.map((t, i) => t - eye[i]));
  assertNear(state.camera.eye, eye, `frame ${k} eye`);
  assertNear(state.camera.forward, forward, `frame ${k} look`);
  assertNear(state.camera.up, unit(up), `frame ${k} up`);
  assert.match(state.numbers, new RegExp(`^frame ${rows[k].frame} `));
  assert.ok(state.numbers.includes(eye[0].toFixed(4)), `frame ${k}: the eye's numbers beside the scrubber`);
  // The host's frame is left-handed: its right is up x forward, and the view shows it on the right.
  const right = unit([up[1] * forward[2] - up[2] * forward[1], up[2] * forward[0] - up[0] * forward[2],
                      up[0] * forward[1] - up[1] * forward[0]]);
  const lift = unit(up);
  const ahead = (side, rise) => eye.map((e, i) => e + forward[i] + 0.2 * side * right[i] + 0.2 * rise * lift[i]);
  const seen = await page.evaluate((points) => points.map((p) => window.shotrigPreview.project(p)),
                                   [ahead(1, 0), ahead(-1, 0), ahead(0, 1)]);
  assert.ok(seen[0][0] > 0 && seen[1][0] < 0, `frame ${k}: right and left swapped: ${JSON.stringify(seen)}`);
  assert.ok(seen[2][1] > 0, `frame ${k}: up shown down: ${JSON.stringify(seen)}`);
}

test('the scrubber puts the through-camera view at the row\'s eye, looking at its target with its up', async () => {
  const { rows } = scenes.sample;
  const { page } = await open(scenes.sample.html);
  const last = rows.length - 1;
  for (const k of [0, 1, 7, Math.floor(last / 2), last - 1, last, 3]) await checkPose(page, rows, k);
  await page.close();
});

// The module always sets up (0, 1, 0); hand-made rows show that the page takes each row's own up.
test('rolled, tilted and unusable cameras of hand-made rows', async () => {
  const rows = [
    { frame: 1, time_ms: 33, camera: { eye: [0, 1, -5], target: [0, 1, 0], up: [0, 1, 0] } },
    { frame: 2, time_ms: 66, camera: { eye: [0, 1, -5], target: [0, 1, 0], up: [1, 0, 0] } },
    { frame: 3, time_ms: 99, camera: { eye: [3, 2, 1], target: [-1, 0.5, 2], up: [0.3, 0.9, 0.1] } },
    { frame: 4, time_ms: 132, camera: { eye: [-2, 4, 3], target: [-2, 0, 3.5], up: [0, 0, -2] } },
    { frame: 5, time_ms: 165, camera: null },
    { frame: 6, time_ms: 198, camera: { eye: [null, 1, 2], target: [0, 0, 0], up: [0, 1, 0] } },
  ];
  const html = fs.readFileSync(scenes.hostile.html, 'utf8');
  const data = /(<script type="application\/json" id="preview-data">)([^<]*)(<\/script>)/.exec(html);
  const fixture = JSON.parse(data[2]);
  fixture.rows = rows;
  const file = path.join(pages, 'hand-made.html');
  fs.writeFileSync(file, html.replace(data[0], () => data[1] + JSON.stringify(fixture).replace(/</g, '\\u003c') + data[3]));
  const { page, seen } = await open(file);
  assert.deepEqual(seen.errors, []);
  for (const k of [0, 1, 2, 3, 0]) await checkPose(page, rows, k);
  const shown = async (k) => {
    await page.locator('#scrubber').fill(String(k));
    return page.evaluate(() => ({ numbers: document.getElementById('row-numbers').textContent,
                                  overlay: !document.getElementById('no-camera').hidden }));
  };
  const none = await shown(4);
  assert.match(none.numbers, /no camera set in this frame/);
  assert.equal(none.overlay, true);
  const unusable = await shown(5);
  assert.match(unusable.numbers, /cannot be looked through/);
  assert.equal(unusable.overlay, true);
  assert.equal((await shown(3)).overlay, false);
  await page.close();
});

const fovOf = (page) => page.evaluate(() => ({ camera: window.shotrigPreview.throughCamera().fov,
                                                  field: document.getElementById('fov').value }));
function assertFov(shown, degrees, what) {
  assert.ok(Math.abs(shown.camera - degrees) <= 1e-9, `${what}: the camera's ${shown.camera} against ${degrees}`);
  assert.equal(Number(shown.field), Number(degrees.toFixed(2)), `${what}: the field`);
}

test('the view through the camera takes the scene\'s lens; the viewer\'s own is kept for that scene over a reload', async () => {
  const { page } = await open(scenes.lens.html);
  assertFov(await fovOf(page), 40, 'the scene\'s yfov');
  await page.locator('#fov').fill('35');
  assertFov(await fovOf(page), 35, 'typed');
  await page.reload();
  await page.waitForFunction(() => window.shotrigPreview?.ready === true);
  assertFov(await fovOf(page), 35, 'after a reload');
  // Kept a scene: another scene starts from its own lens, 60 degrees where it names none.
  const other = await open(scenes.walk.html);
  assertFov(await fovOf(other.page), 60, 'a scene of no yfov');
  await other.page.close();
  // A scene whose lens changed since starts from its new lens.
  writeLens(50);
  play('lens', ['--scene', lensScene]);
  await page.reload();
  await page.waitForFunction(() => window.shotrigPreview?.ready === true);
  assertFov(await fovOf(page), 50, 'a new lens in the scene');
  writeLens(40);
  play('lens', ['--scene', lensScene]);
  await page.evaluate(() => localStorage.clear());
  await page.close();
});

test('arrow keys and the step buttons step a frame, within the rows', async () => {
  const { page } = await open(scenes.sample.html);
  const frame = () => page.evaluate(() => window.shotrigPreview.frame());
  const last = scenes.sample.rows.length - 1;
  const steps = [
    ['ArrowLeft', 0], ['ArrowRight', 1], ['ArrowRight', 2], ['ArrowLeft', 1],
    ['#step-forward', 2], ['#step-back', 1], ['#step-back', 0], ['#step-back', 0],
  ];
  for (const [input, expected] of steps) {
    if (input.startsWith('#')) await page.click(input);
    else await page.keyboard.press(input);
    assert.equal(await frame(), expected, `after ${input}`);
  }
  await page.locator('#scrubber').fill(String(last));
  await page.locator('body').click({ position: { x: 5, y: 5 } });
  await page.keyboard.press('ArrowRight');
  assert.equal(await frame(), last, 'past the last frame');
  await page.close();
});

test('space plays at real speed and pauses', async () => {
  const { rows } = scenes.sample;
  const { page } = await open(scenes.sample.html);
  const state = () => page.evaluate(() => ({ frame: window.shotrigPreview.frame(), playing: window.shotrigPreview.playing() }));
  const started = Date.now();
  await page.keyboard.press(' ');
  assert.equal((await state()).playing, true);
  await page.waitForTimeout(1000);
  const played = await state();
  const elapsed = Date.now() - started;
  const shown = rows[played.frame].time_ms - rows[0].time_ms;
  assert.ok(Math.abs(shown - elapsed) <= kPlaySlackMs, `${elapsed} ms played ${shown} ms of rows`);
  await page.keyboard.press(' ');
  const paused = await state();
  assert.equal(paused.playing, false);
  await page.waitForTimeout(300);
  assert.equal((await state()).frame, paused.frame, 'the frame moved while paused');
  await page.close();
});

// Frames without a camera are the hand-made rows' (frame 4 above).
test('a name that holds markup stays text', async () => {
  const { page } = await open(scenes.hostile.html);
  const shown = await page.evaluate(() => ({ title: document.title, heading: document.getElementById('title').textContent,
                                             scripts: document.scripts.length }));
  assert.ok(shown.title.includes(hostileName), shown.title);
  assert.ok(shown.heading.includes(hostileName), shown.heading);
  assert.equal(shown.scripts, 3);
  await page.close();
});

test('dragging turns the orbit view, the wheel zooms it and the right button moves it', async () => {
  const { page } = await open(scenes.sample.html);
  const orbit = () => page.evaluate(() => window.shotrigPreview.orbit());
  const before = await orbit();
  const box = await page.locator('#view').boundingBox();
  await page.mouse.move(box.x + box.width / 4, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 4 + 80, box.y + box.height / 2 + 30, { steps: 4 });
  await page.mouse.up();
  const turned = await orbit();
  assert.notEqual(turned.azimuth, before.azimuth);
  assert.notEqual(turned.elevation, before.elevation);
  await page.mouse.wheel(0, 400);
  const zoomed = await orbit();
  assert.ok(zoomed.radius > turned.radius, 'wheel down moves away');
  // The right button moves the point the orbit turns about, and turns nothing.
  await page.mouse.down({ button: 'right' });
  await page.mouse.move(box.x + box.width / 4 - 40, box.y + box.height / 2 - 20, { steps: 4 });
  await page.mouse.up({ button: 'right' });
  const moved = await orbit();
  assert.notDeepEqual(moved.target, zoomed.target);
  assert.ok(Math.abs(moved.azimuth - zoomed.azimuth) < 1e-9 && Math.abs(moved.elevation - zoomed.elevation) < 1e-9, 'a move turns nothing');
  await page.close();
});

const near = (a, b, what) => assertNear(a, b, what);
const originOf = (m) => [m[12], m[13], m[14]];

// walk.json: the model walks and turns, five keys a second, and the rig realizes its locators.
test('the moving model, its stand-in figure and locators stand where each row has them', async () => {
  const { rows } = scenes.walk;
  const { motion } = walkScene.model;
  const { page } = await open(scenes.walk.html);
  const eyeHeight = 1.2;  // act_type "sit"
  const last = rows.length - 1;
  const firstMove = rows.findIndex((row) => row.time_ms >= 200);
  for (const k of [0, firstMove - 1, firstMove, Math.floor(last / 2), last, 3]) {
    await page.locator('#scrubber').fill(String(k));
    const drawn = await page.evaluate(() => window.shotrigPreview.subject());
    // At 5 keys a second a key stands every 200 ms, and a frame shows the last key at or before it.
    const key = Math.min(motion.world.length - 1, Math.floor(rows[k].time_ms / 200));
    assert.equal(drawn.key, key, `frame ${k}`);
    const at = originOf(motion.world[key]);
    near(drawn.model, at, `frame ${k} model`);
    near(drawn.figure.feet, at, `frame ${k} figure`);
    near(drawn.figure.eye, [at[0], at[1] + eyeHeight, at[2]], `frame ${k} figure's eye`);
    // The module placed the attached models on the locators: where the page draws the locators.
    near(drawn.locators[0].at, originOf(rows[k].attached[0]), `frame ${k} "fall"`);
    near(drawn.locators[1].at, originOf(rows[k].attached[1]), `frame ${k} "sabel"`);
    near(drawn.attached[0], originOf(rows[k].attached[0]), `frame ${k} model on "fall"`);
    near(drawn.attached[1], originOf(rows[k].attached[1]), `frame ${k} model on "sabel"`);
    // The figure faces the model's +z, on the ground.
    const ahead = unit([motion.world[key][8], 0, motion.world[key][10]]);
    near(unit(drawn.figure.facing), ahead, `frame ${k} facing`);
    // The orbit track keeps the subject in frame: its figure is in the view through the camera.
    const seen = await page.evaluate((p) => window.shotrigPreview.project(p), drawn.figure.eye);
    assert.ok(Math.abs(seen[0]) < 1 && Math.abs(seen[1]) < 1 && seen[2] < 1, `frame ${k}: the figure is out of view: ${seen}`);
  }
  assert.notDeepEqual(originOf(motion.world.at(-1)), originOf(motion.world[0]), 'the model walks');
  await page.close();
});

test('the legend names only what the page draws', async () => {
  const cases = [
    { scene: 'walk', names: ['eye path', 'where the model goes', 'stand-in figure, eye 1.2 u', 'bones', 'locators',
                             'model on "fall"', 'model on "sabel"'], not: [] },
    { scene: 'sample', names: ['stand-in figure, eye 1.2 u', 'bones', 'locators', 'model on "fall"'],
      not: ['where the model goes'] },
    // Flags alone: no realize, no skeleton, no act type.
    { scene: 'hostile', names: ['eye path', 'stand-in figure, eye 1.5 u'],
      not: ['model on', 'bones', 'locators', 'where the model goes'] },
    // A track's keys: no model to stand a figure on.
    { scene: 'track-dolly', names: ['eye path', 'grid'], not: ['stand-in figure', 'model on', 'bones', 'locators'] },
  ];
  for (const c of cases) {
    const { page } = await open(scenes[c.scene].html);
    const legend = await page.evaluate(() => window.shotrigPreview.legend());
    for (const name of c.names) assert.ok(legend.some((entry) => entry.startsWith(name)), `${c.scene}: no "${name}" in ${JSON.stringify(legend)}`);
    for (const name of c.not) assert.ok(!legend.some((entry) => entry.includes(name)), `${c.scene}: "${name}" in ${JSON.stringify(legend)}`);
    await page.close();
  }
});

// The page holds and plays every row of a long scene; how fast it opens is measured by
// bench/preview_open.mjs, not here.
test(`a page of ${bigFrames} frames opens with every row`, async () => {
  const { page, url, seen } = await open(big);
  assert.equal(await page.evaluate(() => window.shotrigPreview.rowCount), bigFrames);
  assert.deepEqual(seen.errors, []);
  assert.deepEqual(seen.requests.filter((request) => request !== url), []);
  console.log(`# ${bigFrames} frames: ${fs.statSync(big).size} bytes, ready after ${seen.openMs} ms`);
  await page.close();
});

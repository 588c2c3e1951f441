// Editing a shot in the live page as a person does it, through the controls' accessible names:
// the timeline's key steps and loop, the key fields in degrees and what they refuse, the problems
// camtrack info finds, a failed save, and leaving with unsaved edits. shotrig-play --serve on a
// free loopback port, its shot folder this file's own.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { env, source, work, run, useBrowser, watchedPage } from './harness.mjs';

const kWaitMs = 10000;
const kKeyMs = 1000 / 15;

const shot = path.join(work, 'editing');
fs.rmSync(shot, { recursive: true, force: true });
const animation = path.join(shot, 'resource', 'animation');
fs.mkdirSync(animation, { recursive: true });
const trackFile = path.join(animation, 'shot.cam');
const sceneFile = path.join(shot, 'shot.json');
run(env.SHOTRIG_CAMTRACK, ['make', 'orbit', '--radius', '3', '--keys', '31', '-o', trackFile]);
fs.writeFileSync(sceneFile, JSON.stringify({ track: 'shot', frames: 60, frame_ms: 33, act_type: 'sit' }));
const originalBytes = fs.readFileSync(trackFile);

function readKeys(bytes) {
  const keys = [];
  for (let at = 0; at + 24 <= bytes.length; at += 24) keys.push([0, 1, 2, 3, 4, 5].map((field) => bytes.readFloatLE(at + 4 * field)));
  return keys;
}
function replaceTrack(keys) {
  const bytes = Buffer.alloc(keys.length * 24);
  keys.forEach((key, index) => key.forEach((value, field) => bytes.writeFloatLE(value, index * 24 + 4 * field)));
  fs.writeFileSync(`${trackFile}.new`, bytes);
  fs.renameSync(`${trackFile}.new`, trackFile);
}

// shotrig-play --serve of a scene; the address it prints.
async function serve(scene, resources) {
  const server = spawn(env.SHOTRIG_PLAY, ['--scene', scene, '--resources', resources, '--serve'], { cwd: source, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  server.stderr.on('data', (chunk) => { stderr += chunk; });
  const address = await new Promise((resolve, reject) => {
    let text = '';
    server.stdout.on('data', (chunk) => {
      text += chunk;
      const match = /Live preview: (http:\/\/127\.0\.0\.1:\d+\/\?token=\w+)\r?\n/.exec(text);
      if (match) resolve(match[1]);
    });
    server.on('exit', (code) => reject(new Error(`shotrig-play --serve ended with ${code}: ${stderr}`)));
    setTimeout(() => reject(new Error(`no address printed: ${stderr}`)), kWaitMs);
  });
  return { server, address };
}

let served;
const browser = useBrowser({ viewport: { width: 1400, height: 1000 } });
before(async () => { served = await serve(sceneFile, shot); });
after(() => served?.server.kill('SIGINT'));

// Each test starts from the first track.
async function openLive(address = served.address) {
  if (!fs.readFileSync(trackFile).equals(originalBytes)) {
    replaceTrack(readKeys(originalBytes));
    await new Promise((resolve) => setTimeout(resolve, 1000));
  }
  const { page, seen } = await watchedPage(browser());
  await page.goto(address, { waitUntil: 'load' });
  await page.waitForFunction(() => window.shotrigPreview?.ready && window.shotrigPreview.live?.keys() !== null, null, { timeout: kWaitMs });
  return { page, seen };
}
const live = (page, what) => page.evaluate((name) => window.shotrigPreview.live[name](), what);
const frame = (page) => page.evaluate(() => window.shotrigPreview.frame());
async function until(page, check, what) {
  const deadline = Date.now() + kWaitMs;
  for (;;) {
    if (await check()) return;
    if (Date.now() > deadline) throw new Error(`${what}: not within ${kWaitMs} ms`);
    await page.waitForTimeout(50);
  }
}
const button = (page, name) => page.getByRole('button', { name, exact: true });
const field = (page, name) => page.getByLabel(name, { exact: true });
// Types into a field and leaves it, as a person does.
async function type(page, name, text) {
  await field(page, name).fill(text);
  await field(page, name).press('Tab');
}
async function playedAfter(page, action) {
  const played = await live(page, 'played');
  await action();
  await until(page, async () => (await live(page, 'played')) > played && !(await live(page, 'busy')), 'the edit played');
}
// The playhead at the row nearest a key's time, and the key selected.
async function assertAtKey(page, key) {
  const rows = await page.evaluate(() => window.shotrigPreview.rows().map((row) => row.time_ms));
  const distance = (index) => Math.abs(rows[index] - key * kKeyMs);
  const nearest = rows.reduce((best, _, index) => (distance(index) < distance(best) ? index : best), 0);
  assert.equal(await frame(page), nearest, `the playhead for key ${key} at ${key * kKeyMs} ms`);
  assert.equal(await live(page, 'selected'), key);
}

test('Next key and Previous key step the playhead and the selection between control keys, by button and by arrow', async () => {
  const { page, seen } = await openLive();
  // A control key every 15 keys (one a second) at first, and the last key.
  const steps = [
    [() => button(page, 'Next key').click(), 15], [() => button(page, 'Next key').click(), 30],
    [() => button(page, 'Next key').click(), 30], [() => button(page, 'Previous key').click(), 15],
    [() => page.keyboard.press('ArrowDown'), 0], [() => page.keyboard.press('ArrowDown'), 0],
    [() => page.keyboard.press('ArrowUp'), 15],
  ];
  await page.locator('body').click({ position: { x: 5, y: 5 } });
  for (const [step, key] of steps) {
    await step();
    await assertAtKey(page, key);
  }
  // Between keys, the next one is the one after the playhead; the spacing is the user's.
  await page.locator('#scrubber').fill('10');
  await button(page, 'Next key').click();
  await assertAtKey(page, 15);
  await field(page, 'control key every').fill('4');
  await field(page, 'control key every').press('Tab');
  await page.locator('#scrubber').fill('10');
  await button(page, 'Next key').click();
  await assertAtKey(page, 8);
  await button(page, 'Previous key').click();
  await assertAtKey(page, 4);
  assert.deepEqual(seen.errors, []);
  await page.close();
});

test('a click on a key beside the selected one selects it though the gizmo reaches over it, and moves the playhead; the playhead on a key selects it', async () => {
  const { page, seen } = await openLive();
  const pixel = (key) => page.evaluate((k) => window.shotrigPreview.orbitPixel(window.shotrigPreview.live.keyRows()[k].camera.eye), key);
  const selected = 12;
  let at = await pixel(selected);
  await page.mouse.click(at[0], at[1]);
  await assertAtKey(page, selected);
  // Zoomed out, the neighbours come within the gizmo's reach: it claims the pointer over them.
  await page.mouse.move(at[0], at[1] + 120);
  for (let step = 0; step < 6; ++step) await page.mouse.wheel(0, 300);
  await page.waitForTimeout(100);
  let beside = null;
  for (const key of [selected - 1, selected + 1, selected - 2, selected + 2, selected + 3]) {
    at = await pixel(key);
    await page.mouse.move(at[0], at[1]);
    if ((await live(page, 'gizmoAxis')) !== null) {
      beside = key;
      break;
    }
  }
  assert.notEqual(beside, null, 'no key near the selected one lies under the gizmo');
  await page.mouse.click(at[0], at[1]);
  await assertAtKey(page, beside);
  assert.equal(await live(page, 'played'), 0, 'the click moved a key');
  // The other way: the playhead on a key's frame selects that key.
  const rows = await page.evaluate(() => window.shotrigPreview.rows().map((row) => row.time_ms));
  const rowOf = (key) => rows.findIndex((time) => Math.abs(time - key * kKeyMs) <= 33 / 2);
  for (const key of [20, 3]) {
    await page.locator('#scrubber').fill(String(rowOf(key)));
    assert.equal(await live(page, 'selected'), key, `the playhead on key ${key}`);
  }
  assert.deepEqual(seen.errors, []);
  await page.close();
});

test('Loop plays the shot again from the start; without it play stops at the end; slower speeds play slower', async () => {
  const { page } = await openLive();
  const state = () => page.evaluate(() => ({ frame: window.shotrigPreview.frame(), playing: window.shotrigPreview.playing() }));
  const last = (await page.evaluate(() => window.shotrigPreview.rows().length)) - 1;
  await page.locator('#scrubber').fill(String(last - 3));
  await button(page, 'Play').click();
  await until(page, async () => !(await state()).playing, 'play stopped at the end');
  assert.equal((await state()).frame, last);

  await button(page, 'Loop').click();
  assert.equal(await button(page, 'Loop').getAttribute('aria-pressed'), 'true');
  await page.locator('#scrubber').fill(String(last - 3));
  await button(page, 'Play').click();
  assert.equal(await button(page, 'Play').getAttribute('aria-pressed'), 'true');
  await until(page, async () => (await state()).frame < last / 2, 'the shot again from the start');
  assert.equal((await state()).playing, true, 'still playing after the end');
  await button(page, 'Play').click();
  assert.equal((await state()).playing, false);

  // A quarter of real time: in a second of the clock, well under half a second of rows.
  await page.getByLabel('speed').selectOption('0.25');
  await page.locator('#scrubber').fill('0');
  const started = Date.now();
  await button(page, 'Play').click();
  await page.waitForTimeout(1000);
  const played = (await page.evaluate(() => window.shotrigPreview.rows()[window.shotrigPreview.frame()].time_ms)) - 33;
  const elapsed = Date.now() - started;
  await button(page, 'Play').click();
  assert.ok(played > 0 && played < elapsed / 2, `${played} ms of rows in ${elapsed} ms at a quarter speed`);
  await page.close();
});

test('30 typed as pitch plays and saves 30 degrees, which the track holds in radians', async () => {
  const { page, seen } = await openLive();
  await button(page, 'Next key').click();
  await assertAtKey(page, 15);
  await playedAfter(page, () => type(page, 'pitch (°)', '30'));
  await playedAfter(page, () => type(page, 'yaw (°)', '-45.5'));
  assert.equal(await field(page, 'pitch (°)').inputValue(), '30');
  assert.equal(await field(page, 'yaw (°)').inputValue(), '-45.5');
  await button(page, 'Save').click();
  await until(page, async () => /^saved 31 keys/.test(await page.locator('#edit-status').textContent()), 'saved');
  const saved = readKeys(fs.readFileSync(trackFile));
  assert.equal(saved[15][3], Math.fround((30 * Math.PI) / 180), 'pitch is angle x, in radians');
  assert.equal(saved[15][4], Math.fround((-45.5 * Math.PI) / 180), 'yaw is angle y, in radians');
  assert.deepEqual(saved, (await live(page, 'keys')).map((key) => key.map(Math.fround)), 'the keys saved are the page\'s');
  assert.equal(await live(page, 'dirty'), false);
  assert.deepEqual(seen.errors, []);
  await page.close();
});

test('a field refuses what is not a plain decimal or is out of range, says why beside it, and nothing changes', async () => {
  const { page, seen } = await openLive();
  const keys = await live(page, 'keys');
  const cases = [
    ['x', '3,5', /x: "3,5" has a comma: use a point for decimals, as in 3\.5/],
    ['y', '1e', /y: "1e" is not a number/],
    ['z', '', /z: empty/],
    ['pitch (°)', '90', /pitch \(°\): 90° is out of range/],
    ['yaw (°)', '400', /yaw \(°\): 400° is out of range/],
  ];
  for (const [name, text, reason] of cases) {
    await type(page, name, text);
    const input = field(page, name);
    assert.equal(await input.getAttribute('aria-invalid'), 'true', `${name} "${text}"`);
    const note = await input.getAttribute('aria-describedby');
    assert.match(await page.locator(`#${note}`).textContent(), reason);
    assert.equal(await input.inputValue(), text, 'what was typed stays to be put right');
  }
  assert.deepEqual(await live(page, 'keys'), keys);
  assert.equal(await live(page, 'dirty'), false);
  assert.ok(fs.readFileSync(trackFile).equals(originalBytes), 'nothing saved');
  // Put right, the field takes it and its note goes.
  await playedAfter(page, () => type(page, 'x', '3.5'));
  assert.equal(await field(page, 'x').getAttribute('aria-invalid'), 'false');
  assert.equal(await page.locator('#key-x-note').textContent(), '');
  assert.equal((await live(page, 'keys'))[0][0], 3.5);
  assert.deepEqual(seen.errors, []);
  await page.close();
});

test('Turn turns the selected key\'s aim about the up with the gizmo\'s ring; the key stays where it is', async () => {
  const { page, seen } = await openLive();
  const key = 5;
  const at = await page.evaluate((k) => window.shotrigPreview.orbitPixel(window.shotrigPreview.live.keyRows()[k].camera.eye), key);
  await page.mouse.click(at[0], at[1]);
  await until(page, async () => (await live(page, 'selected')) === key, 'the key selected');
  await button(page, 'Turn').click();
  assert.equal(await button(page, 'Turn').getAttribute('aria-pressed'), 'true');
  // The yaw ring, found by the pointer as a person finds it.
  let ring = null;
  for (let radius = 16; !ring && radius < 160; radius += 4) {
    for (let angle = 0; !ring && angle < 360; angle += 15) {
      const point = [at[0] + radius * Math.cos((angle * Math.PI) / 180), at[1] + radius * Math.sin((angle * Math.PI) / 180)];
      await page.mouse.move(...point);
      if ((await live(page, 'gizmoAxis')) === 'Y') ring = point;
    }
  }
  assert.ok(ring, 'no yaw ring around the key');
  const before = (await live(page, 'keys'))[key];
  await playedAfter(page, async () => {
    await page.mouse.down();
    await page.mouse.move(ring[0] + 30, ring[1] + 30, { steps: 5 });
    await page.mouse.up();
  });
  const after = (await live(page, 'keys'))[key];
  assert.ok(Math.abs(after[4] - before[4]) > (5 * Math.PI) / 180, `yaw ${before[4]} to ${after[4]}`);
  after.slice(0, 3).forEach((value, axis) => assert.ok(Math.abs(value - before[axis]) < 1e-5, `position ${axis}: ${before[axis]} to ${value}`));
  assert.ok(Math.abs(after[3] - before[3]) < 1e-5, `pitch ${before[3]} to ${after[3]}`);
  const yaw = Number(await field(page, 'yaw (°)').inputValue());
  assert.equal(Math.fround((yaw * Math.PI) / 180), Math.fround(after[4]), 'the yaw field reads the key\'s yaw, in degrees');
  assert.deepEqual(seen.errors, []);
  await page.close();
});

test('Frame selected and F turn the orbit about the current camera', async () => {
  const { page } = await openLive();
  const targetNearEye = async () => {
    const { orbit, camera } = await page.evaluate(() => ({ orbit: window.shotrigPreview.orbit(), camera: window.shotrigPreview.throughCamera() }));
    const eye = [camera.eye[0], camera.eye[1], -camera.eye[2]];
    return orbit.target.every((value, axis) => Math.abs(value - eye[axis]) < 1e-6);
  };
  assert.equal(await targetNearEye(), false);
  await button(page, 'Frame selected').click();
  assert.equal(await targetNearEye(), true);
  await button(page, 'Next key').click();
  assert.equal(await targetNearEye(), false);
  await page.locator('body').click({ position: { x: 5, y: 5 } });
  await page.keyboard.press('f');
  assert.equal(await targetNearEye(), true);
  await page.close();
});

test('Key here keys the selected key to the view through the camera and leaves the view where it is', async () => {
  const { page, seen } = await openLive();
  await button(page, 'Next key').click();
  await assertAtKey(page, 15);
  await page.locator('#scrubber').fill('20');
  await button(page, 'Fly').click();
  for (const key of ['w', 'w', 'a', 'e']) await page.keyboard.press(key);
  const flown = await page.evaluate(() => window.shotrigPreview.throughCamera());
  await playedAfter(page, () => button(page, 'Key here').click());
  const after = await page.evaluate(() => window.shotrigPreview.throughCamera());
  for (const part of ['eye', 'forward', 'up']) {
    after[part].forEach((value, axis) => assert.ok(Math.abs(value - flown[part][axis]) < 1e-9, `${part}[${axis}]: ${value} against ${flown[part][axis]}`));
  }
  await assertAtKey(page, 15);
  assert.equal(await button(page, 'Fly').count(), 1, 'flying ends');
  const keyed = (await live(page, 'keyRows'))[15].camera.eye;
  keyed.forEach((value, axis) => assert.ok(Math.abs(value - flown.eye[axis]) < 1e-4, `the key's eye[${axis}]`));
  assert.deepEqual(seen.errors, []);
  await page.close();
});

// camtrack info's problem lines of a track, as it prints them.
function infoProblems(file) {
  let text;
  try {
    text = execFileSync(env.SHOTRIG_CAMTRACK, ['info', file], { encoding: 'utf8' });
  } catch (error) {
    text = error.stdout;
  }
  return text.split('\n').filter((line) => line.startsWith('  problem: ')).map((line) => line.slice('  problem: '.length));
}
const listed = (page) => page.locator('#problems-list li').allTextContents();

test('a jump is listed at its keys in camtrack info\'s words, as the track changes on disk and in the page', async () => {
  const { page, seen } = await openLive();
  assert.deepEqual(await listed(page), []);
  const problemLegend = async () => (await page.evaluate(() => window.shotrigPreview.legend()))
    .some((entry) => entry.startsWith('a key camtrack info finds a problem at'));
  assert.equal(await problemLegend(), false, 'the legend names problem keys where there are none');
  const jumpy = readKeys(originalBytes);
  jumpy[10][0] += 10;
  const generation = await live(page, 'generation');
  replaceTrack(jumpy);
  await until(page, async () => (await live(page, 'generation')) > generation, 'the track from disk');
  const words = infoProblems(trackFile);
  assert.ok(words.some((text) => text.startsWith('jump between keys 9 and 10')), words.join('\n'));
  assert.deepEqual(await listed(page), words.map((text) => (/^jump between keys (\d+) and (\d+)/.test(text)
    ? `keys ${RegExp.$1} and ${RegExp.$2}${text}` : text)));
  assert.equal(await problemLegend(), true, 'the keys of the jump are drawn, but not named in the legend');
  // Its button selects the key and moves the playhead there.
  await button(page, 'keys 9 and 10').first().click();
  await assertAtKey(page, 9);

  // Put right in the page, the list follows the keys played.
  await button(page, 'keys 10 and 11').first().click();
  await assertAtKey(page, 10);
  await playedAfter(page, () => type(page, 'x', String(jumpy[9][0] + (jumpy[11][0] - jumpy[9][0]) / 2)));
  const fixed = await live(page, 'keys');
  const check = path.join(work, 'editing-check.cam');
  fs.writeFileSync(check, Buffer.concat(fixed.map((key) => {
    const bytes = Buffer.alloc(24);
    key.forEach((value, at) => bytes.writeFloatLE(value, 4 * at));
    return bytes;
  })));
  assert.deepEqual(await listed(page), infoProblems(check));
  assert.ok(!(await listed(page)).some((text) => /jump/.test(text)));
  assert.deepEqual(seen.errors, []);
  await page.close();
});

test('a failed Save reads as a failure, keeps the edits, and a later Save saves them', async () => {
  const { page } = await openLive();
  await playedAfter(page, () => type(page, 'y', '2.75'));
  // The server's disk is full, as far as the page can tell.
  await page.route('**/save', (route) => route.fulfill({ status: 500, contentType: 'application/json',
                                                          body: JSON.stringify({ error: 'shot.cam: not saved: No space left on device' }) }));
  await button(page, 'Save').click();
  const status = page.locator('#edit-status');
  await until(page, async () => /No space left/.test(await status.textContent()), 'the failure shown');
  assert.match(await status.textContent(), /not saved: No space left on device; the edits are kept, not saved/);
  assert.equal(await status.getAttribute('class'), 'failed');
  assert.equal(await live(page, 'dirty'), true);
  assert.equal((await live(page, 'keys'))[0][1], 2.75);
  assert.ok(fs.readFileSync(trackFile).equals(originalBytes));
  await page.unroute('**/save');
  await button(page, 'Save').click();
  await until(page, async () => /^saved 31 keys/.test(await status.textContent()), 'saved after all');
  assert.equal(readKeys(fs.readFileSync(trackFile))[0][1], 2.75);
  await page.close();
});

test('leaving the page asks first while there are unsaved edits, and not before', async () => {
  for (const edit of [false, true]) {
    const { page } = await openLive();
    await page.locator('body').click({ position: { x: 5, y: 5 } });
    if (edit) await playedAfter(page, () => type(page, 'z', '1.5'));
    const asked = new Promise((resolve) => {
      page.on('dialog', async (dialog) => {
        resolve(dialog.type());
        await dialog.accept();
      });
      page.on('close', () => resolve('closed without asking'));
    });
    await page.close({ runBeforeUnload: true });
    assert.equal(await asked, edit ? 'beforeunload' : 'closed without asking', edit ? 'after an edit' : 'with no edit');
  }
});

// A shot from Blender at 24 fps: the timeline tells Blender's frames beside the seconds.
const blenderPath = (env.PATH || '').split(path.delimiter).map((dir) => path.join(dir, 'blender')).find((file) => fs.existsSync(file));
test('a track made from glTF shows the source\'s frame numbers beside the seconds', async () => {
  // Like the other Blender checks it fails, never skips, where Blender is missing.
  assert.ok(blenderPath, 'cannot run: no Blender on PATH (scripts/bootstrap.sh test installs it)');
  const folder = path.join(work, 'editing-gltf');
  fs.rmSync(folder, { recursive: true, force: true });
  fs.mkdirSync(path.join(folder, 'resource', 'animation'), { recursive: true });
  const script = path.join(folder, 'shot24.py');
  fs.writeFileSync(script, `import math, sys, bpy
bpy.ops.wm.read_factory_settings(use_empty=True)
scene = bpy.context.scene
scene.render.fps = 24
scene.frame_start = 1
scene.frame_end = 97
camera = bpy.data.objects.new("Cam", bpy.data.cameras.new("Lens"))
scene.collection.objects.link(camera)
for frame, x in ((1, -3.0), (97, 3.0)):
    camera.location = (x, -6.0, 1.5)
    camera.keyframe_insert("location", frame=frame)
    camera.rotation_euler = [math.radians(90.0), 0.0, 0.0]
    camera.keyframe_insert("rotation_euler", frame=frame)
bpy.ops.export_scene.gltf(filepath=sys.argv[-1], export_format="GLB", export_cameras=True, export_animations=True,
                          export_force_sampling=True, export_nla_strips=False, export_frame_range=True)
`);
  execFileSync(blenderPath, ['-b', '--factory-startup', '--python', script, '--', path.join(folder, 'shot.glb')], { stdio: 'ignore' });
  run(env.SHOTRIG_CAMTRACK, ['from-gltf', path.join(folder, 'shot.glb'), '--camera', 'Cam', '--act', 'sit',
                             '-o', path.join(folder, 'resource', 'animation', 'shot.cam'), '--scene', path.join(folder, 'shot.json')]);
  // Frames of 125 ms, three of Blender's each, so that rows fall on whole frames of its.
  const sceneOf = path.join(folder, 'shot.json');
  fs.writeFileSync(sceneOf, JSON.stringify({ ...JSON.parse(fs.readFileSync(sceneOf, 'utf8')), frames: 32, frame_ms: 125 }));
  const other = await serve(sceneOf, folder);
  try {
    const { page, seen } = await openLive(other.address);
    await until(page, async () => /shot\.glb frame 4 at 24 fps/.test(await page.locator('#frame-label').textContent()),
                'the first frame labelled as the page opens');
    const labelAt = async (time) => {
      const rows = await page.evaluate(() => window.shotrigPreview.rows().map((row) => row.time_ms));
      await page.locator('#scrubber').fill(String(rows.indexOf(time)));
      return page.locator('#frame-label').textContent();
    };
    // Blender's frame 49 is two seconds after its first.
    assert.match(await labelAt(2000), /, 2\.000 s \(shot\.glb frame 49 at 24 fps\)$/);
    assert.match(await labelAt(125), /, 0\.125 s \(shot\.glb frame 4 at 24 fps\)$/);
    assert.match(await labelAt(4000), /\(shot\.glb frame 97 at 24 fps\)$/);
    assert.deepEqual(seen.errors, []);
    await page.close();
  } finally {
    other.server.kill('SIGINT');
  }
});

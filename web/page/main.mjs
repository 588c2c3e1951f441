// The preview page: reads the embedded rows and draws the scene in two views. Served by
// shotrig-play --serve, it also takes new rows as the files change and edits the track's keys;
// every camera it shows is one the module played.
import * as THREE from 'three';
import { startEditor } from './editor.mjs';
import { palette } from './palette.mjs';
import { readScene } from './scene_data.mjs';
import { measure, SceneDrawing, toHost, toView } from './scene.mjs';
import { cameraOf, Timeline } from './timeline.mjs';
import { Views } from './views.mjs';

const $ = (id) => document.getElementById(id);

// What every part of the page shares: the rows on show and the parts that draw them.
const page = { shown: readScene(JSON.parse($('preview-data').textContent)), flying: false };
page.drawing = new SceneDrawing(measure(page.shown));
page.drawing.build(page.shown);
page.views = new Views({ drawing: page.drawing, canvas: $('view'), orbitArea: $('orbit-area'), fovInput: $('fov'), data: page.shown.data });
page.timeline = new Timeline(page);
// The followed model stands where the row on show has it.
page.timeline.showHooks.push((index) => page.drawing.placeModel(index));

const liveLink = $('live-data');
const swatch = (color, text) => `<div><span style="background:${color}"></span>${text}</div>`;
function writeHeadings() {
  const { data } = page.shown;
  $('title').textContent = String(data.title);
  $('subtitle').textContent = String(data.subtitle);
  $('legend').innerHTML = [
    ...page.drawing.legend(page.shown).map(([color, text]) => swatch(color, text)),
    ...(liveLink ? [swatch(palette.key, 'control keys, where the module puts them, and the keys\' marks under the timeline (orange: the selected one)'),
      swatch(palette.denseKey, `the keys between them, ${data.keys_per_second} a second`),
      swatch(palette.problem, 'a key camtrack info finds a problem at')] : []),
  ].join('');
}
writeHeadings();
page.timeline.show(0);

// New rows from the server (a RowTable): the frame, the views and the field of view stay as they are.
// `since`: { base, changed }, the rows these were made from and those that changed, when known;
// if the page shows `base`, only what those rows draw is drawn again.
page.applyRows = (data, rows, since = null) => {
  const before = page.shown;
  const partly = since && since.base === before.rows ? { shown: before, changed: since.changed } : null;
  page.shown = readScene(data, rows, partly);
  if (!(partly && page.drawing.redrawRows(page.shown, before, partly.changed))) page.drawing.build(page.shown);
  page.views.takeLens(data);
  writeHeadings();
  page.timeline.fitRows();
  page.timeline.show(Math.min(page.timeline.current, Math.max(0, page.shown.rows.length - 1)));
};

// The orbit turns about the current camera's eye, from where it looks now, a quarter of the scene away.
function frameSelected() {
  const camera = cameraOf(page.shown.cameras, page.timeline.current);
  if (!camera) return;
  const { controls, orbitCamera } = page.views;
  const offset = orbitCamera.position.clone().sub(controls.target);
  if (offset.lengthSq() === 0) offset.set(0, 0, 1);
  controls.target.copy(camera.eye);
  orbitCamera.position.copy(camera.eye).add(offset.setLength(page.drawing.bounds.size / 4));
  controls.update();
  page.views.render();
}
$('frame-selected').addEventListener('click', frameSelected);
document.addEventListener('keydown', (event) => {
  const typing = ['INPUT', 'SELECT', 'TEXTAREA'].includes(event.target.tagName) && event.target.type !== 'range';
  if (typing || page.flying || event.ctrlKey || event.metaKey || event.altKey || event.key.toLowerCase() !== 'f') return;
  frameSelected();
  event.preventDefault();
});

const edit = liveLink ? startEditor(page, JSON.parse(liveLink.textContent)) : null;

// What the browser tests read back, in the host's frame.
const { views, timeline } = page;
window.shotrigPreview = {
  rowCount: page.shown.rows.length,
  frame: () => timeline.current,
  playing: () => timeline.playing,
  orbit: () => views.orbit(),
  throughCamera: () => {
    const forward = new THREE.Vector3();
    views.through.getWorldDirection(forward);
    return { eye: toHost(views.through.position), forward: toHost(forward), up: toHost(views.through.up), fov: views.through.fov };
  },
  // Where a point of the host's frame lands in the through-camera view, in normalised device
  // coordinates (x right, y up).
  project: (p) => { const v = toView(p).project(views.through); return [v.x, v.y, v.z]; },
  rows: () => page.shown.rows.toJson(),
  // The path and look lines as drawn, and as a whole new drawing of the rows draws them.
  drawnLines: () => page.drawing.drawnLines(),
  builtLines: () => {
    const drawing = new SceneDrawing(page.drawing.bounds);
    drawing.build(page.shown);
    return drawing.drawnLines();
  },
  // The followed model, its figure, locators and attached models as drawn for the frame on show.
  subject: () => page.drawing.subject(),
  legend: () => [...document.querySelectorAll('#legend div')].map((entry) => entry.textContent),
  // Where a point of the host's frame lands on the page in the orbit view, in CSS pixels.
  orbitPixel: (p) => {
    const v = toView(p).project(views.orbitCamera);
    const box = views.orbitArea.getBoundingClientRect();
    return [box.left + ((v.x + 1) / 2) * box.width, box.top + ((1 - v.y) / 2) * box.height];
  },
  live: edit && {
    generation: () => edit.live.generation,
    error: () => edit.live.error,
    keys: () => edit.keys.keys,
    controls: () => edit.keys.controls,
    // Selects a key as a click on its handle does.
    select: (key) => edit.select(key),
    keyRows: () => edit.live.keyRows,
    selected: () => edit.keys.selected,
    busy: () => edit.live.busy !== 0,
    played: () => edit.live.played,
    dirty: () => edit.keys.dirty,
    // The gizmo's part under the pointer ('X', 'Y', 'Z', 'XYZE', ...), or null.
    gizmoAxis: () => edit.gizmo.axis,
    // One gizmo step: the key placed at this eye (carrying the keys around it as a drag does),
    // played, and the page redrawn.
    place: (key, eye) => edit.play({ place: { key, eye } }),
    // These keys played, and the rows the reply carried.
    play: (keys) => edit.play({ keys }),
    changed: () => edit.live.changed,
  },
  ready: true,
};

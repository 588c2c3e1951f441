// The frame on show: the scrubber, play and step, the arrow keys and space, and the row's numbers.
// Playing follows the rows' own times at real speed.
import * as THREE from 'three';
import { kAttachedNames } from './scene.mjs';
import { origin } from './scene_data.mjs';

const fixed = (v) => (Number.isFinite(v) ? v.toFixed(4).padStart(11) : String(v).padStart(11));
const triple = (p) => (Array.isArray(p) ? p.map(fixed).join('') : '          -');

// The numbers under the views: the row's time, its camera and where the attached models are.
export function describe(row, camera, realize) {
  const text = [`frame ${row.frame}   time ${(row.time_ms / 1000).toFixed(3)} s (${row.time_ms} ms)`];
  if (!row.camera) {
    text.push('no camera set in this frame');
  } else {
    text.push(`eye    ${triple(row.camera.eye)}`, `target ${triple(row.camera.target)}`, `up     ${triple(row.camera.up)}`);
    if (!camera) text.push('this camera cannot be looked through (not a number, or no direction)');
  }
  if (realize) {
    kAttachedNames.forEach((name, entry) => {
      const m = row.attached ? row.attached[entry] : null;
      text.push(`${name.padEnd(6)} ${m ? triple(origin(m)) : '  not placed'}`);
    });
  }
  return text.join('\n');
}

// The camera of row index, in WebGL's frame, or null where it cannot be looked through.
export function cameraOf(cameras, index) {
  if (!cameras.ok[index]) return null;
  const vector = (part) => {
    const at = index * 9 + part * 3;
    return new THREE.Vector3(cameras.values[at], cameras.values[at + 1], cameras.values[at + 2]);
  };
  return { eye: vector(0), target: vector(1), up: vector(2) };
}

export class Timeline {
  // page: { shown, drawing, views, flying }, read as it is at each frame.
  constructor(page) {
    this.page = page;
    this.current = 0;
    this.playing = false;
    this.playStart = 0;
    this.playFrom = 0;
    this.showHooks = [];
    const $ = (id) => document.getElementById(id);
    this.scrubber = $('scrubber');
    this.frameLabel = $('frame-label');
    this.numbers = $('row-numbers');
    this.noCamera = $('no-camera');
    this.playButton = $('play');
    this.tick = this.tick.bind(this);

    this.playButton.addEventListener('click', () => this.setPlaying(!this.playing));
    $('step-back').addEventListener('click', () => this.stepBy(-1));
    $('step-forward').addEventListener('click', () => this.stepBy(1));
    this.scrubber.addEventListener('input', () => { this.setPlaying(false); this.show(Number(this.scrubber.value)); });
    const fovInput = $('fov');
    document.addEventListener('keydown', (event) => {
      if (event.target === fovInput || event.altKey || event.ctrlKey || event.metaKey) return;
      if (event.key === 'ArrowLeft') this.stepBy(-1);
      else if (event.key === 'ArrowRight') this.stepBy(1);
      else if (event.key === ' ') this.setPlaying(!this.playing);
      else return;
      event.preventDefault();
    });
    this.fitRows();
  }

  // A RowTable: rows.at(index) is a row's JSON.
  get rows() { return this.page.shown.rows; }

  fitRows() {
    this.scrubber.max = String(Math.max(0, this.rows.length - 1));
  }

  show(index) {
    const { rows } = this;
    const { shown, views, drawing } = this.page;
    this.current = Math.max(0, Math.min(rows.length - 1, index | 0));
    const row = rows.at(this.current);
    if (!row) {
      this.frameLabel.textContent = 'no frames';
      this.numbers.textContent = 'The scene played no frames.';
      this.noCamera.hidden = false;
      views.render();
      return;
    }
    const camera = cameraOf(shown.cameras, this.current);
    this.scrubber.value = String(this.current);
    this.frameLabel.textContent = `frame ${row.frame} of ${rows.at(-1).frame}, ${(row.time_ms / 1000).toFixed(3)} s`;
    this.numbers.textContent = describe(row, camera, shown.data.realize);
    this.noCamera.hidden = camera !== null;
    views.showCamera(camera, this.page.flying);
    drawing.placeAttached(row, shown.data.realize);
    for (const hook of this.showHooks) hook(this.current);
    views.render();
  }

  setPlaying(on) {
    this.playing = on && this.rows.length > 1;
    this.playButton.textContent = this.playing ? 'Pause' : 'Play';
    if (!this.playing) return;
    if (this.current >= this.rows.length - 1) this.show(0);
    this.playStart = performance.now();
    this.playFrom = this.rows.at(this.current).time_ms;
    requestAnimationFrame(this.tick);
  }

  tick(now) {
    if (!this.playing) return;
    const { rows } = this;
    const time = this.playFrom + (now - this.playStart);
    let next = this.current;
    while (next + 1 < rows.length && rows.time[next + 1] <= time) ++next;
    if (next !== this.current) this.show(next);
    if (this.current >= rows.length - 1) {
      this.setPlaying(false);
      return;
    }
    requestAnimationFrame(this.tick);
  }

  stepBy(by) {
    this.setPlaying(false);
    this.show(this.current + by);
  }
}

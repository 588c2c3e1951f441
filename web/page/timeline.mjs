// The frame on show: the scrubber with the keys marked under it, play (at real speed or slower, once
// or in a loop), steps by a frame or to a key, their keys on the keyboard, and the row's numbers.
import * as THREE from 'three';
import { palette } from './palette.mjs';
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

// Playing speeds the page offers, as shares of real time.
export const kSpeeds = Object.freeze([0.25, 0.5, 1]);
// The scrubber's thumb is about this wide (CSS pixels): its track, where the marks lie, is inset
// by half of it at either end.
const kThumbInset = 8;

// The index of the time nearest `timeMs` among the rows' times, in the order they played.
export function rowNearest(times, timeMs) {
  let low = 0, high = times.length - 1;
  if (high < 0) return -1;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (times[middle] < timeMs) low = middle + 1;
    else high = middle;
  }
  return low > 0 && Math.abs(times[low - 1] - timeMs) <= Math.abs(times[low] - timeMs) ? low - 1 : low;
}

// The mark after (step 1) or before (step -1) the time `timeMs`, among marks in time order; -1 when
// there is none. A mark within `slackMs` of the time is the one shown, not the next.
export function markBeside(times, timeMs, step, slackMs) {
  if (step > 0) {
    for (let at = 0; at < times.length; ++at) if (times[at] > timeMs + slackMs) return at;
  } else {
    for (let at = times.length - 1; at >= 0; --at) if (times[at] < timeMs - slackMs) return at;
  }
  return -1;
}

// The source program's frame at a time of the track, or null where it is not known.
export function sourceFrame(source, trackMs) {
  if (!source || !(source.fps > 0) || !Number.isFinite(trackMs)) return null;
  return source.first_frame + (trackMs / 1000) * source.fps;
}
const frameText = (frame) => {
  const tenth = Math.round(frame * 10) / 10;
  return Number.isInteger(tenth) ? String(tenth) : tenth.toFixed(1);
};

export class Timeline {
  // page: { shown, drawing, views, flying }, read as it is at each frame.
  constructor(page) {
    this.page = page;
    this.current = 0;
    this.playing = false;
    this.looping = false;
    this.speed = 1;
    this.playStart = 0;
    this.playFrom = 0;
    this.showHooks = [];
    // The keys, as the editor gives them: their times, the ones a key step goes to (the control
    // keys; null: every key), the one selected, those with a problem, and what to do when the user
    // steps to one.
    this.marks = { times: [], steps: null, selected: -1, flagged: new Set(), onStep: null };
    // The glTF the track is made from: { file, fps, first_frame }, and the last key's time.
    this.source = null;
    const $ = (id) => document.getElementById(id);
    this.scrubber = $('scrubber');
    this.markCanvas = $('key-marks');
    this.frameLabel = $('frame-label');
    this.numbers = $('row-numbers');
    this.noCamera = $('no-camera');
    this.playButton = $('play');
    this.loopButton = $('loop');
    this.keyButtons = [$('previous-key'), $('next-key')];
    this.speedInput = $('speed');
    this.tick = this.tick.bind(this);

    this.playButton.addEventListener('click', () => this.setPlaying(!this.playing));
    $('step-back').addEventListener('click', () => this.stepBy(-1));
    $('step-forward').addEventListener('click', () => this.stepBy(1));
    this.keyButtons[0].addEventListener('click', () => this.stepKey(-1));
    this.keyButtons[1].addEventListener('click', () => this.stepKey(1));
    this.loopButton.addEventListener('click', () => this.setLooping(!this.looping));
    this.speedInput.addEventListener('change', () => this.setSpeed(Number(this.speedInput.value)));
    this.scrubber.addEventListener('input', () => { this.setPlaying(false); this.show(Number(this.scrubber.value)); });
    document.addEventListener('keydown', (event) => {
      const target = event.target;
      const typing = (target.tagName === 'INPUT' && target.type !== 'range') || target.tagName === 'SELECT' || target.tagName === 'TEXTAREA';
      if (typing || event.altKey || event.ctrlKey || event.metaKey) return;
      if (event.key === 'ArrowLeft') this.stepBy(-1);
      else if (event.key === 'ArrowRight') this.stepBy(1);
      // As in Blender: up to the next key, down to the one before.
      else if (event.key === 'ArrowUp') this.stepKey(1);
      else if (event.key === 'ArrowDown') this.stepKey(-1);
      else if (event.key === ' ' && target.tagName !== 'BUTTON') this.setPlaying(!this.playing);
      else if (event.key === 'l' || event.key === 'L') this.setLooping(!this.looping);
      else return;
      event.preventDefault();
    });
    window.addEventListener('resize', () => this.drawMarks());
    this.fitRows();
  }

  // A RowTable: rows.at(index) is a row's JSON.
  get rows() { return this.page.shown.rows; }

  fitRows() {
    this.scrubber.max = String(Math.max(0, this.rows.length - 1));
    this.drawMarks();
  }

  // The keys the timeline marks (times in ms of the scene's clock) and those it steps between.
  setMarks({ times, steps = null, selected = -1, flagged = new Set(), onStep = this.marks.onStep }) {
    this.marks = { times, steps, selected, flagged, onStep };
    for (const button of this.keyButtons) button.disabled = times.length === 0;
    this.drawMarks();
  }

  drawMarks() {
    const canvas = this.markCanvas;
    const ratio = window.devicePixelRatio || 1;
    const width = Math.max(1, Math.round(canvas.clientWidth * ratio)), height = Math.max(1, Math.round(canvas.clientHeight * ratio));
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    const context = canvas.getContext('2d');
    context.clearRect(0, 0, width, height);
    const { rows } = this;
    if (rows.length < 2) return;
    const first = rows.time[0], span = rows.time[rows.length - 1] - first || 1;
    const inset = kThumbInset * ratio;
    const xOf = (time) => Math.round(inset + ((time - first) / span) * (width - 2 * inset)) + 0.5;
    const { times, steps, selected, flagged } = this.marks;
    const draw = (index, color, top) => {
      const time = times[index];
      if (time < first || time > first + span) return;
      context.strokeStyle = color;
      context.beginPath();
      context.moveTo(xOf(time), top);
      context.lineTo(xOf(time), height);
      context.stroke();
    };
    context.lineWidth = Math.max(1, ratio);
    if (steps) {
      times.forEach((time, index) => draw(index, palette.denseKey, height * 0.65));
      for (const index of steps) draw(index, palette.key, height * 0.2);
    } else {
      times.forEach((time, index) => draw(index, palette.key, height * 0.35));
    }
    for (const index of flagged) draw(index, palette.problem, 0);
    if (selected >= 0) {
      context.lineWidth = 3 * ratio;
      draw(selected, palette.selectedKey, 0);
    }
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
    let label = `frame ${row.frame} of ${rows.at(-1).frame}, ${(row.time_ms / 1000).toFixed(3)} s`;
    const source = this.source;
    const at = source && row.time_ms <= source.lastKeyMs ? sourceFrame(source, row.time_ms) : null;
    if (at !== null) label += ` (${source.file} frame ${frameText(at)} at ${source.fps} fps)`;
    this.frameLabel.textContent = label;
    this.numbers.textContent = describe(row, camera, shown.data.realize);
    this.noCamera.hidden = camera !== null;
    views.showCamera(camera, this.page.flying);
    drawing.placeAttached(row, shown.data.realize);
    for (const hook of this.showHooks) hook(this.current);
    views.render();
  }

  // Shows the row nearest a time of the scene's clock.
  showTime(timeMs) {
    const index = rowNearest(this.rows.time, timeMs);
    if (index >= 0) this.show(index);
  }

  setPlaying(on) {
    this.playing = on && this.rows.length > 1;
    this.playButton.setAttribute('aria-pressed', String(this.playing));
    if (!this.playing) return;
    if (this.current >= this.rows.length - 1) this.show(0);
    this.restartClock();
    requestAnimationFrame(this.tick);
  }

  restartClock() {
    this.playStart = performance.now();
    this.playFrom = this.rows.time[this.current];
  }

  setLooping(on) {
    this.looping = on;
    this.loopButton.setAttribute('aria-pressed', String(on));
  }

  setSpeed(speed) {
    this.speed = kSpeeds.includes(speed) ? speed : 1;
    this.speedInput.value = String(this.speed);
    if (this.playing) this.restartClock();
  }

  tick(now) {
    if (!this.playing) return;
    const { rows } = this;
    const time = this.playFrom + (now - this.playStart) * this.speed;
    let next = this.current;
    while (next + 1 < rows.length && rows.time[next + 1] <= time) ++next;
    if (next !== this.current) this.show(next);
    if (this.current >= rows.length - 1) {
      if (!this.looping) {
        this.setPlaying(false);
        return;
      }
      this.show(0);
      this.restartClock();
    }
    requestAnimationFrame(this.tick);
  }

  stepBy(by) {
    this.setPlaying(false);
    this.show(this.current + by);
  }

  // To the next key after the playhead (by 1) or the one before it (by -1): the next control key,
  // where there are control keys.
  stepKey(by) {
    const { times, steps, onStep } = this.marks;
    if (this.current >= this.rows.length || times.length === 0) return;
    const keys = steps ?? times.map((_, index) => index);
    const found = markBeside(keys.map((index) => times[index]), this.rows.time[this.current], by, (this.page.shown.data.frame_ms || 0) / 2);
    if (found < 0) return;
    const key = keys[found];
    this.setPlaying(false);
    if (onStep) onStep(key);
    else this.showTime(times[key]);
  }
}

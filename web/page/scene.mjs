// The 3D scene: the grid and the host's axes, the eye path and look directions, the followed model
// and the two attached models. Sized once from the first rows, so that new rows leave the views
// where the user put them.
import * as THREE from 'three';
import { palette } from './palette.mjs';
import { axisEnd, finite16, origin } from './scene_data.mjs';

// The host's frame is left-handed and WebGL's right-handed: mirroring z shows the host's picture
// unchanged, the camera's view included.
export const toView = (p) => new THREE.Vector3(p[0], p[1], -p[2]);
export const toHost = (v) => [v.x, v.y, -v.z];

export const kAttachedNames = Object.freeze(['fall', 'sabel']);

// Past some thousands of lines a software-rendered view stalls and the lines read as one mass, so
// long scenes draw the path through every few rows and fewer look directions.
const kPathPoints = 20000, kLookLines = 2000;

// How big the scene is, for the grid, the markers and the orbit.
export function measure(shown) {
  const { rows, cameras, model } = shown;
  const box = new THREE.Box3();
  box.expandByPoint(new THREE.Vector3(0, 0, 0));
  const corner = new THREE.Vector3();
  for (let index = 0; index < rows.length; ++index) {
    if (!cameras.ok[index]) continue;
    for (let at = index * 9; at < index * 9 + 6; at += 3) {
      box.expandByPoint(corner.set(cameras.values[at], cameras.values[at + 1], cameras.values[at + 2]));
    }
  }
  if (model.world) box.expandByPoint(toView(origin(model.world)));
  for (const bone of model.bones) if (bone) box.expandByPoint(toView(origin(bone)));
  for (const locator of model.locators) if (locator.at) box.expandByPoint(toView(locator.at));
  const size = Math.max(box.getSize(new THREE.Vector3()).length(), 1);
  // A grid step of 1, 2 or 5 times a power of ten, about twenty cells across.
  const reach = Math.max(Math.abs(box.min.x), Math.abs(box.max.x), Math.abs(box.min.z), Math.abs(box.max.z), 1);
  const cellGuess = (2 * reach) / 20;
  const power = Math.pow(10, Math.floor(Math.log10(cellGuess)));
  const step = [1, 2, 5, 10].map((f) => f * power).find((s) => s >= cellGuess);
  return { centre: box.getCenter(new THREE.Vector3()), size, marker: size / 60, step, cells: 2 * Math.ceil(reach / step) };
}

// A text that keeps a fixed share of the view's height, near or far.
export function label(parent, text, position, color) {
  const canvas = document.createElement('canvas');
  const context = canvas.getContext('2d');
  const font = 'bold 40px sans-serif';
  context.font = font;
  canvas.width = Math.ceil(context.measureText(text).width) + 8;
  canvas.height = 52;
  context.font = font;
  context.fillStyle = color;
  context.fillText(text, 4, 40);
  const texture = new THREE.CanvasTexture(canvas);
  texture.colorSpace = THREE.SRGBColorSpace;
  const sprite = new THREE.Sprite(new THREE.SpriteMaterial({ map: texture, depthTest: false, sizeAttenuation: false }));
  const height = 0.045;
  sprite.scale.set((height * canvas.width) / canvas.height, height, 1);
  sprite.position.copy(position);
  sprite.center.set(0, 0);
  parent.add(sprite);
  return sprite;
}
export function lines(parent, points, color) {
  const geometry = new THREE.BufferGeometry();
  geometry.setAttribute('position', new THREE.Float32BufferAttribute(points, 3));
  const segments = new THREE.LineSegments(geometry, new THREE.LineBasicMaterial({ color }));
  parent.add(segments);
  return segments;
}
export function ball(parent, position, color, radius) {
  const mesh = new THREE.Mesh(new THREE.SphereGeometry(radius, 16, 12), new THREE.MeshBasicMaterial({ color }));
  mesh.position.copy(position);
  parent.add(mesh);
  return mesh;
}

export class SceneDrawing {
  constructor(bounds) {
    this.bounds = bounds;
    this.scene = new THREE.Scene();
    this.scene.background = new THREE.Color(palette.background);
    const { step, cells, size } = bounds;
    this.scene.add(new THREE.GridHelper(cells * step, cells, palette.gridCentre, palette.grid));
    // The host's axes at the origin, with their names and the grid's unit.
    const axisLength = step * Math.max(1, Math.round(cells / 4));
    for (let axis = 0; axis < 3; ++axis) {
      const end = [0, 0, 0];
      end[axis] = axisLength;
      const v = toView(end);
      lines(this.scene, [0, 0, 0, v.x, v.y, v.z], palette.axes[axis]);
      label(this.scene, ['x', 'y', 'z'][axis], v, palette.axes[axis]);
    }
    label(this.scene, `${axisLength} u`, toView([axisLength, 0, 0]).add(new THREE.Vector3(0, -size / 24, 0)), palette.unitText);
    // What the rows and the model draw, rebuilt when new rows come; the grid and axes stay.
    this.drawn = new THREE.Group();
    this.scene.add(this.drawn);
    this.lookStride = 1;
    this.attached = [];
  }

  build(shown) {
    const { drawn } = this;
    const { size, marker } = this.bounds;
    const { rows, cameras, model } = shown;
    for (const child of [...drawn.children]) {
      drawn.remove(child);
      child.geometry?.dispose();
      child.material?.map?.dispose();
      child.material?.dispose();
    }
    let usableCount = 0;
    for (let index = 0; index < rows.length; ++index) usableCount += cameras.ok[index];
    const pathEvery = Math.max(1, Math.ceil(usableCount / kPathPoints));
    this.lookStride = shown.lookEvery * Math.max(1, Math.ceil(usableCount / shown.lookEvery / kLookLines));
    const values = cameras.values;
    const path = [];
    const looks = [];
    // The rows each path point and each look line is drawn from, for redrawing some of them.
    const pathRows = [], lookRows = [];
    let first = -1, last = -1, previous = -1, seen = 0;
    for (let index = 0; index < rows.length; ++index) {
      if (!cameras.ok[index]) continue;
      const at = index * 9;
      if (first < 0) first = index;
      last = index;
      if (seen++ % pathEvery === 0 || seen === usableCount) {
        if (previous >= 0) {
          const from = previous * 9;
          path.push(values[from], values[from + 1], values[from + 2], values[at], values[at + 1], values[at + 2]);
        }
        pathRows.push(index);
        previous = index;
      }
      if (index % this.lookStride === 0) {
        for (let part = 0; part < 6; ++part) looks.push(values[at + part]);
        lookRows.push(index);
      }
    }
    this.path = lines(drawn, path, palette.path);
    this.looks = lines(drawn, looks, palette.look);
    this.pathRows = Int32Array.from(pathRows);
    this.lookRows = Int32Array.from(lookRows);
    this.ends = null;
    if (first >= 0) {
      const eyeOf = (index) => new THREE.Vector3(values[index * 9], values[index * 9 + 1], values[index * 9 + 2]);
      const start = eyeOf(first), end = eyeOf(last);
      this.ends = {
        first, last,
        startBall: ball(drawn, start, palette.start, marker),
        startLabel: label(drawn, 'start', start, palette.start),
        endBall: ball(drawn, end, palette.end, marker),
        endLabel: label(drawn, 'end', end.clone().add(new THREE.Vector3(0, -size / 24, 0)), palette.end),
      };
    }

    // The followed model: its frame, bones and locators.
    if (model.world) {
      const at = origin(model.world);
      for (let axis = 0; axis < 3; ++axis) {
        const a = toView(at), b = toView(axisEnd(model.world, axis, size / 10));
        lines(drawn, [a.x, a.y, a.z, b.x, b.y, b.z], palette.axes[axis]);
      }
      label(drawn, 'model', toView(at), palette.model);
    }
    for (const bone of model.bones) if (bone) ball(drawn, toView(origin(bone)), palette.bone, marker * 0.6);
    for (const locator of model.locators) {
      if (!locator.at) continue;
      ball(drawn, toView(locator.at), palette.locator, marker * 0.7);
      label(drawn, String(locator.name), toView(locator.at), palette.locatorText);
    }

    // The two attached models, moved each frame.
    this.attached = kAttachedNames.map((name, entry) => {
      const frame = lines(drawn, new Array(18).fill(0), palette.attached[entry]);
      const body = ball(drawn, new THREE.Vector3(), palette.attached[entry], marker * 0.9);
      frame.visible = body.visible = false;
      return { frame, body };
    });
  }

  // Draws again what the runs of rows `changed` ([first, end) each) draw, when only their cameras
  // changed from `before`: the same usable rows, so the same rows are drawn; false where build is
  // needed.
  redrawRows(shown, before, changed) {
    const { cameras } = shown;
    const { ok } = cameras;
    if (!this.path || ok.length !== before.cameras.ok.length || shown.lookEvery !== before.lookEvery ||
        JSON.stringify(shown.data.model) !== JSON.stringify(before.data.model)) {
      return false;
    }
    for (const [first, end] of changed) {
      for (let index = first; index < end; ++index) if (ok[index] !== before.cameras.ok[index]) return false;
    }
    const values = cameras.values;
    const firstAtOrAfter = (list, row) => {
      let low = 0, high = list.length;
      while (low < high) {
        const middle = (low + high) >> 1;
        if (list[middle] < row) low = middle + 1; else high = middle;
      }
      return low;
    };
    const redraw = (segments, list, write) => {
      const position = segments.geometry.attributes.position;
      let drawn = false;
      for (const [first, end] of changed) {
        const from = firstAtOrAfter(list, first), to = firstAtOrAfter(list, end);
        for (let point = from; point < to; ++point) write(position.array, point, list[point] * 9);
        drawn = drawn || from < to;
      }
      if (!drawn) return;
      position.needsUpdate = true;
      segments.geometry.computeBoundingSphere();
    };
    // Path point k ends segment k - 1 and starts segment k.
    redraw(this.path, this.pathRows, (array, point, at) => {
      for (let axis = 0; axis < 3; ++axis) {
        if (point > 0) array[(point - 1) * 6 + 3 + axis] = values[at + axis];
        if (point < this.pathRows.length - 1) array[point * 6 + axis] = values[at + axis];
      }
    });
    redraw(this.looks, this.lookRows, (array, point, at) => {
      for (let part = 0; part < 6; ++part) array[point * 6 + part] = values[at + part];
    });
    if (this.ends) {
      const { first, last, startBall, startLabel, endBall, endLabel } = this.ends;
      const eyeOf = (index) => new THREE.Vector3(values[index * 9], values[index * 9 + 1], values[index * 9 + 2]);
      startBall.position.copy(eyeOf(first));
      startLabel.position.copy(eyeOf(first));
      endBall.position.copy(eyeOf(last));
      endLabel.position.copy(eyeOf(last).add(new THREE.Vector3(0, -this.bounds.size / 24, 0)));
    }
    return true;
  }

  // What the path and look lines hold now, for tests to hold against a whole build.
  drawnLines() {
    return { path: Array.from(this.path?.geometry.attributes.position.array ?? []),
             looks: Array.from(this.looks?.geometry.attributes.position.array ?? []) };
  }

  placeAttached(row, realize) {
    const { size } = this.bounds;
    this.attached.forEach((shape, entry) => {
      const m = realize && row.attached ? row.attached[entry] : null;
      const shown = finite16(m);
      shape.frame.visible = shape.body.visible = shown;
      if (!shown) return;
      const a = toView(origin(m));
      const points = [];
      for (let axis = 0; axis < 3; ++axis) {
        const b = toView(axisEnd(m, axis, size / 14));
        points.push(a.x, a.y, a.z, b.x, b.y, b.z);
      }
      const position = shape.frame.geometry.attributes.position;
      position.array.set(points);
      position.needsUpdate = true;
      shape.frame.geometry.computeBoundingSphere();
      shape.body.position.copy(a);
    });
  }
}

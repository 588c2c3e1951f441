// The 3D scene: the grid and the host's axes, the eye path and look directions, the followed model
// with a stand-in figure, and the two attached models. Sized once from the first rows, so that new
// rows leave the views where the user put them. The model is drawn at the pose of the row on show.
import * as THREE from 'three';
import { markLabel } from './label_layout.mjs';
import { palette } from './palette.mjs';
import { axisEnd, finite16, kViewSigns, origin } from './scene_data.mjs';

const [sx, sy, sz] = kViewSigns;
export const toView = (p) => new THREE.Vector3(sx * p[0], sy * p[1], sz * p[2]);
export const toHost = (v) => [sx * v.x, sy * v.y, sz * v.z];

// Sets the three segments of `lines` to the axes of the matrix `m`, each `length` long; hands back
// the matrix's origin in the view.
function drawAxes(lines, m, length) {
  const a = toView(origin(m));
  const points = [];
  for (let axis = 0; axis < 3; ++axis) {
    const b = toView(axisEnd(m, axis, length));
    points.push(a.x, a.y, a.z, b.x, b.y, b.z);
  }
  const position = lines.geometry.attributes.position;
  position.array.set(points);
  position.needsUpdate = true;
  lines.geometry.computeBoundingSphere();
  return a;
}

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
  for (const pose of model.poses) {
    if (pose.world) box.expandByPoint(corner.copy(toView(origin(pose.world))));
    for (const point of [...pose.bones, ...pose.locators]) if (point) box.expandByPoint(corner.copy(toView(point)));
  }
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
  parent.add(markLabel(sprite));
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

const fixedLength = (value) => String(Number(value.toPrecision(6)));

function place(object, point) {
  object.visible = point !== null;
  if (point) object.position.copy(toView(point));
}

// A simple body whose eyes are `eyeHeight` above its feet: a capsule, a head and a nose that shows
// which way it faces (+z of its own frame). Lit, so that its shape reads in either view.
function standIn(parent, eyeHeight) {
  const figure = new THREE.Group();
  figure.userData.eyeHeight = eyeHeight;
  const skin = new THREE.MeshLambertMaterial({ color: palette.figure });
  const radius = 0.16 * eyeHeight, bodyTop = 0.82 * eyeHeight;
  const body = new THREE.Mesh(new THREE.CapsuleGeometry(radius, bodyTop - 2 * radius, 6, 16), skin);
  body.position.y = bodyTop / 2;
  const headRadius = 0.11 * eyeHeight;
  const head = new THREE.Mesh(new THREE.SphereGeometry(headRadius, 20, 14), skin);
  head.position.y = eyeHeight;
  const nose = new THREE.Mesh(new THREE.SphereGeometry(0.03 * eyeHeight, 10, 8), new THREE.MeshLambertMaterial({ color: palette.figureFace }));
  nose.position.set(0, eyeHeight, headRadius);
  figure.add(body, head, nose);
  parent.add(figure);
  return figure;
}

export class SceneDrawing {
  constructor(bounds) {
    this.bounds = bounds;
    this.scene = new THREE.Scene();
    this.scene.background = new THREE.Color(palette.background);
    const { step, cells } = bounds;
    this.scene.add(new THREE.GridHelper(cells * step, cells, palette.gridCentre, palette.grid));
    // Only the figure is lit; everything else draws in flat colours.
    this.scene.add(new THREE.HemisphereLight('#ffffff', '#777777', 2.5));
    // The host's axes at the origin, with their names; the legend says how wide a cell is.
    const axisLength = step * Math.max(1, Math.round(cells / 4));
    for (let axis = 0; axis < 3; ++axis) {
      const end = [0, 0, 0];
      end[axis] = axisLength;
      const v = toView(end);
      lines(this.scene, [0, 0, 0, v.x, v.y, v.z], palette.axes[axis]);
      label(this.scene, ['x', 'y', 'z'][axis], v, palette.axes[axis]);
    }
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
      child.traverse((part) => {
        part.geometry?.dispose();
        part.material?.map?.dispose();
        part.material?.dispose();
      });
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

    this.buildModel(shown);

    // The two attached models, moved each frame.
    this.attached = kAttachedNames.map((name, entry) => {
      const frame = lines(drawn, new Array(18).fill(0), palette.attached[entry]);
      const body = ball(drawn, new THREE.Vector3(), palette.attached[entry], marker * 0.9);
      frame.visible = body.visible = false;
      return { frame, body };
    });
    this.placeModel(0);
  }

  // The followed model's frame, bones, locators and the figure, made once and moved to a pose.
  buildModel(shown) {
    const { drawn } = this;
    const { marker } = this.bounds;
    const { model, figureHeight } = shown;
    this.model = model;
    this.poseShown = -1;
    const first = model.poses[0];
    this.modelFrame = lines(drawn, new Array(18).fill(0), palette.axes[0]);
    const colors = [];
    for (let axis = 0; axis < 3; ++axis) {
      const color = new THREE.Color(palette.axes[axis]);
      colors.push(color.r, color.g, color.b, color.r, color.g, color.b);
    }
    this.modelFrame.geometry.setAttribute('color', new THREE.Float32BufferAttribute(colors, 3));
    this.modelFrame.material.vertexColors = true;
    this.modelFrame.material.color.set('#ffffff');
    this.modelLabel = label(drawn, 'model', new THREE.Vector3(), palette.model);
    this.bones = first.bones.map(() => ball(drawn, new THREE.Vector3(), palette.bone, marker * 0.6));
    this.locators = model.names.map((name) => ({
      body: ball(drawn, new THREE.Vector3(), palette.locator, marker * 0.7),
      text: label(drawn, String(name), new THREE.Vector3(), palette.locatorText),
    }));
    // Where the model goes, through the poses the rows show.
    this.modelPath = null;
    if (model.moving) {
      const path = [];
      let previous = null;
      for (const pose of model.poses) {
        if (!pose.world) continue;
        const at = toView(origin(pose.world));
        if (previous) path.push(previous.x, previous.y, previous.z, at.x, at.y, at.z);
        previous = at;
      }
      this.modelPath = lines(drawn, path, palette.modelPath);
    }
    this.figure = figureHeight > 0 ? standIn(drawn, figureHeight) : null;
  }

  // The row's pose of the model; a row past the rows shows the first pose.
  placeModel(index) {
    const { model } = this;
    const poseIndex = index >= 0 && index < model.poseOfRow.length ? model.poseOfRow[index] : 0;
    if (poseIndex === this.poseShown) return;
    this.poseShown = poseIndex;
    const pose = model.poses[poseIndex];
    const { size } = this.bounds;
    const world = pose.world;
    this.modelFrame.visible = this.modelLabel.visible = world !== null;
    if (this.figure) this.figure.visible = world !== null;
    if (world) {
      const a = drawAxes(this.modelFrame, world, size / 10);
      this.modelLabel.position.copy(a);
      if (this.figure) {
        // It stands upright on the model's origin, where the rig lifts the eye from, and faces
        // the model's +z.
        this.figure.position.copy(a);
        const ahead = toView([world[8], 0, world[10]]);
        this.figure.rotation.set(0, ahead.lengthSq() > 1e-12 ? Math.atan2(ahead.x, ahead.z) : 0, 0);
        this.figure.updateMatrixWorld(true);
      }
    }
    this.bones.forEach((body, bone) => place(body, pose.bones[bone]));
    this.locators.forEach((shape, locator) => {
      place(shape.body, pose.locators[locator]);
      place(shape.text, pose.locators[locator]);
    });
  }

  // What the scene draws, in the host's frame, for the tests: the model's pose on show.
  subject() {
    const pose = this.model.poses[Math.max(0, this.poseShown)];
    const at = (object) => (object.visible ? toHost(object.position) : null);
    return {
      key: pose.key,
      model: this.modelLabel.visible ? toHost(this.modelLabel.position) : null,
      bones: this.bones.map(at),
      locators: this.locators.map((shape, index) => ({ name: this.model.names[index], at: at(shape.body) })),
      figure: this.figure && this.figure.visible
        ? { feet: toHost(this.figure.position), eye: toHost(this.figure.localToWorld(new THREE.Vector3(0, this.figure.userData.eyeHeight, 0))),
            facing: toHost(this.figure.localToWorld(new THREE.Vector3(0, 0, 1)).sub(this.figure.position)) }
        : null,
      attached: this.attached.map((shape) => (shape.body.visible ? toHost(shape.body.position) : null)),
    };
  }

  // The legend's entries, [colour, text], for what this scene draws.
  legend(shown) {
    const { lookStride } = this;
    const { step } = this.bounds;
    const { model, cameras } = shown;
    const any = (pick) => model.poses.some((pose) => pick(pose).some((part) => part !== null));
    const anyCamera = cameras.ok.some((ok) => ok === 1);
    const entries = [];
    if (anyCamera) {
      entries.push([palette.path, 'eye path'],
                   [palette.look, 'look direction, eye to target' + (lookStride > 1 ? ` (every ${lookStride} frames)` : '')],
                   [palette.start, 'start'], [palette.end, 'end']);
    }
    if (this.modelPath) entries.push([palette.modelPath, 'where the model goes']);
    if (this.figure) entries.push([palette.figure, `stand-in figure, its eye ${fixedLength(shown.figureHeight)} above the model`]);
    if (any((pose) => pose.bones)) entries.push([palette.bone, 'bones']);
    if (any((pose) => pose.locators)) entries.push([palette.locator, 'locators']);
    kAttachedNames.forEach((name, entry) => {
      if (shown.attachedShown[entry]) entries.push([palette.attached[entry], `model on "${name}"`]);
    });
    entries.push([palette.gridCentre, `grid, its cells ${step} across`]);
    if (anyCamera) entries.push([palette.eye, 'the current eye and its view']);
    return entries;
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
      const a = drawAxes(shape.frame, m, size / 14);
      shape.body.position.copy(a);
    });
  }
}

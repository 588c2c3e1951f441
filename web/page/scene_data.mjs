// What the embedded (or served) rows say, read once into plain arrays; nothing here draws.
import { RowTable } from './row_table.mjs';

// The host's frame is left-handed and WebGL's right-handed: mirroring z shows the host's picture
// unchanged, the camera's view included. Every point the page draws goes through these signs, and
// back through them (the mirror is its own inverse).
export const kViewSigns = Object.freeze([1, 1, -1]);

export const finite3 = (p) => Array.isArray(p) && p.length === 3 && p.every(Number.isFinite);
export const finite16 = (m) => Array.isArray(m) && m.length === 16 && m.every(Number.isFinite);
export const origin = (m) => [m[12], m[13], m[14]];
export function axisEnd(m, axis, length) {
  const d = [m[4 * axis], m[4 * axis + 1], m[4 * axis + 2]];
  const n = Math.hypot(d[0], d[1], d[2]) || 1;
  return [m[12] + (d[0] / n) * length, m[13] + (d[1] / n) * length, m[14] + (d[2] / n) * length];
}

// The cameras the page can look through (finite, with a direction and an up), in WebGL's frame
// (through kViewSigns). Nine numbers a row in
// one array, since pages hold up to some hundred thousand rows. `rows` is a RowTable; given the
// cameras of the rows before and the runs of rows that changed since ([first, end) each), only
// those are read again.
export function readCameras(rows, { previous = null, changed = null } = {}) {
  const count = rows.length;
  const again = previous && changed && previous.ok.length === count;
  const values = again ? previous.values.slice() : new Float64Array(count * 9);
  const ok = again ? previous.ok.slice() : new Uint8Array(count);
  const c = rows.camera;
  for (const [from, to] of again ? changed : [[0, count]]) readRange(rows, c, values, ok, from, to);
  return { values, ok };
}

function readRange(rows, c, values, ok, from, to) {
  for (let index = from; index < to; ++index) {
    const at = index * 9;
    ok[index] = 0;
    values.fill(0, at, at + 9);
    if (!rows.hasCamera(index)) continue;
    let finite = true;
    for (let part = 0; part < 9; ++part) finite = finite && Number.isFinite(c[at + part]);
    if (!finite) continue;
    if ((c[at] === c[at + 3] && c[at + 1] === c[at + 4] && c[at + 2] === c[at + 5]) ||
        (c[at + 6] === 0 && c[at + 7] === 0 && c[at + 8] === 0)) continue;
    for (let part = 0; part < 9; ++part) values[at + part] = kViewSigns[part % 3] * c[at + part];
    ok[index] = 1;
  }
}

const pointOf = (p) => (finite3(p) ? p : null);

// The followed model as C++ placed it, in the host's frame: its poses (where its frame, bones and
// locators are at a key the rows show) and, a row, which pose it shows. A still model has one
// pose, shown by every row. Parts that are not finite are null.
export function readModel(model, rowCount) {
  const names = (model.locators || []).map((locator) => locator.name);
  const still = {
    key: 0,
    world: finite16(model.world) ? model.world : null,
    bones: (model.placed_bones || []).map((bone) => (finite16(bone) ? origin(bone) : null)),
    locators: (model.locators || []).map((locator) => (finite16(locator.placed) ? origin(locator.placed) : null)),
  };
  const moving = Boolean(model.motion) && Array.isArray(model.motion.poses) && model.motion.poses.length > 0;
  const poses = !moving ? [still] : model.motion.poses.map((pose) => ({
    key: pose.key,
    world: finite16(pose.world) ? pose.world : null,
    bones: (pose.bones || []).map(pointOf),
    locators: names.map((name, index) => pointOf((pose.locators || [])[index])),
  }));
  // A part placed by a world matrix that is not finite is nowhere.
  for (const pose of poses) {
    if (pose.world) continue;
    pose.bones = pose.bones.map(() => null);
    pose.locators = pose.locators.map(() => null);
  }
  // Runs of rows, in row order: [first row, pose].
  const poseOfRow = new Uint32Array(rowCount);
  if (moving) {
    const runs = (model.motion.runs || []).filter((run) => Array.isArray(run) && run[1] >= 0 && run[1] < poses.length);
    runs.forEach(([from, pose], index) => {
      const to = index + 1 < runs.length ? runs[index + 1][0] : rowCount;
      poseOfRow.fill(pose, Math.max(0, from), Math.min(rowCount, to));
    });
  }
  return { names, poses, poseOfRow, moving };
}

// Which attached models some row places, so that the legend names only what is drawn; `rows` a
// RowTable.
export function attachedShown(rows, realize) {
  const shown = [false, false];
  if (!realize || !rows.withAttached) return shown;
  for (let index = 0; index < rows.length && !(shown[0] && shown[1]); ++index) {
    for (let entry = 0; entry < 2; ++entry) {
      if (shown[entry] || !rows.hasAttached(index, entry)) continue;
      const at = index * 32 + entry * 16;
      let finite = true;
      for (let part = 0; part < 16; ++part) finite = finite && Number.isFinite(rows.attached[at + part]);
      shown[entry] = finite;
    }
  }
  return shown;
}

// The rows a page's data carries: as JSON ("rows"), or as a block of numbers in base64
// ("rows_block", which pages of many rows carry).
export function rowsOf(data) {
  if (Array.isArray(data.rows)) return RowTable.fromJson(data.rows, Boolean(data.realize));
  if (typeof data.rows_block === 'string') return RowTable.readBase64Block(data.rows_block).rows;
  return RowTable.fromJson([], Boolean(data.realize));
}

// One scene's rows as the page shows them: `rows` a RowTable, the data's own by default; `since`
// the scene shown before and the runs of rows that changed from it, when only those did.
export function readScene(data, rows = rowsOf(data), since = null) {
  return {
    data,
    rows,
    lookEvery: Math.max(1, data.look_every | 0),
    cameras: readCameras(rows, since ? { previous: since.shown.cameras, changed: since.changed } : {}),
    model: readModel(data.model || {}, rows.length),
    // The stand-in figure's eye height, or 0 for none.
    figureHeight: data.figure && Number.isFinite(data.figure.eye_height) && data.figure.eye_height > 0 ? data.figure.eye_height : 0,
    attachedShown: attachedShown(rows, data.realize),
  };
}

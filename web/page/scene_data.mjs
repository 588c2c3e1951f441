// What the embedded (or served) rows say, read once into plain arrays; nothing here draws.

export const finite3 = (p) => Array.isArray(p) && p.length === 3 && p.every(Number.isFinite);
export const finite16 = (m) => Array.isArray(m) && m.length === 16 && m.every(Number.isFinite);
export const origin = (m) => [m[12], m[13], m[14]];
export function axisEnd(m, axis, length) {
  const d = [m[4 * axis], m[4 * axis + 1], m[4 * axis + 2]];
  const n = Math.hypot(d[0], d[1], d[2]) || 1;
  return [m[12] + (d[0] / n) * length, m[13] + (d[1] / n) * length, m[14] + (d[2] / n) * length];
}

// The cameras the page can look through (finite, with a direction and an up), in WebGL's frame:
// the host's frame is left-handed and WebGL's right-handed, so z is mirrored. Nine numbers a row in
// one array, since pages hold up to some hundred thousand rows.
export function readCameras(rows) {
  const values = new Float64Array(rows.length * 9);
  const ok = new Uint8Array(rows.length);
  rows.forEach((row, index) => {
    const c = row.camera;
    if (!c || !finite3(c.eye) || !finite3(c.target) || !finite3(c.up)) return;
    const e = c.eye, t = c.target, u = c.up;
    if ((e[0] === t[0] && e[1] === t[1] && e[2] === t[2]) || (u[0] === 0 && u[1] === 0 && u[2] === 0)) return;
    const at = index * 9;
    values[at] = e[0]; values[at + 1] = e[1]; values[at + 2] = -e[2];
    values[at + 3] = t[0]; values[at + 4] = t[1]; values[at + 5] = -t[2];
    values[at + 6] = u[0]; values[at + 7] = u[1]; values[at + 8] = -u[2];
    ok[index] = 1;
  });
  return { values, ok };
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

// Which attached models some row places, so that the legend names only what is drawn.
export function attachedShown(rows, realize) {
  const shown = [false, false];
  if (!realize) return shown;
  for (const row of rows) {
    if (!row.attached) continue;
    for (let entry = 0; entry < 2; ++entry) shown[entry] = shown[entry] || finite16(row.attached[entry]);
    if (shown[0] && shown[1]) break;
  }
  return shown;
}

// One scene's rows as the page shows them.
export function readScene(data) {
  return {
    data,
    rows: data.rows,
    lookEvery: Math.max(1, data.look_every | 0),
    cameras: readCameras(data.rows),
    model: readModel(data.model || {}, data.rows.length),
    // The stand-in figure's eye height, or 0 for none.
    figureHeight: data.figure && Number.isFinite(data.figure.eye_height) && data.figure.eye_height > 0 ? data.figure.eye_height : 0,
    attachedShown: attachedShown(data.rows, data.realize),
  };
}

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

// The followed model's frame, bones and locators in the host's frame, as C++ placed them; null
// where not finite.
export function readModel(model) {
  const world = finite16(model.world) ? model.world : null;
  const bones = (model.placed_bones || []).map((bone) => (world && finite16(bone) ? bone : null));
  const locators = (model.locators || []).map((locator) => ({
    name: locator.name,
    at: world && finite16(locator.placed) ? origin(locator.placed) : null,
  }));
  return { world, bones, locators };
}

// One scene's rows as the page shows them.
export function readScene(data) {
  return {
    data,
    rows: data.rows,
    lookEvery: Math.max(1, data.look_every | 0),
    cameras: readCameras(data.rows),
    model: readModel(data.model || {}),
  };
}

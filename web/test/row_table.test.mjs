// The page's rows as typed arrays: numbers read back as the rows' text gives them, blocks of the
// server's layout read in place, and changed rows laid over held ones give the whole new rows.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { asText, RowTable } from '../page/row_table.mjs';

const f32 = (bits) => new Float32Array(new Uint32Array([bits]).buffer)[0];

test('a float reads back as the number its nine-digit text gives, halves going to the even digit', () => {
  const cases = [
    [0x3dcccccd, 0.100000001],
    [0x3f800000, 1],
    [0x80000000, -0],
    [0x7f7fffff, 3.40282347e38],
    [0x00000001, 1.40129846e-45],
    [0x4cbebc20, 100000000],
    [0x4e6e6b28, 1e9],
    // Exactly halfway at the ninth digit: printf keeps an even digit, down or up.
    [f32bits(-373 / 1024), -0.364257812],
    [f32bits(375 / 1024), 0.366210938],
    [f32bits(-375 / 1024), -0.366210938],
    [f32bits(371 / 1024), 0.362304688],
    // Near a half, not at one.
    [f32bits(Math.fround(373 / 1024) + 2 ** -25), 0.364257842],
    [0x7fc00000, null],
    [0x7f800000, null],
    [0xff800000, null],
  ];
  for (const [bits, expected] of cases) {
    assert.ok(Object.is(asText(f32(bits)), expected), `0x${bits.toString(16)}: ${asText(f32(bits))} against ${expected}`);
  }
});

function f32bits(value) {
  return new Uint32Array(new Float32Array([value]).buffer)[0];
}
// A block as the server writes it: the head's length, the head, zeros to a multiple of 8, then
// the columns.
function block(rows, { runs = rows.length ? [[0, rows.length]] : [], total = rows.length, attached = false, extra = {} } = {}) {
  const head = new TextEncoder().encode(JSON.stringify({ ...extra, block: { runs, total, attached } }));
  const bodyAt = Math.ceil((4 + head.length) / 8) * 8;
  const n = rows.length;
  const bytes = new Uint8Array(bodyAt + n * (8 + 8 + 36 + (attached ? 128 : 0) + 1));
  const view = new DataView(bytes.buffer);
  view.setUint32(0, head.length, true);
  bytes.set(head, 4);
  let at = bodyAt;
  for (const row of rows) { view.setFloat64(at, row.frame, true); at += 8; }
  for (const row of rows) { view.setFloat64(at, row.time_ms, true); at += 8; }
  for (const row of rows) {
    const values = row.camera ? [...row.camera.eye, ...row.camera.target, ...row.camera.up] : new Array(9).fill(0);
    for (const value of values) { view.setFloat32(at, value ?? NaN, true); at += 4; }
  }
  if (attached) {
    for (const row of rows) {
      for (const m of row.attached) {
        for (let index = 0; index < 16; ++index) { view.setFloat32(at, m ? m[index] ?? NaN : 0, true); at += 4; }
      }
    }
  }
  for (const row of rows) {
    bytes[at++] = (row.camera ? 1 : 0) | (attached && row.attached[0] ? 2 : 0) | (attached && row.attached[1] ? 4 : 0);
  }
  return bytes;
}

const matrix = (seed) => Array.from({ length: 16 }, (_, index) => Math.fround(seed + index / 8));
const rowAt = (frame, seed, { camera = true, attached } = {}) => ({
  frame,
  time_ms: frame * 33,
  camera: camera ? { eye: [seed, 0.5, -seed], target: [0, 1, 0], up: [0, 1, 0] } : null,
  ...(attached ? { attached } : {}),
});

test('a block reads as the rows it holds, cameras missing or not finite, attached models or not', () => {
  const cases = [
    { what: 'cameras', rows: [rowAt(0, 0.25), rowAt(1, 1.5), rowAt(2, -3)], attached: false },
    { what: 'a frame with no camera', rows: [rowAt(0, 0.25), rowAt(1, 0, { camera: false })], attached: false },
    { what: 'a value not finite', rows: [{ ...rowAt(4, 2), camera: { eye: [null, 1, 2], target: [0, 0, 0], up: [0, 1, 0] } }], attached: false },
    { what: 'attached models', rows: [rowAt(0, 1, { attached: [matrix(1), null] }), rowAt(1, 2, { attached: [null, matrix(-2)] })], attached: true },
    { what: 'no rows', rows: [], attached: false },
  ];
  for (const c of cases) {
    const read = RowTable.readBlock(block(c.rows, { attached: c.attached, extra: { generation: 3 } }));
    assert.equal(read.head.generation, 3, c.what);
    assert.equal(read.rows.length, c.rows.length, c.what);
    assert.deepEqual(read.rows.toJson(), c.rows, c.what);
    assert.deepEqual(read.rows.at(-1), c.rows.at(-1), `${c.what}: the last row`);
  }
  // The same rows in base64, as a written page carries them.
  const bytes = block([rowAt(7, 0.75)]);
  const base64 = Buffer.from(bytes).toString('base64');
  assert.deepEqual(RowTable.readBase64Block(base64).rows.toJson(), [rowAt(7, 0.75)]);
});

test('a block whose bytes do not hold what its head says is refused', () => {
  const good = block([rowAt(0, 1), rowAt(1, 2)]);
  const cases = [
    { what: 'empty', bytes: new Uint8Array(0), says: /shorter than its head/ },
    { what: 'a head past the end', bytes: new Uint8Array([200, 0, 0, 0, 123, 125]), says: /shorter than its head/ },
    { what: 'a row short', bytes: good.slice(0, good.length - 1), says: /do not hold the 2 rows/ },
    { what: 'rows past the set', bytes: block([rowAt(0, 1), rowAt(1, 2)], { runs: [[1, 3]], total: 2 }), says: /not runs of rows in order/ },
    { what: 'runs out of order', bytes: block([rowAt(0, 1), rowAt(1, 2)], { runs: [[1, 2], [0, 1]], total: 2 }), says: /not runs of rows in order/ },
    { what: 'an empty run', bytes: block([rowAt(0, 1)], { runs: [[0, 0], [0, 1]], total: 2 }), says: /not runs of rows in order/ },
    { what: 'fewer rows said than sent', bytes: block([rowAt(0, 1), rowAt(1, 2)], { runs: [[0, 1]], total: 2 }), says: /do not hold the 1 rows/ },
    { what: 'no runs', bytes: block([], { runs: {}, total: 2 }), says: /not runs of rows in order/ },
  ];
  for (const c of cases) assert.throws(() => RowTable.readBlock(c.bytes), c.says, c.what);
});

test('the runs of rows that changed, laid over the rows they were told against, are the whole new rows', () => {
  const before = Array.from({ length: 8 }, (_, frame) => rowAt(frame, frame / 4));
  const held = RowTable.readBlock(block(before)).rows;
  const changed = (rows, runs) => rows.map((row, index) => (runs.some(([first, end]) => index >= first && index < end)
    ? rowAt(row.frame, -row.frame - 1) : row));
  const cases = [
    { what: 'the first row', runs: [[0, 1]] },
    { what: 'the last row', runs: [[7, 8]] },
    { what: 'rows in the middle', runs: [[2, 5]] },
    { what: 'runs apart', runs: [[0, 1], [3, 4], [6, 8]] },
    { what: 'nothing', runs: [] },
    { what: 'a row more', runs: [[8, 9]], after: [...before, rowAt(8, 9)] },
    { what: 'a row changed and a row more', runs: [[1, 2], [8, 9]], after: [...changed(before, [[1, 2]]), rowAt(8, 9)] },
    { what: 'rows fewer', runs: [], after: before.slice(0, 5) },
  ];
  for (const c of cases) {
    const after = c.after ?? changed(before, c.runs);
    const sent = c.runs.flatMap(([first, end]) => after.slice(first, end));
    const merged = held.merged(RowTable.readBlock(block(sent, { runs: c.runs, total: after.length })));
    assert.deepEqual(merged.toJson(), after, c.what);
    assert.deepEqual(held.toJson(), before, `${c.what}: the rows held stay as they were`);
  }
  // Rows the held ones do not reach must all come in the block.
  assert.throws(() => held.merged(RowTable.readBlock(block([rowAt(9, 1)], { runs: [[9, 10]], total: 10 }))), /not the ones/);
  assert.throws(() => RowTable.fromJson(before, false).merged(RowTable.readBlock(block([]))), /not the ones/);
});

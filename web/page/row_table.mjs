// The rows of played frames as typed arrays, one column a field, read from the JSON rows or from a
// block of numbers (the server's and the written page's form for many rows: a little-endian
// uint32 head length, the head's JSON, zeros to a multiple of 8, then float64 frame[n], float64
// time_ms[n], float32 camera[9n], float32 attached[32n] when the head says so, uint8 present[n];
// the head's "block" says which runs of rows of how many these are: {"runs", "total", "attached"}).
// A row read back as an object is the JSON row the module's rows are written as: nine
// significant digits, null where a value is not there or not finite.

const kCamera = 1;
const attachedBit = (entry) => 2 << entry;

// The number the rows' text gives for a float of the module: "%.9g", read back. toPrecision rounds
// a value halfway between two nine-digit numbers away from zero, printf to the even one; such
// halves are common among floats (-0.3642578125 is one).
export function asText(value) {
  if (!Number.isFinite(value)) return null;
  if (value === 0) return value;
  const ten = value.toPrecision(10);
  const exponent = ten.indexOf('e');
  const end = exponent < 0 ? ten.length : exponent;
  if (ten[end - 1] === '5') {
    const ninth = ten[end - 2] === '.' ? ten[end - 3] : ten[end - 2];
    const digits = value.toPrecision(40).split('e')[0].replace(/[-.]/g, '').replace(/^0+/, '');
    if (Number(ninth) % 2 === 0 && /^0*$/.test(digits.slice(10))) {
      return Number(`${ten.slice(0, end - 1)}0${ten.slice(end)}`);
    }
  }
  return Number(value.toPrecision(9));
}
const finiteOrNaN = (value) => (typeof value === 'number' && Number.isFinite(value) ? value : NaN);

function bytesOfBase64(text) {
  if (typeof Uint8Array.fromBase64 === 'function') return Uint8Array.fromBase64(text);
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let at = 0; at < binary.length; ++at) bytes[at] = binary.charCodeAt(at);
  return bytes;
}

export class RowTable {
  // columns: { frame, time, camera, attached (or null), present }; json: the rows they were read
  // from, when they came as JSON, given back as they were.
  constructor(columns, json = null) {
    Object.assign(this, columns);
    this.length = columns.frame.length;
    this.json = json;
  }

  get withAttached() { return this.attached !== null; }
  // True when the rows are the module's floats as a block: those a block of changes applies to.
  get fromBlock() { return this.json === null; }

  static fromJson(rows, withAttached) {
    const count = rows.length;
    const frame = new Float64Array(count), time = new Float64Array(count);
    const camera = new Float64Array(count * 9).fill(NaN);
    const attached = withAttached ? new Float64Array(count * 32).fill(NaN) : null;
    const present = new Uint8Array(count);
    rows.forEach((row, index) => {
      frame[index] = row.frame;
      time[index] = row.time_ms;
      const c = row.camera;
      if (c) {
        present[index] |= kCamera;
        [c.eye, c.target, c.up].forEach((part, at) => {
          for (let axis = 0; axis < 3; ++axis) camera[index * 9 + at * 3 + axis] = finiteOrNaN(part?.[axis]);
        });
      }
      for (let entry = 0; attached && entry < 2; ++entry) {
        const m = row.attached?.[entry];
        if (!Array.isArray(m)) continue;
        present[index] |= attachedBit(entry);
        for (let at = 0; at < 16; ++at) attached[index * 32 + entry * 16 + at] = finiteOrNaN(m[at]);
      }
    });
    return new RowTable({ frame, time, camera, attached, present }, rows);
  }

  // A block as bytes: { head, runs, total, rows }, the rows of the runs ([first, end) each, in
  // order) one after another as a table.
  static readBlock(buffer) {
    const bytes = buffer instanceof Uint8Array ? buffer : new Uint8Array(buffer);
    if (bytes.byteOffset % 8 !== 0) return RowTable.readBlock(bytes.slice());
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    if (bytes.byteLength < 4) throw new Error('the rows block is shorter than its head');
    const headSize = view.getUint32(0, true);
    if (headSize > bytes.byteLength - 4) throw new Error('the rows block is shorter than its head');
    const head = JSON.parse(new TextDecoder().decode(bytes.subarray(4, 4 + headSize)));
    const { runs, total, attached: withAttached } = head.block ?? {};
    let count = 0, after = 0;
    for (const run of Array.isArray(runs) ? runs : [null]) {
      const [first, end] = Array.isArray(run) && run.length === 2 ? run : [];
      if (!(Number.isInteger(first) && Number.isInteger(end) && first >= after && first < end && end <= total)) {
        throw new Error('the rows block\'s runs are not runs of rows in order within the set');
      }
      count += end - first;
      after = end;
    }
    const bodyAt = Math.ceil((4 + headSize) / 8) * 8;
    const size = count * (8 + 8 + 36 + (withAttached ? 128 : 0) + 1);
    if (bytes.byteLength - bodyAt !== size) {
      throw new Error(`the rows block's ${bytes.byteLength} bytes do not hold the ${count} rows its head says`);
    }
    let at = bytes.byteOffset + bodyAt;
    const take = (Type, length) => {
      const column = new Type(bytes.buffer, at, length);
      at += length * Type.BYTES_PER_ELEMENT;
      return column;
    };
    const frame = take(Float64Array, count), time = take(Float64Array, count);
    const camera = take(Float32Array, count * 9);
    const attached = withAttached ? take(Float32Array, count * 32) : null;
    const present = take(Uint8Array, count);
    return { head, runs, total, rows: new RowTable({ frame, time, camera, attached, present }) };
  }

  static readBase64Block(text) {
    return RowTable.readBlock(bytesOfBase64(text));
  }

  // These rows, as many as block.total, with the block's rows in place of its runs: the rows as
  // the server played them, of which it sent those that changed.
  merged(block) {
    const { runs, total, rows } = block;
    const covered = Math.min(this.length, total);
    // Rows past these are all the block's.
    let known = this.length;
    for (const [first, end] of runs) if (first <= known && end > known) known = end;
    if (!this.fromBlock || this.withAttached !== rows.withAttached || known < total) {
      throw new Error('these rows are not the ones the block of changes was made against');
    }
    const columns = {};
    for (const [name, width] of [['frame', 1], ['time', 1], ['camera', 9], ['attached', 32], ['present', 1]]) {
      const column = this[name];
      if (!column) {
        columns[name] = null;
        continue;
      }
      const next = new column.constructor(total * width);
      next.set(column.subarray(0, covered * width));
      let at = 0;
      for (const [first, end] of runs) {
        next.set(rows[name].subarray(at * width, (at + end - first) * width), first * width);
        at += end - first;
      }
      columns[name] = next;
    }
    return new RowTable(columns);
  }

  hasCamera(index) { return (this.present[index] & kCamera) !== 0; }
  // Whether row `index` has attached model `entry` (0 on "fall", 1 on "sabel").
  hasAttached(index, entry) { return (this.present[index] & attachedBit(entry)) !== 0; }

  // Row `index` as its JSON; negative counts from the end, as Array's at.
  at(index) {
    const row = index < 0 ? index + this.length : index;
    if (!(row >= 0 && row < this.length)) return undefined;
    if (this.json) return this.json[row];
    const point = (at) => [asText(this.camera[at]), asText(this.camera[at + 1]), asText(this.camera[at + 2])];
    const c = row * 9;
    const out = {
      frame: this.frame[row],
      time_ms: this.time[row],
      camera: this.hasCamera(row) ? { eye: point(c), target: point(c + 3), up: point(c + 6) } : null,
    };
    if (this.attached) {
      out.attached = [0, 1].map((entry) => ((this.present[row] & attachedBit(entry)) === 0 ? null
        : Array.from(this.attached.subarray(row * 32 + entry * 16, row * 32 + entry * 16 + 16), asText)));
    }
    return out;
  }

  toJson() {
    const rows = [];
    for (let index = 0; index < this.length; ++index) rows.push(this.at(index));
    return rows;
  }
}

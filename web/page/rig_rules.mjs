// The rig's rules the page needs in JS: when keys fall and where the model's parts sit. Each is one
// small function so that it can give way to the compiled rules when the server hands them over.

// A track holds this many keys a second, the first at time 0.
export const kKeysPerSecond = 15;

export const keyTimeMs = (key) => (key * 1000) / kKeysPerSecond;

// The key whose time a frame at timeMs shows (within half a frame), or -1.
export function keyAtFrame(timeMs, frameMs, keyCount) {
  const key = Math.round((timeMs * kKeysPerSecond) / 1000);
  if (key < 0 || key >= keyCount) return -1;
  return Math.abs(timeMs - keyTimeMs(key)) <= (frameMs || 0) / 2 ? key : -1;
}

// Row-vector matrices as the host keeps them: p' = p x M, translation in row 3.
export function multiply(a, b) {
  const out = new Array(16);
  for (let r = 0; r < 4; ++r) {
    for (let c = 0; c < 4; ++c) {
      out[4 * r + c] = a[4 * r] * b[c] + a[4 * r + 1] * b[4 + c] + a[4 * r + 2] * b[8 + c] + a[4 * r + 3] * b[12 + c];
    }
  }
  return out;
}

// The mirror between a model's own (glTF) frame and the host's: x flips.
const kMirrorX = Object.freeze([-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]);

// A bone in the world: B x X x M.
export const boneInWorld = (bone, world) => multiply(multiply(bone, kMirrorX), world);

// A locator in the world: L x B x X x M, with L's fourth column taken as (0, 0, 0, 1).
export function locatorInWorld(local, bone, world) {
  const affine = local.slice();
  affine[3] = 0; affine[7] = 0; affine[11] = 0; affine[15] = 1;
  return boneInWorld(multiply(affine, bone), world);
}

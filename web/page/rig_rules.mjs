// What the page needs of the rig's rules comes computed from C++ with the scene: the key rate, and
// the bones (B x X x M) and locators (L x B x X x M) placed in the host's frame. The page keeps no
// copy of the rules themselves.

// The key whose time a frame at timeMs shows (within half a frame), or -1; `keysPerSecond` is the
// rate the scene data states.
export function keyAtFrame(timeMs, frameMs, keyCount, keysPerSecond) {
  const key = Math.round((timeMs * keysPerSecond) / 1000);
  if (!(key >= 0) || key >= keyCount) return -1;
  return Math.abs(timeMs - (key * 1000) / keysPerSecond) <= (frameMs || 0) / 2 ? key : -1;
}

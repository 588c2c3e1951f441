// The lens of the view through the camera: the scene's, or the one the viewer kept for the scene.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fovText, keepFov, lensKey, startingFov } from '../page/lens.mjs';

// A browser's storage, or one that refuses as a full or barred one does.
class MemoryStorage {
  constructor(refuse = false) { this.items = new Map(); this.refuse = refuse; }
  getItem(key) { if (this.refuse) throw new Error('denied'); return this.items.has(key) ? this.items.get(key) : null; }
  setItem(key, value) { if (this.refuse) throw new Error('quota'); this.items.set(key, String(value)); }
  removeItem(key) { if (this.refuse) throw new Error('denied'); this.items.delete(key); }
}

const radians = (degrees) => (degrees * Math.PI) / 180;
const walk = { scene: 'scenes/walk.json', title: 'walk', yfov: radians(40) };
const near = (actual, expected, what) => assert.ok(Math.abs(actual - expected) < 1e-9, `${what}: ${actual} against ${expected}`);

test('a scene starts from its own lens unless the viewer kept one against that lens', () => {
  const stored = (text) => { const storage = new MemoryStorage(); storage.setItem(lensKey(walk), text); return storage; };
  const cases = [
    { what: 'no storage', data: walk, storage: null, fov: 40 },
    { what: 'nothing kept', data: walk, storage: new MemoryStorage(), fov: 40 },
    { what: 'storage refused', data: walk, storage: new MemoryStorage(true), fov: 40 },
    { what: 'kept against another lens', data: walk, storage: stored(JSON.stringify({ scene: 60, fov: 35 })), fov: 40 },
    { what: 'not JSON', data: walk, storage: stored('{'), fov: 40 },
    { what: 'a lens no view can take', data: walk, storage: stored(JSON.stringify({ scene: 40, fov: 180 })), fov: 40 },
    { what: 'a scene of no lens', data: { scene: 'a.json', title: 'a' }, storage: null, fov: 60 },
    { what: 'a lens past a half turn', data: { scene: 'a.json', yfov: 4 }, storage: null, fov: 60 },
  ];
  for (const c of cases) near(startingFov(c.data, c.storage), c.fov, c.what);
  // Kept against the lens the scene has now.
  const storage = new MemoryStorage();
  keepFov(walk, storage, 35);
  near(startingFov(walk, storage), 35, 'kept');
});

test('the viewer\'s lens is kept a scene, and the scene\'s own lens is no choice to keep', () => {
  const storage = new MemoryStorage();
  const other = { ...walk, scene: 'scenes/sample.json' };
  assert.equal(keepFov(walk, storage, 35), true);
  near(startingFov(walk, storage), 35, 'this scene');
  near(startingFov(other, storage), 40, 'another scene');
  keepFov(walk, storage, startingFov({ ...walk, scene: 'x' }, null));
  assert.equal(storage.items.size, 0, 'the scene\'s own lens clears what was kept');
  // Pages of no scene file are told apart by their titles.
  assert.notEqual(lensKey({ scene: '', title: 'a' }), lensKey({ scene: '', title: 'b' }));
  assert.notEqual(lensKey({ scene: 'a' }), lensKey({ scene: '', title: 'a' }));
  assert.equal(keepFov(walk, new MemoryStorage(true), 35), false, 'a storage that refuses');
});

test('the field shows a lens to a hundredth of a degree', () => {
  for (const [degrees, text] of [[40.00000000000001, '40'], [59.99999999999999, '60'], [35.5, '35.5'], [12.3456, '12.35']]) {
    assert.equal(fovText(degrees), text, String(degrees));
  }
});

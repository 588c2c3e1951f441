// The track editor's state without a page: edits, control keys, undo and redo, the selection,
// unsaved edits.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { EditorState, everyNthKey, fitControls } from '../page/editor_state.mjs';

// Three keys that tell each other apart by x.
const track = () => [[0, 1, 2, 0, 0, 0], [10, 1, 2, 0, 90, 0], [20, 1, 2, 0, 180, 0]];
const xs = (keys) => keys && keys.map((key) => key[0]);

// Insert and delete that add and remove keys of the track (and so retime the rest of it).
function loaded({ selected = 0, editable = true, keepLength = false } = {}) {
  const state = new EditorState();
  state.keepLength = keepLength;
  state.load(track(), editable);
  state.select(selected);
  return state;
}

// Each step is a method with its arguments; after all steps, the keys (by x), the selection,
// and how many steps Undo and Redo hold.
const cases = [
  { name: 'a field edit', steps: [['setField', 'x', 5]], keys: [5, 10, 20], selected: 0, undo: 1, redo: 0 },
  { name: 'a field by its index', steps: [['select', 2], ['setField', 0, -4]], keys: [0, 10, -4], selected: 2, undo: 1, redo: 0 },
  { name: 'a field that is not a finite number', steps: [['setField', 'x', NaN], ['setField', 'y', Infinity], ['setField', 'z', '3']],
    keys: [0, 10, 20], selected: 0, undo: 0, redo: 0 },
  { name: 'a field that is no field', steps: [['setField', 'w', 1], ['setField', 6, 1]], keys: [0, 10, 20], selected: 0, undo: 0, redo: 0 },
  { name: 'an edit with nothing selected', steps: [['select', -1], ['setField', 'x', 5], ['insertAfter'], ['deleteSelected']],
    keys: [0, 10, 20], selected: -1, undo: 0, redo: 0 },
  { name: 'insert selects the copy', steps: [['select', 1], ['insertAfter']], keys: [0, 10, 10, 20], selected: 2, undo: 1, redo: 0 },
  { name: 'insert after the last key', steps: [['select', 2], ['insertAfter']], keys: [0, 10, 20, 20], selected: 3, undo: 1, redo: 0 },
  { name: 'delete keeps the place', steps: [['select', 1], ['deleteSelected']], keys: [0, 20], selected: 1, undo: 1, redo: 0 },
  { name: 'delete of the last key selects the new last', steps: [['select', 2], ['deleteSelected']], keys: [0, 10], selected: 1, undo: 1, redo: 0 },
  { name: 'the only key stays', steps: [['deleteSelected'], ['deleteSelected'], ['deleteSelected']], keys: [20], selected: 0, undo: 2, redo: 0 },
  { name: 'undo', steps: [['setField', 'x', 5], ['undo']], keys: [0, 10, 20], selected: 0, undo: 0, redo: 1 },
  { name: 'redo', steps: [['setField', 'x', 5], ['undo'], ['redo']], keys: [5, 10, 20], selected: 0, undo: 1, redo: 0 },
  { name: 'undo in order', steps: [['setField', 'x', 5], ['setField', 'x', 6], ['undo']], keys: [5, 10, 20], selected: 0, undo: 1, redo: 1 },
  { name: 'undo past the start', steps: [['setField', 'x', 5], ['undo'], ['undo'], ['undo']], keys: [0, 10, 20], selected: 0, undo: 0, redo: 1 },
  { name: 'redo past the end', steps: [['setField', 'x', 5], ['undo'], ['redo'], ['redo']], keys: [5, 10, 20], selected: 0, undo: 1, redo: 0 },
  { name: 'an edit after undo ends redo', steps: [['setField', 'x', 5], ['undo'], ['setField', 'y', 7]], keys: [0, 10, 20], selected: 0, undo: 1, redo: 0 },
  { name: 'undo of an insert brings the selection back in range', steps: [['select', 2], ['insertAfter'], ['undo']],
    keys: [0, 10, 20], selected: 2, undo: 0, redo: 1 },
  { name: 'undo of a delete', steps: [['select', 2], ['deleteSelected'], ['undo']], keys: [0, 10, 20], selected: 1, undo: 0, redo: 1 },
  { name: 'a selection past the keys', steps: [['select', 3]], keys: [0, 10, 20], selected: -1, undo: 0, redo: 0 },
  { name: 'a selection before the keys', steps: [['select', -2]], keys: [0, 10, 20], selected: -1, undo: 0, redo: 0 },
];

for (const { name, steps, keys, selected, undo, redo } of cases) {
  test(`editor: ${name}`, () => {
    const state = loaded();
    for (const [method, ...args] of steps) state[method](...args);
    assert.deepEqual(xs(state.keys), keys);
    assert.equal(state.selected, selected);
    assert.equal(state.undoStack.length, undo, 'undo steps');
    assert.equal(state.redoStack.length, redo, 'redo steps');
  });
}

test('editor: an edit hands back the keys to play, and nothing when nothing changed', () => {
  const state = loaded();
  const changed = state.setField('y', 3);
  assert.equal(changed.keys, state.keys);
  assert.equal(state.setField('y', NaN), null);
  assert.deepEqual(state.undo().keys, track());
  assert.equal(state.undo(), null, 'undo past the start');
});

test('editor: undo holds copies, not the keys an edit goes on to change', () => {
  const state = loaded();
  state.setField('x', 5);
  state.setField('x', 6);
  state.undo();
  assert.deepEqual(xs(state.keys), [5, 10, 20]);
  state.undo();
  assert.deepEqual(xs(state.keys), [0, 10, 20]);
});

test('editor: a track that cannot be edited takes no edit, and undo still travels', () => {
  const state = loaded({ editable: false });
  for (const edit of [() => state.setField('x', 5), () => state.insertAfter(), () => state.deleteSelected()]) {
    assert.equal(edit(), null);
  }
  assert.deepEqual(xs(state.keys), [0, 10, 20]);
  assert.equal(state.undoStack.length, 0);
});

test('editor: before a track is loaded nothing is selected or edited', () => {
  const state = new EditorState();
  assert.equal(state.select(0), -1);
  assert.equal(state.setField('x', 1), null);
  assert.equal(state.undo(), null);
  assert.equal(state.keys, null);
});

// Dirty: the page's keys differ from the track as last loaded or saved.
const dirtyCases = [
  { name: 'loaded', steps: [], dirty: false },
  { name: 'played', steps: ['edit', 'played'], dirty: true },
  { name: 'played, then saved', steps: ['edit', 'played', 'saved'], dirty: false },
  { name: 'saved, then played again', steps: ['edit', 'played', 'saved', 'edit', 'played'], dirty: true },
  { name: 'played, then the track changed on disk', steps: ['edit', 'played', 'disk'], dirty: false },
];
for (const { name, steps, dirty } of dirtyCases) {
  test(`editor: dirty when ${name}`, () => {
    const state = loaded();
    let pending = null;
    for (const step of steps) {
      if (step === 'edit') pending = state.setField('x', state.keys[0][0] + 1).keys;
      else if (step === 'played') state.played(pending);
      else if (step === 'saved') state.saved();
      else if (step === 'disk') state.setAsideForDisk();
    }
    assert.equal(state.dirty, dirty);
  });
}

test('editor: unsaved edits overtaken by the disk go onto Undo; saved ones do not', () => {
  const unsaved = loaded();
  unsaved.played(unsaved.setField('x', 5).keys);
  assert.equal(unsaved.setAsideForDisk(), true);
  unsaved.load([[100, 0, 0, 0, 0, 0]], true);
  assert.deepEqual(xs(unsaved.undo().keys), [5, 10, 20], 'the edits come back');

  const saved = loaded();
  saved.played(saved.setField('x', 5).keys);
  saved.saved();
  const before = saved.undoStack.length;
  assert.equal(saved.setAsideForDisk(), false);
  assert.equal(saved.undoStack.length, before);
});

// A track of 31 keys, each telling itself apart by x: key i at x = i.
const long = (count = 31) => Array.from({ length: count }, (_, index) => [index, 1, 2, 0, 0.5, 0]);
function longLoaded({ selected = 0, fileControls = null, falloff = 0, every, keysPerSecond = 15 } = {}) {
  const state = new EditorState({ keysPerSecond });
  if (every) state.controlEvery = every;
  state.load(long(), true, fileControls);
  state.setFalloff(falloff);
  state.select(selected);
  return state;
}

test('editor: control keys every so many keys, or the track\'s own', () => {
  const cases = [
    { name: 'one a second by default', options: {}, controls: [0, 15, 30] },
    { name: 'one a second at another rate', options: { keysPerSecond: 10 }, controls: [0, 10, 20, 30] },
    { name: 'every 7', options: { every: 7 }, controls: [0, 7, 14, 21, 28, 30] },
    { name: 'every key', options: { every: 1 }, controls: Array.from({ length: 31 }, (_, index) => index) },
    { name: 'more than the track', options: { every: 100 }, controls: [0, 30] },
    { name: 'the glTF\'s keyframes', options: { fileControls: [0, 4, 9, 30] }, controls: [0, 4, 9, 30] },
    { name: 'keyframes that leave out the ends or the track', options: { fileControls: [9, 4, 44, 4, -1, 2.5] }, controls: [0, 4, 9, 30] },
    { name: 'keyframes on a third of the keys', options: { fileControls: everyNthKey(31, 3) }, controls: everyNthKey(31, 3) },
    { name: 'keyframes on every key: a sampled export', options: { fileControls: everyNthKey(31, 1) }, controls: [0, 15, 30], sampled: true },
  ];
  for (const { name, options, controls, sampled = false } of cases) {
    const state = longLoaded(options);
    assert.deepEqual(state.controls, controls, name);
    assert.equal(state.sampledFile, sampled, name);
  }
});

test('editor: the spacing of control keys is a whole number of keys, and a track\'s own stay', () => {
  const cases = [
    { every: 10, taken: true, controls: [0, 10, 20, 30] },
    { every: 0, taken: false, controls: [0, 15, 30] },
    { every: -5, taken: false, controls: [0, 15, 30] },
    { every: 2.5, taken: false, controls: [0, 15, 30] },
    { every: NaN, taken: false, controls: [0, 15, 30] },
    { every: '10', taken: false, controls: [0, 15, 30] },
  ];
  for (const { every, taken, controls } of cases) {
    const state = longLoaded();
    assert.equal(state.setControlEvery(every), taken, String(every));
    assert.deepEqual(state.controls, controls, String(every));
  }
  const fromFile = longLoaded({ fileControls: [0, 4, 30] });
  assert.equal(fromFile.setControlEvery(10), false);
  assert.deepEqual(fromFile.controls, [0, 4, 30]);
});

test('editor: control keys a track may hold', () => {
  const cases = [
    { steps: [], count: 1, controls: [0] },
    { steps: [3], count: 0, controls: [] },
    { steps: null, count: 5, controls: [0, 4] },
    { steps: [2, 2, 1], count: 5, controls: [0, 1, 2, 4] },
  ];
  for (const { steps, count, controls } of cases) assert.deepEqual(fitControls(steps, count), controls);
  assert.deepEqual(everyNthKey(0, 15), []);
  assert.deepEqual(everyNthKey(1, 15), [0]);
  assert.deepEqual(everyNthKey(16, 15), [0, 15]);
  assert.deepEqual(everyNthKey(17, 15), [0, 15, 16]);
});

// How a field edit reaches the other keys: the server bakes it, so the body says how.
test('editor: a field edit of a control key carries the keys between its neighbours; of another key, its falloff', () => {
  const cases = [
    { name: 'a control key', selected: 15, falloff: 0, spread: { key: 15, from: [15, 1, 2, 0, 0.5, 0], radius: 0, controls: [0, 15, 30] } },
    { name: 'a control key with a falloff', selected: 30, falloff: 4, spread: { key: 30, from: [30, 1, 2, 0, 0.5, 0], radius: 4, controls: [0, 15, 30] } },
    { name: 'another key, no falloff', selected: 7, falloff: 0, spread: undefined },
    { name: 'another key with a falloff', selected: 7, falloff: 3, spread: { key: 7, from: [7, 1, 2, 0, 0.5, 0], radius: 3, controls: [0, 15, 30] } },
  ];
  for (const { name, selected, falloff, spread } of cases) {
    const state = longLoaded({ selected, falloff });
    const body = state.setField('y', 4);
    assert.equal(body.keys[selected][1], 4, name);
    assert.equal(body.keys.filter((key) => key[1] !== 1).length, 1, `${name}: the page moves the key alone`);
    assert.deepEqual(body.spread, spread, name);
  }
  const single = new EditorState();
  single.load([[0, 0, 0, 0, 0, 0]], true);
  single.select(0);
  assert.equal(single.setField('x', 1).spread, undefined, 'a track of one key has no curve to carry');
});

test('editor: the falloff radius is a number of keys, 0 or more', () => {
  for (const [radius, taken] of [[0, true], [2.5, true], [40, true], [-1, false], [NaN, false], [Infinity, false], ['3', false]]) {
    const state = longLoaded({ falloff: 2 });
    assert.equal(state.setFalloff(radius), taken, String(radius));
    assert.equal(state.falloff, taken ? radius : 2, String(radius));
  }
});

test('editor: a placement is sent from the keys as they are then, as a drag goes on', () => {
  const state = longLoaded({ selected: 15 });
  const first = state.placeBody({ key: 15, eye: [1, 2, 3] });
  assert.deepEqual(first.spread.from, [15, 1, 2, 0, 0.5, 0]);
  assert.deepEqual(first.place, { key: 15, eye: [1, 2, 3] });
  const moved = long();
  moved[15] = [40, 2, 2, 0, 0.5, 0];
  state.played(moved);
  assert.deepEqual(state.placeBody({ key: 15, eye: [1, 2, 4] }).spread.from, [40, 2, 2, 0, 0.5, 0]);
  assert.equal(state.placeBody({ key: 7, eye: [0, 0, 0] }).spread, undefined);
  assert.equal(state.placeBody({ key: 31, eye: [0, 0, 0] }), null);
  state.editable = false;
  assert.equal(state.placeBody({ key: 15, eye: [0, 0, 0] }), null);
});

// Keeping the shot's length: Insert and Delete add and remove control keys; the track keeps its keys.
test('editor: insert and delete of control keys keep the shot\'s length', () => {
  const cases = [
    { name: 'insert at a key between control keys', steps: [['select', 7], ['insertAfter']], controls: [0, 7, 15, 30], selected: 7, undo: 1 },
    { name: 'insert after a control key, halfway to the next', steps: [['select', 15], ['insertAfter']], controls: [0, 15, 22, 30], selected: 22, undo: 1 },
    { name: 'insert after the last control key', steps: [['select', 30], ['insertAfter']], controls: [0, 15, 30], selected: 30, undo: 0 },
    { name: 'insert where control keys are next to each other', steps: [['select', 7], ['insertAfter'], ['select', 8], ['insertAfter'], ['select', 7], ['insertAfter']],
      controls: [0, 7, 8, 15, 30], selected: 7, undo: 2 },
    { name: 'delete a control key', steps: [['select', 15], ['deleteSelected']], controls: [0, 30], selected: 15, undo: 1 },
    { name: 'delete the first or last control key', steps: [['select', 0], ['deleteSelected'], ['select', 30], ['deleteSelected']], controls: [0, 15, 30], selected: 30, undo: 0 },
    { name: 'delete a key that is no control key', steps: [['select', 4], ['deleteSelected']], controls: [0, 15, 30], selected: 4, undo: 0 },
    { name: 'undo of an insert', steps: [['select', 7], ['insertAfter'], ['undo']], controls: [0, 15, 30], selected: 7, undo: 0 },
    { name: 'redo of a delete', steps: [['select', 15], ['deleteSelected'], ['undo'], ['redo']], controls: [0, 30], selected: 15, undo: 1 },
  ];
  for (const { name, steps, controls, selected, undo } of cases) {
    const state = longLoaded();
    for (const [method, ...args] of steps) state[method](...args);
    assert.deepEqual(state.controls, controls, name);
    assert.equal(state.keys.length, 31, `${name}: the length`);
    assert.deepEqual(xs(state.keys), xs(long()), `${name}: the keys`);
    assert.equal(state.selected, selected, name);
    assert.equal(state.undoStack.length, undo, `${name}: undo steps`);
  }
});

test('editor: what insert and delete of control keys ask the server', () => {
  const state = longLoaded({ selected: 7 });
  const inserted = state.insertAfter();
  assert.equal(inserted.unchanged, true, 'an inserted control key lies on the curve: nothing to bake');
  state.select(15);
  const deleted = state.deleteSelected();
  assert.deepEqual(deleted.rebake, { controls: [0, 7, 30], between: [1, 2] });
  assert.equal(deleted.keys.length, 31);
  const reasons = [
    [-1, 'select a key first'],
    [4, 'this key is not a control key: select one to delete'],
    [30, 'the first and last control keys hold the shot\'s length'],
    [15, null],
  ];
  for (const [selected, reason] of reasons) assert.equal(longLoaded({ selected }).cannotDelete, reason, `key ${selected}`);
});

test('editor: insert and delete that change the length carry the control keys with the keys after them', () => {
  const cases = [
    { name: 'insert', steps: [['select', 7], ['insertAfter']], length: 32, controls: [0, 16, 31] },
    { name: 'delete a key', steps: [['select', 7], ['deleteSelected']], length: 30, controls: [0, 14, 29] },
    { name: 'delete a control key', steps: [['select', 15], ['deleteSelected']], length: 30, controls: [0, 29] },
    { name: 'delete the last key', steps: [['select', 30], ['deleteSelected']], length: 30, controls: [0, 15, 29] },
  ];
  for (const { name, steps, length, controls } of cases) {
    const state = longLoaded();
    state.keepLength = false;
    for (const [method, ...args] of steps) state[method](...args);
    assert.equal(state.keys.length, length, name);
    assert.deepEqual(state.controls, controls, name);
  }
});

test('editor: the same track loaded again keeps the control keys made here; another track has its own', () => {
  const cases = [
    { name: 'the same track, as after a save', keys: long(), own: null, controls: [0, 7, 15, 30] },
    { name: 'a track of another length', keys: long(20), own: null, controls: [0, 15, 19] },
    { name: 'the track made again from its glTF', keys: long(), own: [0, 10, 30], controls: [0, 10, 30] },
    { name: 'no track', keys: null, own: null, controls: null },
  ];
  for (const { name, keys, own, controls } of cases) {
    const state = longLoaded({ selected: 7 });
    state.insertAfter();
    state.load(keys, true, own);
    assert.deepEqual(state.controls, controls, name);
  }
});

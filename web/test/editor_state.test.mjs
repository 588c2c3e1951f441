// The track editor's state without a page: edits, undo and redo, the selection, unsaved edits.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { EditorState } from '../page/editor_state.mjs';

// Three keys that tell each other apart by x.
const track = () => [[0, 1, 2, 0, 0, 0], [10, 1, 2, 0, 90, 0], [20, 1, 2, 0, 180, 0]];
const xs = (keys) => keys && keys.map((key) => key[0]);

function loaded({ selected = 0, editable = true } = {}) {
  const state = new EditorState();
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
  assert.equal(changed, state.keys);
  assert.equal(state.setField('y', NaN), null);
  assert.deepEqual(state.undo(), track());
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
      if (step === 'edit') pending = state.setField('x', state.keys[0][0] + 1);
      else if (step === 'played') state.played(pending);
      else if (step === 'saved') state.saved();
      else if (step === 'disk') state.setAsideForDisk();
    }
    assert.equal(state.dirty, dirty);
  });
}

test('editor: unsaved edits overtaken by the disk go onto Undo; saved ones do not', () => {
  const unsaved = loaded();
  unsaved.played(unsaved.setField('x', 5));
  assert.equal(unsaved.setAsideForDisk(), true);
  unsaved.load([[100, 0, 0, 0, 0, 0]], true);
  assert.deepEqual(xs(unsaved.undo()), [5, 10, 20], 'the edits come back');

  const saved = loaded();
  saved.played(saved.setField('x', 5));
  saved.saved();
  const before = saved.undoStack.length;
  assert.equal(saved.setAsideForDisk(), false);
  assert.equal(saved.undoStack.length, before);
});

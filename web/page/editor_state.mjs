// The track editor's state: the keys, the selected key, undo and redo, and whether the keys on the
// page differ from the track as last loaded or saved. No DOM and no drawing: the page's editor
// calls these and plays whatever keys they hand back.
//
// A key is [x, y, z, ax, ay, az]. Every edit that changes the keys returns the new keys (which the
// page sends to be played), or null when nothing changed.

export const kKeyFields = Object.freeze(['x', 'y', 'z', 'ax', 'ay', 'az']);

const copyKeys = (keys) => keys.map((key) => key.slice());

export class EditorState {
  constructor() {
    this.keys = null;
    this.selected = -1;
    this.editable = false;
    this.dirty = false;
    this.undoStack = [];
    this.redoStack = [];
  }

  // A key index, or -1 where there is no such key.
  select(index) {
    this.selected = this.keys && index >= 0 && index < this.keys.length ? index : -1;
    return this.selected;
  }

  // Keeps keys for Undo; any new edit ends what Redo could bring back.
  remember(keys = this.keys) {
    this.undoStack.push(copyKeys(keys));
    this.redoStack = [];
  }

  snapshot() {
    return this.keys ? copyKeys(this.keys) : null;
  }

  get canUndo() { return this.keys !== null && this.undoStack.length > 0; }
  get canRedo() { return this.keys !== null && this.redoStack.length > 0; }

  #change(mutate) {
    if (!this.keys || !this.editable) return null;
    this.remember();
    const keys = copyKeys(this.keys);
    mutate(keys);
    this.keys = keys;
    this.select(Math.min(this.selected, keys.length - 1));
    return keys;
  }

  // One field of the selected key; a value that is not a finite number changes nothing.
  setField(field, value) {
    const at = typeof field === 'number' ? field : kKeyFields.indexOf(field);
    if (this.selected < 0 || at < 0 || at >= kKeyFields.length || typeof value !== 'number' || !Number.isFinite(value)) {
      return null;
    }
    const key = this.selected;
    return this.#change((keys) => { keys[key][at] = value; });
  }

  // A copy of the selected key right after it, which becomes the selected one.
  insertAfter() {
    if (this.selected < 0) return null;
    const at = this.selected;
    const keys = this.#change((list) => list.splice(at + 1, 0, list[at].slice()));
    if (keys) this.select(at + 1);
    return keys;
  }

  // A track keeps at least one key; the selection stays at the same place, or the new last key.
  deleteSelected() {
    if (this.selected < 0 || !this.keys || this.keys.length < 2) return null;
    const at = this.selected;
    return this.#change((keys) => keys.splice(at, 1));
  }

  #travel(from, to) {
    if (!from.length || !this.keys) return null;
    to.push(copyKeys(this.keys));
    this.keys = from.pop();
    this.select(Math.min(this.selected, this.keys.length - 1));
    return this.keys;
  }

  undo() { return this.#travel(this.undoStack, this.redoStack); }
  redo() { return this.#travel(this.redoStack, this.undoStack); }

  // The keys as the module played them (a placed key is the module's): the page's, not yet saved.
  played(keys) {
    this.keys = keys;
    this.dirty = true;
  }

  saved() {
    this.dirty = false;
  }

  // The track changed on disk: unsaved edits go onto Undo rather than being lost. Says whether
  // there were any.
  setAsideForDisk() {
    const hadEdits = this.dirty && this.keys !== null;
    if (hadEdits) this.remember();
    this.dirty = false;
    return hadEdits;
  }

  // The keys of the track as loaded; the selection is taken again by the caller.
  load(keys, editable) {
    this.keys = keys;
    this.editable = Boolean(editable);
  }
}

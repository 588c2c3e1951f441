// The track editor's state: the keys, the control keys over them, the selected key, undo and redo,
// and whether the keys on the page differ from the track as last loaded or saved. No DOM and no
// drawing: the page's editor calls these and sends whatever they hand back to be played.
//
// A key is [x, y, z, ax, ay, az]; the track plays 15 of them a second. The control keys are the
// few an artist moves: rising key indices, always with the first and the last key. A track made
// from glTF brings its own (the file's keyframes); any other has one every `controlEvery` keys.
// How a moved key carries the keys around it (along the curve between its neighbouring control
// keys, or by the falloff radius) is worked out by the server, with the rig's own rules: an edit
// hands back the body of a play, {keys, spread?, rebake?}, or null when nothing changed.

export const kKeyFields = Object.freeze(['x', 'y', 'z', 'ax', 'ay', 'az']);

const copyKeys = (keys) => keys.map((key) => key.slice());

// Every `every` keys from the first, and the last.
export function everyNthKey(keyCount, every) {
  const steps = [];
  if (keyCount < 1) return steps;
  for (let step = 0; step < keyCount - 1; step += every) steps.push(step);
  steps.push(keyCount - 1);
  return steps;
}

// Control keys a track may hold: whole indices within it, rising, with its first and last key.
export function fitControls(steps, keyCount) {
  if (keyCount < 1) return [];
  const inside = (steps || []).filter((step) => Number.isInteger(step) && step >= 0 && step < keyCount);
  return [...new Set([0, ...inside, keyCount - 1])].sort((a, b) => a - b);
}

export class EditorState {
  // `keysPerSecond` is the rate the scene data states: where the track brings no control keys of
  // its own, there is one a second to begin with (one every key without a rate).
  constructor({ keysPerSecond = 0 } = {}) {
    this.keys = null;
    this.controls = null;
    // The track's own control keys (from its glTF), or null where they are every so many keys;
    // whether the glTF had keyframes on most keys (sampled as it was exported), and so none of its own.
    this.fileControls = null;
    this.sampledFile = false;
    this.controlEvery = keysPerSecond >= 1 ? Math.round(keysPerSecond) : 1;
    // Keys a moved key that is not a control key carries with it, either side: 0 moves it alone.
    this.falloff = 0;
    // Insert and Delete work on control keys and keep the shot's length; when not, they add and
    // remove keys of the track, which moves every later key in time.
    this.keepLength = true;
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

  // The place of a key among the control keys, or -1 where it is none.
  controlIndex(index = this.selected) {
    return this.controls ? this.controls.indexOf(index) : -1;
  }

  isControl(index = this.selected) {
    return this.controlIndex(index) >= 0;
  }

  // The control key after or before the selected key (direction +1 or -1), or -1.
  neighbourControl(direction) {
    if (!this.controls || this.selected < 0) return -1;
    const found = direction > 0 ? this.controls.find((step) => step > this.selected)
      : [...this.controls].reverse().find((step) => step < this.selected);
    return found ?? -1;
  }

  // Control keys every `every` keys, for a track that brings none: false, changing nothing, for
  // anything but a whole number of keys from 1 up.
  setControlEvery(every) {
    if (!Number.isInteger(every) || every < 1 || this.fileControls) return false;
    this.controlEvery = every;
    if (this.keys) this.controls = everyNthKey(this.keys.length, every);
    return true;
  }

  // A radius in keys, 0 or more; false, changing nothing, for anything else.
  setFalloff(radius) {
    if (typeof radius !== 'number' || !Number.isFinite(radius) || radius < 0) return false;
    this.falloff = radius;
    return true;
  }

  snapshot() {
    return this.keys ? { keys: copyKeys(this.keys), controls: this.controls.slice() } : null;
  }

  // Keeps the keys and control keys for Undo; any new edit ends what Redo could bring back.
  remember(snapshot = this.snapshot()) {
    if (!snapshot) return;
    this.undoStack.push(snapshot);
    this.redoStack = [];
  }

  get canUndo() { return this.keys !== null && this.undoStack.length > 0; }
  get canRedo() { return this.keys !== null && this.redoStack.length > 0; }

  // How an edit of key `index`, which held `from`, reaches the others; null where it moves alone.
  #spread(index, from) {
    const curve = this.controls.length >= 2;
    if (!(curve && this.isControl(index)) && !(this.falloff > 0)) return null;
    const spread = { key: index, from: from.slice(), radius: this.falloff };
    if (curve) spread.controls = this.controls.slice();
    return spread;
  }

  #change(mutate) {
    if (!this.keys || !this.editable) return null;
    this.remember();
    const keys = copyKeys(this.keys);
    const body = mutate(keys) || {};
    this.keys = keys;
    this.select(Math.min(this.selected, keys.length - 1));
    return { keys, ...body };
  }

  // One field of the selected key; a value that is not a finite number changes nothing.
  setField(field, value) {
    const at = typeof field === 'number' ? field : kKeyFields.indexOf(field);
    if (this.selected < 0 || at < 0 || at >= kKeyFields.length || typeof value !== 'number' || !Number.isFinite(value)) {
      return null;
    }
    const key = this.selected;
    return this.#change((keys) => {
      const from = keys[key].slice();
      keys[key][at] = value;
      const spread = this.#spread(key, from);
      return spread ? { spread } : null;
    });
  }

  // The body that places key `place.key` where the page asks ({key, eye, target?, up?}), built from
  // the keys as they are when it is sent: during a drag each step carries on from the last.
  placeBody(place) {
    if (!this.keys || !this.editable || !(place.key >= 0 && place.key < this.keys.length)) return null;
    const body = { keys: this.keys, place };
    const spread = this.#spread(place.key, this.keys[place.key]);
    if (spread) body.spread = spread;
    return body;
  }

  // Keeping the length: a control key at the selected key, or, where that is one already, halfway
  // to the next. Otherwise a copy of the selected key right after it, which becomes the selected one.
  insertAfter() {
    if (this.selected < 0 || !this.keys) return null;
    const at = this.selected;
    if (this.keepLength) {
      let step = at;
      if (this.isControl(at)) {
        const next = this.neighbourControl(1);
        if (next < 0 || next - at < 2) return null;
        step = Math.floor((at + next) / 2);
      }
      // The keys stay as they are: the new control key lies on the curve already.
      const body = this.#change(() => { this.controls = fitControls([...this.controls, step], this.keys.length); });
      if (body) this.select(step);
      return body && { ...body, unchanged: true };
    }
    const body = this.#change((list) => {
      list.splice(at + 1, 0, list[at].slice());
      this.controls = fitControls(this.controls.map((step) => (step > at ? step + 1 : step)), list.length);
    });
    if (body) this.select(at + 1);
    return body;
  }

  // Why Delete would do nothing now, or null where it would delete.
  get cannotDelete() {
    if (this.selected < 0 || !this.keys) return 'select a key first';
    if (!this.keepLength) return this.keys.length < 2 ? 'a track keeps at least one key' : null;
    if (!this.isControl()) return 'this key is not a control key: select one to delete';
    const index = this.controlIndex();
    if (index === 0 || index === this.controls.length - 1) return 'the first and last control keys hold the shot\'s length';
    return null;
  }

  // Keeping the length: the selected control key goes, and the keys between its neighbours follow
  // the curve of the control keys left. Otherwise the selected key goes and the later ones move up;
  // the selection stays at the same place, or the new last key.
  deleteSelected() {
    if (this.cannotDelete) return null;
    const at = this.selected;
    if (this.keepLength) {
      const index = this.controlIndex();
      const controls = this.controls.filter((step) => step !== at);
      return this.#change(() => {
        this.controls = controls;
        return { rebake: { controls: controls.slice(), between: [index - 1, index] } };
      });
    }
    return this.#change((keys) => {
      keys.splice(at, 1);
      this.controls = fitControls(this.controls.filter((step) => step !== at).map((step) => (step > at ? step - 1 : step)), keys.length);
    });
  }

  #travel(from, to) {
    if (!from.length || !this.keys) return null;
    to.push(this.snapshot());
    const back = from.pop();
    this.keys = back.keys;
    this.controls = back.controls;
    this.select(Math.min(this.selected, this.keys.length - 1));
    return { keys: this.keys };
  }

  undo() { return this.#travel(this.undoStack, this.redoStack); }
  redo() { return this.#travel(this.redoStack, this.undoStack); }

  // The keys as the module played them (a placed or spread key is the module's): the page's, not
  // yet saved.
  played(keys) {
    this.keys = keys;
    this.controls = fitControls(this.controls, keys.length);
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

  // The keys of the track as loaded, with its own control keys where it has them; the selection
  // is taken again by the caller. The same track again (as after a save: as many keys, the same
  // control keys of its own) keeps the control keys inserted and deleted here.
  load(keys, editable, fileControls = null) {
    const count = keys ? keys.length : 0;
    let own = Array.isArray(fileControls) && fileControls.length ? fitControls(fileControls, count) : null;
    // Keyframes on most keys are an export that sampled every frame, not the artist's own keys.
    this.sampledFile = own !== null && count > 2 && own.length > count / 2;
    if (this.sampledFile) own = null;
    const same = this.keys && keys && this.keys.length === count && JSON.stringify(own) === JSON.stringify(this.fileControls);
    this.keys = keys;
    this.editable = Boolean(editable);
    this.fileControls = own;
    if (!same) this.controls = keys ? own || everyNthKey(count, this.controlEvery) : null;
  }
}

// The served page's editor: the track's keys as handles in the orbit view (the control keys large),
// a gizmo that moves the selected key's eye or turns its aim, the key's numbers (angles in
// degrees), the control keys' spacing and the falloff of other keys, insert, delete, undo, redo,
// save, glTF export, what camtrack info finds in the keys, and flying the view through the camera
// to key it there. Every camera, path and handle it draws comes from rows the module played, and
// every key a moved key carries with it is baked by the server; the keys' state itself is
// EditorState's.
import * as THREE from 'three';
import { TransformControls } from 'three/addons/controls/TransformControls.js';
import { EditorState } from './editor_state.mjs';
import { formatField, parseField, radiansOf } from './numbers.mjs';
import { palette } from './palette.mjs';
import { keyAtFrame } from './rig_rules.mjs';
import { finite3 } from './scene_data.mjs';
import { ServerLink } from './server_link.mjs';
import { toHost, toView } from './scene.mjs';

// A press in the orbit view that moves less than this (CSS pixels) is a click, which picks a key.
const kClickSlack = 4;
// The fields a key is edited by: the name a person reads, the key's value it shows, and whether
// that value is an angle (radians in the key, degrees in the field). Roll is left out: the host's
// up is fixed, so it changes nothing the game shows.
const kFields = Object.freeze([
  { id: 'key-x', name: 'x', at: 0 },
  { id: 'key-y', name: 'y', at: 1 },
  { id: 'key-z', name: 'z', at: 2 },
  { id: 'key-yaw', name: 'yaw (°)', at: 4, angle: true },
  { id: 'key-pitch', name: 'pitch (°)', at: 3, angle: true },
]);

export function startEditor(page, link) {
  const { views, timeline } = page;
  const { size, marker } = page.drawing.bounds;
  const { orbitArea, canvas, through } = views;
  const $ = (id) => document.getElementById(id);
  const errorBox = $('live-error'), status = $('live-status'), editor = $('editor');
  const fields = kFields.map((field) => ({ ...field, input: $(field.id), note: $(`${field.id}-note`) }));
  const keys = new EditorState({ keysPerSecond: page.shown.data.keys_per_second });
  const live = {
    generation: Number($('live-generation')?.textContent ?? -1),
    error: null, keyRows: [], track: null, busy: 0, played: 0, saving: false, problems: [],
    // The runs of rows the last play's reply carried ([first, end) each): those that changed.
    changed: null,
  };
  const keysPerSecond = () => page.shown.data.keys_per_second;
  const keyTimeMs = (index) => (index * 1000) / keysPerSecond();
  const setStatus = (text) => { status.textContent = text; };
  status.hidden = false;
  setStatus('Live: connecting…');
  const server = new ServerLink(link, { onState: takeState, status: setStatus });
  server.hold(page.shown.rows, Number($('live-rows-id')?.textContent ?? 0));

  function showError(text) {
    live.error = text || null;
    errorBox.hidden = !text;
    errorBox.textContent = text ? `${text}\n(the rows below are the last that played)` : '';
  }
  // A failure reads as one: red, and it stays until the next message.
  function say(text, failed = false) {
    $('edit-status').textContent = text;
    $('edit-status').classList.toggle('failed', failed);
    if (!failed) offerStale(false);
  }
  function offerStale(on) {
    $('save-reload').hidden = !on;
    $('save-overwrite').hidden = !on;
  }

  // The handles: a ball at the eye of the module's camera at each key, a control key's larger, all
  // of them one instanced mesh so that a long track draws and picks as fast as a short one.
  // Coloured as the timeline marks them: control keys, the keys between, the selected key and
  // keys camtrack info finds a problem at.
  // Eighty faces: round at a handle's size, and a long track's handles stay cheap to draw.
  const handleGeometry = new THREE.IcosahedronGeometry(1, 1);
  const handleMaterial = new THREE.MeshBasicMaterial({ color: '#ffffff' });
  const controlRadius = marker * 0.45, denseRadius = marker * 0.22;
  const handleColors = {
    control: new THREE.Color(palette.key), dense: new THREE.Color(palette.denseKey),
    selected: new THREE.Color(palette.selectedKey), problem: new THREE.Color(palette.problem),
  };
  const handleHolder = new THREE.Group();
  views.scene.add(handleHolder);
  views.orbitOnly.push({ object: handleHolder, visible: () => keys.keys !== null });
  // handles.mesh draws instance i at key handles.keyOf[i]; handles.instanceOf[key] is -1 where
  // the key's camera has no eye to draw.
  const handles = { mesh: null, keyOf: new Int32Array(0), instanceOf: new Int32Array(0), builtFor: null, colored: -1, flagged: new Set(), controls: new Set() };
  const keyEye = (index) => {
    const row = live.keyRows[index];
    return row && row.camera && finite3(row.camera.eye) ? toView(row.camera.eye) : null;
  };
  const flaggedKeys = () => {
    const count = keys.keys ? keys.keys.length : 0;
    const flagged = new Set();
    for (const problem of live.problems) {
      if (!problem.keys) continue;
      for (let key = problem.keys[0]; key <= problem.keys[1] && key < count; ++key) flagged.add(key);
    }
    return flagged;
  };
  const handleColor = (key) => (key === keys.selected ? handleColors.selected : handles.flagged.has(key) ? handleColors.problem
    : handles.controls.has(key) ? handleColors.control : handleColors.dense);
  function colorHandle(key) {
    const instance = key >= 0 && key < handles.instanceOf.length ? handles.instanceOf[key] : -1;
    if (instance < 0) return;
    handles.mesh.setColorAt(instance, handleColor(key));
    handles.mesh.instanceColor.needsUpdate = true;
  }
  // Places every handle when the keys' rows, the keys or their control keys changed; otherwise
  // only the selection's colour moves.
  function drawHandles() {
    const count = keys.keys ? keys.keys.length : 0;
    const builtFor = { rows: live.keyRows, keys: keys.keys, controls: keys.controls, problems: live.problems };
    const same = handles.builtFor && Object.keys(builtFor).every((name) => handles.builtFor[name] === builtFor[name]);
    if (same) {
      if (handles.colored !== keys.selected) {
        const before = handles.colored;
        handles.colored = keys.selected;
        colorHandle(before);
        colorHandle(keys.selected);
        // The legend names the selected key only while there is one.
        if ((before < 0) !== (keys.selected < 0)) page.writeLegend();
      }
      return;
    }
    handles.builtFor = builtFor;
    handles.flagged = flaggedKeys();
    handles.controls = new Set(keys.controls ?? []);
    if (!handles.mesh || handles.mesh.instanceMatrix.count < count) {
      if (handles.mesh) {
        handleHolder.remove(handles.mesh);
        handles.mesh.dispose();
      }
      handles.mesh = new THREE.InstancedMesh(handleGeometry, handleMaterial, Math.max(count, 16));
      handles.mesh.instanceMatrix.setUsage(THREE.DynamicDrawUsage);
      handles.mesh.boundingSphere = new THREE.Sphere();
      handleHolder.add(handles.mesh);
    }
    const { mesh } = handles;
    handles.keyOf = new Int32Array(count);
    handles.instanceOf = new Int32Array(count).fill(-1);
    const matrix = new THREE.Matrix4();
    const reach = new THREE.Box3();
    let drawn = 0;
    for (let key = 0; key < count; ++key) {
      const at = keyEye(key);
      if (!at) continue;
      const radius = handles.controls.has(key) ? controlRadius : denseRadius;
      matrix.makeScale(radius, radius, radius).setPosition(at);
      reach.expandByPoint(at);
      mesh.setMatrixAt(drawn, matrix);
      mesh.setColorAt(drawn, handleColor(key));
      handles.keyOf[drawn] = key;
      handles.instanceOf[key] = drawn++;
    }
    mesh.count = drawn;
    mesh.instanceMatrix.needsUpdate = true;
    if (mesh.instanceColor) mesh.instanceColor.needsUpdate = true;
    // The bounds culling and picking test first, from the eyes as they are placed: cheaper than
    // three's own pass through every handle's matrix.
    if (drawn) reach.getBoundingSphere(mesh.boundingSphere).radius += controlRadius;
    else mesh.boundingSphere.makeEmpty();
    handles.colored = keys.selected;
    handles.shown = { keys: drawn, control: 0, dense: 0, problem: 0 };
    for (let instance = 0; instance < drawn; ++instance) {
      const key = handles.keyOf[instance];
      if (handles.flagged.has(key)) ++handles.shown.problem;
      if (handles.controls.has(key)) ++handles.shown.control;
      else ++handles.shown.dense;
    }
    page.writeLegend();
  }
  // The legend's entries for the handles, as drawn now: only the kinds of key there are.
  page.keyLegend = () => {
    const shown = handles.shown;
    if (!shown || shown.keys === 0) return [];
    const entries = [];
    if (shown.control) entries.push([palette.key, 'control keys, at the eye as the game plays it, and their marks under the timeline']);
    const rate = `${keysPerSecond()} a second`;
    if (shown.dense) entries.push([palette.denseKey, shown.control ? `the keys between them, ${rate}` : `keys, ${rate}`]);
    if (keys.selected >= 0) entries.push([palette.selectedKey, 'the selected key']);
    if (shown.problem) entries.push([palette.problem, 'a key camtrack info finds a problem at']);
    return entries;
  };
  // The key whose handle is under the pointer, nearest the eye; -1 where there is none.
  const raycaster = new THREE.Raycaster();
  function keyUnder(event) {
    if (!handles.mesh || handles.mesh.count === 0 || keys.keys === null) return -1;
    const box = orbitArea.getBoundingClientRect();
    const pointer = new THREE.Vector2(((event.clientX - box.left) / box.width) * 2 - 1, -((event.clientY - box.top) / box.height) * 2 + 1);
    raycaster.setFromCamera(pointer, views.orbitCamera);
    const hit = raycaster.intersectObject(handles.mesh, false)[0];
    return hit && hit.instanceId !== undefined ? handles.keyOf[hit.instanceId] : -1;
  }

  // The gizmo moves a stand-in at the selected key's eye; the server finds the key for it.
  const gizmo = new TransformControls(views.orbitCamera, orbitArea);
  gizmo.setMode('translate');
  gizmo.setSize(0.9);
  const gizmoHelper = gizmo.getHelper();
  views.scene.add(gizmoHelper);
  views.orbitOnly.push({ object: gizmoHelper, visible: () => gizmo.object !== undefined && gizmo.object !== null });
  const stand = new THREE.Object3D();
  views.scene.add(stand);
  // A press on another key's handle is the key's, even within the gizmo's reach: the gizmo sits
  // out that press, and a click there selects the key. Any other press on the gizmo is the gizmo's:
  // the orbit does not turn with it, nor does it pick a key.
  const onGizmo = () => gizmo.enabled && (gizmo.dragging || gizmo.axis !== null);
  orbitArea.parentElement.addEventListener('pointerdown', (event) => {
    if (event.target !== orbitArea) return;
    const key = keyUnder(event);
    gizmo.enabled = !(key >= 0 && key !== keys.selected);
    views.controls.enabled = !onGizmo();
  }, true);
  window.addEventListener('pointerup', () => {
    if (gizmo.dragging) return;
    views.controls.enabled = true;
    gizmo.enabled = true;
  });
  let dragFrom = null;
  gizmo.addEventListener('change', () => views.render());
  gizmo.addEventListener('dragging-changed', (event) => {
    if (event.value) {
      dragFrom = keys.snapshot();
    } else {
      views.controls.enabled = true;
      if (dragFrom) {
        keys.remember(dragFrom);
        dragFrom = null;
        placeStand();
      }
    }
  });
  // Turning aims the key along the stand's -z, as a camera looks; the host's up stays up.
  const aimOf = () => {
    const eye = stand.position.clone();
    const forward = new THREE.Vector3(0, 0, -1).applyQuaternion(stand.quaternion);
    return { eye: toHost(eye), target: toHost(eye.add(forward)), up: [0, 1, 0] };
  };
  gizmo.addEventListener('objectChange', () => {
    if (!gizmo.dragging || keys.selected < 0) return;
    const place = gizmo.getMode() === 'rotate' ? { key: keys.selected, ...aimOf() } : { key: keys.selected, eye: toHost(stand.position) };
    play({ place });
  });
  function setGizmoMode(mode) {
    gizmo.setMode(mode);
    // Turned about its own axes, the key's yaw and pitch; its roll ring would change nothing.
    gizmo.setSpace(mode === 'rotate' ? 'local' : 'world');
    gizmo.showZ = mode !== 'rotate';
    $('gizmo-move').setAttribute('aria-pressed', String(mode === 'translate'));
    $('gizmo-turn').setAttribute('aria-pressed', String(mode === 'rotate'));
    views.render();
  }
  $('gizmo-move').addEventListener('click', () => setGizmoMode('translate'));
  $('gizmo-turn').addEventListener('click', () => setGizmoMode('rotate'));
  document.addEventListener('keydown', (event) => {
    if (event.target.tagName === 'INPUT' || event.ctrlKey || event.metaKey || event.altKey || page.flying) return;
    if (event.key === 'g' || event.key === 'G') setGizmoMode('translate');
    else if (event.key === 'r' || event.key === 'R') setGizmoMode('rotate');
  });
  const lookMatrix = new THREE.Matrix4();
  function placeStand() {
    const at = keys.selected >= 0 ? keyEye(keys.selected) : null;
    if (at && keys.editable) {
      stand.position.copy(at);
      const camera = live.keyRows[keys.selected].camera;
      if (finite3(camera.target) && finite3(camera.up)) {
        lookMatrix.lookAt(at, toView(camera.target), toView(camera.up));
        stand.quaternion.setFromRotationMatrix(lookMatrix);
      }
      stand.updateMatrixWorld(true);
      if (gizmo.object !== stand) gizmo.attach(stand);
    } else if (gizmo.object) {
      gizmo.detach();
    }
  }

  // A field refused: it keeps what was typed, says why beside it, and nothing changes.
  function refuse(field, reason) {
    field.input.setAttribute('aria-invalid', String(Boolean(reason)));
    field.note.textContent = reason ? `${field.name}: ${reason}; the key keeps its value` : '';
  }
  function showFields(key) {
    const scale = page.drawing.bounds.size;
    for (const field of fields) {
      const { input } = field;
      input.disabled = !key || !keys.editable;
      if (document.activeElement === input && input.getAttribute('aria-invalid') === 'true') continue;
      refuse(field, '');
      const shown = key ? formatField(key[field.at], { scale, angle: field.angle }) : { text: '', exact: '' };
      if (document.activeElement !== input) input.value = shown.text;
      input.title = shown.text !== shown.exact ? `exactly ${shown.exact}${field.angle ? '°' : ''}` : '';
    }
  }
  function showMarks() {
    const count = keys.keys ? keys.keys.length : 0;
    const flagged = flaggedKeys();
    const steps = keys.controls ? keys.controls.filter((key) => key < count) : null;
    timeline.setMarks({ times: Array.from({ length: count }, (_, index) => keyTimeMs(index)), steps, selected: keys.selected,
                        flagged, onStep: (key) => select(key, { moveTo: true }) });
  }

  // Selecting a key from its handle, a problem or a key step moves the playhead to it (moveTo);
  // a frame that shows a key selects it without moving again.
  function select(index, { moveTo = false } = {}) {
    keys.select(index);
    const key = keys.selected >= 0 ? keys.keys[keys.selected] : null;
    const control = keys.controlIndex();
    $('key-label').textContent = !key ? 'no key selected'
      : `key ${keys.selected} (keys 0 to ${keys.keys.length - 1}), at ${(keyTimeMs(keys.selected) / 1000).toFixed(3)} s`
        + (control >= 0 ? `, control key ${control + 1} of ${keys.controls.length}` : '');
    $('delete-key').title = keys.cannotDelete ?? (keys.keepLength ? 'remove this control key: the keys between its neighbours follow the curve of the others' : 'remove this key: the later keys move up in time');
    showFields(key);
    showMarks();
    drawHandles();
    if (!gizmo.dragging) placeStand();
    if (key && moveTo) timeline.showTime(keyTimeMs(keys.selected));
    views.render();
  }

  // One play at a time; while one runs, only the latest keys wait for their turn. A placement
  // ({place}) is sent from the keys as they are when its turn comes, so a drag carries on from
  // its last step.
  let waiting = null;
  async function play(request) {
    if (live.busy) {
      waiting = request;
      return;
    }
    const body = request.place ? keys.placeBody(request.place) : request;
    if (!body) return;
    live.busy = 1;
    try {
      const reply = await server.play(body);
      keys.played(reply.keys);
      live.keyRows = reply.key_rows;
      live.changed = reply.changed;
      showProblems(reply.problems);
      live.played += 1;
      page.applyRows(reply.data, reply.table, reply.base && { base: reply.base, changed: reply.changed });
      select(keys.selected);
      say(`${keys.keys.length} keys, played as the game plays them; not saved`);
    } catch (error) {
      say(`not played: ${error.message}`, true);
    } finally {
      live.busy = 0;
      if (waiting) {
        const next = waiting;
        waiting = null;
        play(next);
      }
    }
  }
  // An edit's new keys are played; the selection has moved with the edit. A control key inserted
  // lies on the curve already: nothing to play.
  function edited(changed) {
    if (!changed) return;
    select(keys.selected, { moveTo: true });
    const { unchanged, ...body } = changed;
    if (unchanged) say(`control key at key ${keys.selected}; the keys are as they were`);
    else play(body);
  }

  for (const field of fields) {
    field.input.addEventListener('change', () => {
      if (keys.selected < 0) return;
      const typed = parseField(field.input.value, field.name);
      refuse(field, typed.error);
      if (typed.error) return;
      edited(keys.setField(field.at, field.angle ? radiansOf(typed.value) : typed.value));
    });
    // Enter takes the value as leaving the field does.
    field.input.addEventListener('keydown', (event) => {
      if (event.key === 'Enter') field.input.dispatchEvent(new Event('change'));
    });
  }

  // What camtrack info finds in the keys, in its own words, each with the keys it is about.
  function showProblems(problems) {
    live.problems = Array.isArray(problems) ? problems : [];
    const list = $('problems-list');
    list.replaceChildren(...live.problems.map((problem) => {
      const item = document.createElement('li');
      if (problem.keys) {
        const [first, last] = problem.keys;
        const go = document.createElement('button');
        go.textContent = first === last ? `key ${first}` : `keys ${first} and ${last}`;
        go.title = 'select the key and move the playhead to it';
        go.addEventListener('click', () => select(first, { moveTo: true }));
        item.append(go);
      }
      item.append(problem.text);
      return item;
    }));
    $('problems-none').hidden = live.problems.length !== 0;
    showMarks();
  }
  $('insert-key').addEventListener('click', () => edited(keys.insertAfter()));
  $('delete-key').addEventListener('click', () => {
    const why = keys.cannotDelete;
    if (why) say(`nothing deleted: ${why}`);
    else edited(keys.deleteSelected());
  });
  // The control keys' spacing, where the track brings none of its own; the falloff of other keys.
  const controlEvery = $('control-every'), falloff = $('falloff'), keepLength = $('keep-length');
  controlEvery.value = String(keys.controlEvery);
  controlEvery.addEventListener('change', () => {
    if (!keys.setControlEvery(Number(controlEvery.value))) {
      say('control key every: a whole number of keys, 1 or more');
      controlEvery.value = String(keys.controlEvery);
      return;
    }
    select(keys.selected);
  });
  falloff.addEventListener('change', () => {
    if (!keys.setFalloff(falloff.value.trim() === '' ? NaN : Number(falloff.value))) {
      say('falloff: a number of keys, 0 or more');
      falloff.value = String(keys.falloff);
    }
  });
  keepLength.addEventListener('change', () => {
    keys.keepLength = keepLength.checked;
    select(keys.selected);
  });
  function showControls() {
    const own = keys.fileControls !== null;
    controlEvery.disabled = own || !keys.keys;
    const source = $('control-source');
    source.textContent = own ? `control keys: the ${keys.controls.length} keyframes of ${live.track?.from_gltf}`
      : keys.sampledFile ? `${live.track?.from_gltf} has a keyframe on most keys (its animation was sampled as it was exported): `
        + 'export it without sampling to edit its own keyframes here' : '';
    source.hidden = !own && !keys.sampledFile;
  }
  $('undo').addEventListener('click', () => edited(keys.undo()));
  $('redo').addEventListener('click', () => edited(keys.redo()));
  document.addEventListener('keydown', (event) => {
    if (!(event.ctrlKey || event.metaKey) || event.target.tagName === 'INPUT') return;
    const key = event.key.toLowerCase();
    if (key === 'z' && !event.shiftKey) edited(keys.undo());
    else if ((key === 'z' && event.shiftKey) || key === 'y') edited(keys.redo());
    else return;
    event.preventDefault();
  });

  // Saves over the track as this page loaded it; when it changed on disk since, the page says so
  // and offers to take it as it is now or to save over it.
  async function save(overwrite) {
    if (!keys.keys) return;
    live.saving = true;
    try {
      const body = { keys: keys.keys, overwrite };
      if (live.track?.version) body.base = live.track.version;
      const reply = await (await server.send('save', body)).json();
      keys.saved();
      if (live.track) live.track.version = reply.version;
      say(`saved ${reply.keys} keys to ${reply.saved}`);
    } catch (error) {
      say(`${/not saved/.test(error.message) ? '' : 'not saved: '}${error.message}; the edits are kept, not saved`, true);
      offerStale(Boolean(error.stale));
    } finally {
      live.saving = false;
    }
  }
  $('save').addEventListener('click', () => save(false));
  $('save-overwrite').addEventListener('click', () => save(true));
  $('save-reload').addEventListener('click', async () => {
    try {
      const next = await server.rows();
      live.generation = -1;
      takeState(next);
      say('the track as it is on disk now; Undo brings the edits back');
    } catch (error) {
      say(`not reloaded: ${error.message}`, true);
    }
  });
  $('export-gltf').addEventListener('click', async () => {
    if (!keys.keys) return;
    try {
      const response = await server.send('export.glb', { keys: keys.keys });
      // The server's name for it, which is never the glTF the scene came from.
      const offered = /filename="([^"]+)"/.exec(response.headers.get('Content-Disposition') ?? '')?.[1];
      const blob = await response.blob();
      const anchor = document.createElement('a');
      anchor.href = URL.createObjectURL(blob);
      anchor.download = offered ?? `${live.track?.name ?? 'track'}-edited.glb`.replace(/[\\/]/g, '_');
      document.body.append(anchor);
      anchor.click();
      anchor.remove();
      setTimeout(() => URL.revokeObjectURL(anchor.href), 10000);
      say(`exported ${keys.keys.length} keys as ${anchor.download}`);
    } catch (error) {
      say(`not exported: ${error.message}`, true);
    }
  });

  // Fly the view through the camera, then "Key here" makes it the selected key.
  const flyButton = $('fly');
  function setFlying(on) {
    page.flying = on;
    flyButton.textContent = on ? 'Stop flying' : 'Fly';
    if (!on) timeline.show(timeline.current);
  }
  flyButton.addEventListener('click', () => setFlying(!page.flying));
  const inThrough = (event) => event.clientX - canvas.getBoundingClientRect().left >= canvas.clientWidth / 2;
  let turn = null;
  canvas.addEventListener('pointerdown', (event) => {
    if (!page.flying || !inThrough(event)) return;
    turn = { x: event.clientX, y: event.clientY };
    canvas.setPointerCapture(event.pointerId);
  });
  canvas.addEventListener('pointermove', (event) => {
    if (!turn) return;
    const up = new THREE.Vector3(0, 1, 0);
    through.rotateOnWorldAxis(up, -(event.clientX - turn.x) * 0.005);
    through.rotateX(-(event.clientY - turn.y) * 0.005);
    through.up.copy(up);
    turn = { x: event.clientX, y: event.clientY };
    views.render();
  });
  canvas.addEventListener('pointerup', () => { turn = null; });
  document.addEventListener('keydown', (event) => {
    if (!page.flying || event.target.tagName === 'INPUT' || event.ctrlKey || event.metaKey) return;
    const step = size / 100;
    const moves = { w: [0, 0, -1], s: [0, 0, 1], a: [-1, 0, 0], d: [1, 0, 0], q: [0, -1, 0], e: [0, 1, 0] };
    const move = moves[event.key.toLowerCase()];
    if (!move) return;
    through.translateX(move[0] * step);
    through.translateY(move[1] * step);
    through.translateZ(move[2] * step);
    event.preventDefault();
    views.render();
  });
  $('key-here').addEventListener('click', () => {
    if (keys.selected < 0 || !keys.keys || !keys.editable) return;
    const forward = new THREE.Vector3();
    through.getWorldDirection(forward);
    const eye = through.position.clone();
    const place = { key: keys.selected, eye: toHost(eye), target: toHost(eye.clone().add(forward)), up: toHost(through.up) };
    keys.remember();
    // The playhead goes to the key while the view is still the flown one, and the view stays
    // there: the key is now where the view is.
    page.flying = true;
    timeline.showTime(keyTimeMs(keys.selected));
    play({ place }).finally(() => {
      page.flying = false;
      flyButton.textContent = 'Fly';
    });
  });

  // A click on a handle selects its key; so does the scrubber at a key's frame.
  let press = null;
  orbitArea.addEventListener('pointerdown', (event) => {
    press = onGizmo() ? null : { x: event.clientX, y: event.clientY };
  });
  orbitArea.addEventListener('pointerup', (event) => {
    const click = press && Math.hypot(event.clientX - press.x, event.clientY - press.y) < kClickSlack;
    press = null;
    if (!click) return;
    const key = keyUnder(event);
    if (key >= 0) select(key, { moveTo: true });
  });
  orbitArea.addEventListener('pointercancel', () => { press = null; });
  timeline.showHooks.push((index) => {
    const row = timeline.rows.at(index);
    // New rows of an edit show the frame that was on show: the selection stays the edit's.
    if (!row || !keys.keys || gizmo.dragging || live.busy) return;
    const key = keyAtFrame(row.time_ms, page.shown.data.frame_ms, keys.keys.length, page.shown.data.keys_per_second);
    if (key >= 0 && key !== keys.selected) select(key);
  });

  function takeState(next) {
    showError(next.error);
    const fresh = next.generation !== live.generation;
    live.generation = next.generation;
    // The source's frames, for the frame label the new rows are shown with; the page's own rows
    // are shown again only when they gain them.
    let relabel = false;
    if (fresh || keys.keys === null) {
      const { track } = next;
      const source = track?.source_frames && track.from_gltf
        ? { file: track.from_gltf, ...track.source_frames, lastKeyMs: keyTimeMs(Math.max(0, (next.keys?.length ?? 1) - 1)) }
        : null;
      relabel = !(fresh && next.data) && JSON.stringify(source) !== JSON.stringify(timeline.source);
      timeline.source = source;
    }
    if (fresh && next.data) {
      if (keys.setAsideForDisk()) {
        $('edit-note').dataset.replaced = '1';
        say('the track changed on disk: its keys replace the edited ones (Undo brings them back)');
      }
      page.applyRows(next.data, next.table);
    }
    if (fresh || keys.keys === null) {
      live.keyRows = next.key_rows || [];
      live.track = next.track;
      keys.load(next.keys, next.track?.editable, next.track?.control_keys);
      // The problems of these keys; an edit's come with its play.
      showProblems(next.problems);
    }
    showControls();
    const track = live.track;
    editor.hidden = !track;
    if (track) {
      const notes = [];
      if (!track.editable) notes.push(`This track cannot be edited here: ${track.not_editable}.`);
      if (track.from_gltf) notes.push(`This track was made from ${track.from_gltf}: saving replaces ${track.file} and leaves ${track.from_gltf} as it was; a new export from it makes the track again.`);
      $('edit-note').textContent = notes.join(' ');
      for (const id of ['insert-key', 'delete-key', 'save', 'key-here']) $(id).disabled = !track.editable;
    }
    setStatus(`Live: whenever the scene${track ? `, ${track.file}` : ''}${track?.from_gltf ? ` or ${track.from_gltf}` : ''} changes on disk, it plays here again as the game plays it`);
    select(keys.selected >= 0 ? keys.selected : 0);
    if (relabel) timeline.show(timeline.current);
  }

  // Leaving, or reloading, with edits that are not saved asks first.
  window.addEventListener('beforeunload', (event) => {
    if (!keys.dirty) return;
    event.preventDefault();
    event.returnValue = '';
  });

  server.listen();
  return { keys, live, play, select, gizmo, stand, keyEye };
}

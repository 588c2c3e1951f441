// The preview page: reads the embedded rows and draws the scene in two views. Served by
// shotrig-play --serve, it also takes new rows as the files change and edits the track's keys;
// every camera it shows is one the module played.
(function () {
  'use strict';

  let data = JSON.parse(document.getElementById('preview-data').textContent);
  let rows = data.rows;
  let lookEvery = Math.max(1, data.look_every | 0);

  // The host's frame is left-handed and WebGL's right-handed: mirroring z shows the host's picture
  // unchanged, the camera's view included.
  const toView = (p) => new THREE.Vector3(p[0], p[1], -p[2]);
  const toHost = (v) => [v.x, v.y, -v.z];

  const finite3 = (p) => Array.isArray(p) && p.length === 3 && p.every(Number.isFinite);
  const finite16 = (m) => Array.isArray(m) && m.length === 16 && m.every(Number.isFinite);

  // The cameras the page can look through (finite, with a direction and an up), in WebGL's frame:
  // nine numbers a row in one array, since pages hold up to some hundred thousand rows.
  function readCameras(list) {
    const values = new Float64Array(list.length * 9);
    const ok = new Uint8Array(list.length);
    list.forEach((row, index) => {
      const c = row.camera;
      if (!c || !finite3(c.eye) || !finite3(c.target) || !finite3(c.up)) return;
      const e = c.eye, t = c.target, u = c.up;
      if ((e[0] === t[0] && e[1] === t[1] && e[2] === t[2]) || (u[0] === 0 && u[1] === 0 && u[2] === 0)) return;
      const at = index * 9;
      values[at] = e[0]; values[at + 1] = e[1]; values[at + 2] = -e[2];
      values[at + 3] = t[0]; values[at + 4] = t[1]; values[at + 5] = -t[2];
      values[at + 6] = u[0]; values[at + 7] = u[1]; values[at + 8] = -u[2];
      ok[index] = 1;
    });
    return { values, ok };
  }
  let { values: cameraValues, ok: usable } = readCameras(rows);
  const vectorAt = (index, part) => {
    const at = index * 9 + part * 3;
    return new THREE.Vector3(cameraValues[at], cameraValues[at + 1], cameraValues[at + 2]);
  };
  const cameraOf = (index) => (usable[index] ? { eye: vectorAt(index, 0), target: vectorAt(index, 1), up: vectorAt(index, 2) } : null);

  // Row-vector matrices as the host keeps them: p' = p x M, translation in row 3.
  function multiply(a, b) {
    const out = new Array(16);
    for (let r = 0; r < 4; ++r) {
      for (let c = 0; c < 4; ++c) {
        out[4 * r + c] = a[4 * r] * b[c] + a[4 * r + 1] * b[4 + c] + a[4 * r + 2] * b[8 + c] + a[4 * r + 3] * b[12 + c];
      }
    }
    return out;
  }
  const mirrorX = [-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];
  const origin = (m) => [m[12], m[13], m[14]];
  const axisEnd = (m, axis, length) => {
    const d = [m[4 * axis], m[4 * axis + 1], m[4 * axis + 2]];
    const n = Math.hypot(d[0], d[1], d[2]) || 1;
    return [m[12] + (d[0] / n) * length, m[13] + (d[1] / n) * length, m[14] + (d[2] / n) * length];
  };

  function readModel(model) {
    const world = finite16(model.world) ? model.world : null;
    const bones = (model.bones || []).map((bone) => (world && finite16(bone) ? multiply(multiply(bone, mirrorX), world) : null));
    // A locator sits at L x B x X x M, with L's fourth column taken as (0, 0, 0, 1).
    const locators = (model.locators || []).map((locator) => {
      const bone = model.bones && model.bones[locator.bone];
      if (!world || !finite16(locator.local) || !finite16(bone)) return { name: locator.name, at: null };
      const local = locator.local.slice();
      local[3] = 0; local[7] = 0; local[11] = 0; local[15] = 1;
      return { name: locator.name, at: origin(multiply(multiply(multiply(local, bone), mirrorX), world)) };
    });
    return { world, bones, locators };
  }
  let { world, bones, locators } = readModel(data.model || {});

  // How big the scene is, for the grid, the markers and the orbit: taken from the first rows, so
  // that new rows leave the views where the user put them.
  const box = new THREE.Box3();
  box.expandByPoint(new THREE.Vector3(0, 0, 0));
  const corner = new THREE.Vector3();
  for (let index = 0; index < rows.length; ++index) {
    if (!usable[index]) continue;
    for (let at = index * 9; at < index * 9 + 6; at += 3) {
      box.expandByPoint(corner.set(cameraValues[at], cameraValues[at + 1], cameraValues[at + 2]));
    }
  }
  if (world) box.expandByPoint(toView(origin(world)));
  for (const bone of bones) if (bone) box.expandByPoint(toView(origin(bone)));
  for (const locator of locators) if (locator.at) box.expandByPoint(toView(locator.at));
  const center = box.getCenter(new THREE.Vector3());
  const size = Math.max(box.getSize(new THREE.Vector3()).length(), 1);
  const mark = size / 60;

  // A grid step of 1, 2 or 5 times a power of ten, about twenty cells across.
  const reach = Math.max(Math.abs(box.min.x), Math.abs(box.max.x), Math.abs(box.min.z), Math.abs(box.max.z), 1);
  const rough = (2 * reach) / 20;
  const power = Math.pow(10, Math.floor(Math.log10(rough)));
  const step = [1, 2, 5, 10].map((f) => f * power).find((s) => s >= rough);
  const cells = 2 * Math.ceil(reach / step);

  const scene = new THREE.Scene();
  scene.background = new THREE.Color(0xffffff);
  const grid = new THREE.GridHelper(cells * step, cells, 0x999999, 0xdddddd);
  scene.add(grid);

  // What the rows and the model draw, rebuilt when new rows come; the grid and axes stay.
  const drawn = new THREE.Group();
  scene.add(drawn);
  function label(text, position, color, parent = drawn) {
    const canvas = document.createElement('canvas');
    const context = canvas.getContext('2d');
    const font = 'bold 40px sans-serif';
    context.font = font;
    canvas.width = Math.ceil(context.measureText(text).width) + 8;
    canvas.height = 52;
    context.font = font;
    context.fillStyle = color;
    context.fillText(text, 4, 40);
    const texture = new THREE.CanvasTexture(canvas);
    texture.colorSpace = THREE.SRGBColorSpace;
    const sprite = new THREE.Sprite(new THREE.SpriteMaterial({ map: texture, depthTest: false, sizeAttenuation: false }));
    // A fixed share of the view's height, near or far.
    const height = 0.045;
    sprite.scale.set((height * canvas.width) / canvas.height, height, 1);
    sprite.position.copy(position);
    sprite.center.set(0, 0);
    parent.add(sprite);
    return sprite;
  }
  function lines(points, color, parent = drawn) {
    const geometry = new THREE.BufferGeometry();
    geometry.setAttribute('position', new THREE.Float32BufferAttribute(points, 3));
    const segments = new THREE.LineSegments(geometry, new THREE.LineBasicMaterial({ color }));
    parent.add(segments);
    return segments;
  }
  function ball(position, color, radius, parent = drawn) {
    const mesh = new THREE.Mesh(new THREE.SphereGeometry(radius, 16, 12), new THREE.MeshBasicMaterial({ color }));
    mesh.position.copy(position);
    parent.add(mesh);
    return mesh;
  }

  // The host's axes at the origin, with their names and the grid's unit.
  const axisLength = step * Math.max(1, Math.round(cells / 4));
  const axisColors = ['#d62728', '#2ca02c', '#1f77b4'];
  for (let axis = 0; axis < 3; ++axis) {
    const end = [0, 0, 0];
    end[axis] = axisLength;
    const v = toView(end);
    lines([0, 0, 0, v.x, v.y, v.z], axisColors[axis], scene);
    label(['x', 'y', 'z'][axis], v, axisColors[axis], scene);
  }
  label(`${axisLength} u`, toView([axisLength, 0, 0]).add(new THREE.Vector3(0, -size / 24, 0)), '#555', scene);

  // The eye path and the look directions.
  // Past some thousands of lines a software-rendered view stalls and the lines read as one mass, so
  // long scenes draw the path through every few rows and fewer look directions.
  const kPathPoints = 20000, kLookLines = 2000;
  let lookStride = 1;
  const attachedNames = ['fall', 'sabel'];
  const attachedColors = [0x9467bd, 0x8c564b];
  let attached = [];
  function build() {
    for (const child of [...drawn.children]) {
      drawn.remove(child);
      child.geometry?.dispose();
      child.material?.map?.dispose();
      child.material?.dispose();
    }
    let usableCount = 0;
    for (let index = 0; index < rows.length; ++index) usableCount += usable[index];
    const pathEvery = Math.max(1, Math.ceil(usableCount / kPathPoints));
    lookStride = lookEvery * Math.max(1, Math.ceil(usableCount / lookEvery / kLookLines));
    const path = [];
    const looks = [];
    let first = -1, last = -1, previous = -1, seen = 0;
    for (let index = 0; index < rows.length; ++index) {
      if (!usable[index]) continue;
      const at = index * 9;
      if (first < 0) first = index;
      last = index;
      if (seen++ % pathEvery === 0 || seen === usableCount) {
        if (previous >= 0) {
          const from = previous * 9;
          path.push(cameraValues[from], cameraValues[from + 1], cameraValues[from + 2], cameraValues[at], cameraValues[at + 1], cameraValues[at + 2]);
        }
        previous = index;
      }
      if (index % lookStride === 0) {
        for (let part = 0; part < 6; ++part) looks.push(cameraValues[at + part]);
      }
    }
    lines(path, 0x1f3a93);
    lines(looks, 0xf28e2b);
    if (first >= 0) {
      const start = vectorAt(first, 0), end = vectorAt(last, 0);
      ball(start, 0x2ca02c, mark);
      label('start', start, '#2ca02c');
      ball(end, 0xd62728, mark);
      label('end', end.clone().add(new THREE.Vector3(0, -size / 24, 0)), '#d62728');
    }

    // The followed model: its frame, bones and locators.
    if (world) {
      const at = origin(world);
      for (let axis = 0; axis < 3; ++axis) {
        const a = toView(at), b = toView(axisEnd(world, axis, size / 10));
        lines([a.x, a.y, a.z, b.x, b.y, b.z], axisColors[axis]);
      }
      label('model', toView(at), '#444');
    }
    for (const bone of bones) if (bone) ball(toView(origin(bone)), 0x777777, mark * 0.6);
    for (const locator of locators) {
      if (!locator.at) continue;
      ball(toView(locator.at), 0xbcbd22, mark * 0.7);
      label(String(locator.name), toView(locator.at), '#8c8c00');
    }

    // The two attached models, moved each frame.
    attached = attachedNames.map((name, entry) => {
      const frame = lines(new Array(18).fill(0), attachedColors[entry]);
      const body = ball(new THREE.Vector3(), attachedColors[entry], mark * 0.9);
      frame.visible = body.visible = false;
      return { frame, body };
    });
  }
  build();
  function placeAttached(row) {
    attached.forEach((shape, entry) => {
      const m = data.realize && row.attached ? row.attached[entry] : null;
      const shown = finite16(m);
      shape.frame.visible = shape.body.visible = shown;
      if (!shown) return;
      const a = toView(origin(m));
      const points = [];
      for (let axis = 0; axis < 3; ++axis) {
        const b = toView(axisEnd(m, axis, size / 14));
        points.push(a.x, a.y, a.z, b.x, b.y, b.z);
      }
      shape.frame.geometry.attributes.position.array.set(points);
      shape.frame.geometry.attributes.position.needsUpdate = true;
      shape.frame.geometry.computeBoundingSphere();
      shape.body.position.copy(a);
    });
  }

  // The camera of the current row, seen from outside: the eye and a short frustum.
  const fovInput = document.getElementById('fov');
  const fov = () => Math.min(150, Math.max(5, Number(fovInput.value) || 60));
  const through = new THREE.PerspectiveCamera(fov(), 1, size / 2000, size * 20);
  const proxy = new THREE.PerspectiveCamera(fov(), 4 / 3, size / 200, size / 8);
  const proxyHelper = new THREE.CameraHelper(proxy);
  scene.add(proxyHelper);
  const eyeBall = ball(new THREE.Vector3(), 0x000000, mark * 0.8, scene);

  const orbitCamera = new THREE.PerspectiveCamera(50, 1, size / 2000, size * 50);
  const orbit = { azimuth: -0.9, elevation: 0.45, radius: size * 0.9 };
  function placeOrbit() {
    orbit.elevation = Math.max(-1.55, Math.min(1.55, orbit.elevation));
    const c = Math.cos(orbit.elevation);
    orbitCamera.position.set(
      center.x + orbit.radius * c * Math.sin(orbit.azimuth),
      center.y + orbit.radius * Math.sin(orbit.elevation),
      center.z + orbit.radius * c * Math.cos(orbit.azimuth));
    orbitCamera.up.set(0, 1, 0);
    orbitCamera.lookAt(center);
  }

  // One renderer draws both views, so the page compiles its shaders once.
  const canvas = document.getElementById('view');
  const renderer = new THREE.WebGLRenderer({ canvas, antialias: false });
  renderer.setPixelRatio(window.devicePixelRatio || 1);
  renderer.setScissorTest(true);

  let current = 0;
  let shownCamera = null;
  // Drawn in the orbit view alone: the key handles and the gizmo.
  const orbitOnly = [];
  // While the user flies the view through the camera, the rows leave that view alone.
  let flying = false;
  const showHooks = [];
  const scrubber = document.getElementById('scrubber');
  const frameLabel = document.getElementById('frame-label');
  const numbers = document.getElementById('row-numbers');
  const noCamera = document.getElementById('no-camera');
  scrubber.max = String(Math.max(0, rows.length - 1));

  const fixed = (v) => (Number.isFinite(v) ? v.toFixed(4).padStart(11) : String(v).padStart(11));
  const triple = (p) => (Array.isArray(p) ? p.map(fixed).join('') : '          -');
  function describe(row, camera) {
    const text = [`frame ${row.frame}   time ${(row.time_ms / 1000).toFixed(3)} s (${row.time_ms} ms)`];
    if (!row.camera) {
      text.push('no camera set in this frame');
    } else {
      text.push(`eye    ${triple(row.camera.eye)}`, `target ${triple(row.camera.target)}`, `up     ${triple(row.camera.up)}`);
      if (!camera) text.push('this camera cannot be looked through (not a number, or no direction)');
    }
    if (data.realize) {
      attachedNames.forEach((name, entry) => {
        const m = row.attached ? row.attached[entry] : null;
        text.push(`${name.padEnd(6)} ${m ? triple(origin(m)) : '  not placed'}`);
      });
    }
    return text.join('\n');
  }

  function render() {
    const width = canvas.clientWidth, height = canvas.clientHeight;
    const ratio = renderer.getPixelRatio();
    if (canvas.width !== Math.floor(width * ratio) || canvas.height !== Math.floor(height * ratio)) {
      renderer.setSize(width, height, false);
    }
    const half = Math.floor(width / 2);
    orbitCamera.aspect = half / Math.max(1, height);
    orbitCamera.updateProjectionMatrix();
    placeOrbit();
    through.fov = proxy.fov = fov();
    through.aspect = proxy.aspect = (width - half) / Math.max(1, height);
    through.updateProjectionMatrix();
    proxy.updateProjectionMatrix();
    proxyHelper.update();

    proxyHelper.visible = eyeBall.visible = shownCamera !== null;
    for (const shown of orbitOnly) shown.object.visible = shown.visible();
    renderer.setViewport(0, 0, half, height);
    renderer.setScissor(0, 0, half, height);
    renderer.render(scene, orbitCamera);
    // The camera does not see itself.
    proxyHelper.visible = eyeBall.visible = false;
    for (const shown of orbitOnly) shown.object.visible = false;
    renderer.setViewport(half, 0, width - half, height);
    renderer.setScissor(half, 0, width - half, height);
    renderer.render(scene, through);
  }

  function show(index) {
    current = Math.max(0, Math.min(rows.length - 1, index | 0));
    const row = rows[current];
    if (!row) {
      frameLabel.textContent = 'no frames';
      numbers.textContent = 'The scene played no frames.';
      noCamera.hidden = false;
      render();
      return;
    }
    const camera = cameraOf(current);
    scrubber.value = String(current);
    frameLabel.textContent = `frame ${row.frame} of ${rows[rows.length - 1].frame}, ${(row.time_ms / 1000).toFixed(3)} s`;
    numbers.textContent = describe(row, camera);
    noCamera.hidden = camera !== null;
    if (camera) {
      shownCamera = camera;
      for (const c of flying ? [proxy] : [through, proxy]) {
        c.position.copy(camera.eye);
        c.up.copy(camera.up).normalize();
        c.lookAt(camera.target);
        c.updateMatrixWorld(true);
      }
      eyeBall.position.copy(camera.eye);
    }
    placeAttached(row);
    for (const hook of showHooks) hook(current);
    render();
  }

  // Playing follows the rows' own times at real speed.
  let playing = false;
  let playStart = 0, playFrom = 0;
  const playButton = document.getElementById('play');
  function setPlaying(on) {
    playing = on && rows.length > 1;
    playButton.textContent = playing ? 'Pause' : 'Play';
    if (!playing) return;
    if (current >= rows.length - 1) show(0);
    playStart = performance.now();
    playFrom = rows[current].time_ms;
    requestAnimationFrame(tick);
  }
  function tick(now) {
    if (!playing) return;
    const time = playFrom + (now - playStart);
    let next = current;
    while (next + 1 < rows.length && rows[next + 1].time_ms <= time) ++next;
    if (next !== current) show(next);
    if (current >= rows.length - 1) {
      setPlaying(false);
      return;
    }
    requestAnimationFrame(tick);
  }
  const stepBy = (by) => { setPlaying(false); show(current + by); };

  playButton.addEventListener('click', () => setPlaying(!playing));
  document.getElementById('step-back').addEventListener('click', () => stepBy(-1));
  document.getElementById('step-forward').addEventListener('click', () => stepBy(1));
  scrubber.addEventListener('input', () => { setPlaying(false); show(Number(scrubber.value)); });
  fovInput.addEventListener('input', render);
  document.addEventListener('keydown', (event) => {
    if (event.target === fovInput || event.altKey || event.ctrlKey || event.metaKey) return;
    if (event.key === 'ArrowLeft') stepBy(-1);
    else if (event.key === 'ArrowRight') stepBy(1);
    else if (event.key === ' ') setPlaying(!playing);
    else return;
    event.preventDefault();
  });

  // Drag and wheel turn and zoom the orbit, on the left half of the canvas. A press that does not
  // move is a click, which picks a key when the page edits; a press on the gizmo is the gizmo's.
  const orbitArea = document.getElementById('orbit-area');
  const pointerClaimed = [];
  let drag = null;
  orbitArea.addEventListener('pointerdown', (event) => {
    if (pointerClaimed.some((claimed) => claimed())) return;
    drag = { x: event.clientX, y: event.clientY, startX: event.clientX, startY: event.clientY };
    orbitArea.setPointerCapture(event.pointerId);
  });
  orbitArea.addEventListener('pointermove', (event) => {
    orbitArea.style.cursor = drag ? 'grabbing' : 'grab';
    if (!drag) return;
    orbit.azimuth -= (event.clientX - drag.x) * 0.01;
    orbit.elevation += (event.clientY - drag.y) * 0.01;
    drag.x = event.clientX;
    drag.y = event.clientY;
    render();
  });
  const orbitClicks = [];
  const endDrag = (event) => {
    if (drag && event.type === 'pointerup' && Math.hypot(event.clientX - drag.startX, event.clientY - drag.startY) < 4) {
      for (const onClick of orbitClicks) onClick(event);
    }
    drag = null;
  };
  orbitArea.addEventListener('pointerup', endDrag);
  orbitArea.addEventListener('pointercancel', endDrag);
  orbitArea.addEventListener('wheel', (event) => {
    event.preventDefault();
    orbit.radius = Math.min(size * 40, Math.max(size / 50, orbit.radius * Math.exp(event.deltaY * 0.001)));
    render();
  }, { passive: false });
  window.addEventListener('resize', render);

  document.getElementById('title').textContent = String(data.title);
  document.getElementById('subtitle').textContent = String(data.subtitle);
  const swatch = (color, text) => `<div><span style="background:${color}"></span>${text}</div>`;
  const writeLegend = () => { document.getElementById('legend').innerHTML = [
    swatch('#1f3a93', 'eye path'), swatch('#f28e2b', 'look direction, eye to target' + (lookStride > 1 ? ` (every ${lookStride} frames)` : '')),
    swatch('#2ca02c', 'start'), swatch('#d62728', 'end'), swatch('#777', 'bones'), swatch('#bcbd22', 'locators'),
    swatch('#9467bd', 'model on "fall"'), swatch('#8c564b', 'model on "sabel"'),
    swatch('#999', `grid: ${step} world unit${step === 1 ? '' : 's'} a cell`), swatch('#000', 'the current eye and its view'),
    ...(document.getElementById('live-data') ? [swatch('#1f77b4', 'keys, where the module puts them (orange: the selected one)')] : []),
  ].join(''); };
  writeLegend();

  show(0);

  // New rows from the server: the frame, the views and the field of view stay as they are.
  function applyRows(next) {
    data = next;
    rows = data.rows;
    lookEvery = Math.max(1, data.look_every | 0);
    ({ values: cameraValues, ok: usable } = readCameras(rows));
    ({ world, bones, locators } = readModel(data.model || {}));
    build();
    writeLegend();
    scrubber.max = String(Math.max(0, rows.length - 1));
    document.getElementById('title').textContent = String(data.title);
    document.getElementById('subtitle').textContent = String(data.subtitle);
    show(Math.min(current, Math.max(0, rows.length - 1)));
  }

  const liveLink = document.getElementById('live-data');
  const edit = liveLink ? startLive(JSON.parse(liveLink.textContent)) : null;

  // The page as shotrig-play --serve serves it: it follows the files and edits the track's keys.
  // Every camera, path and handle it draws comes from rows the module played.
  function startLive(link) {
    const $ = (id) => document.getElementById(id);
    const errorBox = $('live-error'), status = $('live-status'), editor = $('editor');
    const fields = ['x', 'y', 'z', 'ax', 'ay', 'az'].map((name) => $(`key-${name}`));
    const state = {
      generation: Number($('live-generation')?.textContent ?? -1),
      error: null, keys: null, keyRows: [], track: null, selected: -1,
      undo: [], redo: [], dirty: false, busy: 0, played: 0, saving: false, message: '',
    };
    const copy = (keys) => keys.map((key) => key.slice());
    status.hidden = false;
    status.textContent = 'Live: connecting…';

    function showError(text) {
      state.error = text || null;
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
    // The server that served this page, told by the run it names; another program that took the
    // port after it ended is sent nothing.
    let ownServer = true, confirmed = false;

    async function send(path, body) {
      if (!ownServer || !confirmed) {
        throw new Error(ownServer ? 'the page is not connected to its server now; wait for it to connect again'
          : 'the server that served this page has ended: start it again and open the address it prints');
      }
      const response = await fetch(path, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', [link.token_header]: link.token },
        body: JSON.stringify(body),
      });
      if (!response.ok) {
        let reason = `${response.status}`;
        try { reason = (await response.json()).error || reason; } catch { /* the status says it */ }
        // A server started again has a token of its own.
        if (response.status === 403 && /token/.test(reason)) reason += ': the server was started again, reload the page';
        const error = new Error(reason);
        error.stale = response.status === 409 && /changed on disk/.test(reason);
        throw error;
      }
      return response;
    }

    // The handles: the module's camera at each key, a ball at its eye.
    const handles = new THREE.Group();
    scene.add(handles);
    orbitOnly.push({ object: handles, visible: () => state.keys !== null });
    const handleRadius = mark * 0.45;
    const handleGeometry = new THREE.SphereGeometry(handleRadius, 12, 9);
    const handleMaterial = new THREE.MeshBasicMaterial({ color: 0x1f77b4 });
    const selectedMaterial = new THREE.MeshBasicMaterial({ color: 0xff7f0e });
    const keyEye = (index) => {
      const row = state.keyRows[index];
      return row && row.camera && finite3(row.camera.eye) ? toView(row.camera.eye) : null;
    };
    function drawHandles() {
      handles.clear();
      (state.keys || []).forEach((key, index) => {
        const at = keyEye(index);
        if (!at) return;
        const handle = new THREE.Mesh(handleGeometry, index === state.selected ? selectedMaterial : handleMaterial);
        handle.position.copy(at);
        handle.userData.key = index;
        handles.add(handle);
      });
    }

    // The gizmo moves a stand-in at the selected key's eye; the server finds the key for it.
    const gizmo = new THREE_ADDONS.TransformControls(orbitCamera, orbitArea);
    gizmo.setMode('translate');
    gizmo.setSize(0.9);
    const gizmoHelper = gizmo.getHelper();
    scene.add(gizmoHelper);
    orbitOnly.push({ object: gizmoHelper, visible: () => gizmo.object !== undefined && gizmo.object !== null });
    const stand = new THREE.Object3D();
    scene.add(stand);
    pointerClaimed.push(() => gizmo.dragging || gizmo.axis !== null);
    let dragFrom = null;
    gizmo.addEventListener('change', render);
    gizmo.addEventListener('dragging-changed', (event) => {
      if (event.value) {
        dragFrom = copy(state.keys);
      } else if (dragFrom) {
        remember(dragFrom);
        dragFrom = null;
        placeStand();
      }
    });
    gizmo.addEventListener('objectChange', () => {
      if (!gizmo.dragging || state.selected < 0) return;
      play({ keys: state.keys, place: { key: state.selected, eye: toHost(stand.position) } });
    });
    function placeStand() {
      const at = state.selected >= 0 ? keyEye(state.selected) : null;
      if (at && state.track?.editable) {
        stand.position.copy(at);
        stand.updateMatrixWorld(true);
        if (gizmo.object !== stand) gizmo.attach(stand);
      } else if (gizmo.object) {
        gizmo.detach();
      }
    }

    function select(index) {
      state.selected = state.keys && index >= 0 && index < state.keys.length ? index : -1;
      const key = state.selected >= 0 ? state.keys[state.selected] : null;
      $('key-label').textContent = key ? `key ${state.selected} of ${state.keys.length}` : 'no key selected';
      fields.forEach((field, at) => {
        if (document.activeElement !== field) field.value = key && key[at] !== null ? String(key[at]) : '';
        field.disabled = !key || !state.track?.editable;
      });
      drawHandles();
      if (!gizmo.dragging) placeStand();
      render();
    }

    // One play at a time; while one runs, only the latest keys wait for their turn.
    let waiting = null;
    async function play(body) {
      if (state.busy) {
        waiting = body;
        return;
      }
      state.busy = 1;
      try {
        const reply = await (await send('play', body)).json();
        state.keys = reply.keys;
        state.keyRows = reply.key_rows;
        state.dirty = true;
        state.played += 1;
        applyRows(reply.data);
        select(state.selected);
        say(`${state.keys.length} keys, played by the module; not saved`);
      } catch (error) {
        say(`not played: ${error.message}`, true);
      } finally {
        state.busy = 0;
        if (waiting) {
          const next = waiting;
          waiting = null;
          play({ ...next, keys: next.place ? state.keys : next.keys });
        }
      }
    }
    function remember(keys) {
      state.undo.push(copy(keys));
      state.redo = [];
    }
    function change(mutate) {
      if (!state.keys || !state.track?.editable) return;
      remember(state.keys);
      const keys = copy(state.keys);
      mutate(keys);
      state.keys = keys;
      select(Math.min(state.selected, keys.length - 1));
      play({ keys });
    }

    fields.forEach((field, at) => field.addEventListener('change', () => {
      const value = Number(field.value);
      if (state.selected < 0 || field.value.trim() === '' || !Number.isFinite(value)) {
        say(`${['x', 'y', 'z', 'ax', 'ay', 'az'][at]}: a finite number, please`);
        return;
      }
      change((keys) => { keys[state.selected][at] = value; });
    }));
    $('insert-key').addEventListener('click', () => {
      if (state.selected < 0) return;
      const at = state.selected;
      change((keys) => keys.splice(at + 1, 0, keys[at].slice()));
      select(at + 1);
    });
    $('delete-key').addEventListener('click', () => {
      if (state.selected < 0 || !state.keys || state.keys.length < 2) return;
      const at = state.selected;
      change((keys) => keys.splice(at, 1));
    });
    function undoRedo(from, to) {
      if (!from.length || !state.keys) return;
      to.push(copy(state.keys));
      state.keys = from.pop();
      select(Math.min(state.selected, state.keys.length - 1));
      play({ keys: state.keys });
    }
    $('undo').addEventListener('click', () => undoRedo(state.undo, state.redo));
    $('redo').addEventListener('click', () => undoRedo(state.redo, state.undo));
    document.addEventListener('keydown', (event) => {
      if (!(event.ctrlKey || event.metaKey) || event.target.tagName === 'INPUT') return;
      const key = event.key.toLowerCase();
      if (key === 'z' && !event.shiftKey) undoRedo(state.undo, state.redo);
      else if ((key === 'z' && event.shiftKey) || key === 'y') undoRedo(state.redo, state.undo);
      else return;
      event.preventDefault();
    });

    // Saves over the track as this page loaded it; when it changed on disk since, the page says so
    // and offers to take it as it is now or to save over it.
    async function save(overwrite) {
      if (!state.keys) return;
      state.saving = true;
      try {
        const body = { keys: state.keys, overwrite };
        if (state.track?.version) body.base = state.track.version;
        const reply = await (await send('save', body)).json();
        state.dirty = false;
        if (state.track) state.track.version = reply.version;
        say(`saved ${reply.keys} keys to ${reply.saved}`);
      } catch (error) {
        say(`${/not saved/.test(error.message) ? '' : 'not saved: '}${error.message}; the edits are kept, not saved`, true);
        offerStale(Boolean(error.stale));
      } finally {
        state.saving = false;
      }
    }
    $('save').addEventListener('click', () => save(false));
    $('save-overwrite').addEventListener('click', () => save(true));
    $('save-reload').addEventListener('click', async () => {
      try {
        const response = await fetch('rows');
        if (!response.ok) throw new Error(`${response.status}`);
        state.generation = -1;
        takeState(await response.json());
        say('the track as it is on disk now; Undo brings the edits back');
      } catch (error) {
        say(`not reloaded: ${error.message}`, true);
      }
    });
    $('export-gltf').addEventListener('click', async () => {
      if (!state.keys) return;
      try {
        const blob = await (await send('export.glb', { keys: state.keys })).blob();
        const link = document.createElement('a');
        link.href = URL.createObjectURL(blob);
        link.download = `${state.track?.name ?? 'track'}.glb`.replace(/[\\/]/g, '_');
        document.body.append(link);
        link.click();
        link.remove();
        setTimeout(() => URL.revokeObjectURL(link.href), 10000);
        say(`exported ${state.keys.length} keys as ${link.download}`);
      } catch (error) {
        say(`not exported: ${error.message}`, true);
      }
    });

    // Fly the view through the camera, then "Key here" makes it the selected key.
    const flyButton = $('fly');
    function setFlying(on) {
      flying = on;
      flyButton.textContent = on ? 'Stop flying' : 'Fly';
      if (!on) show(current);
    }
    flyButton.addEventListener('click', () => setFlying(!flying));
    const inThrough = (event) => event.clientX - canvas.getBoundingClientRect().left >= canvas.clientWidth / 2;
    let turn = null;
    canvas.addEventListener('pointerdown', (event) => {
      if (!flying || !inThrough(event)) return;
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
      render();
    });
    canvas.addEventListener('pointerup', () => { turn = null; });
    document.addEventListener('keydown', (event) => {
      if (!flying || event.target.tagName === 'INPUT' || event.ctrlKey || event.metaKey) return;
      const step = size / 100;
      const moves = { w: [0, 0, -1], s: [0, 0, 1], a: [-1, 0, 0], d: [1, 0, 0], q: [0, -1, 0], e: [0, 1, 0] };
      const move = moves[event.key.toLowerCase()];
      if (!move) return;
      through.translateX(move[0] * step);
      through.translateY(move[1] * step);
      through.translateZ(move[2] * step);
      event.preventDefault();
      render();
    });
    $('key-here').addEventListener('click', () => {
      if (state.selected < 0 || !state.keys || !state.track?.editable) return;
      const forward = new THREE.Vector3();
      through.getWorldDirection(forward);
      const eye = through.position.clone();
      const place = { key: state.selected, eye: toHost(eye), target: toHost(eye.clone().add(forward)), up: toHost(through.up) };
      remember(state.keys);
      setFlying(false);
      play({ keys: state.keys, place });
    });

    // A click on a handle selects its key; so does the scrubber at a key's frame.
    const raycaster = new THREE.Raycaster();
    orbitClicks.push((event) => {
      const box = orbitArea.getBoundingClientRect();
      const pointer = new THREE.Vector2(((event.clientX - box.left) / box.width) * 2 - 1, -((event.clientY - box.top) / box.height) * 2 + 1);
      raycaster.setFromCamera(pointer, orbitCamera);
      const hit = raycaster.intersectObjects(handles.children, false)[0];
      if (hit) select(hit.object.userData.key);
    });
    showHooks.push((index) => {
      const row = rows[index];
      if (!row || !state.keys || gizmo.dragging) return;
      const key = Math.round((row.time_ms * 15) / 1000);
      const frameMs = data.frame_ms || 0;
      if (key < state.keys.length && Math.abs(row.time_ms - (key * 1000) / 15) <= frameMs / 2 && key !== state.selected) select(key);
    });

    function takeState(next) {
      showError(next.error);
      const fresh = next.generation !== state.generation;
      state.generation = next.generation;
      if (fresh && next.data) {
        if (state.dirty && state.keys) {
          remember(state.keys);
          $('edit-note').dataset.replaced = '1';
          say('the track changed on disk: its keys replace the edited ones (Undo brings them back)');
        }
        state.dirty = false;
        applyRows(next.data);
      }
      if (fresh || state.keys === null) {
        state.keys = next.keys;
        state.keyRows = next.key_rows || [];
        state.track = next.track;
      }
      const track = state.track;
      editor.hidden = !track;
      if (track) {
        const notes = [];
        if (!track.editable) notes.push(`This track cannot be edited here: ${track.not_editable}.`);
        if (track.from_gltf) notes.push(`This track was made from ${track.from_gltf}: saving replaces ${track.file} and leaves ${track.from_gltf} as it was; a new export from it makes the track again.`);
        $('edit-note').textContent = notes.join(' ');
        for (const id of ['insert-key', 'delete-key', 'save', 'key-here']) $(id).disabled = !track.editable;
      }
      status.textContent = `Live: re-played by the module whenever the scene${track ? `, ${track.file}` : ''}${track?.from_gltf ? ` or ${track.from_gltf}` : ''} changes (state ${state.generation})`;
      select(state.selected >= 0 ? state.selected : 0);
    }
    // The stream: its first event names the run; states come only from this page's own run. A
    // stream refused (the server serves so many) is asked for again; a server gone is told.
    let events = null;
    function listen() {
      confirmed = false;
      events = new EventSource('events');
      events.addEventListener('run', (event) => {
        confirmed = event.data === link.run;
        if (!confirmed) {
          events.close();
          ownServer = false;
          status.textContent = 'Live: another program answers at this address now; the server that served this page has ended';
        }
      });
      events.addEventListener('state', (event) => { if (confirmed) takeState(JSON.parse(event.data)); });
      events.addEventListener('error', async () => {
        confirmed = false;
        if (!ownServer) return;
        if (events.readyState !== EventSource.CLOSED) {
          status.textContent = 'Live: the server is gone; the page shows the last rows it sent';
          return;
        }
        // The stream was refused, not lost: while the server answers, it has as many pages as it
        // serves; ask again in a while.
        const answer = await fetch('rows').catch(() => null);
        if (answer?.ok) {
          status.textContent = 'Live: the server has as many pages open as it serves; trying again…';
          setTimeout(listen, 2000);
        } else if (answer?.status === 403) {
          status.textContent = 'Live: the server was started again: open the address it prints';
        } else {
          status.textContent = 'Live: the server is gone; the page shows the last rows it sent';
        }
      });
    }
    listen();
    return { state, play, select, gizmo, stand, keyEye };
  }

  // What the browser tests read back, in the host's frame.
  window.shotrigPreview = {
    rowCount: rows.length,
    frame: () => current,
    playing: () => playing,
    orbit: () => ({ ...orbit }),
    throughCamera: () => {
      const forward = new THREE.Vector3();
      through.getWorldDirection(forward);
      return { eye: toHost(through.position), forward: toHost(forward), up: toHost(through.up), fov: through.fov };
    },
    // Where a point of the host's frame lands in the through-camera view, in normalised device
    // coordinates (x right, y up).
    project: (p) => { const v = toView(p).project(through); return [v.x, v.y, v.z]; },
    rows: () => rows,
    // Where a point of the host's frame lands on the page in the orbit view, in CSS pixels.
    orbitPixel: (p) => {
      const v = toView(p).project(orbitCamera);
      const box = orbitArea.getBoundingClientRect();
      return [box.left + ((v.x + 1) / 2) * box.width, box.top + ((1 - v.y) / 2) * box.height];
    },
    live: edit && {
      generation: () => edit.state.generation,
      error: () => edit.state.error,
      keys: () => edit.state.keys,
      keyRows: () => edit.state.keyRows,
      selected: () => edit.state.selected,
      busy: () => edit.state.busy !== 0,
      played: () => edit.state.played,
      dirty: () => edit.state.dirty,
      // One gizmo step: the key placed at this eye, played, and the page redrawn.
      place: (key, eye) => edit.play({ keys: edit.state.keys, place: { key, eye } }),
    },
    ready: true,
  };
})();

// The preview page: reads the embedded rows and draws the scene in two views.
(function () {
  'use strict';

  const data = JSON.parse(document.getElementById('preview-data').textContent);
  const rows = data.rows;
  const lookEvery = Math.max(1, data.look_every | 0);

  // The host's frame is left-handed and WebGL's right-handed: mirroring z shows the host's picture
  // unchanged, the camera's view included.
  const toView = (p) => new THREE.Vector3(p[0], p[1], -p[2]);
  const toHost = (v) => [v.x, v.y, -v.z];

  const finite3 = (p) => Array.isArray(p) && p.length === 3 && p.every(Number.isFinite);
  const finite16 = (m) => Array.isArray(m) && m.length === 16 && m.every(Number.isFinite);

  // The cameras the page can look through (finite, with a direction and an up), in WebGL's frame:
  // nine numbers a row in one array, since pages hold up to some hundred thousand rows.
  const cameraValues = new Float64Array(rows.length * 9);
  const usable = new Uint8Array(rows.length);
  rows.forEach((row, index) => {
    const c = row.camera;
    if (!c || !finite3(c.eye) || !finite3(c.target) || !finite3(c.up)) return;
    const e = c.eye, t = c.target, u = c.up;
    if ((e[0] === t[0] && e[1] === t[1] && e[2] === t[2]) || (u[0] === 0 && u[1] === 0 && u[2] === 0)) return;
    const at = index * 9;
    cameraValues[at] = e[0]; cameraValues[at + 1] = e[1]; cameraValues[at + 2] = -e[2];
    cameraValues[at + 3] = t[0]; cameraValues[at + 4] = t[1]; cameraValues[at + 5] = -t[2];
    cameraValues[at + 6] = u[0]; cameraValues[at + 7] = u[1]; cameraValues[at + 8] = -u[2];
    usable[index] = 1;
  });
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

  const model = data.model || {};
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

  // How big the scene is, for the grid, the markers and the orbit.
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

  function label(text, position, color) {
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
    scene.add(sprite);
    return sprite;
  }
  function lines(points, color) {
    const geometry = new THREE.BufferGeometry();
    geometry.setAttribute('position', new THREE.Float32BufferAttribute(points, 3));
    const segments = new THREE.LineSegments(geometry, new THREE.LineBasicMaterial({ color }));
    scene.add(segments);
    return segments;
  }
  function ball(position, color, radius) {
    const mesh = new THREE.Mesh(new THREE.SphereGeometry(radius, 16, 12), new THREE.MeshBasicMaterial({ color }));
    mesh.position.copy(position);
    scene.add(mesh);
    return mesh;
  }

  // The host's axes at the origin, with their names and the grid's unit.
  const axisLength = step * Math.max(1, Math.round(cells / 4));
  const axisColors = ['#d62728', '#2ca02c', '#1f77b4'];
  for (let axis = 0; axis < 3; ++axis) {
    const end = [0, 0, 0];
    end[axis] = axisLength;
    const v = toView(end);
    lines([0, 0, 0, v.x, v.y, v.z], axisColors[axis]);
    label(['x', 'y', 'z'][axis], v, axisColors[axis]);
  }
  label(`${axisLength} u`, toView([axisLength, 0, 0]).add(new THREE.Vector3(0, -size / 24, 0)), '#555');

  // The eye path and the look directions.
  // Past some thousands of lines a software-rendered view stalls and the lines read as one mass, so
  // long scenes draw the path through every few rows and fewer look directions.
  const kPathPoints = 20000, kLookLines = 2000;
  let usableCount = 0;
  for (let index = 0; index < rows.length; ++index) usableCount += usable[index];
  const pathEvery = Math.max(1, Math.ceil(usableCount / kPathPoints));
  const lookStride = lookEvery * Math.max(1, Math.ceil(usableCount / lookEvery / kLookLines));
  const path = [];
  const looks = [];
  let first = -1, last = -1, drawn = -1, seen = 0;
  for (let index = 0; index < rows.length; ++index) {
    if (!usable[index]) continue;
    const at = index * 9;
    if (first < 0) first = index;
    last = index;
    if (seen++ % pathEvery === 0 || seen === usableCount) {
      if (drawn >= 0) {
        const from = drawn * 9;
        path.push(cameraValues[from], cameraValues[from + 1], cameraValues[from + 2], cameraValues[at], cameraValues[at + 1], cameraValues[at + 2]);
      }
      drawn = index;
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
  const attachedNames = ['fall', 'sabel'];
  const attachedColors = [0x9467bd, 0x8c564b];
  const attached = attachedNames.map((name, entry) => {
    const frame = lines(new Array(18).fill(0), attachedColors[entry]);
    const body = ball(new THREE.Vector3(), attachedColors[entry], mark * 0.9);
    frame.visible = body.visible = false;
    return { frame, body };
  });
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
  const eyeBall = ball(new THREE.Vector3(), 0x000000, mark * 0.8);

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
    renderer.setViewport(0, 0, half, height);
    renderer.setScissor(0, 0, half, height);
    renderer.render(scene, orbitCamera);
    // The camera does not see itself.
    proxyHelper.visible = eyeBall.visible = false;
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
      for (const c of [through, proxy]) {
        c.position.copy(camera.eye);
        c.up.copy(camera.up).normalize();
        c.lookAt(camera.target);
        c.updateMatrixWorld(true);
      }
      eyeBall.position.copy(camera.eye);
    }
    placeAttached(row);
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

  // Drag and wheel turn and zoom the orbit, on the left half of the canvas.
  const inOrbit = (event) => event.clientX - canvas.getBoundingClientRect().left < canvas.clientWidth / 2;
  let drag = null;
  canvas.addEventListener('pointerdown', (event) => {
    if (!inOrbit(event)) return;
    drag = { x: event.clientX, y: event.clientY };
    canvas.setPointerCapture(event.pointerId);
  });
  canvas.addEventListener('pointermove', (event) => {
    canvas.style.cursor = drag ? 'grabbing' : inOrbit(event) ? 'grab' : 'default';
    if (!drag) return;
    orbit.azimuth -= (event.clientX - drag.x) * 0.01;
    orbit.elevation += (event.clientY - drag.y) * 0.01;
    drag = { x: event.clientX, y: event.clientY };
    render();
  });
  const endDrag = () => { drag = null; };
  canvas.addEventListener('pointerup', endDrag);
  canvas.addEventListener('pointercancel', endDrag);
  canvas.addEventListener('wheel', (event) => {
    if (!inOrbit(event)) return;
    event.preventDefault();
    orbit.radius = Math.min(size * 40, Math.max(size / 50, orbit.radius * Math.exp(event.deltaY * 0.001)));
    render();
  }, { passive: false });
  window.addEventListener('resize', render);

  document.getElementById('title').textContent = String(data.title);
  document.getElementById('subtitle').textContent = String(data.subtitle);
  const swatch = (color, text) => `<div><span style="background:${color}"></span>${text}</div>`;
  document.getElementById('legend').innerHTML = [
    swatch('#1f3a93', 'eye path'), swatch('#f28e2b', 'look direction, eye to target' + (lookStride > 1 ? ` (every ${lookStride} frames)` : '')),
    swatch('#2ca02c', 'start'), swatch('#d62728', 'end'), swatch('#777', 'bones'), swatch('#bcbd22', 'locators'),
    swatch('#9467bd', 'model on "fall"'), swatch('#8c564b', 'model on "sabel"'),
    swatch('#999', `grid: ${step} world unit${step === 1 ? '' : 's'} a cell`), swatch('#000', 'the current eye and its view'),
  ].join('');

  show(0);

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
    ready: true,
  };
})();

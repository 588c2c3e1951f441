// The two views on one canvas: the orbit on the left half (three's OrbitControls: drag to turn,
// right-drag to move, wheel to zoom) and the view through the current row's camera on the right.
// One renderer draws both, so the page compiles its shaders once.
import * as THREE from 'three';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';
import { arrangeLabels } from './label_layout.mjs';
import { fovText, keepFov, sceneFov, startingFov, usableFov } from './lens.mjs';
import { palette } from './palette.mjs';
import { ball } from './scene.mjs';

// The browser's storage for this page, or null where it keeps none (a page may be barred from it).
function pageStorage() {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

// Where the orbit starts: from the scene's middle, a little above and to the side.
const kStartAzimuth = -0.9, kStartElevation = 0.45, kStartDistance = 0.9;

export class Views {
  constructor({ drawing, canvas, orbitArea, fovInput, data }) {
    const { scene } = drawing;
    const { size, centre, marker } = drawing.bounds;
    this.scene = scene;
    this.canvas = canvas;
    this.orbitArea = orbitArea;
    this.fovInput = fovInput;
    this.lensData = data;
    this.fovDegrees = startingFov(data, pageStorage());
    fovInput.value = fovText(this.fovDegrees);
    this.through = new THREE.PerspectiveCamera(this.fov(), 1, size / 2000, size * 20);
    // The current row's camera seen from outside: the eye and a short frustum.
    this.proxy = new THREE.PerspectiveCamera(this.fov(), 4 / 3, size / 200, size / 8);
    this.proxyHelper = new THREE.CameraHelper(this.proxy);
    scene.add(this.proxyHelper);
    this.eyeBall = ball(scene, new THREE.Vector3(), palette.eye, marker * 0.8);
    this.shownCamera = null;
    // Drawn in the orbit view alone: the key handles and the gizmo.
    this.orbitOnly = [];

    this.renderer = new THREE.WebGLRenderer({ canvas, antialias: false });
    this.renderer.setPixelRatio(window.devicePixelRatio || 1);
    this.renderer.setScissorTest(true);

    this.orbitCamera = new THREE.PerspectiveCamera(50, 1, size / 2000, size * 50);
    const c = Math.cos(kStartElevation), radius = size * kStartDistance;
    this.orbitCamera.position.set(centre.x + radius * c * Math.sin(kStartAzimuth), centre.y + radius * Math.sin(kStartElevation),
                                  centre.z + radius * c * Math.cos(kStartAzimuth));
    this.controls = new OrbitControls(this.orbitCamera, orbitArea);
    this.controls.target.copy(centre);
    this.controls.minDistance = size / 50;
    this.controls.maxDistance = size * 40;
    this.controls.update();
    this.controls.addEventListener('change', () => this.render());

    window.addEventListener('resize', () => this.render());
    fovInput.addEventListener('input', () => {
      const degrees = Number(fovInput.value);
      if (fovInput.value.trim() === '' || !usableFov(degrees)) return;
      this.fovDegrees = degrees;
      keepFov(this.lensData, pageStorage(), degrees);
      this.render();
    });
  }

  // Vertical, in degrees.
  fov() {
    return this.fovDegrees;
  }

  // New data for the page: the viewer's lens stays, unless the scene's own lens changed.
  takeLens(data) {
    const changed = sceneFov(data) !== sceneFov(this.lensData);
    this.lensData = data;
    if (!changed) return;
    this.fovDegrees = startingFov(data, pageStorage());
    this.fovInput.value = fovText(this.fovDegrees);
  }

  // The orbit as the user left it: angles in radians, the distance to the point it turns about.
  orbit() {
    const target = this.controls.target;
    return {
      azimuth: this.controls.getAzimuthalAngle(),
      elevation: Math.PI / 2 - this.controls.getPolarAngle(),
      radius: this.controls.getDistance(),
      target: [target.x, target.y, target.z],
    };
  }

  // The row's camera; while the user flies the view through the camera, that view is left alone.
  showCamera(camera, flying) {
    if (!camera) return;
    this.shownCamera = camera;
    for (const c of flying ? [this.proxy] : [this.through, this.proxy]) {
      c.position.copy(camera.eye);
      c.up.copy(camera.up).normalize();
      c.lookAt(camera.target);
      c.updateMatrixWorld(true);
    }
    this.eyeBall.position.copy(camera.eye);
  }

  render() {
    const { canvas, renderer, orbitCamera, through, proxy, proxyHelper } = this;
    const width = canvas.clientWidth, height = canvas.clientHeight;
    const ratio = renderer.getPixelRatio();
    if (canvas.width !== Math.floor(width * ratio) || canvas.height !== Math.floor(height * ratio)) {
      renderer.setSize(width, height, false);
    }
    const half = Math.floor(width / 2);
    orbitCamera.aspect = half / Math.max(1, height);
    orbitCamera.updateProjectionMatrix();
    through.fov = proxy.fov = this.fov();
    through.aspect = proxy.aspect = (width - half) / Math.max(1, height);
    through.updateProjectionMatrix();
    proxy.updateProjectionMatrix();
    proxyHelper.update();

    proxyHelper.visible = this.eyeBall.visible = this.shownCamera !== null;
    for (const shown of this.orbitOnly) shown.object.visible = shown.visible();
    renderer.setViewport(0, 0, half, height);
    renderer.setScissor(0, 0, half, height);
    arrangeLabels(this.scene, orbitCamera, half, height);
    renderer.render(this.scene, orbitCamera);
    // The camera does not see itself.
    proxyHelper.visible = this.eyeBall.visible = false;
    for (const shown of this.orbitOnly) shown.object.visible = false;
    renderer.setViewport(half, 0, width - half, height);
    renderer.setScissor(half, 0, width - half, height);
    arrangeLabels(this.scene, through, width - half, height);
    renderer.render(this.scene, through);
  }
}

// three.js and the two controls of its examples the page uses, as one script that defines THREE.
export * from 'three';
export { OrbitControls } from 'three/addons/controls/OrbitControls.js';
export { TransformControls } from 'three/addons/controls/TransformControls.js';

// Labels that do not cover each other: each view, before it is drawn, gives every label the first
// of six places beside its point (above right, below right, above left, below left, then a line
// further up or down on the right) where it covers no label placed before it, and hides it where
// none is free. Labels keep the order they
// were made in, so the axes and the path's ends win over what comes later.
import * as THREE from 'three';

// Sprite centres, as three.js anchors a sprite at its point: above right first.
export const kPlaces = Object.freeze([[0, 0], [0, 1], [1, 0], [1, 1], [0, -1], [0, 2]]);

// The box of a label of `width` x `height` pixels anchored at (x, y), y down, with centre `place`.
export function boxAt({ x, y, width, height }, place) {
  const left = x - place[0] * width, top = y - (1 - place[1]) * height;
  return { left, top, right: left + width, bottom: top + height };
}
const overlaps = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

// For each label ({x, y, width, height} in pixels), in order, the index of its place in kPlaces,
// or -1 where every place covers a label placed before it.
export function layOutLabels(labels) {
  const placed = [];
  return labels.map((label) => {
    for (let at = 0; at < kPlaces.length; ++at) {
      const box = boxAt(label, kPlaces[at]);
      if (!placed.some((other) => overlaps(box, other))) {
        placed.push(box);
        return at;
      }
    }
    return -1;
  });
}

const at = new THREE.Vector3();
// Marks a sprite as a label to be laid out.
export function markLabel(sprite) {
  sprite.userData.label = true;
  return sprite;
}

// Lays out the scene's labels for one view of `width` x `height` pixels through `camera`. Labels
// keep a fixed share of the view's height (their size does not shrink with distance).
export function arrangeLabels(scene, camera, width, height) {
  const sprites = [];
  scene.traverseVisible((object) => { if (object.isSprite && object.userData.label) sprites.push(object); });
  const yScale = camera.projectionMatrix.elements[5] / 2 * height;
  const labels = [];
  const shown = [];
  for (const sprite of sprites) {
    sprite.getWorldPosition(at).project(camera);
    if (at.z < -1 || at.z > 1) continue;
    shown.push(sprite);
    labels.push({ x: ((at.x + 1) / 2) * width, y: ((1 - at.y) / 2) * height,
                  width: sprite.scale.x * yScale, height: sprite.scale.y * yScale });
  }
  const places = layOutLabels(labels);
  shown.forEach((sprite, index) => {
    const place = places[index];
    sprite.material.visible = place >= 0;
    if (place >= 0) sprite.center.set(kPlaces[place][0], kPlaces[place][1]);
  });
}

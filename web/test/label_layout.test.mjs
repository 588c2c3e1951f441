// Laying labels out so that none covers another.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { boxAt, kPlaces, layOutLabels } from '../page/label_layout.mjs';

const label = (x, y, width = 40, height = 10) => ({ x, y, width, height });

test('each label takes the first free place beside its point, or none', () => {
  const cases = [
    { name: 'apart', labels: [label(0, 0), label(200, 200)], places: [0, 0] },
    { name: 'on the same point', labels: Array.from({ length: 7 }, () => label(50, 50)), places: [0, 1, 2, 3, 4, 5, -1] },
    { name: 'just touching is free', labels: [label(0, 50), label(40, 50)], places: [0, 0] },
    { name: 'a little to the right', labels: [label(0, 50), label(20, 50)], places: [0, 1] },
    { name: 'a little above', labels: [label(0, 50), label(0, 45)], places: [0, 2] },
    { name: 'the first keeps its place', labels: [label(10, 10), label(12, 10), label(300, 0)], places: [0, 1, 0] },
    { name: 'none', labels: [], places: [] },
  ];
  for (const c of cases) assert.deepEqual(layOutLabels(c.labels), c.places, c.name);
});

test('the places lie above right, below right, above left, below left, and a line further up and down', () => {
  const at = label(100, 100, 40, 10);
  assert.deepEqual(kPlaces.map((place) => boxAt(at, place)), [
    { left: 100, top: 90, right: 140, bottom: 100 },
    { left: 100, top: 100, right: 140, bottom: 110 },
    { left: 60, top: 90, right: 100, bottom: 100 },
    { left: 60, top: 100, right: 100, bottom: 110 },
    { left: 100, top: 80, right: 140, bottom: 90 },
    { left: 100, top: 110, right: 140, bottom: 120 },
  ]);
});

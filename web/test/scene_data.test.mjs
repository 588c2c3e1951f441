// The followed model as the page reads it from the data C++ assembled: its poses and which pose
// each row shows; which attached models the rows place.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { RowTable } from '../page/row_table.mjs';
import { attachedShown, readModel } from '../page/scene_data.mjs';

const translation = (x, y, z) => [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1];
const locators = [{ name: 'fall', placed: translation(1, 2, 3) }, { name: 'sabel', placed: null }];
const still = { world: translation(5, 0, 0), placed_bones: [translation(6, 0, 0)], locators };
const pose = (key, x) => ({ key, world: translation(x, 0, 0), bones: [[x, 1, 0]], locators: [[x, 2, 0], null] });

test('a still model has one pose, shown by every row', () => {
  const model = readModel(still, 3);
  assert.equal(model.moving, false);
  assert.deepEqual(model.names, ['fall', 'sabel']);
  assert.equal(model.poses.length, 1);
  assert.deepEqual(model.poses[0].bones, [[6, 0, 0]]);
  assert.deepEqual(model.poses[0].locators, [[1, 2, 3], null]);
  assert.deepEqual([...model.poseOfRow], [0, 0, 0]);
  // Nothing is placed by a world matrix that is not finite.
  const lost = readModel({ ...still, world: [...still.world.slice(0, 15), null] }, 1);
  assert.equal(lost.poses[0].world, null);
  assert.deepEqual(lost.poses[0].bones, [null]);
  assert.deepEqual(lost.poses[0].locators, [null, null]);
});

test('a moving model shows, a row, the pose its run names', () => {
  const cases = [
    { what: 'runs in order', runs: [[0, 0], [3, 1], [5, 2]], rows: 7, shows: [0, 0, 0, 1, 1, 2, 2] },
    { what: 'a pose shown again', runs: [[0, 1], [2, 0], [3, 1]], rows: 5, shows: [1, 1, 0, 1, 1] },
    { what: 'a run past the rows', runs: [[0, 0], [9, 2]], rows: 3, shows: [0, 0, 0] },
    { what: 'a run of no pose', runs: [[0, 0], [1, 7], [2, 1]], rows: 4, shows: [0, 0, 1, 1] },
    { what: 'no rows', runs: [], rows: 0, shows: [] },
  ];
  for (const c of cases) {
    const model = readModel({ ...still, motion: { rate: 5, poses: [pose(0, 10), pose(4, 20), pose(9, 30)], runs: c.runs } }, c.rows);
    assert.equal(model.moving, true, c.what);
    assert.deepEqual([...model.poseOfRow], c.shows, c.what);
  }
  const model = readModel({ ...still, motion: { rate: 5, poses: [pose(4, 20), { ...pose(9, 30), world: null }], runs: [[0, 0]] } }, 1);
  assert.deepEqual(model.poses.map((p) => p.key), [4, 9]);
  assert.deepEqual(model.poses[0].locators, [[20, 2, 0], null]);
  assert.deepEqual(model.poses[0].bones, [[20, 1, 0]]);
  assert.deepEqual(model.poses[1].locators, [null, null], 'placed by a world that is not finite');
});

test('the attached models some row places', () => {
  const m = translation(0, 0, 0);
  const cases = [
    { what: 'no realize', rows: [{ attached: [m, m] }], realize: false, shown: [false, false] },
    { what: 'none made', rows: [{ attached: [null, null] }, {}], realize: true, shown: [false, false] },
    { what: 'sabel alone', rows: [{ attached: [null, m] }], realize: true, shown: [false, true] },
    { what: 'not finite', rows: [{ attached: [[...m.slice(0, 15), null], null] }], realize: true, shown: [false, false] },
    { what: 'both, in different rows', rows: [{ attached: [m, null] }, { attached: [null, m] }], realize: true, shown: [true, true] },
  ];
  for (const c of cases) {
    const rows = c.rows.map((row, index) => ({ frame: index + 1, time_ms: 33 * (index + 1), camera: null, ...row }));
    assert.deepEqual(attachedShown(RowTable.fromJson(rows, c.realize), c.realize), c.shown, c.what);
  }
});

// Typing numbers into the key fields and reading them there.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { formatField, parseField, radiansOf } from '../page/numbers.mjs';

test('a field takes plain decimals and refuses the rest with a reason', () => {
  const cases = [
    ['3.5', 'x', 3.5], [' -2 ', 'y', -2], ['+.25', 'z', 0.25], ['7.', 'x', 7], ['1e-5', 'x', 1e-5], ['2.5E3', 'x', 2500],
    ['30', 'pitch (°)', 30], ['-89.9', 'pitch (°)', -89.9], ['-360', 'yaw (°)', -360], ['359.5', 'yaw (°)', 359.5],
    ['3,5', 'x', /comma: use a point for decimals, as in 3\.5/],
    ['1e', 'x', /"1e" is not a number/],
    ['', 'x', /empty/], ['   ', 'y', /empty/],
    ['0x10', 'x', /not a number/], ['Infinity', 'x', /not a number/], ['NaN', 'x', /not a number/],
    ['1 000', 'x', /not a number/], ['1.2.3', 'x', /not a number/], ['.', 'x', /not a number/], ['--1', 'x', /not a number/],
    ['90', 'pitch (°)', /out of range: from -90° \(not included\) to 90° \(not included\)/],
    ['-90', 'pitch (°)', /out of range/], ['360', 'yaw (°)', /out of range/], ['-360.5', 'yaw (°)', /out of range/],
    ['2e38', 'x', /out of range: between -1.7e38 and 1.7e38/], ['1e400', 'z', /out of range/],
  ];
  for (const [text, field, expected] of cases) {
    const parsed = parseField(text, field);
    if (expected instanceof RegExp) {
      assert.equal(parsed.value, undefined, `${field} "${text}" taken as ${parsed.value}`);
      assert.match(parsed.error, expected, `${field} "${text}"`);
    } else {
      assert.deepEqual(parsed, { value: expected }, `${field} "${text}"`);
    }
  }
});

test('a field shows the float the key holds, in full, and negligible values as 0', () => {
  const f = Math.fround;
  const cases = [
    // value, options, the text shown, the exact value
    [f(2.44929371e-16), { scale: 10 }, '0', '2.4492937e-16'],
    [f(2.44929371e-16), { scale: 1e-12 }, '2.4492937e-16', '2.4492937e-16'],
    [f(0.1), {}, '0.1', '0.1'],
    [f(3.25), {}, '3.25', '3.25'],
    [f(-1234567.8), {}, '-1234567.8', '-1234567.8'],
    [f(1e-5), { scale: 3 }, '0.00001', '0.00001'],
    [f(2e-6), { scale: 3 }, '0', '0.000002'],
    [0, {}, '0', '0'],
    [f(3e38), {}, '3e+38', '3e+38'],
    [f(radiansOf(30)), { angle: true }, '30', '30'],
    [f(radiansOf(-89.5)), { angle: true }, '-89.5', '-89.5'],
    [f(Math.PI), { angle: true }, '180', '180'],
    [f(1e-9), { angle: true }, '0', '5.729578e-8'],
    [NaN, {}, 'NaN', 'NaN'],
  ];
  for (const [value, options, text, exact] of cases) {
    assert.deepEqual(formatField(value, options), { text, exact }, `${value} ${JSON.stringify(options)}`);
  }
});

test('what a field shows reads back to the same float', () => {
  const values = [0.1, 1 / 3, 2.44929371e-16, 123456.789, -7.25e-3, 6.02e23, 1.17549435e-38];
  for (const value of values.map(Math.fround)) {
    assert.equal(Math.fround(parseField(formatField(value).exact, 'x').value), value, `${value}`);
    const angle = Math.fround(value % 6);
    assert.equal(Math.fround(radiansOf(parseField(formatField(angle, { angle: true }).exact, 'yaw (°)').value)), angle, `${angle} rad`);
  }
});

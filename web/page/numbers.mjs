// The numbers a person types into the key fields and reads in them. A key holds 32-bit floats, so a
// field shows the shortest text that reads back to the same float, and an angle is typed and read in
// degrees while the key keeps radians. No DOM here.

const kDegree = Math.PI / 180;
// A plain decimal: digits with at most one point, an optional sign, and an exponent only when it is
// whole ("1e-5", never "1e"). No comma, no spaces inside, no hexadecimal, no "Infinity".
const kPlainDecimal = /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/;
// Half the largest float: a position farther out, or an angle beyond it, can overflow as it plays.
export const kLargestPosition = 1.7e38;
// Values this far below the shot's size (or a turn, for angles) read as 0.
export const kNegligibleShare = 1e-6;

// What a field takes: its name as the page shows it, its unit and the range it accepts.
export const kFieldRules = Object.freeze({
  x: { unit: '', low: -kLargestPosition, high: kLargestPosition },
  y: { unit: '', low: -kLargestPosition, high: kLargestPosition },
  z: { unit: '', low: -kLargestPosition, high: kLargestPosition },
  // Beyond one turn either way the blend takes the long way round.
  'yaw (°)': { unit: '°', low: -360, high: 360, highOpen: true },
  // At a quarter turn up or down the camera looks along the host's fixed up, which gives no view.
  'pitch (°)': { unit: '°', low: -90, high: 90, lowOpen: true, highOpen: true },
});

const rangeText = (rule) => {
  const low = `${rule.low}${rule.unit}`, high = `${rule.high}${rule.unit}`;
  if (rule.low === -kLargestPosition) return `between -1.7e38 and 1.7e38`;
  return `from ${low}${rule.lowOpen ? ' (not included)' : ''} to ${high}${rule.highOpen ? ' (not included)' : ''}`;
};

// The number typed in a field, or the reason it is refused: { value } or { error }.
export function parseField(text, fieldName) {
  const typed = String(text ?? '').trim();
  if (typed === '') return { error: 'empty: type a number' };
  if (/^[+-]?\d*,\d*$/.test(typed)) {
    return { error: `"${typed}" has a comma: use a point for decimals, as in ${typed.replace(',', '.')}` };
  }
  if (!kPlainDecimal.test(typed)) return { error: `"${typed}" is not a number` };
  const value = Number(typed);
  const rule = kFieldRules[fieldName];
  if (rule) {
    const below = rule.lowOpen ? value <= rule.low : value < rule.low;
    const above = rule.highOpen ? value >= rule.high : value > rule.high;
    if (!Number.isFinite(value) || below || above) return { error: `${typed}${rule.unit} is out of range: ${rangeText(rule)}` };
  }
  return { value };
}

// The shortest decimal text (as JavaScript writes numbers) of the value `toValue` maps back to
// the same float as `stored`: the float itself, or an angle in degrees of the float in radians.
function shortestText(shown, stored, toStored) {
  const target = Math.fround(stored);
  for (let digits = 1; digits <= 17; ++digits) {
    const candidate = Number(shown.toPrecision(digits));
    if (Math.fround(toStored(candidate)) === target) return String(candidate);
  }
  return String(shown);
}

export const degreesOf = (radians) => radians / kDegree;
export const radiansOf = (degrees) => degrees * kDegree;

// How a key's value reads in its field: { text, exact }. `exact` is the value in full (for the
// field's title); `text` is the same unless the value is negligible against `scale`, when it reads 0.
// `angle`: the value is in radians and reads in degrees.
export function formatField(value, { scale = 1, angle = false } = {}) {
  if (value === null || value === undefined || !Number.isFinite(value)) return { text: String(value ?? ''), exact: String(value ?? '') };
  const exact = angle ? shortestText(degreesOf(value), value, radiansOf) : shortestText(value, value, (v) => v);
  const negligible = angle ? Math.abs(value) < kNegligibleShare * 2 * Math.PI : Math.abs(value) < kNegligibleShare * scale;
  return { text: value !== 0 && negligible ? '0' : exact, exact };
}

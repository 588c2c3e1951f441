// Turns three.js and the preview page's own sources into a C++ source, so that the programs that
// write preview pages carry everything the page needs and the page opens offline.
// Usage: node embed.mjs OUT.cpp
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const out = process.argv[2];
if (!out) {
  console.error('usage: node embed.mjs OUT.cpp');
  process.exit(2);
}

function fail(message) {
  console.error(`embed.mjs: ${message}`);
  process.exit(1);
}

// "export { A, B as C };" -> [[local, exported], ...]
function exportList(line, file) {
  const match = /^export \{([^}]*)\}( from '\.\/three\.core\.js')?;\s*$/.exec(line);
  if (!match) fail(`${file}: an export line of an unexpected shape: ${line.slice(0, 80)}`);
  return match[1].split(',').map((entry) => entry.trim()).filter(Boolean).map((entry) => {
    const parts = entry.split(/\s+as\s+/);
    return [parts[0], parts[1] ?? parts[0]];
  });
}

// three.js ships as two ES modules (the core and the WebGL part). A page opened from disk cannot
// import modules from files, so both become one classic script that defines THREE. Their rollup
// output has a fixed shape; anything else stops the build instead of producing a broken page.
function bundleThree() {
  const build = path.join(here, 'node_modules', 'three', 'build');
  const coreLines = fs.readFileSync(path.join(build, 'three.core.js'), 'utf8').split('\n');
  const moduleLines = fs.readFileSync(path.join(build, 'three.module.js'), 'utf8').split('\n');
  const statement = /^(import|export)\b/;

  const coreBody = [];
  let coreExports = null;
  for (const line of coreLines) {
    if (!statement.test(line)) coreBody.push(line);
    else if (line.startsWith('export {') && !coreExports) coreExports = exportList(line, 'three.core.js');
    else fail(`three.core.js: unexpected statement: ${line.slice(0, 80)}`);
  }
  if (!coreExports) fail('three.core.js: no export list');

  const moduleBody = [];
  let imports = null, reexports = null, ownExports = null;
  for (const line of moduleLines) {
    if (!statement.test(line)) {
      moduleBody.push(line);
    } else if (line.startsWith('import {') && !imports) {
      const match = /^import \{([^}]*)\} from '\.\/three\.core\.js';\s*$/.exec(line);
      if (!match) fail(`three.module.js: an import of an unexpected shape: ${line.slice(0, 80)}`);
      imports = match[1].split(',').map((e) => e.trim()).filter(Boolean).map((e) => {
        const parts = e.split(/\s+as\s+/);
        return [parts[0], parts[1] ?? parts[0]];
      });
    } else if (line.includes("from './three.core.js'") && !reexports) {
      reexports = exportList(line, 'three.module.js');
    } else if (line.startsWith('export {') && !ownExports) {
      ownExports = exportList(line, 'three.module.js');
    } else {
      fail(`three.module.js: unexpected statement: ${line.slice(0, 80)}`);
    }
  }
  if (!imports || !reexports || !ownExports) fail('three.module.js: import or export lists missing');

  const object = (pairs, from) => pairs.map(([local, name]) => `${JSON.stringify(name)}: ${from}${local}`).join(',\n');
  const version = JSON.parse(fs.readFileSync(path.join(here, 'node_modules', 'three', 'package.json'), 'utf8')).version;
  const text = [
    `/* three.js ${version}, MIT licence, Copyright 2010-2026 Three.js Authors */`,
    'var THREE = (function () {',
    "'use strict';",
    'const __core = (function () {',
    "'use strict';",
    ...coreBody,
    `return {\n${object(coreExports, '')}\n};`,
    '})();',
    `const { ${imports.map(([name, local]) => (name === local ? name : `${name}: ${local}`)).join(', ')} } = __core;`,
    ...moduleBody,
    `return Object.freeze({\n${object(reexports, '__core.')},\n${object(ownExports, '')}\n});`,
    '})();',
  ].join('\n');
  return { text, version };
}

// The transform gizmo of three's examples, for editing keys in the served page: an ES module that
// imports from 'three', turned into a classic script that takes the same names from THREE.
function bundleTransformControls() {
  const file = path.join(here, 'node_modules', 'three', 'examples', 'jsm', 'controls', 'TransformControls.js');
  const text = fs.readFileSync(file, 'utf8');
  const imports = /^import \{([^}]*)\} from 'three';\s*$/m.exec(text);
  const exports = /^export \{([^}]*)\};\s*$/m.exec(text);
  if (!imports || !exports) fail('TransformControls.js: its import or export of an unexpected shape');
  const body = text.replace(imports[0], '').replace(exports[0], '');
  if (/^(import|export)\b/m.test(body)) fail('TransformControls.js: a further import or export');
  const names = imports[1].split(',').map((name) => name.trim()).filter(Boolean);
  const exported = exports[1].split(',').map((name) => name.trim()).filter(Boolean);
  return [
    '/* three.js TransformControls, MIT licence, Copyright 2010-2026 Three.js Authors */',
    'var THREE_ADDONS = (function () {',
    "'use strict';",
    `const { ${names.join(', ')} } = THREE;`,
    body,
    `return Object.freeze({ ${exported.join(', ')} });`,
    '})();',
  ].join('\n');
}

// Inline scripts end at the first "</script" and change parsing after "<!--": keep both out.
function checkInline(name, text) {
  if (/<\/script|<!--/i.test(text)) fail(`${name} holds "</script" or "<!--" and cannot be inlined`);
  return text;
}

const delimiter = 'preview_asset';
function cppText(name, text) {
  const pieces = [];
  const size = 8000;
  for (let at = 0; at < text.length; at += size) {
    const piece = text.slice(at, at + size);
    if (piece.includes(`)${delimiter}"`)) fail(`${name} holds the raw string delimiter`);
    pieces.push(`R"${delimiter}(${piece})${delimiter}"`);
  }
  return `const char* const k${name}Parts[] = {\n${pieces.join(',\n')}};\n` +
         `extern const AssetText k${name} = {k${name}Parts, ${pieces.length}};\n`;
}

const three = bundleThree();
const page = fs.readFileSync(path.join(here, 'page', 'preview.html'), 'utf8');
// tools/pictures/preview_html.cpp fills these once each, in this order.
const markers = ['@@TITLE@@', '@@DATA@@', '@@THREE@@', '@@SCRIPT@@'];
let markerAt = -1;
for (const marker of markers) {
  const at = page.indexOf(marker);
  if (at <= markerAt || page.indexOf(marker, at + 1) >= 0) fail(`preview.html: ${marker} must stand once, in order`);
  markerAt = at;
}
const script = checkInline('preview.js', fs.readFileSync(path.join(here, 'page', 'preview.js'), 'utf8'));
const source = [
  '// Generated by web/embed.mjs from web/page/ and three.js; do not edit.',
  '#include "tools/pictures/preview_assets.h"',
  'namespace preview {',
  cppText('PageTemplate', page),
  cppText('PageScript', script),
  cppText('ThreeScript', checkInline('three.js', `${three.text}\n${bundleTransformControls()}`)),
  `extern const char kThreeVersion[] = ${JSON.stringify(three.version)};`,
  '}  // namespace preview',
  '',
].join('\n');
fs.mkdirSync(path.dirname(out), { recursive: true });
const temporary = `${out}.tmp`;
fs.writeFileSync(temporary, source);
fs.renameSync(temporary, out);

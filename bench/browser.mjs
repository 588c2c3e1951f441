// What the page benchmarks share: the source folder, Debian's chromium on PATH and the pinned
// playwright-core in web/node_modules that drives it.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

export const source = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

// The browser's path and playwright's chromium driver; the program ends, naming itself, without them.
export async function findBrowser(program) {
  const chromiumPath = (process.env.PATH ?? '')
    .split(path.delimiter)
    .map((dir) => path.join(dir, 'chromium'))
    .find((candidate) => fs.existsSync(candidate));
  if (!chromiumPath) {
    console.error(`${program}: no chromium on PATH (scripts/bootstrap.sh all installs it)`);
    process.exit(2);
  }
  const { chromium } = await import(pathToFileURL(path.join(source, 'web', 'node_modules', 'playwright-core', 'index.mjs')));
  return { chromium, chromiumPath };
}

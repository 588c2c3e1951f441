// What the browser tests share: the programs CTest hands them, Debian's Chromium driven by
// playwright-core from web/, one browser profile for a file's tests, and pages watched for
// everything they ask for and say. Fails, naming what to install, where the browser, the driver
// or the page's assets are missing: a test that cannot run is not a test that passed.
import { before, after } from 'node:test';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

export const env = process.env;
export const source = env.SHOTRIG_SOURCE_DIR;
export const work = env.SHOTRIG_WORK_DIR;

function cannotRun(message) {
  console.error(`cannot run: ${message}`);
  process.exit(1);
}
function findChromium() {
  if (env.SHOTRIG_CHROMIUM) return fs.existsSync(env.SHOTRIG_CHROMIUM) ? env.SHOTRIG_CHROMIUM : null;
  for (const dir of (env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      if (fs.existsSync(candidate)) return candidate;
    }
  }
  return null;
}

if (!source || !work || !env.SHOTRIG_PLAY || !env.SHOTRIG_CAMTRACK) {
  console.error('run through CTest: SHOTRIG_SOURCE_DIR, SHOTRIG_WORK_DIR, SHOTRIG_PLAY and SHOTRIG_CAMTRACK');
  process.exit(2);
}
if (env.SHOTRIG_PREVIEW_PAGE !== 'ON') {
  cannotRun('this build has no preview page (run `npm ci --ignore-scripts` in web/, configure and build again)');
}
const chromiumPath = findChromium();
if (!chromiumPath) cannotRun('no Chromium on PATH or in SHOTRIG_CHROMIUM (scripts/bootstrap.sh all installs it)');
let chromium;
try {
  ({ chromium } = await import(pathToFileURL(path.join(source, 'web', 'node_modules', 'playwright-core', 'index.mjs'))));
} catch {
  cannotRun('playwright-core is not installed: run `npm ci --ignore-scripts` in web/');
}

// A program of the build, from the source folder; its standard output.
export function run(program, args) {
  return execFileSync(program, args, { cwd: source, encoding: 'utf8', maxBuffer: 1 << 30, stdio: ['ignore', 'pipe', 'pipe'] });
}

// One headless Chromium for the file's tests, in a profile removed when they end. Returns a
// function giving the browser's context once the tests run.
export function useBrowser({ viewport, acceptDownloads = false }) {
  let context;
  let profile;
  before(async () => {
    profile = fs.mkdtempSync(path.join(os.tmpdir(), 'shotrig-chromium-'));
    context = await chromium.launchPersistentContext(profile, {
      executablePath: chromiumPath,
      headless: true,
      // Playwright passes --no-sandbox itself unless asked for the sandbox, which root cannot have.
      chromiumSandbox: process.getuid?.() !== 0,
      viewport,
      acceptDownloads,
      args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
             '--disable-component-update', '--disable-sync'],
    });
  });
  after(async () => {
    await context?.close();
    if (profile) fs.rmSync(profile, { recursive: true, force: true });
  });
  return () => context;
}

// A new page whose requests and errors (console and uncaught) are kept in `seen`.
export async function watchedPage(context) {
  const page = await context.newPage();
  const seen = { requests: [], errors: [] };
  page.on('request', (request) => seen.requests.push(request.url()));
  page.on('console', (message) => { if (message.type() === 'error') seen.errors.push(message.text()); });
  page.on('pageerror', (error) => seen.errors.push(String(error)));
  return { page, seen };
}

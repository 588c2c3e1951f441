// shotrig-play --serve as a user starts it, from outside: the page, then one event after the track
// changes on disk. Run natively and, for the Windows build, under wine: the requests always come
// from this side. Ctrl-C must end it with 0, natively leaving no temporary behind.
// Usage: node serve_smoke.mjs WORK_DIR [EMULATOR...] PROGRAM
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

const [work, ...command] = process.argv.slice(2);
if (!work || command.length === 0) {
  console.error('usage: node serve_smoke.mjs WORK_DIR [EMULATOR...] PROGRAM');
  process.exit(2);
}
const emulated = command.length > 1;
const kWaitMs = 60000;
function fail(message) {
  console.error(`serve_smoke: ${message}`);
  process.exit(1);
}

fs.rmSync(work, { recursive: true, force: true });
const scratch = path.join(work, 'tmp');
fs.mkdirSync(path.join(work, 'resource', 'animation'), { recursive: true });
fs.mkdirSync(scratch);
function track(count, lift) {
  const bytes = Buffer.alloc(count * 24);
  for (let key = 0; key < count; ++key) {
    [key * 0.1, 1 + lift, 2 - key * 0.05, 0, key * 0.02, 0].forEach((value, field) => bytes.writeFloatLE(value, key * 24 + 4 * field));
  }
  return bytes;
}
const trackFile = path.join(work, 'resource', 'animation', 'shot.cam');
fs.writeFileSync(trackFile, track(20, 0));
fs.writeFileSync(path.join(work, 'shot.json'), JSON.stringify({ track: 'shot', frames: 30, frame_ms: 33 }));

// Paths relative to the shot's folder, which wine reaches as they are.
const server = spawn(command[0], [...command.slice(1), '--scene', 'shot.json', '--resources', '.', '--serve'], {
  cwd: work, stdio: ['ignore', 'pipe', 'pipe'],
  env: { ...process.env, TMPDIR: scratch, TMP: scratch, TEMP: scratch },
});
let stderr = '';
server.stderr.on('data', (chunk) => { stderr += chunk; });
const timer = setTimeout(() => { server.kill('SIGKILL'); fail(`no answer within ${kWaitMs} ms; it said: ${stderr}`); }, kWaitMs);
const [origin, token] = await new Promise((resolve) => {
  let text = '';
  server.stdout.on('data', (chunk) => {
    text += chunk;
    const match = /Live preview: (http:\/\/127\.0\.0\.1:\d+)\/\?token=([0-9a-f]{32})\r?\n/.exec(text);
    if (match) resolve([match[1], match[2]]);
  });
  server.on('exit', (code) => fail(`ended with ${code} before it served: ${stderr}`));
});

// Without the token the page is a request for the address, and nothing of it; the printed
// address sets the cookie the page's requests then carry.
const asked = await fetch(`${origin}/`);
const askedText = await asked.text();
if (asked.status !== 403 || askedText.includes(token) || askedText.includes('live-data') || !askedText.includes('?token=')) {
  fail(`the page without the token: ${asked.status}: ${askedText.slice(0, 200)}`);
}
const opened = await fetch(`${origin}/?token=${token}`, { redirect: 'manual' });
const cookie = (opened.headers.get('set-cookie') || '').split(';')[0];
if (opened.status !== 303 || cookie !== `shotrig-${new URL(origin).port}=${token}`) {
  fail(`the printed address: ${opened.status}, cookie ${cookie}`);
}
const page = await fetch(`${origin}/`, { headers: { Cookie: cookie } });
const html = await page.text();
if (page.status !== 200 || !html.includes('id="live-data"') || !html.includes('id="preview-data"')) {
  fail(`the page: ${page.status}, ${html.length} bytes`);
}
// The page --html writes for the same scene, and the served one without its link to the server.
await new Promise((resolve) => {
  const written = spawn(command[0], [...command.slice(1), '--scene', 'shot.json', '--resources', '.', '-o', 'rows.csv', '--html', 'page.html'],
                        { cwd: work, stdio: 'ignore' });
  written.on('exit', (code) => (code === 0 ? resolve() : fail(`--html ended with ${code}`)));
});
const unlinked = html.replace(/<script type="application\/json" id="live-data">[^<]*<\/script><script type="application\/json" id="live-generation">\d+<\/script><script type="application\/json" id="live-rows-id">\d+<\/script>\n/, '');
if (unlinked !== fs.readFileSync(path.join(work, 'page.html'), 'utf8')) {
  fail('the served page is not the page --html writes, with the link to the server');
}

// The state with its rows, as JSON.
const rowsNow = async () => (await (await fetch(`${origin}/rows`, { headers: { Cookie: cookie } })).json()).data.rows;

// The first state is the one the page was made from; the track then changes under it. The events
// carry the state without its rows, which are fetched.
const url = new URL(`${origin}/events`);
const states = [];
let rowsBefore = null;
await new Promise((resolve) => {
  http.get({ host: url.hostname, port: url.port, path: url.pathname, headers: { Cookie: cookie } }, (response) => {
    let buffer = '';
    response.on('data', (chunk) => {
      buffer += chunk;
      let end;
      while ((end = buffer.indexOf('\n\n')) >= 0) {
        const event = buffer.slice(0, end);
        buffer = buffer.slice(end + 2);
        const data = event.split('\n').filter((line) => line.startsWith('data: ')).map((line) => line.slice(6)).join('\n');
        if (!event.startsWith('event: state')) continue;
        states.push(JSON.parse(data));
        if (states.length === 1) {
          response.pause();
          rowsNow().then((rows) => {
            rowsBefore = rows;
            fs.writeFileSync(`${trackFile}.new`, track(35, 1));
            fs.renameSync(`${trackFile}.new`, trackFile);
            response.resume();
          });
        } else if (states.at(-1).keys.length === 35) {
          response.destroy();
          resolve();
        }
      }
    });
  });
});
const last = states.at(-1);
const rowsAfter = await rowsNow();
if (last.error !== null || last.data.rows !== undefined || last.rows_id === states[0].rows_id) {
  fail(`the state after the change: ${JSON.stringify(last).slice(0, 300)}`);
}
if (rowsAfter.length !== 30 || rowsAfter[0].camera === null) {
  fail(`the rows after the change: ${JSON.stringify(rowsAfter).slice(0, 300)}`);
}
if (Math.abs(rowsAfter[0].camera.eye[1] - rowsBefore[0].camera.eye[1] - 1) > 1e-5) {
  fail('the rows after the change are not the new track\'s');
}

server.removeAllListeners('exit');
const ended = new Promise((resolve) => server.on('exit', (code, signal) => resolve({ code, signal })));
server.kill('SIGINT');
const { code } = await ended;
clearTimeout(timer);
if (code !== 0) fail(`Ctrl-C ended it with ${code}: ${stderr}`);
// Wine keeps its own temporary folder; natively the program's must be gone.
if (!emulated) {
  const left = fs.readdirSync(scratch);
  if (left.length !== 0) fail(`temporaries left behind: ${left.join(' ')}`);
}
console.log(`serve_smoke: the page and ${states.length} states from ${origin}`);

// The real program started several times on a private display, as it is (the
// web view's hardware acceleration, its GPU compositing, off) and as built
// with it on (orvane_accelerated, the same program but for that): the time
// from start to the window, to the page's start routine done, and to the
// references of a document marked once the Bible text is loaded; and the
// memory (PSS) of the whole process tree once the page has settled. Prints
// figures beside the aim; asserts nothing.
//
// Run (after bash tools/test.sh has built build/host-release):
//   tools/with-xvfb.sh node bench/desktop.bench.mjs [RUNS] [BUILD_DIR]
//
// How each time is taken (all from the moment just before the process is
// spawned, on the same realtime clock):
// - window: our X client polls the window tree every 2 ms for a mapped
//   1040 × 720 window;
// - start routine done: it polls for the title "Untitled — Orvane", which the
//   start routine writes after it has the identity;
// - marked: as soon as the title is there, xdotool focuses the window and
//   types "John 3:16"; our X client then reads the editor area (left of the
//   Bible panel, between the toolbar and the status bar) again and again until
//   a pixel of the accent colour #b23a1f, the colour of a marked reference,
//   shows. The area is read once right after typing too: no accent is there
//   before the mark (the refresh waits 160 ms after the last key). So this
//   figure holds the typing and that 160 ms wait besides the Bible text's
//   load; "typed→marked" shows how much of it came after the last key. Its
//   resolution is one read of the area (printed) plus the next painted frame;
// - the same with the Bible text surely loaded: after the memory reading
//   " Rom 8:28" is typed and the area read until more accent pixels show.
//   When the first "typed→marked" is no longer than this one, the text was
//   loaded before the first refresh ran and did not hold the mark back.
// Memory: PSS and private memory (smaps_rollup) of the program and every
// descendant, a second after the mark and then once two readings 250 ms apart
// differ by less than 1 MB. Both count a library page as shared once any other
// process on the machine maps it too, so each reading says how many other
// WebKit processes ran.
import { spawn, execFile } from 'node:child_process';
import { readFileSync, readdirSync, existsSync, openSync, closeSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join, resolve } from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);
const runs = Number(process.argv[2] ?? 5);
const build = resolve(process.argv[3] ?? 'build/host-release');
const orvane = join(build, 'orvane');
const accelerated = join(build, 'orvane_accelerated');
const xwin = join(build, 'orvane_xwin');
const ACCENT = 'b23a1f';
const EDITOR_AREA = ['0', '41', '718', '652']; // x y w h in the 1040 × 720 window
const AIM_READY_S = 0.5;
const AIM_PSS_MB = 250;

if (!process.env.DISPLAY) {
  console.log('no display: run it as tools/with-xvfb.sh node bench/desktop.bench.mjs');
  process.exit(1);
}
for (const tool of [orvane, accelerated, xwin]) {
  if (!existsSync(tool)) {
    console.log(`${tool} is missing: build ${build} first (bash tools/test.sh)`);
    process.exit(1);
  }
}

const nowS = () => (performance.timeOrigin + performance.now()) / 1000;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function xw(...args) {
  const { stdout } = await run(xwin, args);
  return stdout.trim().split(/\s+/);
}

function descendants(pid) {
  const out = [];
  const walk = (p) => {
    let tasks = [];
    try {
      tasks = readdirSync(`/proc/${p}/task`);
    } catch {
      return;
    }
    for (const t of tasks) {
      let children = '';
      try {
        children = readFileSync(`/proc/${p}/task/${t}/children`, 'utf8');
      } catch {
        continue;
      }
      for (const c of children.trim().split(/\s+/).filter(Boolean)) {
        out.push(Number(c));
        walk(Number(c));
      }
    }
  };
  walk(pid);
  return out;
}

const kb = (rollup, field) => Number(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(rollup)?.[1] ?? 0);

/**
 * PSS and private memory (USS) in MB of the program and every descendant, by
 * process name, and how many WebKit processes outside the tree ran meanwhile:
 * PSS shares library pages with every process that maps them, so another
 * WebKit program on the machine lowers it.
 */
function treeMemory(pid) {
  const tree = [pid, ...descendants(pid)];
  const pss = {};
  const uss = {};
  let total = 0;
  let totalUss = 0;
  for (const p of tree) {
    try {
      const rollup = readFileSync(`/proc/${p}/smaps_rollup`, 'utf8');
      const name = basename(readFileSync(`/proc/${p}/cmdline`, 'utf8').split('\0')[0]);
      const own = (kb(rollup, 'Private_Clean') + kb(rollup, 'Private_Dirty')) / 1024;
      pss[name] = (pss[name] ?? 0) + kb(rollup, 'Pss') / 1024;
      uss[name] = (uss[name] ?? 0) + own;
      total += kb(rollup, 'Pss') / 1024;
      totalUss += own;
    } catch {
      // the process ended meanwhile
    }
  }
  let others = 0;
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry) || tree.includes(Number(entry))) continue;
    try {
      if (readFileSync(`/proc/${entry}/comm`, 'utf8').startsWith('WebKit')) others++;
    } catch {
      // gone
    }
  }
  return { total, pss, totalUss, uss, others };
}

// Settled: a second after the mark, then until two readings 250 ms apart
// differ by less than 1 MB (at most 5 s more).
async function settledMemory(pid) {
  await sleep(1000);
  let last = treeMemory(pid);
  for (let i = 0; i < 20; i++) {
    await sleep(250);
    const next = treeMemory(pid);
    const steady = Math.abs(next.total - last.total) < 1;
    last = next;
    if (steady) break;
  }
  return last;
}

async function once(program, scratch) {
  const log = openSync(join(scratch, 'stderr.log'), 'a');
  const t0 = nowS();
  const child = spawn(program, [], { env: process.env, stdio: ['ignore', 'ignore', log] });
  closeSync(log);
  const exited = new Promise((r) => child.on('exit', (code, signal) => r(code ?? signal)));
  try {
    const [, window] = await xw('wait', '--size', '1040x720');
    const [id, titled] = await xw('wait', '--name', 'Untitled — Orvane', '--size', '1040x720');
    await run('xdotool', ['windowfocus', '--sync', id]);
    await run('xdotool', ['type', '--delay', '1', 'John 3:16']);
    const typed = nowS();
    const [before] = await xw('colour', id, ACCENT, ...EDITOR_AREA);
    const [, marked, period] = await xw('colour', id, ACCENT, ...EDITOR_AREA, '--above', '0');
    const memory = await settledMemory(child.pid);
    // The same path with the Bible text surely loaded: one more reference.
    const [markedPixels] = await xw('colour', id, ACCENT, ...EDITOR_AREA);
    await run('xdotool', ['type', '--delay', '1', ' Rom 8:28']);
    const typedAgain = nowS();
    const [, markedAgain] = await xw('colour', id, ACCENT, ...EDITOR_AREA, '--above', markedPixels);
    await xw('close', id);
    const status = await exited;
    return {
      window: Number(window) - t0,
      titled: Number(titled) - t0,
      marked: Number(marked) - t0,
      typedToMarked: Number(marked) - typed,
      typedToMarkedLoaded: Number(markedAgain) - typedAgain,
      accentBefore: Number(before),
      period: Number(period),
      memory,
      status,
    };
  } catch (error) {
    child.kill();
    await exited;
    throw error;
  }
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
const summary = (xs, unit, digits) =>
  `${median(xs).toFixed(digits)} ${unit}  (${Math.min(...xs).toFixed(digits)}–${Math.max(...xs).toFixed(digits)})`;
const ms = (xs) => summary(xs.map((x) => x * 1000), 'ms', 0);

const settings = [
  { label: 'hardware acceleration off (orvane, as it is built)', program: orvane },
  { label: 'hardware acceleration on (orvane_accelerated)', program: accelerated },
];

console.log(`desktop program: ${orvane}, ${runs} runs per setting, medians (range)`);
const scratch = mkdtempSync(join(tmpdir(), 'orvane-bench-'));
try {
  // The settings take turns, so that a change in the machine's load falls on both.
  const results = settings.map(() => []);
  for (let i = 0; i < runs; i++) {
    for (const [k, { program }] of settings.entries()) results[k].push(await once(program, scratch));
  }
  for (const [k, { label }] of settings.entries()) {
    const col = (key) => results[k].map((r) => r[key]);
    console.log(`\n${label}`);
    console.log(`  start → window mapped             ${ms(col('window'))}`);
    console.log(`  start → start routine done        ${ms(col('titled'))}   aim: ready < ${AIM_READY_S * 1000} ms`);
    console.log(`  start → references marked         ${ms(col('marked'))}   aim: ready < ${AIM_READY_S * 1000} ms`);
    console.log(`    of which typed → marked         ${ms(col('typedToMarked'))}   (holds the 160 ms wait after the last key)`);
    console.log(`    typed → marked, Bible loaded    ${ms(col('typedToMarkedLoaded'))}   (a second reference, typed after the memory reading)`);
    console.log(`    read period of the editor area  ${summary(col('period'), 'ms', 1)}`);
    console.log(`    accent pixels right after typing, before the mark: ${col('accentBefore').join(', ')}`);
    const memory = col('memory');
    console.log(`  PSS of the process tree, settled  ${summary(memory.map((m) => m.total), 'MB', 1)}   aim: < ${AIM_PSS_MB} MB`);
    const names = [...new Set(memory.flatMap((m) => Object.keys(m.pss)))];
    for (const name of names) {
      console.log(`    ${name.padEnd(32)}${summary(memory.map((m) => m.pss[name] ?? 0), 'MB', 1)}`);
    }
    console.log(`  private memory (USS) of the tree  ${summary(memory.map((m) => m.totalUss), 'MB', 1)}`);
    for (const name of names) {
      console.log(`    ${name.padEnd(32)}${summary(memory.map((m) => m.uss[name] ?? 0), 'MB', 1)}`);
    }
    console.log(`    other WebKit processes on the machine at each reading: ${memory.map((m) => m.others).join(', ')}`);
    const alone = memory.filter((m) => m.others === 0).map((m) => `${m.total.toFixed(1)} MB`);
    console.log(`    PSS of the readings with no other WebKit process: ${alone.length ? alone.join(', ') : 'none'}`);
    console.log(`  exit status after closing the window: ${[...new Set(col('status'))].join(', ')}`);
  }
} finally {
  rmSync(scratch, { recursive: true, force: true });
}

// Start-up benchmark: process start to the first completed page load, the shell (start-up
// build that exits at that point) against a bare WebKitGTK window loading the same start
// document from disk. Fresh data folders each run; peak RSS summed over each program's
// process tree (UI, web and network processes). Run under an X display.
import { spawn, execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

const root = resolve(import.meta.dirname, '../../..');
const runs = Number(process.env.RUNS ?? 7);
const page = `file://${join(root, 'dist/client/index.html')}`;

function treeRss(pid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {}
  }
  let total = 0;
  const visit = (p) => {
    try {
      const status = readFileSync(`/proc/${p}/status`, 'utf8');
      total += Number(status.match(/VmRSS:\s+(\d+)/)?.[1] ?? 0);
    } catch {}
    for (const c of children.get(p) ?? []) visit(c);
  };
  visit(pid);
  return total; // KiB
}

function once(command, args) {
  const data = mkdtempSync(join(tmpdir(), 'kelvra-bench-'));
  const env = { ...process.env, XDG_DATA_HOME: join(data, 'data'), XDG_CACHE_HOME: join(data, 'cache') };
  mkdirSync(env.XDG_DATA_HOME);
  mkdirSync(env.XDG_CACHE_HOME);
  return new Promise((done, fail) => {
    const start = process.hrtime.bigint();
    const child = spawn(command, args, { env, stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (chunk) => (stderr += chunk));
    let peak = 0;
    const timer = setInterval(() => (peak = Math.max(peak, treeRss(child.pid))), 10);
    child.on('exit', (code) => {
      clearInterval(timer);
      const ms = Number(process.hrtime.bigint() - start) / 1e6;
      rmSync(data, { recursive: true, force: true });
      if (code !== 0) fail(new Error(`${command} exited ${code}: ${stderr}`));
      else done({ ms, peakMiB: peak / 1024 });
    });
  });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const programs = {
  shell: [join(root, 'build/bin/kelvra-perfumes-startbench'), []],
  bare: [join(root, 'build/bin/bare_webview_bench'), [page]],
};
const results = { shell: [], bare: [] };
await once(...programs.shell); // warm the disk cache for both
await once(...programs.bare);
for (let i = 0; i < runs; i++) {
  for (const name of ['shell', 'bare']) results[name].push(await once(...programs[name]));
}
const summary = {};
for (const name of ['shell', 'bare']) {
  summary[name] = {
    ms: median(results[name].map((r) => r.ms)),
    peakMiB: median(results[name].map((r) => r.peakMiB)),
  };
  console.log(`${name}: start to first load ${summary[name].ms.toFixed(0)} ms (median of ${runs}), peak RSS ${summary[name].peakMiB.toFixed(0)} MiB`);
}
console.log(`ratio start-to-load shell/bare: ${(summary.shell.ms / summary.bare.ms).toFixed(2)} (target <= 1.25)`);
console.log(`ratio peak-RSS shell/bare: ${(summary.shell.peakMiB / summary.bare.peakMiB).toFixed(2)}`);

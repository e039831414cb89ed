// An engine's processes as the kernel sees them, for benchmarks that charge an engine with all
// the work its processes do: the tree below one process, its CPU time and its proportional
// memory. Linux only (reads /proc).
//
//   descendants(pid)        -> [pid, ...its children, grandchildren, ...] alive now
//   findChild(parent, test) -> pid of the first process below `parent` whose executable path
//                              passes test(path), or 0
//   cpuTicks(pids)          -> user + system time of those processes, every thread alive or
//                              gone, from /proc/<pid>/stat, in ms (clock ticks of 10 ms)
//   threadRuns(pids)        -> Map tid -> ns on the CPU, for their threads alive now, from
//                              /proc/<pid>/task/<tid>/schedstat (fine-grained, but a thread that
//                              ends is missed: use it for one short step, cpuTicks for totals)
//   runMsBetween(a, b)      -> ms on the CPU from threadRuns() a to threadRuns() b
//   pssKiB(pids)            -> proportional set size summed over the processes, in KiB
//   processName(pid)        -> the command name (comm)
import { readdirSync, readFileSync, readlinkSync } from 'node:fs';

// USER_HZ: 100 on every Linux architecture Debian builds for.
const TICK_MS = 10;

function read(path) {
  try {
    return readFileSync(path, 'utf8');
  } catch {
    return null; // the process or thread ended meanwhile
  }
}

// Fields of /proc/<pid>/stat after the command name (which may hold spaces and parentheses).
function statFields(pid) {
  const text = read(`/proc/${pid}/stat`);
  if (!text) return null;
  return text.slice(text.lastIndexOf(')') + 2).split(' ');
}

function parents() {
  const map = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const f = statFields(name);
    if (f) map.set(Number(name), Number(f[1]));
  }
  return map;
}

export function descendants(pid) {
  const ppid = parents();
  const out = [pid];
  for (let k = 0; k < out.length; k++) {
    for (const [child, parent] of ppid) if (parent === out[k]) out.push(child);
  }
  return out.filter((p) => ppid.has(p));
}

export function findChild(parent, test) {
  for (const pid of descendants(parent).slice(1)) {
    let exe = '';
    try {
      exe = readlinkSync(`/proc/${pid}/exe`);
    } catch {
      continue;
    }
    if (test(exe)) return pid;
  }
  return 0;
}

export function cpuTicks(pids) {
  let ticks = 0;
  for (const pid of pids) {
    const f = statFields(pid);
    // utime and stime are fields 14 and 15 of stat, 11 and 12 after the name.
    if (f) ticks += Number(f[11]) + Number(f[12]);
  }
  return ticks * TICK_MS;
}

export function threadRuns(pids) {
  const runs = new Map();
  for (const pid of pids) {
    let tasks = [];
    try {
      tasks = readdirSync(`/proc/${pid}/task`);
    } catch {
      continue;
    }
    for (const tid of tasks) {
      const text = read(`/proc/${pid}/task/${tid}/schedstat`);
      if (text) runs.set(tid, Number(text.split(' ')[0]));
    }
  }
  return runs;
}

export function runMsBetween(before, after) {
  let ns = 0;
  for (const [tid, run] of after) ns += run - (before.get(tid) || 0);
  return ns / 1e6;
}

export function pssKiB(pids) {
  let kib = 0;
  for (const pid of pids) {
    const text = read(`/proc/${pid}/smaps_rollup`);
    const m = text && /^Pss:\s+(\d+) kB/m.exec(text);
    if (m) kib += Number(m[1]);
  }
  return kib;
}

export function processName(pid) {
  return (read(`/proc/${pid}/comm`) || '').trim();
}

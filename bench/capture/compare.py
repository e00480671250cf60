#!/usr/bin/env python3
"""compare.py BENCH_BIN SIZE RUNS WORKDIR TIME_TARGET SIZE_TARGET

On the display in $DISPLAY: RUNS rounds, each one capture by our long-lived capture_bench process,
one `scrot` run and one `import -window root` run (in rotating order, so load that comes and goes
falls on all three alike), each peer writing its PNG to /dev/shm. Prints one table row (with
our size against import's, which has no target), and a 'MISS: ...' line per target missed.
"""
import os
import statistics
import subprocess
import sys
import time

bench, size, runs, work, time_target, size_target = sys.argv[1:]
runs, time_target, size_target = int(runs), float(time_target), float(size_target)
scrot_png = '/dev/shm/brivel-bench-scrot.png'
import_png = '/dev/shm/brivel-bench-import.png'
ours_png = os.path.join(work, 'ours.png')
peers = {
    'scrot': ['scrot', '-o', scrot_png],
    'import': ['import', '-window', 'root', import_png],
}

ours = subprocess.Popen([bench, ours_png], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)


def capture_ours():
    ours.stdin.write('\n')
    ours.stdin.flush()
    line = ours.stdout.readline()
    if not line:
        sys.exit('capture_bench stopped')
    return {k: float(v) for k, v in (f.split('=') for f in line.split())}


def run_peer(argv):
    start = time.perf_counter()
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return (time.perf_counter() - start) * 1000


def peak_kb(argv):
    out = subprocess.run(['/usr/bin/time', '-f', '%M'] + argv, check=True, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True).stderr
    return int(out.strip().splitlines()[-1])


for _ in range(2):  # warm-up: caches, fonts, the server's first copies
    capture_ours()
    for argv in peers.values():
        run_peer(argv)

samples = {'ours': [], 'scrot': [], 'import': []}
stages = []
jobs = ['ours', 'scrot', 'import']
for i in range(runs):
    for name in jobs[i % 3:] + jobs[:i % 3]:
        if name == 'ours':
            s = capture_ours()
            stages.append(s)
            samples['ours'].append(s['total'])
        else:
            samples[name].append(run_peer(peers[name]))

ours.stdin.close()
tail = ours.stdout.read()
ours.wait()
ours_peak = int(tail.split('peak_rss_kb=')[1].split()[0])
scrot_peak = peak_kb(peers['scrot'])
import_peak = peak_kb(peers['import'])

med = {k: statistics.median(v) for k, v in samples.items()}
stage = {k: statistics.median(s[k] for s in stages) for k in ('capture', 'deflate', 'deflate_cpu', 'base64')}
sizes = {'ours': os.path.getsize(ours_png), 'scrot': os.path.getsize(scrot_png), 'import': os.path.getsize(import_png)}
time_ratio = med['ours'] / med['scrot']
size_ratio = sizes['ours'] / sizes['scrot']
import_ratio = sizes['ours'] / sizes['import']  # no target: how far we are from ImageMagick's file
differ = subprocess.run(['compare', '-metric', 'AE', ours_png, scrot_png, 'null:'], stdout=subprocess.DEVNULL,
                        stderr=subprocess.PIPE, text=True).stderr.strip()

print('%-10s %8.1f %7.1f %9.1f %8.1f %6.1f | %8.1f %9.1f %6.3f | %7.0f %8.0f %9.0f %6.3f %6.3f | %7.1f %8.1f %9.1f' % (
    size, med['ours'], stage['capture'], stage['deflate'], stage['deflate_cpu'], stage['base64'],
    med['scrot'], med['import'], time_ratio,
    sizes['ours'] / 1024, sizes['scrot'] / 1024, sizes['import'] / 1024, size_ratio, import_ratio,
    ours_peak / 1024, scrot_peak / 1024, import_peak / 1024))
if time_ratio > time_target:
    print('MISS: %s time %.3f x scrot (target %.2f, %.0f%% over)' % (
        size, time_ratio, time_target, (time_ratio / time_target - 1) * 100))
if size_ratio > size_target:
    print('MISS: %s size %.3f x scrot (target %.2f, %.1f%% over)' % (
        size, size_ratio, size_target, (size_ratio / size_target - 1) * 100))
if differ != '0':
    print('MISS: %s pixels differ from scrot\'s copy (%s)' % (size, differ))

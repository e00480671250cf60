// Runs the real web build into a fresh temporary folder.
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, relative, resolve } from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath, pathToFileURL } from 'node:url';

export const webRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../../web');

// Packages live in web/node_modules, which bare imports from tests/ do not reach.
const requireFromWeb = createRequire(join(webRoot, 'package.json'));
const { build } = await import(pathToFileURL(requireFromWeb.resolve('vite')).href);

function listFiles(dir) {
  const out = [];
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) out.push(...listFiles(path));
    else out.push(path);
  }
  return out;
}

export async function buildPage() {
  const outDir = mkdtempSync(join(tmpdir(), 'brivel-web-'));
  await build({
    configFile: join(webRoot, 'vite.config.js'),
    logLevel: 'silent',
    build: { outDir },
  });
  const keys = listFiles(outDir)
    .map((p) => '/' + relative(outDir, p).split('\\').join('/'))
    .sort();
  return {
    outDir,
    keys,
    read: (key) => readFileSync(join(outDir, key.slice(1)), 'utf8'),
    remove: () => rmSync(outDir, { recursive: true, force: true }),
  };
}

#!/usr/bin/env node
'use strict';
// node tools/dev-backend --data <dir> [--port 54321] [--control-port 54329]
//   [--host 127.0.0.1] [--access-token-ttl 3600] [--refresh-reuse-interval 10]
//   [--max-object-size <bytes>] [--jwt-secret <text>] [--cert <pem>] [--key <pem>]
//   [--ready-file <path>]
const fs = require('node:fs');
const path = require('node:path');
const { startBackend } = require('./lib/backend');

const OPTIONS = {
  '--data': ['dataDir', String],
  '--port': ['port', Number],
  '--control-port': ['controlPort', Number],
  '--host': ['host', String],
  '--access-token-ttl': ['accessTokenTtl', Number],
  '--refresh-reuse-interval': ['refreshReuseInterval', Number],
  '--max-object-size': ['maxObjectSize', Number],
  '--jwt-secret': ['jwtSecret', String],
  '--cert': ['cert', String],
  '--key': ['key', String],
  '--ready-file': ['readyFile', String],
};

function parseArgs(argv) {
  const out = {};
  for (let i = 0; i < argv.length; i++) {
    let name = argv[i];
    let value;
    const eq = name.indexOf('=');
    if (eq > 0) {
      value = name.slice(eq + 1);
      name = name.slice(0, eq);
    }
    const spec = OPTIONS[name];
    if (!spec) throw new Error(`unknown option ${name}`);
    if (value === undefined) {
      if (i + 1 >= argv.length) throw new Error(`${name} needs a value`);
      value = argv[++i];
    }
    const [key, type] = spec;
    const v = type(value);
    if (type === Number && !Number.isInteger(v)) throw new Error(`${name} needs an integer, not ${value}`);
    out[key] = v;
  }
  return out;
}

async function main() {
  let args;
  try {
    args = parseArgs(process.argv.slice(2));
  } catch (err) {
    process.stderr.write(`dev-backend: ${err.message}\n`);
    process.exit(2);
  }
  const { readyFile, ...options } = args;
  let backend;
  try {
    backend = await startBackend(options);
  } catch (err) {
    process.stderr.write(`dev-backend: ${err.message}\n`);
    process.exit(1);
  }
  const ready = JSON.stringify({ url: backend.url, control: backend.control });
  if (readyFile) {
    // Written whole under a temporary name so that a reader never sees half of it.
    const tmp = path.join(path.dirname(readyFile), `.${path.basename(readyFile)}.${process.pid}`);
    fs.writeFileSync(tmp, ready);
    fs.renameSync(tmp, readyFile);
  }
  process.stdout.write(`READY ${ready}\n`);

  const stop = () => {
    backend.close().then(() => process.exit(0));
  };
  process.once('SIGTERM', stop);
  process.once('SIGINT', stop);
}

main();

import { startBrivel } from '/work/main/tests/system/harness.js';
const t0 = Date.now();
const app = await startBrivel({});
console.log('started', Date.now() - t0);
console.log(await app.exec('return [document.title, location.href, document.body.innerHTML.length]'));
console.log(await app.invoke('is_authenticated'));
await app.stop();

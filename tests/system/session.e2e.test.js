// Sign-in, the session across a restart, a refused password and sign-out, in the real program
// against the dev backend. One backend for the file; the program starts twice on one data folder.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startBrivel, waitFor } from './harness.js';
import {
  DEMO,
  startPageBackend,
  signInThroughForm,
  waitForScreen,
  waitForText,
  elementState,
  click,
  waitForInnerHeight,
  storedSession,
  backendRequest,
} from './page_helpers.js';

let backend;
let app;
let dataHome;
let demoId;

before(async () => {
  backend = await startPageBackend();
  dataHome = fs.mkdtempSync(path.join(os.tmpdir(), 'brivel-session-data-'));
  // One capture already in the library, so a loaded history is visible in the strip.
  const session = await backend.token({ email: DEMO.email });
  demoId = session.user.id;
  const inserted = await backendRequest(backend, 'POST', '/rest/v1/screenshots', session.access_token, {
    user_id: demoId,
    filename: 'earlier <b>capture</b>.png',
    image_url: `${backend.url}/storage/v1/object/public/screenshots/${demoId}/earlier.png`,
    file_url: `${demoId}/earlier.png`,
    source: 'desktop-snip',
    status: 'pending',
    created_at: new Date().toISOString(),
  });
  assert.equal(inserted.status, 201, inserted.text);
  app = await startBrivel({ dataHome, tray: false });
});

after(async () => {
  await app?.stop();
  await backend?.stop();
  if (dataHome) fs.rmSync(dataHome, { recursive: true, force: true });
});

const historyTitles = () =>
  app.exec(
    "return [...document.querySelectorAll('#panel-history .history-thumb')].map((e) => e.getAttribute('title'))",
  );

test('a refused password shows the text the answer gives and stores nothing', async () => {
  await signInThroughForm(app, { email: DEMO.email, password: 'not-the-password' });
  // The unversioned refusal carries neither error_description nor message.
  await waitForText(app, 'auth-error', 'Sign in failed');
  await waitForScreen(app, 'screen-auth');
  const button = await elementState(app, 'btn-signin');
  assert.deepEqual([button.text, button.disabled], ['Sign in', false]);
  assert.equal((await elementState(app, 'auth-email')).value, DEMO.email);
  assert.equal((await elementState(app, 'auth-password')).value, 'not-the-password');
  assert.equal(await storedSession(app), null);
  assert.deepEqual(await app.invoke('is_authenticated'), { ok: true, value: false });
});

test('signing in with the demo user gives the host the token and loads the history', async () => {
  await backend.reset();
  await signInThroughForm(app, DEMO);
  await waitForScreen(app, 'screen-main');
  assert.deepEqual(await app.invoke('is_authenticated'), { ok: true, value: true });
  assert.equal((await elementState(app, 'more-user-email')).text, DEMO.email);
  assert.equal((await elementState(app, 'panel-user-email')).text, DEMO.email);

  // The markup in the file name stays text in the tooltip.
  assert.deepEqual(
    await waitFor('the history strip', async () => {
      const titles = await historyTitles();
      return titles.length ? titles : null;
    }),
    ['earlier <b>capture</b>.png'],
  );

  const stored = await storedSession(app);
  assert.equal(stored.user.id, demoId);
  const log = await backend.requests();
  const listing = log.find((r) => r.method === 'GET' && r.path.startsWith('/rest/v1/screenshots'));
  assert.ok(listing, 'the host listed the recent captures');
  assert.match(listing.path, /user_id=eq\.[^&]+/);
  assert.match(listing.path, /limit=5/);
  const auth = listing.headers.find(([name]) => name.toLowerCase() === 'authorization');
  assert.equal(auth[1], `Bearer ${stored.access_token}`);
  // The password went to the authentication service only.
  assert.ok(log.every((r) => r.path.startsWith('/auth/v1/token') || !String(r.body).includes(DEMO.password)));

  await waitForInnerHeight(app, 56);
});

test('a restart restores the session through a refresh, with nothing typed', async () => {
  const before = await storedSession(app);
  await app.stop();
  await backend.reset();
  app = await startBrivel({ dataHome, tray: false });
  await waitForScreen(app, 'screen-main');
  assert.deepEqual(await app.invoke('is_authenticated'), { ok: true, value: true });

  const log = await backend.requests();
  const refreshes = log.filter((r) => r.method === 'POST' && r.path === '/auth/v1/token?grant_type=refresh_token');
  assert.equal(refreshes.length, 1);
  assert.deepEqual(JSON.parse(refreshes[0].body), { refresh_token: before.refresh_token });
  assert.equal(log.filter((r) => r.path.includes('grant_type=password')).length, 0);

  // The refreshed answer replaces the stored one, and the host holds its token.
  const after = await storedSession(app);
  assert.notEqual(after.refresh_token, before.refresh_token);
  const listing = await waitFor('the history call', async () =>
    (await backend.requests()).find((r) => r.method === 'GET' && r.path.startsWith('/rest/v1/screenshots')),
  );
  const auth = listing.headers.find(([name]) => name.toLowerCase() === 'authorization');
  assert.equal(auth[1], `Bearer ${after.access_token}`);
  assert.equal((await elementState(app, 'more-user-email')).text, DEMO.email);
  await waitFor('the history strip', async () => (await historyTitles()).length === 1);
});

test('sign-out shows the sign-in screen and takes the token from the host', async () => {
  await waitForInnerHeight(app, 56);
  await backend.reset();
  await click(app, 'btn-more');
  await click(app, 'more-signout');
  await waitForScreen(app, 'screen-auth');
  assert.deepEqual(await app.invoke('is_authenticated'), { ok: true, value: false });
  assert.equal(await storedSession(app), null);
  assert.ok((await elementState(app, 'more-menu')).classes.includes('hidden'));
  // Nothing is revoked at the service.
  assert.deepEqual(
    (await backend.requests()).filter((r) => r.path.startsWith('/auth/')),
    [],
  );
  // This session came from the restore, so nothing was typed into the form.
  assert.equal((await elementState(app, 'auth-email')).value, '');
  assert.equal((await elementState(app, 'auth-password')).value, '');
  const button = await elementState(app, 'btn-signin');
  assert.deepEqual([button.text, button.disabled], ['Sign in', false]);
});

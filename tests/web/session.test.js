import { describe, it, expect, vi } from 'vitest';
import { usePage, fakeBridge, fakeFetch, flush, click, key, $, heights, commands } from './pageHarness.js';
import { base_url, anon_key } from 'brivel:settings';

const importPage = usePage();

const USER = { id: 'u-1', email: 'demo@brivel.test' };
const GOOD = { access_token: 'acc-1', token_type: 'bearer', expires_in: 3600, refresh_token: 'ref-1', user: USER };
const REFRESHED = { ...GOOD, access_token: 'acc-2', refresh_token: 'ref-2' };

function stored() {
  const raw = localStorage.getItem('brivel_session');
  return raw === null ? null : JSON.parse(raw);
}

function screenShown() {
  return ['screen-auth', 'screen-main'].filter(
    (id) => $(id).classList.contains('active') && !$(id).classList.contains('hidden'),
  );
}

async function typeAndSignIn(email, password) {
  $('auth-email').value = email;
  $('auth-password').value = password;
  click($('btn-signin'));
  await flush();
}

describe('sign-in', () => {
  it('sends the password grant, stores the answer, hands the token over and collapses 1000 ms later', async () => {
    await importPage({ start: true });
    const fetch = fakeFetch({ status: 200, body: GOOD });
    fakeBridge.answer('save_auth', true);
    await typeAndSignIn('  demo@brivel.test ', 'pw 1');

    expect(fetch).toHaveBeenCalledTimes(1);
    const [url, init] = fetch.mock.calls[0];
    expect(url).toBe(`${base_url}/auth/v1/token?grant_type=password`);
    expect(init.method).toBe('POST');
    expect(init.headers).toEqual({ 'Content-Type': 'application/json', apikey: anon_key });
    expect(init.body).toBe('{"email":"demo@brivel.test","password":"pw 1"}');

    expect(stored()).toEqual(GOOD);
    expect(fakeBridge.callsTo('save_auth')).toEqual([{ token: 'acc-1', userId: 'u-1' }]);
    expect(commands()).toEqual(['save_auth', 'get_recent_captures']);
    expect(screenShown()).toEqual(['screen-main']);
    expect($('more-user-email').textContent).toBe('demo@brivel.test');
    expect($('panel-user-email').textContent).toBe('demo@brivel.test');
    expect($('btn-signin').disabled).toBe(false);
    expect($('btn-signin').textContent).toBe('Sign in');

    await vi.advanceTimersByTimeAsync(999);
    expect(heights()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(heights()).toEqual([56]);
  });

  it('shows the button busy while the request runs and waits for save_auth', async () => {
    await importPage({ start: true });
    let answer;
    fakeFetch(
      () =>
        new Promise((r) => {
          answer = r;
        }),
    );
    let authDone;
    fakeBridge.answer(
      'save_auth',
      () =>
        new Promise((r) => {
          authDone = r;
        }),
    );
    await typeAndSignIn('a@b.c', 'pw');
    expect($('btn-signin').disabled).toBe(true);
    expect($('btn-signin').textContent).toBe('Signing in...');
    expect($('auth-error').classList.contains('hidden')).toBe(true);

    answer({ status: 200, body: GOOD });
    await flush();
    expect(commands()).toEqual(['save_auth']);
    expect(screenShown()).toEqual(['screen-auth']);
    authDone(true);
    await flush();
    expect(commands()).toEqual(['save_auth', 'get_recent_captures']);
    expect(screenShown()).toEqual(['screen-main']);
  });

  const nonJson = '<html>gateway</html>';
  const readerError = (() => {
    try {
      JSON.parse(nonJson);
      return '';
    } catch (e) {
      return e.message;
    }
  })();

  it.each([
    [
      'error_description wins over message',
      { status: 400, body: { error_description: 'Invalid login credentials', message: 'other' } },
      'Invalid login credentials',
    ],
    ['message alone', { status: 400, body: { message: 'Email not confirmed' } }, 'Email not confirmed'],
    ['empty texts are skipped', { status: 400, body: { error_description: '', message: 'second' } }, 'second'],
    ['neither: no full stop', { status: 400, body: {} }, 'Sign in failed'],
    ["a body that is not JSON: the reader's text", { status: 502, body: nonJson }, readerError],
    ['no connection', new TypeError('Load failed'), 'Load failed'],
    ['an error without text', new Error(''), 'Sign in failed.'],
  ])('a failed attempt (%s) shows its text and keeps the fields', async (_, answer, text) => {
    await importPage({ start: true });
    fakeFetch(answer);
    await typeAndSignIn('a@b.c', 'secret');
    expect($('auth-error').textContent).toBe(text);
    expect($('auth-error').classList.contains('hidden')).toBe(false);
    expect($('btn-signin').disabled).toBe(false);
    expect($('btn-signin').textContent).toBe('Sign in');
    expect([$('auth-email').value, $('auth-password').value]).toEqual(['a@b.c', 'secret']);
    expect(stored()).toBeNull();
    expect(commands()).toEqual([]);
  });

  it('stores a 200 answer without user, fails, and the next restore removes it', async () => {
    const page = await importPage({ start: true });
    fakeFetch({ status: 200, body: { access_token: 'acc-x' } });
    await typeAndSignIn('a@b.c', 'secret');
    expect(stored()).toEqual({ access_token: 'acc-x' });
    expect($('auth-error').textContent).not.toBe('');
    expect($('auth-error').classList.contains('hidden')).toBe(false);
    expect(commands()).toEqual([]);

    await page.session.restoreSession();
    expect(stored()).toBeNull();
    expect(screenShown()).toEqual(['screen-auth']);
  });

  it.each([
    ['an e-mail of blanks', '   ', 'pw'],
    ['no password', 'a@b.c', ''],
  ])('%s asks for both and sends nothing', async (_, email, password) => {
    await importPage({ start: true });
    const fetch = fakeFetch({ status: 200, body: GOOD });
    await typeAndSignIn(email, password);
    expect(fetch).not.toHaveBeenCalled();
    expect($('auth-error').textContent).toBe('Enter your email and password.');
    expect($('auth-error').classList.contains('hidden')).toBe(false);
    expect($('btn-signin').disabled).toBe(false);
  });

  it('sends a password of blanks as typed', async () => {
    await importPage({ start: true });
    const fetch = fakeFetch({ status: 400, body: {} });
    await typeAndSignIn('a@b.c', '   ');
    expect(JSON.parse(fetch.mock.calls[0][1].body)).toEqual({ email: 'a@b.c', password: '   ' });
  });

  it('signs in on Enter in the password field only', async () => {
    await importPage({ start: true });
    const fetch = fakeFetch({ status: 400, body: {} });
    $('auth-email').value = 'a@b.c';
    $('auth-password').value = 'pw';
    key($('auth-email'), 'Enter');
    await flush();
    expect(fetch).not.toHaveBeenCalled();
    key($('auth-password'), 'a');
    await flush();
    expect(fetch).not.toHaveBeenCalled();
    key($('auth-password'), 'Enter');
    await flush();
    expect(fetch).toHaveBeenCalledTimes(1);
  });

  it('writes no token or password to the console', async () => {
    const spies = ['log', 'info', 'warn', 'error', 'debug'].map((m) =>
      vi.spyOn(console, m).mockImplementation(() => {}),
    );
    const page = await importPage({ start: true });
    fakeFetch({ status: 200, body: GOOD });
    await typeAndSignIn('a@b.c', 'hunter2');
    fakeFetch(new TypeError('offline'));
    await page.session.restoreSession();
    fakeFetch({ status: 400, body: 'not json' });
    await typeAndSignIn('a@b.c', 'hunter2');
    const written = spies
      .flatMap((s) => s.mock.calls)
      .map((args) => args.map(String).join(' '))
      .join('\n');
    for (const secret of ['hunter2', 'acc-1', 'ref-1']) expect(written).not.toContain(secret);
  });
});

describe('restore at start-up', () => {
  it.each([
    ['no entry', null],
    ['an entry that is not JSON', '{oops'],
    ['a record without user', JSON.stringify({ access_token: 'a', refresh_token: 'r' })],
    ['a record without an access token', JSON.stringify({ user: USER })],
  ])('%s: entry removed, sign-in screen, no request', async (_, raw) => {
    if (raw !== null) localStorage.setItem('brivel_session', raw);
    const fetch = fakeFetch({ status: 200, body: REFRESHED });
    await importPage({ start: true });
    expect(fetch).not.toHaveBeenCalled();
    expect(localStorage.getItem('brivel_session')).toBeNull();
    expect(screenShown()).toEqual(['screen-auth']);
    expect(commands()).toEqual([]);
  });

  it('uses a record without refresh token with no request at all', async () => {
    const record = { access_token: 'acc-1', user: USER };
    localStorage.setItem('brivel_session', JSON.stringify(record));
    const fetch = fakeFetch({ status: 200, body: REFRESHED });
    await importPage({ start: true });
    expect(fetch).not.toHaveBeenCalled();
    expect(fakeBridge.callsTo('save_auth')).toEqual([{ token: 'acc-1', userId: 'u-1' }]);
    expect(screenShown()).toEqual(['screen-main']);
    expect(stored()).toEqual(record);
  });

  it('refreshes, stores the fresh answer and hands its token over', async () => {
    localStorage.setItem('brivel_session', JSON.stringify(GOOD));
    const fetch = fakeFetch({ status: 200, body: REFRESHED });
    await importPage({ start: true });
    const [url, init] = fetch.mock.calls[0];
    expect(url).toBe(`${base_url}/auth/v1/token?grant_type=refresh_token`);
    expect(init.method).toBe('POST');
    expect(init.headers).toEqual({ 'Content-Type': 'application/json', apikey: anon_key });
    expect(init.body).toBe('{"refresh_token":"ref-1"}');
    expect(stored()).toEqual(REFRESHED);
    expect(fakeBridge.callsTo('save_auth')).toEqual([{ token: 'acc-2', userId: 'u-1' }]);
    expect(commands()).toEqual(['save_auth', 'get_recent_captures']);
    expect($('panel-user-email').textContent).toBe(USER.email);
    await vi.advanceTimersByTimeAsync(1000);
    expect(heights()).toEqual([56]);
  });

  it.each([
    ['no connection', new TypeError('Load failed')],
    ['a refused token', { status: 400, body: { error_code: 'refresh_token_not_found' } }],
    ['a body that is not JSON', { status: 200, body: '<html>' }],
    ['an answer without access_token', { status: 200, body: { user: USER } }],
  ])('a failed refresh (%s) falls back to the stored record and keeps it', async (_, answer) => {
    localStorage.setItem('brivel_session', JSON.stringify(GOOD));
    const fetch = fakeFetch(answer);
    await importPage({ start: true });
    expect(fetch).toHaveBeenCalledTimes(1);
    expect(fakeBridge.callsTo('save_auth')).toEqual([{ token: 'acc-1', userId: 'u-1' }]);
    expect(screenShown()).toEqual(['screen-main']);
    expect(stored()).toEqual(GOOD);
    expect($('auth-error').classList.contains('hidden')).toBe(true);
  });

  it('a refreshed answer without user ends on the sign-in screen', async () => {
    localStorage.setItem('brivel_session', JSON.stringify(GOOD));
    fakeFetch({ status: 200, body: { access_token: 'acc-2' } });
    await importPage({ start: true });
    expect(localStorage.getItem('brivel_session')).toBeNull();
    expect(screenShown()).toEqual(['screen-auth']);
    expect(commands()).toEqual([]);
  });

  it('goes on when save_auth is rejected', async () => {
    localStorage.setItem('brivel_session', JSON.stringify({ access_token: 'acc-1', user: USER }));
    fakeBridge.fail('save_auth', 'boom');
    await importPage({ start: true });
    expect(screenShown()).toEqual(['screen-main']);
    expect(commands()).toEqual(['save_auth', 'get_recent_captures']);
  });
});

describe('start-up', () => {
  it('subscribes to the three events in order and restores without waiting for them', async () => {
    localStorage.setItem('brivel_session', JSON.stringify({ access_token: 'acc-1', user: USER }));
    const { listen } = fakeBridge.internals;
    const held = [];
    window.__BRIVEL_INTERNALS__ = {
      ...fakeBridge.internals,
      listen: (event, handler) =>
        new Promise((resolve) => {
          held.push(() => resolve(listen(event, handler)));
        }),
    };
    await importPage({ start: true });
    // The first subscription is still waiting, yet the restore has run.
    expect(screenShown()).toEqual(['screen-main']);
    expect(fakeBridge.callsTo('save_auth')).toHaveLength(1);
    expect(held).toHaveLength(1);
    while (held.length) {
      held.shift()();
      await flush();
    }
    expect(fakeBridge.callsTo('plugin:event|listen').map((a) => a.event)).toEqual([
      'snip-complete',
      'snip-error',
      'hotkey-capture',
    ]);
    expect(fakeBridge.callsTo('plugin:event|listen')[0].target).toEqual({ kind: 'Any' });
  });
});

describe('sign-out', () => {
  it('less than 1000 ms after sign-in still collapses while the sign-in screen shows', async () => {
    await importPage({ start: true });
    fakeFetch({ status: 200, body: GOOD });
    await typeAndSignIn('demo@brivel.test', 'pw');
    click($('btn-more'));
    expect($('more-menu').classList.contains('hidden')).toBe(false);
    await vi.advanceTimersByTimeAsync(400);
    $('more-signout').dispatchEvent(new MouseEvent('click'));
    await flush();
    expect(localStorage.getItem('brivel_session')).toBeNull();
    expect(fakeBridge.callsTo('sign_out')).toHaveLength(1);
    expect($('more-menu').classList.contains('hidden')).toBe(true);
    expect(screenShown()).toEqual(['screen-auth']);
    expect(heights()).toEqual([]);
    await vi.advanceTimersByTimeAsync(600);
    expect(heights()).toEqual([56]);
    expect($('expand-panel').classList.contains('hidden')).toBe(true);
    expect(screenShown()).toEqual(['screen-auth']);
  });

  it('waits for sign_out before leaving the main screen, and sends nothing to the service', async () => {
    localStorage.setItem('brivel_session', JSON.stringify({ access_token: 'acc-1', user: USER }));
    const page = await importPage({ start: true });
    const fetch = fakeFetch({ status: 200, body: {} });
    let done;
    fakeBridge.answer(
      'sign_out',
      () =>
        new Promise((r) => {
          done = r;
        }),
    );
    click($('more-signout'));
    await flush();
    expect(localStorage.getItem('brivel_session')).toBeNull();
    expect(screenShown()).toEqual(['screen-main']);
    done(true);
    await flush();
    expect(screenShown()).toEqual(['screen-auth']);
    expect(page.session.currentSession()).toBeNull();
    expect(fetch).not.toHaveBeenCalled();
  });

  it('leaves the typed fields and an enabled button; after a restore they are empty', async () => {
    await importPage({ start: true });
    fakeFetch({ status: 200, body: GOOD });
    await typeAndSignIn('demo@brivel.test', 'pw');
    click($('more-signout'));
    await flush();
    expect([$('auth-email').value, $('auth-password').value]).toEqual(['demo@brivel.test', 'pw']);
    expect($('btn-signin').disabled).toBe(false);
    expect($('btn-signin').textContent).toBe('Sign in');
    expect($('panel-user-email').textContent).toBe('demo@brivel.test');
  });

  it('after a restore leaves both fields empty', async () => {
    localStorage.setItem('brivel_session', JSON.stringify({ access_token: 'acc-1', user: USER }));
    await importPage({ start: true });
    click($('more-signout'));
    await flush();
    expect(screenShown()).toEqual(['screen-auth']);
    expect([$('auth-email').value, $('auth-password').value]).toEqual(['', '']);
  });
});

// Sign-in, the stored session and sign-out. The page talks to the authentication
// service itself; the host only ever receives the access token and the user id.
import { base_url, anon_key } from 'brivel:settings';
import { invokeSafe } from './bridge.js';
import { byId, setText, hideEl, isNonEmptyText, errorText } from './dom.js';
import { collapsePanel } from './panel.js';
import { loadHistory } from './history.js';

export const SESSION_KEY = 'brivel_session';
const COLLAPSE_AFTER_SIGN_IN_MS = 1000;

// The signed-in user: {email, id, token}, or null when signed out.
let pageSession = null;

export function currentSession() {
  return pageSession;
}

export function showScreen(id) {
  for (const screen of document.querySelectorAll('.screen')) {
    screen.classList.remove('active');
    screen.classList.add('hidden');
  }
  const target = byId(id);
  if (target) {
    target.classList.remove('hidden');
    target.classList.add('active');
  }
}

export function showUserEmail(email) {
  const text = email == null ? '' : String(email);
  setText('more-user-email', text);
  setText('panel-user-email', text);
}

function authRequest(grantType, body) {
  return fetch(`${base_url}/auth/v1/token?grant_type=${grantType}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', apikey: anon_key },
    body: JSON.stringify(body),
  });
}

function isSuccess(status) {
  return status >= 200 && status <= 299;
}

// Hands the session to the host, then shows the main screen. The collapse timer is
// deliberately never cancelled.
async function enterSignedIn(record) {
  const email = record.user.email;
  const id = record.user.id;
  pageSession = { email, id, token: record.access_token };
  await invokeSafe('save_auth', { token: record.access_token, userId: id });
  showScreen('screen-main');
  showUserEmail(email);
  void loadHistory();
  setTimeout(() => {
    void collapsePanel();
  }, COLLAPSE_AFTER_SIGN_IN_MS);
}

function restoreSignInButton() {
  const button = byId('btn-signin');
  if (!button) return;
  button.disabled = false;
  button.textContent = 'Sign in';
}

export async function signIn(email, password) {
  const error = byId('auth-error');
  if (!email || !password) {
    if (error) {
      error.textContent = 'Enter your email and password.';
      error.classList.remove('hidden');
    }
    return;
  }
  const button = byId('btn-signin');
  if (button) {
    button.disabled = true;
    button.textContent = 'Signing in...';
  }
  error?.classList.add('hidden');
  try {
    const response = await authRequest('password', { email, password });
    const answer = await response.json();
    if (!isSuccess(response.status)) {
      const text = [answer?.error_description, answer?.message].find(isNonEmptyText);
      throw new Error(text ?? 'Sign in failed');
    }
    // Stored before any field is read, so an odd answer is cleaned up by the next restore.
    localStorage.setItem(SESSION_KEY, JSON.stringify(answer));
    await enterSignedIn(answer);
  } catch (err) {
    if (error) {
      error.textContent = errorText(err) || 'Sign in failed.';
      error.classList.remove('hidden');
    }
  }
  restoreSignInButton();
}

// A fresh TokenResponse, or undefined. Never shows anything.
export async function refreshSession(refreshToken) {
  try {
    const response = await authRequest('refresh_token', { refresh_token: refreshToken });
    if (!isSuccess(response.status)) return undefined;
    const answer = await response.json();
    if (!answer || typeof answer !== 'object' || !isNonEmptyText(answer.access_token)) return undefined;
    localStorage.setItem(SESSION_KEY, JSON.stringify(answer));
    return answer;
  } catch {
    return undefined;
  }
}

function readStoredSession() {
  const raw = localStorage.getItem(SESSION_KEY);
  if (raw === null) return null;
  try {
    return JSON.parse(raw);
  } catch {
    return null;
  }
}

export async function restoreSession() {
  const stored = readStoredSession();
  if (stored && typeof stored === 'object' && stored.user != null) {
    let record = stored;
    if (isNonEmptyText(stored.refresh_token)) {
      // Offline or refused: the stored record is used as it is, however old.
      record = (await refreshSession(stored.refresh_token)) ?? stored;
    }
    if (isNonEmptyText(record.access_token) && record.user != null) {
      await enterSignedIn(record);
      return;
    }
  }
  localStorage.removeItem(SESSION_KEY);
  showScreen('screen-auth');
}

// Nothing is revoked at the service, and the fields, the panel and the window
// height stay as they are until the next sign-in.
export async function signOut() {
  localStorage.removeItem(SESSION_KEY);
  await invokeSafe('sign_out');
  pageSession = null;
  hideEl('more-menu');
  showScreen('screen-auth');
}

export function wireSignIn() {
  const submit = () => {
    const email = (byId('auth-email')?.value ?? '').trim();
    const password = byId('auth-password')?.value ?? '';
    void signIn(email, password);
  };
  byId('btn-signin')?.addEventListener('click', submit);
  byId('auth-password')?.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') submit();
  });
}

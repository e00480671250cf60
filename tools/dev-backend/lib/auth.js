'use strict';
// /auth/v1: the password and refresh-token grants.
const { sendJson } = require('./respond');

const API_VERSION_HEADER = 'x-supabase-api-version';
const VERSION_2024 = '2024-01-01';
const JSON_TYPE = 'application/json';

// The closest known API version at or before the one the client asked for;
// null is the initial (unversioned) era.
function apiVersion(req) {
  const asked = req.headers[API_VERSION_HEADER];
  if (typeof asked !== 'string' || !/^\d{4}-\d{2}-\d{2}$/.test(asked)) return null;
  const t = Date.parse(`${asked}T00:00:00Z`);
  if (Number.isNaN(t)) return null;
  return t >= Date.parse(`${VERSION_2024}T00:00:00Z`) ? VERSION_2024 : null;
}

function sendError(req, res, status, code, message) {
  const headers = { 'Content-Type': JSON_TYPE, 'x-sb-error-code': code };
  const version = apiVersion(req);
  if (version) {
    headers['X-Supabase-Api-Version'] = version;
    sendJson(res, status, { code, message }, headers);
  } else {
    sendJson(res, status, { code: status, error_code: code, msg: message }, headers);
  }
}

// Wording of the decoder errors that the hosted server reports.
function jsonErrorText(text, err) {
  if (text.trim() === '') return 'unexpected end of JSON input';
  const m = /position (\d+)/.exec(err.message);
  if (m) {
    const at = Number(m[1]);
    if (at >= text.length) return 'unexpected end of JSON input';
    const ch = text[at];
    return `invalid character '${ch}' looking for beginning of value`;
  }
  return 'unexpected end of JSON input';
}

const GO_TYPES = { string: 'string', number: 'number', boolean: 'bool', object: 'object' };

function goTypeOf(v) {
  if (Array.isArray(v)) return 'array';
  return GO_TYPES[typeof v] || 'value';
}

// Reads the body as the grant's parameter object; answers the error itself
// and returns null when it cannot.
function readParams(req, res, body, structName, fields) {
  const text = body.buffer.toString('utf8');
  let value;
  try {
    value = JSON.parse(text);
  } catch (err) {
    sendError(req, res, 400, 'bad_json', `Could not parse request body as JSON: ${jsonErrorText(text, err)}`);
    return null;
  }
  if (value === null) return {};
  if (typeof value !== 'object' || Array.isArray(value)) {
    sendError(
      req,
      res,
      400,
      'bad_json',
      `Could not parse request body as JSON: json: cannot unmarshal ${goTypeOf(value)} into Go value of type api.${structName}`,
    );
    return null;
  }
  const out = {};
  for (const f of fields) {
    const v = value[f];
    if (v === undefined || v === null) {
      out[f] = '';
    } else if (typeof v !== 'string') {
      sendError(
        req,
        res,
        400,
        'bad_json',
        `Could not parse request body as JSON: json: cannot unmarshal ${goTypeOf(v)} into Go struct field ${structName}.${f} of type string`,
      );
      return null;
    } else {
      out[f] = v;
    }
  }
  return out;
}

function createAuth({ accounts }) {
  async function passwordGrant(req, res, body) {
    const params = readParams(req, res, body, 'PasswordGrantParams', ['email', 'phone', 'password']);
    if (!params) return;
    if (params.email !== '' && params.phone !== '') {
      sendError(
        req,
        res,
        400,
        'validation_failed',
        'Only an email address or phone number should be provided on login.',
      );
      return;
    }
    if (params.email === '' && params.phone === '') {
      sendError(req, res, 400, 'validation_failed', 'missing email or phone');
      return;
    }
    // No phone sign-ins exist here: a phone number matches no user.
    const user = params.email !== '' ? await accounts.authenticate(params.email, params.password) : null;
    if (!user) {
      sendError(req, res, 400, 'invalid_credentials', 'Invalid login credentials');
      return;
    }
    sendJson(res, 200, accounts.signIn(user), { 'Content-Type': JSON_TYPE });
  }

  function refreshGrant(req, res, body) {
    const params = readParams(req, res, body, 'RefreshTokenGrantParams', ['refresh_token']);
    if (!params) return;
    if (params.refresh_token.length < 12) {
      sendError(req, res, 400, 'validation_failed', 'Refresh token is not valid');
      return;
    }
    const result = accounts.refresh(params.refresh_token);
    if (result.error === 'not_found') {
      sendError(req, res, 400, 'refresh_token_not_found', 'Invalid Refresh Token: Refresh Token Not Found');
    } else if (result.error === 'already_used') {
      sendError(req, res, 400, 'refresh_token_already_used', 'Invalid Refresh Token: Already Used');
    } else {
      sendJson(res, 200, result.response, { 'Content-Type': JSON_TYPE });
    }
  }

  return async function handleAuth(req, res, url, body) {
    const route = url.pathname.slice('/auth/v1'.length);
    if (route !== '/token') {
      sendError(req, res, 404, 'not_found', 'Not Found');
      return;
    }
    if (req.method !== 'POST') {
      sendError(req, res, 405, 'method_not_allowed', 'Method Not Allowed');
      return;
    }
    const grant = url.searchParams.get('grant_type');
    if (grant === 'password') {
      await passwordGrant(req, res, body);
    } else if (grant === 'refresh_token') {
      refreshGrant(req, res, body);
    } else {
      sendError(req, res, 400, 'invalid_credentials', 'unsupported_grant_type');
    }
  };
}

module.exports = { createAuth };

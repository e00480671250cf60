'use strict';
// The product web site's two addresses that the default build points at.
const { send } = require('./respond');

function page(title, text) {
  return `<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>${title}</title>
<style>body{font-family:sans-serif;max-width:40rem;margin:3rem auto;padding:0 1rem;color:#222}</style>
</head>
<body>
<h1>${title}</h1>
<p>${text}</p>
</body>
</html>
`;
}

const PAGES = new Map([
  ['/dashboard', page('Brivel Dashboard', 'Your library of captures lives here. This is the local development site.')],
  [
    '/auth/signup',
    page('Create your Brivel account', 'Sign-up is not available on the local development site. Use the demo account.'),
  ],
]);

function isSitePage(req, url) {
  return (req.method === 'GET' || req.method === 'HEAD') && PAGES.has(url.pathname);
}

function serveSitePage(req, res, url) {
  send(res, 200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-cache' }, PAGES.get(url.pathname));
}

module.exports = { isSitePage, serveSitePage };

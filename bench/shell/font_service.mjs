// A stand-in for the web-font service on the loopback, for the program built with
// BRIVEL_FONT_SERVICE_URL=https://127.0.0.1:<port>. Three behaviours:
//   refused     nothing listens on the port
//   black-hole  the connection is accepted and never answered
//   slow        the stylesheet comes after `delayMs`, then the faces (local DejaVu files standing
//               in for the two families) at once
// HTTPS with the dev backend's certificate, which the machine trusts (tools/dev-backend/setup-ca.sh).
import fs from 'node:fs';
import https from 'node:https';
import net from 'node:net';

const caDir = process.env.BRIVEL_DEV_CA_DIR || '/var/lib/brivel-dev-ca';
const faces = {
  '/faces/sans.ttf': '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf',
  '/faces/serif.ttf': '/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf',
};

function stylesheet(origin) {
  const face = (family, file, weight) =>
    `@font-face{font-family:'${family}';font-style:normal;font-weight:${weight};font-display:swap;` +
    `src:url(${origin}${file}) format('truetype');}`;
  return [
    ...[600, 700].map((w) => face('Fraunces', '/faces/serif.ttf', w)),
    ...[300, 400, 500, 600, 700].map((w) => face('DM Sans', '/faces/sans.ttf', w)),
  ].join('\n');
}

export async function startFontService({ mode, port, delayMs = 3000 }) {
  if (mode === 'refused') return { requests: () => 0, faces: () => 0, stop: async () => {} };
  let requests = 0;
  let facesServed = 0;
  const sockets = new Set();
  let server;
  if (mode === 'black-hole') {
    server = net.createServer((socket) => {
      requests++;
      sockets.add(socket);
      socket.on('error', () => {});
      socket.on('close', () => sockets.delete(socket));
    });
  } else {
    const timers = new Set();
    server = https.createServer(
      {
        key: fs.readFileSync(`${caDir}/server.key`),
        cert: fs.readFileSync(`${caDir}/server.crt`),
      },
      (req, res) => {
        requests++;
        const url = new URL(req.url, `https://127.0.0.1:${port}`);
        const cors = { 'access-control-allow-origin': '*' };
        if (url.pathname === '/css2') {
          const timer = setTimeout(() => {
            timers.delete(timer);
            res.writeHead(200, { 'content-type': 'text/css', ...cors });
            res.end(stylesheet(`https://127.0.0.1:${port}`));
          }, delayMs);
          timers.add(timer);
        } else if (faces[url.pathname]) {
          facesServed++;
          res.writeHead(200, { 'content-type': 'font/ttf', ...cors });
          res.end(fs.readFileSync(faces[url.pathname]));
        } else {
          res.writeHead(404, cors);
          res.end();
        }
      },
    );
    server.on('connection', (socket) => {
      sockets.add(socket);
      socket.on('close', () => sockets.delete(socket));
    });
    server.on('close', () => timers.forEach(clearTimeout));
  }
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', resolve);
  });
  return {
    requests: () => requests,
    faces: () => facesServed,
    async stop() {
      for (const s of sockets) s.destroy();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}

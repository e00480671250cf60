// @vitest-environment node
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { buildPage } from './buildPage.js';

// A build on a loaded machine takes many times a quiet one's; it is paid here, not in a test.
const BUILD_LIMIT_MS = 180000;

let dist;
beforeAll(async () => {
  dist = await buildPage();
}, BUILD_LIMIT_MS);
afterAll(() => dist?.remove());

describe('web build', () => {
  it('produces exactly the four asset keys', () => {
    expect(dist.keys).toHaveLength(4);
    // The two hashed names sort by their hashes, so they are told apart by extension.
    const css = dist.keys.filter((k) => k.endsWith('.css'));
    const js = dist.keys.filter((k) => k.endsWith('.js'));
    expect(css).toHaveLength(1);
    expect(js).toHaveLength(1);
    expect(css[0]).toMatch(/^\/assets\/main-[A-Za-z0-9_-]{8}\.css$/);
    expect(js[0]).toMatch(/^\/assets\/main-[A-Za-z0-9_-]{8}\.js$/);
    expect(dist.keys).toEqual(expect.arrayContaining(['/index.html', '/overlay.html']));
  });

  it('refers to the script and the stylesheet by their keys, both crossorigin', () => {
    const html = dist.read('/index.html');
    const js = dist.keys.find((k) => k.endsWith('.js'));
    const css = dist.keys.find((k) => k.endsWith('.css'));
    expect(html).toContain(`<script type="module" crossorigin src="${js}"></script>`);
    expect(html).toContain(`<link rel="stylesheet" crossorigin href="${css}">`);
    expect(html.match(/\/assets\//g)).toHaveLength(2);
    expect(html).not.toContain('/src/');
    expect(html).not.toContain('%BRIVEL_');
  });

  it('keeps overlay.html self-contained', () => {
    const html = dist.read('/overlay.html');
    expect(html).not.toMatch(/\b(src|href)=/);
    expect(html).toContain('<style>');
    expect(html).toMatch(/<script>[\s\S]*cancel_region_capture[\s\S]*<\/script>/);
  });

  it('links both font families from the font service, display swap, without an import in the stylesheet', () => {
    const css = dist.read(dist.keys.find((k) => k.endsWith('.css')));
    expect(css).not.toContain('@import');
    const js = dist.read(dist.keys.find((k) => k.endsWith('.js')));
    expect(js).toContain('Fraunces:opsz,wght@9..144,600;9..144,700');
    expect(js).toContain('DM+Sans:wght@300;400;500;600;700');
    expect(js).toContain('display=swap');
  });

  it('declares the palette on the root', () => {
    const css = dist.read(dist.keys.find((k) => k.endsWith('.css')));
    const root = css.match(/:root\{([^}]*)\}/)[1];
    const props = Object.fromEntries(
      root
        .split(';')
        .filter(Boolean)
        .map((d) => {
          const i = d.indexOf(':');
          return [d.slice(0, i).trim(), d.slice(i + 1).trim()];
        }),
    );
    expect(props).toMatchObject({
      '--navy': '#030d1c',
      '--navy2': '#071628',
      '--sapphire': '#0f3460',
      '--sky': '#38bdf8',
      '--gold': '#c8961e',
      '--gold-light': '#e8b84b',
      '--border': 'rgba(56,189,248,.15)',
      '--muted': 'rgba(255,255,255,.45)',
      '--toolbar-h': '44px',
    });
  });
});

describe('sign-up link setting', () => {
  it('is read from the generated module and HTML-escaped into the markup', async () => {
    const { mkdtempSync, writeFileSync, rmSync } = await import('node:fs');
    const { tmpdir } = await import('node:os');
    const { join } = await import('node:path');
    const { brivelSettings } = await import('../../web/vite.config.js');
    const dir = mkdtempSync(join(tmpdir(), 'brivel-settings-'));
    try {
      const url = 'https://example.test/auth/signup?a=1&b="x"<y>\\z';
      const file = join(dir, 'settings.js');
      // The same escaping as the generated module: backslash and quote.
      const literal = '"' + url.replaceAll('\\', '\\\\').replaceAll('"', '\\"') + '"';
      writeFileSync(file, `export const base_url = "https://b";\nexport const signup_url = ${literal};\n`);
      const plugin = brivelSettings(file);
      expect(plugin.resolveId('brivel:settings')).toBe(file);
      expect(plugin.resolveId('other')).toBeNull();
      const html = plugin.transformIndexHtml.handler('<a id="l" href="%BRIVEL_SIGNUP_URL%">x</a>');
      expect(html).toBe('<a id="l" href="https://example.test/auth/signup?a=1&amp;b=&quot;x&quot;&lt;y&gt;\\z">x</a>');
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});

import { describe, expect, it } from 'vitest';
import { fontStylesheetUrl, linkWebFonts } from '../../web/src/fonts.js';

describe('web fonts', () => {
  it('asks the service for both families at their weights, display swap', () => {
    const url = new URL(fontStylesheetUrl('https://fonts.example.test'));
    expect(url.origin + url.pathname).toBe('https://fonts.example.test/css2');
    expect(url.searchParams.getAll('family')).toEqual([
      'Fraunces:opsz,wght@9..144,600;9..144,700',
      'DM Sans:wght@300;400;500;600;700',
    ]);
    expect(url.searchParams.get('display')).toBe('swap');
  });

  it('links the families as a sheet that holds no rendering, switched on once it has loaded', () => {
    // A head that keeps the link without loading it, so the load is the test's to give.
    const appended = [];
    const doc = { createElement: (name) => document.createElement(name), head: { append: (n) => appended.push(n) } };
    const link = linkWebFonts(doc);
    expect(appended).toEqual([link]);
    expect(link.rel).toBe('stylesheet');
    expect(link.href).toBe(fontStylesheetUrl());
    expect(link.media).toBe('print');
    link.dispatchEvent(new Event('load'));
    expect(link.media).toBe('all');
  });
});

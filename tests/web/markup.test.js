// The page frame as built: ids, classes at load, static texts, menus, tags and
// what is hidden, read from the real build's index.html.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { signup_url } from 'brivel:settings';
import { buildPage } from './buildPage.js';

// A build on a loaded machine takes many times a quiet one's; it is paid here, not in a test.
const BUILD_LIMIT_MS = 180000;

let dist;
let doc;
beforeAll(async () => {
  dist = await buildPage();
  // The parsed page must not try to fetch its assets from the test's origin.
  Object.assign(window.happyDOM.settings, {
    disableCSSFileLoading: true,
    disableJavaScriptFileLoading: true,
    handleDisabledFileLoadingAsSuccess: true,
  });
  doc = new DOMParser().parseFromString(dist.read('/index.html'), 'text/html');
}, BUILD_LIMIT_MS);
afterAll(() => dist?.remove());

const byId = (id) => doc.getElementById(id);
const text = (el) => el.textContent.replace(/\s+/g, ' ').trim();
const classes = (el) => [...el.classList].sort().join(' ');

// id, element, classes at load, static text (null: a container, not checked), tooltip
const ELEMENTS = [
  ['app', 'div', '', null, null],
  ['screen-auth', 'div', 'active screen', null, null],
  ['auth-email', 'input', 'field-input', '', null],
  ['auth-password', 'input', 'field-input', '', null],
  ['auth-error', 'div', 'error-msg hidden', '', null],
  ['btn-signin', 'button', 'btn-primary', 'Sign in', null],
  ['link-signup', 'a', 'link-text', 'No account? Sign up free', null],
  ['screen-main', 'div', 'hidden screen', null, null],
  ['slim-toolbar', 'div', 'slim-toolbar', null, null],
  ['btn-toggle-panel', 'button', 'slim-logo', 'Brivel', 'Brivel - click to expand'],
  ['btn-new-capture', 'button', 'slim-new-btn', 'New', 'New capture (Ctrl+Shift+X)'],
  ['btn-mode-screenshot', 'button', 'slim-icon-btn slim-mode-active', '', 'Screenshot mode'],
  ['btn-shape-dropdown', 'button', 'slim-dropdown-btn', 'Rectangle', 'Capture shape'],
  ['shape-label', 'span', '', 'Rectangle', null],
  ['shape-menu', 'div', 'hidden slim-dropdown-menu', null, null],
  ['btn-timer-dropdown', 'button', 'slim-dropdown-btn', 'No delay', 'Capture delay'],
  ['timer-label', 'span', '', 'No delay', null],
  ['timer-menu', 'div', 'hidden slim-dropdown-menu', null, null],
  ['btn-smart-actions', 'button', 'slim-icon-btn', '', 'Smart actions on last capture'],
  ['btn-more', 'button', 'slim-icon-btn', '', 'More options'],
  ['more-menu', 'div', 'hidden slim-dropdown-menu slim-dropdown-right', null, null],
  ['more-dashboard', 'button', 'slim-dropdown-item', 'Open dashboard', null],
  ['more-library', 'button', 'slim-dropdown-item', 'My library', null],
  ['more-user-email', 'div', 'slim-dropdown-user', '', null],
  ['more-signout', 'button', 'slim-danger slim-dropdown-item', 'Sign out', null],
  ['btn-minimize', 'button', 'slim-win-btn', '', 'Minimize'],
  ['btn-expand', 'button', 'slim-win-btn', '', 'Expand panel'],
  ['btn-close-window', 'button', 'slim-win-btn slim-win-close', '', 'Hide Brivel'],
  ['expand-panel', 'div', 'expand-panel hidden', null, null],
  ['panel-user-email', 'span', 'panel-user', '', null],
  ['btn-close-panel', 'button', 'panel-close', '', null],
  ['last-capture-wrap', 'div', 'hidden last-capture-wrap', null, null],
  ['last-capture-thumb', 'div', 'last-capture-thumb', '', null],
  ['last-capture-title', 'div', 'last-capture-title', 'Ready to save', null],
  ['last-capture-sub', 'div', 'last-capture-sub', 'Add a tag or note, then save', null],
  ['panel-tags', 'div', 'panel-tags', null, null],
  ['panel-word-count', 'span', 'panel-word-count', '0 / 60', null],
  ['panel-note', 'textarea', 'panel-note', '', null],
  ['btn-save-capture', 'button', 'btn-save-capture', 'Save to library', null],
  ['btn-copy-capture', 'button', 'btn-copy-capture', 'Copy', 'Copy image to clipboard'],
  ['panel-status', 'div', 'hidden panel-status', '', null],
  ['panel-view-all', 'button', 'panel-link-small', 'View all', null],
  ['panel-history', 'div', 'panel-history', 'No captures yet', null],
  ['upload-overlay', 'div', 'hidden overlay', null, null],
  ['upload-status-text', 'div', 'upload-status-text', 'Saving to Brivel library...', null],
  ['timer-overlay', 'div', 'hidden timer-overlay', null, null],
  ['timer-count', 'div', 'timer-count', '3', null],
  ['btn-cancel-timer', 'button', 'timer-cancel', 'Cancel', null],
  ['crop-overlay', 'div', 'crop-overlay hidden', null, null],
  ['crop-image', 'img', 'crop-image', '', null],
  ['crop-dim', 'div', 'crop-dim', '', null],
  ['crop-selection', 'div', 'crop-selection hidden', '', null],
  ['crop-hint', 'div', 'crop-hint', 'Drag to select a region. Press Esc to cancel.', null],
  ['crop-actions', 'div', 'crop-actions hidden', null, null],
  ['btn-crop-cancel', 'button', 'crop-btn crop-btn-cancel', 'Cancel', null],
  ['btn-crop-fullscreen', 'button', 'crop-btn crop-btn-full', 'Use full screen', null],
  ['btn-crop-confirm', 'button', 'crop-btn crop-btn-confirm', 'Capture region', null],
];

describe('page elements', () => {
  it.each(ELEMENTS)('#%s is a %s with classes "%s"', (id, tag, cls, txt, title) => {
    const el = byId(id);
    expect(el, id).not.toBeNull();
    expect(el.tagName.toLowerCase()).toBe(tag);
    expect(classes(el)).toBe(cls);
    if (txt !== null) expect(text(el)).toBe(txt);
    if (title === null) expect(el.hasAttribute('title')).toBe(false);
    else expect(el.getAttribute('title')).toBe(title);
  });

  it('has exactly the ids of the table, each once', () => {
    const ids = [...doc.querySelectorAll('[id]')].map((el) => el.id);
    expect(new Set(ids).size).toBe(ids.length);
    expect([...ids].sort()).toEqual(ELEMENTS.map((e) => e[0]).sort());
  });

  it('buttons never submit', () => {
    for (const b of doc.querySelectorAll('button'))
      expect(b.getAttribute('type'), b.outerHTML.slice(0, 80)).toBe('button');
    expect(doc.querySelector('form')).toBeNull();
  });
});

describe('document settings', () => {
  it('declares language, character set, viewport and title', () => {
    expect(doc.documentElement.getAttribute('lang')).toBe('en');
    expect(doc.querySelector('meta[charset]').getAttribute('charset')).toBe('UTF-8');
    expect(doc.querySelector('meta[name="viewport"]').getAttribute('content')).toBe(
      'width=device-width, initial-scale=1.0',
    );
    expect(doc.title).toBe('Brivel');
  });

  it('loads one module script and one stylesheet from the head, both crossorigin', () => {
    const scripts = doc.querySelectorAll('script');
    expect(scripts).toHaveLength(1);
    const [script] = scripts;
    expect(script.parentElement.tagName).toBe('HEAD');
    expect(script.getAttribute('type')).toBe('module');
    expect(script.hasAttribute('crossorigin')).toBe(true);
    expect(script.getAttribute('src')).toMatch(/^\/assets\/main-[A-Za-z0-9_-]{8}\.js$/);
    const links = doc.querySelectorAll('link[rel="stylesheet"]');
    expect(links).toHaveLength(1);
    expect(links[0].parentElement.tagName).toBe('HEAD');
    expect(links[0].hasAttribute('crossorigin')).toBe(true);
    expect(links[0].getAttribute('href')).toMatch(/^\/assets\/main-[A-Za-z0-9_-]{8}\.css$/);
  });

  it('has one root with the five blocks in order', () => {
    expect([...doc.body.children].map((el) => el.id)).toEqual(['app']);
    expect([...byId('app').children].map((el) => el.id)).toEqual([
      'screen-auth',
      'screen-main',
      'upload-overlay',
      'timer-overlay',
      'crop-overlay',
    ]);
    expect([...doc.querySelectorAll('.screen')].map((el) => el.id)).toEqual(['screen-auth', 'screen-main']);
  });

  it('the sign-up link targets signup_url in this window', () => {
    const a = byId('link-signup');
    expect(a.getAttribute('href')).toBe(signup_url);
    expect(a.hasAttribute('target')).toBe(false);
  });
});

describe('sign-in screen', () => {
  it('shows the product header, heading and line', () => {
    const auth = byId('screen-auth');
    expect(text(auth.querySelector('.auth-name'))).toBe('Brivel');
    expect(text(auth.querySelector('.auth-tagline'))).toBe('grab.tag.keep');
    expect(text(auth.querySelector('h1'))).toBe('Sign in to Brivel');
    expect(text(auth.querySelector('.auth-sub'))).toBe(
      'Capture anything. Find everything. From anywhere on your screen.',
    );
  });

  it.each([
    ['auth-email', 'email', 'Email', 'email', /^\S+@\S+\.\S+$/],
    ['auth-password', 'password', 'Password', 'current-password', /^Your password$/],
  ])('#%s is a %s field labelled %s', (id, type, label, autocomplete, placeholder) => {
    const input = byId(id);
    expect(input.getAttribute('type')).toBe(type);
    expect(text(doc.querySelector(`label[for="${id}"]`))).toBe(label);
    expect(input.getAttribute('autocomplete')).toBe(autocomplete);
    expect(input.getAttribute('placeholder')).toMatch(placeholder);
  });
});

describe('menus', () => {
  const entries = (menuId) => [...byId(menuId).querySelectorAll('.slim-dropdown-item')];

  it.each([
    [
      'shape-menu',
      'shape',
      [
        ['Rectangle', 'rectangle'],
        ['Window', 'window'],
        ['Full screen', 'fullscreen'],
        ['Paste clipboard', 'paste'],
      ],
    ],
    [
      'timer-menu',
      'delay',
      [
        ['No delay', '0'],
        ['3 seconds', '3'],
        ['5 seconds', '5'],
        ['10 seconds', '10'],
      ],
    ],
  ])('#%s holds its entries with data-%s, the first chosen', (menuId, key, expected) => {
    const items = entries(menuId);
    expect(items.map((b) => [text(b), b.dataset[key]])).toEqual(expected);
    expect(items.map((b) => b.classList.contains('item-active'))).toEqual([true, false, false, false]);
    expect(items.every((b) => b.tagName === 'BUTTON')).toBe(true);
  });

  it('the delay entries carry no icon, the shape entries one each', () => {
    expect(entries('timer-menu').map((b) => b.querySelectorAll('svg').length)).toEqual([0, 0, 0, 0]);
    expect(entries('shape-menu').map((b) => b.querySelectorAll('svg').length)).toEqual([1, 1, 1, 1]);
  });

  it('the more menu holds dashboard, library, separator, user line and sign-out', () => {
    const menu = byId('more-menu');
    expect([...menu.children].map((el) => el.id || el.className)).toEqual([
      'more-dashboard',
      'more-library',
      'slim-dropdown-separator',
      'more-user-email',
      'more-signout',
    ]);
    expect(menu.querySelectorAll('.item-active')).toHaveLength(0);
  });

  it('each menu sits beside its button', () => {
    for (const [btn, menu] of [
      ['btn-shape-dropdown', 'shape-menu'],
      ['btn-timer-dropdown', 'timer-menu'],
      ['btn-more', 'more-menu'],
    ]) {
      expect(byId(menu).previousElementSibling).toBe(byId(btn));
    }
  });
});

describe('toolbar', () => {
  it('keeps its items in order, window buttons grouped at the end', () => {
    const items = [...byId('slim-toolbar').children].map((el) => {
      if (el.classList.contains('slim-divider')) return '|';
      if (el.classList.contains('slim-dropdown')) return el.querySelector('button').id;
      if (el.classList.contains('slim-window-controls')) return [...el.children].map((b) => b.id).join('+');
      return el.id || el.className;
    });
    expect(items).toEqual([
      'btn-toggle-panel',
      '|',
      'btn-new-capture',
      '|',
      'btn-mode-screenshot',
      'slim-icon-btn slim-disabled',
      '|',
      'btn-shape-dropdown',
      'btn-timer-dropdown',
      '|',
      'btn-smart-actions',
      'btn-more',
      '|',
      'btn-minimize+btn-expand+btn-close-window',
    ]);
  });

  it('the recording button is marked coming soon', () => {
    const rec = byId('slim-toolbar').querySelector('.slim-disabled');
    expect(rec.getAttribute('title')).toBe('Screen recording - coming soon');
  });
});

describe('panel', () => {
  it('holds the ten tags in order, each showing its data-tag', () => {
    const pills = [...byId('panel-tags').querySelectorAll('.tag-pill')];
    expect(pills.map((p) => p.dataset.tag)).toEqual([
      'important',
      'urgent',
      'confidential',
      'evidence',
      'follow up',
      'reminder',
      'review',
      'reference',
      'draft',
      'approved',
    ]);
    expect(pills.map(text)).toEqual(pills.map((p) => p.dataset.tag));
    expect(doc.querySelectorAll('.tag-pill')).toHaveLength(10);
    expect(doc.querySelectorAll('.tag-pill.selected')).toHaveLength(0);
  });

  it('titles, labels and hints', () => {
    expect(text(byId('expand-panel').querySelector('.panel-header .panel-title'))).toBe('Quick capture');
    const labels = [...byId('expand-panel').querySelectorAll('.panel-section-label')].map(text);
    expect(labels).toEqual(['Last capture', 'Quick tag (optional)', 'Note (optional)', 'Recent captures']);
    const note = byId('panel-note');
    expect(note.getAttribute('rows')).toBe('2');
    expect(note.getAttribute('placeholder')).toBe('Add context before saving...');
    expect(byId('panel-history').innerHTML).toBe('<div class="panel-history-empty">No captures yet</div>');
  });

  it('crop image is described', () => {
    expect(byId('crop-image').getAttribute('alt')).toBe('Screen capture');
    expect(byId('crop-image').hasAttribute('src')).toBe(false);
    expect(byId('upload-overlay').querySelector('.spinner')).not.toBeNull();
    expect(text(byId('timer-overlay').querySelector('.timer-label'))).toBe('Capturing in...');
  });
});

describe('state at load', () => {
  it('hides exactly the blocks that can be shown later', () => {
    expect([...doc.querySelectorAll('.hidden')].map((el) => el.id).sort()).toEqual([
      'auth-error',
      'crop-actions',
      'crop-overlay',
      'crop-selection',
      'expand-panel',
      'last-capture-wrap',
      'more-menu',
      'panel-status',
      'screen-main',
      'shape-menu',
      'timer-menu',
      'timer-overlay',
      'upload-overlay',
    ]);
    expect([...doc.querySelectorAll('.active')].map((el) => el.id)).toEqual(['screen-auth']);
    expect(doc.querySelectorAll('[disabled]')).toHaveLength(0);
  });
});

describe('icons', () => {
  const svgsOf = (el) => [...el.querySelectorAll('svg')];

  // where, drawn size, stroke width (null: filled)
  it.each([
    ['#btn-new-capture', [12], ['2']],
    ['#btn-mode-screenshot', [16], ['1.5']],
    ['.slim-disabled', [16], ['1.5']],
    ['#btn-shape-dropdown', [14, 8], ['1.5', '1.5']],
    ['#btn-timer-dropdown', [14, 8], ['1.5', '1.5']],
    ['#btn-smart-actions', [16], ['1.5']],
    ['#btn-more', [16], [null]],
    ['#more-dashboard', [13], ['1.5']],
    ['#more-library', [13], ['1.5']],
    ['#more-signout', [13], ['1.5']],
    ['#btn-minimize', [10], ['1.5']],
    ['#btn-expand', [10], ['1.5']],
    ['#btn-close-window', [10], ['1.5']],
    ['#btn-close-panel', [14], ['1.5']],
    ['#last-capture-thumb', [20], ['1.5']],
    ['#btn-save-capture', [15], ['1.8']],
    ['#btn-copy-capture', [15], ['1.5']],
  ])('%s draws in currentColor at its size', (sel, sizes, widths) => {
    const svgs = svgsOf(doc.querySelector(sel));
    expect(svgs.map((s) => Number(s.getAttribute('width')))).toEqual(sizes);
    expect(svgs.map((s) => Number(s.getAttribute('height')))).toEqual(sizes);
    for (const [i, svg] of svgs.entries()) {
      const vb = svg.getAttribute('viewBox').split(' ');
      expect(vb[2]).toBe(vb[3]);
      if (widths[i] === null) {
        expect(svg.getAttribute('fill')).toBe('currentColor');
        expect(svg.getAttribute('stroke')).toBe('none');
      } else {
        expect(svg.getAttribute('stroke')).toBe('currentColor');
        expect(svg.getAttribute('fill')).toBe('none');
        expect(svg.getAttribute('stroke-width')).toBe(widths[i]);
        expect(svg.getAttribute('stroke-linecap')).toBe('round');
      }
    }
  });

  it('the product mark is stroked in sky, 20 px on sign-in and 14 px in the toolbar', () => {
    const marks = [...doc.querySelectorAll('svg[stroke="#38bdf8"]')];
    expect(marks.map((s) => s.closest('[id]').id)).toEqual(['screen-auth', 'btn-toggle-panel']);
    expect(marks.map((s) => s.getAttribute('width'))).toEqual(['20', '14']);
    for (const m of marks) {
      expect(m.querySelector('rect[rx]')).not.toBeNull();
      expect(m.querySelector('path')).not.toBeNull();
    }
  });

  it('every other icon uses the current text colour', () => {
    for (const svg of doc.querySelectorAll('svg:not([stroke="#38bdf8"])')) {
      expect([svg.getAttribute('stroke'), svg.getAttribute('fill')]).toContain('currentColor');
    }
  });
});

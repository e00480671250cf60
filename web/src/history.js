// The strip of recent captures in the panel.
import { base_url } from 'brivel:settings';
import { invokeSafe } from './bridge.js';
import { byId } from './dom.js';

export function thumbUrl(value, baseUrl = base_url) {
  if (value == null || value === '') return '';
  if (value.startsWith('https://')) return value;
  return `${baseUrl}/storage/v1/object/public/screenshots/${value}`;
}

// Built from elements and attributes only: a row's texts are never read as markup.
function historyItem(row) {
  if (row === null || typeof row !== 'object' || Array.isArray(row)) return null;
  const url = row.image_url;
  if (url != null && typeof url !== 'string') return null;
  const item = document.createElement('div');
  item.className = 'history-thumb';
  item.setAttribute('title', row.filename == null || row.filename === '' ? 'capture' : String(row.filename));
  const img = document.createElement('img');
  img.setAttribute('src', thumbUrl(url));
  img.addEventListener('error', () => {
    img.style.display = 'none';
  });
  item.append(img);
  return item;
}

export async function loadHistory() {
  const rows = await invokeSafe('get_recent_captures', { limit: 5 });
  const strip = byId('panel-history');
  if (!strip) return;
  if (rows == null || (Array.isArray(rows) && rows.length === 0)) {
    const empty = document.createElement('div');
    empty.className = 'panel-history-empty';
    empty.textContent = 'No captures yet';
    strip.replaceChildren(empty);
    return;
  }
  if (!Array.isArray(rows)) return;
  const items = rows.map(historyItem);
  if (items.includes(null)) return;
  strip.replaceChildren(...items);
}

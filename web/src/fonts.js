// The two web-font families come from the font service as a stylesheet of their own, linked by
// the script rather than imported by the page's stylesheet: an import holds the whole stylesheet,
// and so the first paint, for as long as the service takes to answer (or for ever, when it
// accepts and never answers). Linked this way the page paints at once in the fallback faces
// (font display swap) and takes the web fonts whenever they arrive.
import { font_service_url } from 'brivel:settings';

const families = ['Fraunces:opsz,wght@9..144,600;9..144,700', 'DM+Sans:wght@300;400;500;600;700'];

export function fontStylesheetUrl(service = font_service_url) {
  return `${service}/css2?${families.map((f) => `family=${f}`).join('&')}&display=swap`;
}

// A print-only sheet never holds the page's rendering; it is switched on once it has loaded.
export function linkWebFonts(doc = document) {
  const link = doc.createElement('link');
  link.rel = 'stylesheet';
  link.href = fontStylesheetUrl();
  link.media = 'print';
  link.addEventListener(
    'load',
    () => {
      link.media = 'all';
    },
    { once: true },
  );
  doc.head.append(link);
  return link;
}

// The note's length rule. Lengths count UTF-16 code units, as the web view does.

export const NOTE_LIMIT = 60;

function isHighSurrogate(code) {
  return code >= 0xd800 && code <= 0xdbff;
}

function isLowSurrogate(code) {
  return code >= 0xdc00 && code <= 0xdfff;
}

// A character made of a surrogate pair that straddles the limit is dropped whole:
// half a pair is not text, and the host could not carry it in its JSON.
export function cutNote(text, limit = NOTE_LIMIT) {
  if (text.length <= limit) return text;
  let end = limit;
  if (isHighSurrogate(text.charCodeAt(end - 1)) && isLowSurrogate(text.charCodeAt(end))) end -= 1;
  return text.slice(0, end);
}

export function noteCounterText(length) {
  return `${length} / ${NOTE_LIMIT}`;
}

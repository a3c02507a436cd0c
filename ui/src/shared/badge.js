// The letter badge that stands in for an application without an icon image.

export const badgeColors = [
  '#22B85A', '#E8A21A', '#1E8BFF', '#1677FF', '#1D7C4D',
  '#0B2A4A', '#3A8DFF', '#E5323B', '#9A6B1F', '#7B5CE0',
];

// Hashes code points, not UTF-16 units, and stays unsigned, so that a name outside the
// basic plane and a long name pick the same colour on every run.
export function badgeHash(name) {
  let hash = 0;
  for (const ch of String(name ?? '')) {
    hash = (Math.imul(hash, 31) + ch.codePointAt(0)) >>> 0;
  }
  return hash;
}

export function badgeColor(name) {
  return badgeColors[badgeHash(name) % 10];
}

export function badgeLetter(name) {
  const first = [...String(name ?? '')][0];
  return first ?? '?';
}

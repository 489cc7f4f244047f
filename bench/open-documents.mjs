// The documents the Open benchmark opens, written the same for both engines.

const WORDS = [
  'In', 'the', 'beginning', 'God', 'created', 'heaven', 'and', 'earth.', 'And', 'light', 'was', 'good;', 'see',
  'John 3:16', 'darkness', 'upon', 'face', 'of', 'deep.', 'Ps 23:1', 'waters', 'said,', 'Let', 'there', 'be',
];

/** Prose as a text file holds it: lines wrapped near 72 characters, an empty line between paragraphs, a reference now and then. */
export function textDocument(bytes) {
  const out = [];
  let size = 0;
  let line = '';
  for (let i = 0, lines = 0; size < bytes; i++) {
    const word = WORDS[(i * 7 + Math.floor(i / 25)) % WORDS.length];
    if (line.length + word.length > 72) {
      const piece = line + (++lines % 6 === 0 ? '\n\n' : '\n');
      out.push(piece);
      size += piece.length;
      line = '';
    }
    if (line !== '') line += ' ';
    line += word;
  }
  return out.join('');
}

/** Prose as most text files hold it: a paragraph of about 560 characters a line, an empty line between paragraphs. */
export function longLinesDocument(bytes) {
  const out = [];
  let size = 0;
  for (let i = 0; size < bytes; ) {
    let paragraph = '';
    while (paragraph.length < 560) {
      if (paragraph !== '') paragraph += ' ';
      paragraph += WORDS[(i * 7 + Math.floor(i / 25)) % WORDS.length];
      i++;
    }
    out.push(paragraph + '\n\n');
    size += paragraph.length + 2;
  }
  return out.join('');
}

/** A formatted manuscript: headings, paragraphs with bold, italic, styled spans and links, lists, quotations and a table now and then. */
export function htmlDocument(bytes) {
  const out = [];
  let size = 0;
  const add = (s) => {
    out.push(s);
    size += Buffer.byteLength(s);
  };
  for (let p = 0; size < bytes; p++) {
    if (p % 40 === 0) add(`<h2 id="c${p / 40}">Chapter ${p / 40 + 1}</h2>\n`);
    if (p % 17 === 5) {
      add('<ul><li>Grace, <b>Eph 2:8</b></li><li><i>Faith</i> and hope</li><li>Love, 1 Cor 13:4</li></ul>\n');
    } else if (p % 23 === 7) {
      add(
        '<blockquote style="border-left:3px solid #b23a1f;padding-left:1em"><sup>1</sup> In the beginning ' +
          'was the Word. <cite style="display:block">\u2014 John 1:1 (KJV)</cite></blockquote>\n',
      );
    } else if (p % 31 === 11) {
      add('<table><tr><td>Book</td><td>Chapters</td></tr><tr><td>Genesis</td><td>50</td></tr></table>\n');
    } else {
      add(
        '<p>And God said, <b>Let there be light</b>: and there was light. <i>And God saw the light,</i> that it ' +
          'was good (Gen 1:3\u20134); <span style="color:#7a4;font-size:18px">and God divided the light ' +
          `from the darkness</span>, as <a href="https://example.org/notes/${p}" title="note">the note</a> says.` +
          '<br>See also Ps 119:105 &amp; Isa 60:1.</p>\n',
      );
    }
  }
  return out.join('');
}

export function nestedDivs(depth) {
  return '<div>'.repeat(depth) + 'deep' + '</div>'.repeat(depth);
}

export const DOCUMENTS = [
  { name: 'text-2MB.txt', make: () => textDocument(2_000_000) },
  { name: 'text-20MB.txt', make: () => textDocument(20_000_000) },
  { name: 'formatted-2MB.html', make: () => htmlDocument(2_000_000) },
  { name: 'formatted-20MB.html', make: () => htmlDocument(20_000_000) },
  { name: 'nested-100000.html', make: () => nestedDivs(100_000) },
];

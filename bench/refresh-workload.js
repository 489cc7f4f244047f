// The reference refresh over a generated manuscript, measured inside a page of
// the editor in whatever engine shows it. This file's text is one function
// expression and nothing else: evaluate `(<text>)(paragraphs)` in the page
// (its origin serves references.js and bible.js); the value is a promise of a
// plain record of figures in milliseconds. It replaces the document.
(async function refreshWorkload(paragraphs) {
  const { refreshReferences } = await import('./references.js');
  const bible = await import('./bible.js');
  await bible.loadBible();
  const el = document.getElementById('editor');
  const SEP = '\u0000';

  // A manuscript of Bible prose: each paragraph four verses in canonical order
  // with references in several written forms among them, some with the book
  // name in bold or a verse in italics; every seventh paragraph has a line
  // break, every tenth is an inserted passage with its citation. The collected
  // text that the refresh will scan is built beside the markup.
  const verses = [];
  for (const book of bible.BOOK_NAMES) for (const chapter of bible.BOOKS[book]) verses.push(...chapter);
  const refs = ['John 3:16', 'Ps 23', 'Gen. 1:1-3', '1 Cor 13 : 4', 'ROM 8:28', 'Is 40:31', 'Mt 5:3-12',
    'Rev 21:4', 'Song of Solomon 2:1', 'II John 1', 'Jude 1:30', 'jn 3:16-18', 'Heb 11:1', 'Psalm 151'];
  const escape = (s) => s.replace(/[&<>]/g, (c) => (c === '&' ? '&amp;' : c === '<' ? '&lt;' : '&gt;'));
  let html = '';
  const blocks = [];
  for (let p = 0, v = 0, r = 0; p < paragraphs; p++) {
    let markup = '';
    let text = '';
    const add = (piece, tag) => {
      markup += tag ? `<${tag}>${escape(piece)}</${tag}>` : escape(piece);
      text += piece;
    };
    if (p % 10 === 9) {
      const first = v;
      for (let k = 0; k < 3; k++, v++) {
        add(String(k + 1), 'sup');
        add(` ${verses[v % verses.length]} `);
      }
      add(`\u2014 Ps 119:${1 + (first % 176)} (KJV)`, 'cite');
      html += `<blockquote>${markup}</blockquote>`;
    } else {
      for (let k = 0; k < 4; k++, v++) {
        add(verses[v % verses.length] + ' ', k === 2 && p % 3 === 0 ? 'i' : null);
        if (k % 2 === 1) {
          const ref = refs[r++ % refs.length];
          if (r % 5 === 0) {
            const cut = ref.lastIndexOf(' ');
            add(ref.slice(0, cut), 'b');
            add(ref.slice(cut) + ' ');
          } else {
            add(ref + ' ');
          }
        }
        if (k === 1 && p % 7 === 3) {
          markup += '<br>';
          text += SEP;
        }
      }
      html += `<p>${markup}</p>`;
    }
    blocks.push(text);
  }
  el.innerHTML = html;
  const collected = blocks.join(SEP);

  const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
  // Warmed for 200 ms, then timed in batches of at least 50 ms each, so that
  // a coarse page clock (WebKit's) still gives a figure; the median of eleven batches.
  const timeEach = (fn) => {
    for (const t0 = performance.now(); performance.now() - t0 < 200; ) fn();
    let reps = 1;
    for (;;) {
      const t0 = performance.now();
      for (let i = 0; i < reps; i++) fn();
      if (performance.now() - t0 >= 50) break;
      reps *= 2;
    }
    const each = [];
    for (let b = 0; b < 11; b++) {
      const t0 = performance.now();
      for (let i = 0; i < reps; i++) fn();
      each.push((performance.now() - t0) / reps);
    }
    return median(each);
  };
  // The floor of any collection: visiting every text node and reading its data.
  const walk = () => {
    const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    let n = 0;
    while (walker.nextNode()) n += walker.currentNode.data.length;
    return n;
  };
  const textNodes = (() => {
    const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    let n = 0;
    while (walker.nextNode()) n++;
    return n;
  })();

  refreshReferences(el);
  return {
    paragraphs,
    textNodes,
    chars: collected.length,
    matches: bible.scan(collected).length,
    marked: CSS.highlights.get('bible-ref')?.size ?? 0,
    refresh: timeEach(() => refreshReferences(el)),
    scan: timeEach(() => bible.scan(collected)),
    walk: timeEach(walk),
  };
})

// One reference refresh over a long document in Chromium: the whole refresh,
// and its three phases timed apart. Prints and asserts nothing.
// Run (after npm ci): node bench/references.bench.mjs
import { launch, bibleLoaded } from '../tests/browser/harness.mjs';

const browser = await launch();
try {
  const page = await browser.page();
  await bibleLoaded(page);
  const figures = await page.evaluate(async () => {
    const { refreshReferences } = await import('./references.js');
    const { scan } = await import('./bible.js');
    const el = document.getElementById('editor');

    // 300 paragraphs, 1,000 references, some of them split by formatting.
    const refs = ['John 3:16', 'Ps 23', 'Gen 1:1-3', '1 Cor 13:4', 'Rom 8:28', 'Is 40:31', 'Mt 5:3-12', 'Rev 21:4'];
    const filler = 'and the people answered him not a word for they were sore afraid of the things that were spoken';
    let html = '';
    for (let p = 0, n = 0; p < 300; p++) {
      let para = '';
      const count = p % 3 === 0 ? 4 : 3; // 100 paragraphs of four, 200 of three
      for (let k = 0; k < count; k++, n++) {
        const ref = refs[n % refs.length];
        const cut = ref.lastIndexOf(' ');
        const written = n % 5 === 0 ? `<b>${ref.slice(0, cut)}</b>${ref.slice(cut)}` : ref;
        para += `${filler} ${written} `;
      }
      html += p % 10 === 0 ? `<blockquote><p>${para}</p></blockquote>` : `<p>${para}<i>${filler}</i></p>`;
    }
    el.innerHTML = html;

    // The phases, as the refresh runs them: collect the text, scan it, mark it.
    const BLOCK_SEL = 'p,div,blockquote,h1,h2,h3,h4,h5,h6,li,pre,section,figure';
    const collect = () => {
      const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      const parts = [];
      const nodes = [];
      let length = 0;
      let last = null;
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const block = node.parentElement.closest(BLOCK_SEL) ?? el;
        if (last !== null && block !== last) { parts.push('\0'); length++; }
        last = block;
        parts.push(node.data);
        nodes.push({ node, start: length, end: length + node.data.length });
        length += node.data.length;
      }
      return { text: parts.join(''), nodes };
    };
    const mark = (nodes, matches) => {
      const locate = (pos) => {
        let lo = 0, hi = nodes.length;
        while (lo < hi) { const mid = (lo + hi) >>> 1; if (nodes[mid].end < pos) lo = mid + 1; else hi = mid; }
        return nodes[lo];
      };
      const ranges = matches.map((m) => {
        const a = locate(m.start), b = locate(m.end);
        const r = document.createRange();
        r.setStart(a.node, m.start - a.start);
        r.setEnd(b.node, m.end - b.start);
        return r;
      });
      CSS.highlights.set('bible-ref', new Highlight(...ranges));
    };
    const median = (f, n = 31) => {
      for (let i = 0; i < 5; i++) f();
      const t = [];
      for (let i = 0; i < n; i++) { const t0 = performance.now(); f(); t.push(performance.now() - t0); }
      return t.sort((a, b) => a - b)[n >> 1];
    };
    const { text, nodes } = collect();
    const matches = scan(text);
    return {
      paragraphs: el.querySelectorAll('p').length,
      textNodes: nodes.length,
      chars: text.length,
      matches: matches.length,
      collect: median(collect),
      scan: median(() => scan(text)),
      highlight: median(() => mark(nodes, matches)),
      refresh: median(() => refreshReferences(el)),
      marked: CSS.highlights.get('bible-ref').size,
    };
  });
  const ms = (x) => `${x.toFixed(2)} ms`;
  console.log(`document: ${figures.paragraphs} paragraphs, ${figures.textNodes} text nodes, ${figures.chars} characters, ${figures.matches} references (${figures.marked} marked)`);
  console.log(`collect ${ms(figures.collect)}, scan ${ms(figures.scan)}, highlight ${ms(figures.highlight)}`);
  console.log(`whole refreshReferences: ${ms(figures.refresh)} (a frame is 16.7 ms)`);
} finally {
  await browser.close();
}

// The editing surface's controller, in Chromium, over a surface of its own.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { launch, started } from './harness.mjs';

let browser;
let page;
before(async () => {
  browser = await launch();
  page = await browser.page();
  await started(page);
  // A second surface with a counting change callback; the page's own stays untouched.
  await page.evaluate(async () => {
    const { Editor } = await import('./editor.js');
    const el = document.createElement('div');
    el.id = 'probe';
    el.contentEditable = 'true';
    el.style.cssText = 'font-size:16px';
    document.body.prepend(el);
    window.changes = 0;
    window.probe = new Editor(el, () => window.changes++);
  });
});
after(() => browser.close());

/** Sets the probe's markup, selects text of its n-th text node, then runs fn in the page. */
function withSelection(html, [from, to], fn, { backwards = false } = {}) {
  return page.evaluate(
    ([html, from, to, backwards, fn]) => {
      const el = document.getElementById('probe');
      el.innerHTML = html;
      el.focus();
      const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      const texts = [];
      while (walker.nextNode()) texts.push(walker.currentNode);
      const sel = getSelection();
      const [a, b] = [[texts[from[0]], from[1]], [texts[to[0]], to[1]]];
      if (backwards) sel.setBaseAndExtent(b[0], b[1], a[0], a[1]);
      else sel.setBaseAndExtent(a[0], a[1], b[0], b[1]);
      window.changes = 0;
      return new Function('probe', 'el', `return (${fn})(probe, el)`)(window.probe, el);
    },
    [html, from, to, backwards, fn.toString()],
  );
}

test('bold and a size step through exec each call onChange twice: both go through the editing facility', async () => {
  for (const [command, html] of [['bold', '<b>plain</b> text'], ['bigger', '<span style="font-size: large;">plain</span> text']]) {
    await page.evaluate((c) => (window.command = c), command);
    const got = await withSelection('plain text', [[0, 0], [0, 5]], (probe, el) => {
      probe.exec(window.command);
      return [window.changes, el.innerHTML];
    });
    assert.deepEqual(got, [2, html], command);
  }
});

test('exec on a caret or an unknown name changes nothing but still reports a change', async () => {
  const result = await withSelection('plain text', [[0, 3], [0, 3]], (probe, el) => {
    document.getElementById('ref-input').focus();
    probe.exec('bigger');
    const afterCaret = [window.changes, el.innerHTML];
    document.getElementById('ref-input').focus();
    probe.exec('strike');
    return [afterCaret, [window.changes, el.innerHTML, document.activeElement === el]];
  });
  assert.deepEqual(result, [[1, 'plain text'], [2, 'plain text', true]]);
});

test('size steps go from the size where the selection begins to the next step of the ladder', async () => {
  // The ladder: x-small 10, small 13, medium 16, large 18, x-large 24, xx-large 32 px.
  const cases = [
    ['abc', 'bigger', ['large']],
    ['abc', 'smaller', ['small']],
    ['<span style="font-size:14.5px">abc</span>', 'bigger', ['medium']],
    ['<span style="font-size:14.5px">abc</span>', 'smaller', ['small']],
    ['<span style="font-size:9px">abc</span>', 'bigger', ['x-small']],
    // A size the old step made: changed in place, not nested.
    ['<span style="font-size: 18px;">abc</span>', 'bigger', ['x-large']],
    // At either end nothing changes.
    ['<span style="font-size:x-small">abc</span>', 'smaller', ['x-small']],
    ['<span style="font-size:xx-large">abc</span>', 'bigger', ['xx-large']],
  ];
  for (const [html, command, sizes] of cases) {
    await page.evaluate((c) => (window.command = c), command);
    const [got, text] = await withSelection(html, [[0, 0], [0, 3]], (probe, el) => {
      probe.exec(window.command);
      return [[...el.querySelectorAll('[style]')].map((e) => e.style.fontSize), el.textContent];
    });
    assert.deepEqual([got, text], [sizes, 'abc'], `${command} on ${html}`);
  }
});

test('repeated steps over part of a run change its one span, and undo takes each back', async () => {
  const got = await withSelection('one two three', [[0, 4], [0, 7]], (probe, el) => {
    const px = () => parseFloat(getComputedStyle(getSelection().anchorNode.parentElement).fontSize);
    const seen = [];
    for (let i = 0; i < 3; i++) {
      probe.exec('bigger');
      seen.push(px());
    }
    const markup = el.innerHTML;
    probe.exec('smaller');
    const smaller = el.innerHTML;
    document.execCommand('undo');
    return { seen, markup, smaller, undone: el.innerHTML };
  });
  assert.deepEqual(got.seen, [18, 24, 32]);
  assert.equal(got.markup, 'one <span style="font-size: xx-large;">two</span> three');
  assert.equal(got.smaller, 'one <span style="font-size: x-large;">two</span> three');
  assert.equal(got.undone, got.markup);
});

test('a backwards selection reads its size where it began, the later end', async () => {
  for (const [backwards, size] of [[true, 30], [false, 10]]) {
    const got = await withSelection(
      '<span style="font-size:10px">small</span><span style="font-size:30px">large</span>',
      [[0, 1], [1, 3]],
      (probe) => probe.currentFontPx(getSelection()),
      { backwards },
    );
    assert.equal(got, size, backwards ? 'backwards' : 'forwards');
  }
});

test('setText shows characters as typed and keeps its lines; setHTML(null) empties', async () => {
  const result = await page.evaluate(async () => {
    // On the page's own surface, whose style rules apply; a second controller counts.
    const { Editor } = await import('./editor.js');
    const el = document.getElementById('editor');
    window.changes = 0;
    const probe = new Editor(el, () => window.changes++);
    probe.setText('a <b> & c\nsecond  line\r\nthird');
    const texts = [];
    for (const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT); walker.nextNode(); ) texts.push(walker.currentNode);
    const tops = texts.map((n) => {
      const r = document.createRange();
      r.selectNodeContents(n);
      return r.getBoundingClientRect().top;
    });
    const text = {
      html: probe.getHTML(),
      rendered: el.innerText,
      ownLines: tops.length === 3 && tops[0] < tops[1] && tops[1] < tops[2],
      changes: window.changes,
    };
    probe.setHTML(null);
    const emptied = [probe.getHTML(), window.changes, getComputedStyle(el, '::before').content];
    probe.setHTML('<p>x</p><p>y</p>');
    return { text, emptied, html: [probe.getHTML(), el.innerText, el.classList.contains('plain-text')] };
  });
  assert.equal(result.text.html, '<div>a &lt;b&gt; &amp; c</div><div>second  line</div><div>third</div>');
  assert.equal(result.text.rendered, 'a <b> & c\nsecond  line\nthird');
  assert.equal(result.text.ownLines, true);
  assert.equal(result.text.changes, 1);
  assert.deepEqual(result.emptied.slice(0, 2), ['', 2]);
  assert.deepEqual(result.html, ['<p>x</p><p>y</p>', 'x\n\ny', false]);
});

test('getText gives the spaces the engine writes as no-break spaces as typed, and keeps one put between words', async () => {
  const cases = [
    // [markup as the engine leaves it, text to save]
    ['One sentence.&nbsp; Two.', 'One sentence.  Two.'],
    ['Ends.&nbsp;', 'Ends. '],
    ['<div>&nbsp;Indented</div>', ' Indented'],
    // One space beside formatting, at the edge of its text.
    ['Read&nbsp;<b>John</b>&nbsp;daily.', 'Read John daily.'],
    ['<i>Read&nbsp;</i>John', 'Read John'],
    // Put there on purpose, inside a text.
    ['<b>John&nbsp;3:16</b> and Ps&nbsp;23', 'John\u00a03:16 and Ps\u00a023'],
    // A hidden one puts the engine's text out of step with the document's: each alone between words stays.
    ['<span style="display:none">x&nbsp;</span>Read&nbsp;<b>John</b> 3&nbsp;16', 'Read\u00a0John 3\u00a016'],
  ];
  const texts = await page.evaluate((cases) => {
    const el = document.getElementById('probe');
    return cases.map(([html]) => {
      el.innerHTML = html;
      return window.probe.getText();
    });
  }, cases);
  assert.deepEqual(texts, cases.map(([, text]) => text));
});

test("a plain text's getText gives its lines as they show, whatever the engine's editing or a paste left", async () => {
  const cases = JSON.parse(readFileSync(new URL('./plain-text-lines.json', import.meta.url), 'utf8'));
  const texts = await page.evaluate(async (cases) => {
    // On the page's own surface, whose style rules apply.
    const { Editor } = await import('./editor.js');
    const el = document.getElementById('editor');
    const probe = new Editor(el);
    probe.plainText = true;
    const texts = cases.map(({ markup }) => {
      el.innerHTML = markup;
      return probe.getText();
    });
    probe.plainText = false;
    el.replaceChildren();
    return texts;
  }, cases);
  assert.deepEqual(texts.map((text, i) => [cases[i].shows, text]), cases.map(({ shows, text }) => [shows, text]));
});

test('the real surface shows its placeholder only while it has no child at all', async () => {
  const placeholders = await page.evaluate(() => {
    const el = document.getElementById('editor');
    el.replaceChildren();
    const before = getComputedStyle(el, '::before');
    const shown = [before.content, before.color, before.pointerEvents];
    el.textContent = ' ';
    const withSpace = getComputedStyle(el, '::before').content;
    el.textContent = '';
    return [shown, withSpace];
  });
  assert.deepEqual(placeholders, [['"Start writing\u2026"', 'rgb(153, 153, 153)', 'none'], 'none']);
});

test('activeStates follows the selection', async () => {
  const states = await withSelection('<b><i>both</i></b> <u>under</u>', [[0, 1], [0, 2]], (probe) => {
    const first = probe.activeStates();
    const u = document.querySelector('#probe u').firstChild;
    getSelection().setBaseAndExtent(u, 1, u, 2);
    return [first, probe.activeStates()];
  });
  assert.deepEqual(states, [
    { bold: true, italic: true, underline: false },
    { bold: false, italic: false, underline: true },
  ]);
});

test('insertHTML replaces the selection, focuses the surface and reports the change', async () => {
  const result = await withSelection('one two three', [[0, 4], [0, 7]], (probe, el) => {
    document.getElementById('search-input').focus();
    probe.insertHTML('<i>2</i>');
    // The facility writes the spaces beside inserted markup as no-break spaces.
    return [el.innerHTML.replaceAll('&nbsp;', ' '), window.changes, document.activeElement === el];
  });
  assert.deepEqual(result, ['one <i>2</i> three', 2, true]);
});

test('focus returns the caret to where it was in the document', async () => {
  // selectionchange is queued: wait for it, after the editor's own listener.
  await withSelection('one two three', [[0, 4], [0, 4]],
    () => new Promise((r) => document.addEventListener('selectionchange', r, { once: true })));
  await page.focus('#search-input');
  const result = await page.evaluate(() => {
    const el = document.getElementById('probe');
    window.probe.focus();
    const sel = getSelection();
    return [document.activeElement === el, sel.anchorNode === el.firstChild, sel.anchorOffset];
  });
  assert.deepEqual(result, [true, true, 4]);
});

test('a pre that opens with a blank line keeps it in getHTML and in a copy, and the take-out leaves the text, the caret, ranges and the typing step as they were', async () => {
  await page.evaluate(() => {
    const el = document.getElementById('probe');
    el.innerHTML = '<pre>\n\nab</pre><p>x</p>';
    el.focus();
    getSelection().collapse(el.querySelector('pre').firstChild, 3);
  });
  await page.keyboard.type('cd');
  const taken = await page.evaluate(() => {
    const el = document.getElementById('probe');
    const text = el.querySelector('pre').firstChild;
    const ranges = [[0, 0], [0, 1], [1, 5]].map(([start, end]) => {
      const range = document.createRange();
      range.setStart(text, start);
      range.setEnd(text, end);
      return range;
    });
    const html = window.probe.getHTML();
    const s = getSelection();
    return {
      html, text: el.querySelector('pre').firstChild === text ? text.data : 'another node',
      caret: [s.anchorNode === text, s.anchorOffset, s.isCollapsed],
      ranges: ranges.map((r) => [r.startContainer === text && r.endContainer === text, r.startOffset, r.endOffset]),
    };
  });
  assert.deepEqual(taken, {
    html: '<pre>\n\nabcd</pre><p>x</p>', text: '\nabcd', caret: [true, 5, true], ranges: [[true, 0, 0], [true, 0, 1], [true, 1, 5]],
  });
  // Typing goes on in the same undo step.
  await page.keyboard.type('ef');
  await page.keyboard.press('Control+z');
  const pre = () => page.evaluate(() => document.querySelector('#probe pre')?.textContent ?? null);
  assert.equal(await pre(), '\nab');

  await page.evaluate(() => getSelection().selectAllChildren(document.getElementById('probe')));
  await page.keyboard.press('Control+c');
  await page.evaluate(() => {
    const el = document.getElementById('probe');
    el.innerHTML = '';
    el.focus();
  });
  await page.keyboard.press('Control+v');
  assert.equal(await pre(), '\nab');
});

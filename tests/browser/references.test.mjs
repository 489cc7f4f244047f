// Live reference marking and the verse preview, in Chromium.
import { test, before, after, afterEach, describe } from 'node:test';
import assert from 'node:assert/strict';
import { launch, bibleLoaded, started } from './harness.mjs';
import { hostDouble, APP_INFO } from './host-double.mjs';

let browser;
before(async () => {
  browser = await launch();
});
after(() => browser.close());

/** Loads markup into the document, refreshes, and describes the highlight's ranges. */
const marks = (page, html) =>
  page.evaluate(async (html) => {
    const { refreshReferences } = await import('./references.js');
    const el = document.getElementById('editor');
    el.innerHTML = html;
    refreshReferences(el);
    const highlight = CSS.highlights.get('bible-ref');
    if (highlight === undefined) return null;
    const texts = [];
    const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    while (walker.nextNode()) texts.push(walker.currentNode);
    return [...highlight].map((r) => [
      r.toString(), texts.indexOf(r.startContainer), r.startOffset, texts.indexOf(r.endContainer), r.endOffset,
    ]);
  }, html);

/** Two animation frames: the pointer's evaluation, which waits for one, has run. */
const frame = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

describe('marking', () => {
  let page;
  before(async () => {
    page = await browser.page();
    await bibleLoaded(page);
  });

  test('each reference gets its exact range across the document structure', async () => {
    // [markup, ranges as [text, start node, start offset, end node, end offset]] (text nodes in document order)
    const cases = [
      ['See John 3:16 and Ps 23.', [['John 3:16', 0, 4, 0, 13], ['Ps 23', 0, 18, 0, 23]]],
      ['<p><b>John</b> 3:16</p>', [['John 3:16', 0, 0, 1, 5]]],
      ['<p>see <b>John</b> 3:16</p>', [['John 3:16', 0, 4, 2, 5]]],
      ['<p>John </p><p>3:16</p>', null],
      ['<blockquote>Song<p>2 and more</p></blockquote>', null],
      ['<blockquote><p>John 3:16</p>Ps 23</blockquote>', [['John 3:16', 0, 0, 0, 9], ['Ps 23', 1, 0, 1, 5]]],
      ['<div>Gen 1:1<div>Ex 2</div>Lev 3</div>', [['Gen 1:1', 0, 0, 0, 7], ['Ex 2', 1, 0, 1, 4], ['Lev 3', 2, 0, 2, 5]]],
      // A line break separates like a change of block.
      ['<p>John<br>3:16</p>', null],
      ['<p>John <br>3:16</p>', null],
      ['<p>John 3:16<br>next line</p>', [['John 3:16', 0, 0, 0, 9]]],
      ['<p>Read this<br>John 3:16 today</p>', [['John 3:16', 1, 0, 1, 9]]],
      ['Ps 23<br><br>Jn 3:16', [['Ps 23', 0, 0, 0, 5], ['Jn 3:16', 1, 0, 1, 7]]],
      ['<p>Read <b>this<br></b>John 3:16</p>', [['John 3:16', 2, 0, 2, 9]]],
      ['<table><tr><td>John</td><td> 3:16</td></tr></table>', [['John 3:16', 0, 0, 1, 5]]],
      ['<figure><figcaption>Ps</figcaption> 23</figure>', [['Ps 23', 0, 0, 1, 3]]],
      ['<span style="display:block">John</span> 3:16', [['John 3:16', 0, 0, 1, 5]]],
      ['<p>John\n3:16</p>', [['John\n3:16', 0, 0, 0, 9]]],
      ['<ul><li>Rom 8:28</li><li>Jude 1:30</li></ul>', [['Rom 8:28', 0, 0, 0, 8]]],
      ['<p>Psalm 151 and John 22:1</p>', null],
      ['', null],
    ];
    for (const [html, expected] of cases) assert.deepEqual(await marks(page, html), expected, html);
  });

  test('an inserted passage marks its citation, and a verse boundary can form a reference', async () => {
    const html =
      '<blockquote style="border-left:3px solid #b23a1f;margin:1em 0;padding-left:1em;color:inherit;">' +
      '<sup>1</sup> Go to Ruth <sup>2</sup> then' +
      ' <cite style="display:block;font-style:normal;opacity:.7;font-size:.85em;">— Ruth 1:1-2 (KJV)</cite></blockquote>';
    const found = (await marks(page, html)).map((m) => m[0]);
    assert.deepEqual(found, ['Ruth 2', 'Ruth 1:1-2']);
  });

  test('marking leaves the document, selection, history and edited mark alone', async () => {
    const result = await page.evaluate(async () => {
      const { refreshReferences } = await import('./references.js');
      const el = document.getElementById('editor');
      el.innerHTML = '<p>See John 3:16 and <i>Ps</i> 23.</p>';
      el.focus();
      const text = el.querySelector('p').firstChild;
      getSelection().setBaseAndExtent(text, 1, text, 3);
      let inputs = 0;
      el.addEventListener('input', () => inputs++);
      const before = el.innerHTML;
      refreshReferences(el);
      refreshReferences(el);
      const sel = getSelection();
      return {
        same: el.innerHTML === before,
        inputs,
        selection: [sel.anchorNode === text, sel.anchorOffset, sel.focusOffset],
        undo: document.queryCommandEnabled('undo'),
        dirty: document.getElementById('status-dirty').textContent,
        ranges: [...CSS.highlights.get('bible-ref')].map(String),
      };
    });
    assert.deepEqual(result, {
      same: true, inputs: 0, selection: [true, 1, 3], undo: false, dirty: '', ranges: ['John 3:16', 'Ps 23'],
    });
  });
});

describe('timing', () => {
  afterEach(() => browser.closePages());

  test('references typed before the Bible text arrives are marked when it does', async () => {
    let release;
    const held = new Promise((r) => (release = r));
    const page = await browser.page({
      beforeLoad: (p) =>
        p.route('**/assets/kjv.json', async (route) => {
          await held;
          await route.continue();
        }),
    });
    await started(page);
    await page.click('#editor');
    await page.keyboard.type('Read Ps 23 today');
    // A page timer of the re-scan's delay fires after the typing's own re-scan, which finds no text yet.
    await page.evaluate(() => new Promise((r) => setTimeout(r, 160)));
    assert.equal(await page.evaluate(() => CSS.highlights.has('bible-ref')), false);
    release();
    await page.waitForFunction(() => CSS.highlights.has('bible-ref'));
    assert.deepEqual(await page.evaluate(() => [...CSS.highlights.get('bible-ref')].map(String)), ['Ps 23']);
  });

  test('a long document: every reference in view is marked, at the top, after scrolling and at the end', async () => {
    const page = await browser.page();
    await bibleLoaded(page);
    const seen = () =>
      page.evaluate(() => {
        const ranges = [...(CSS.highlights.get('bible-ref') ?? [])];
        const inView = [...document.querySelectorAll('#editor p')].filter((p) => {
          const r = p.getBoundingClientRect();
          return r.bottom > 0 && r.top < innerHeight;
        });
        const unmarked = inView.filter((p) => !ranges.some((r) => p.contains(r.startContainer) && String(r) === 'John 3:16'));
        return { inView: inView.length, unmarked: unmarked.map((p) => p.textContent), marked: ranges.length };
      });
    await page.evaluate(async () => {
      const { refreshReferences } = await import('./references.js');
      const el = document.getElementById('editor');
      el.innerHTML = Array.from({ length: 3000 }, (_, i) => `<p>Note ${i}, John 3:16.</p>`).join('');
      refreshReferences(el);
    });
    for (const scroll of [null, (main) => (main.scrollTop = main.scrollHeight / 2), (main) => (main.scrollTop = main.scrollHeight)]) {
      if (scroll !== null) {
        await page.evaluate(`(${scroll})(document.querySelector('main'))`);
        await frame(page);
      }
      const { inView, unmarked, marked } = await seen();
      assert.ok(inView > 5);
      assert.deepEqual(unmarked, []);
      // Not the whole document's: each paint would go over them all.
      assert.ok(marked < 3000, `${marked} marked`);
    }
  });

  test('a burst of input re-scans once, 160 ms after its last event', async () => {
    const page = await browser.page({ beforeLoad: (p) => p.clock.install() });
    await bibleLoaded(page);
    // From here the page's time moves only when the test moves it.
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
    await page.evaluate(() => {
      window.scans = 0;
      const { set, delete: remove } = CSS.highlights;
      CSS.highlights.set = function (...a) { window.scans++; return set.apply(this, a); };
      CSS.highlights.delete = function (...a) { window.scans++; return remove.apply(this, a); };
    });
    await page.focus('#editor');
    await page.evaluate(() => (window.scans = 0)); // after the start-up's own re-scan
    for (const key of 'Ps 23') {
      await page.keyboard.type(key);
      await page.clock.runFor(100);
    }
    assert.equal(await page.evaluate(() => window.scans), 0);
    await page.clock.runFor(59);
    assert.equal(await page.evaluate(() => window.scans), 0);
    await page.clock.runFor(1);
    assert.equal(await page.evaluate(() => window.scans), 1);
    await page.clock.runFor(1000);
    assert.equal(await page.evaluate(() => window.scans), 1);
  });
});

describe('hover preview', () => {
  afterEach(() => browser.closePages());

  /** Viewport points over a character of the reference in the first text node holding it. */
  const charBox = (page, needle, index) =>
    page.evaluate(([needle, index]) => {
      const el = document.getElementById('editor');
      const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      while (walker.nextNode()) {
        const at = walker.currentNode.data.indexOf(needle);
        if (at === -1) continue;
        const r = document.createRange();
        const i = at + (index < 0 ? needle.length + index : index);
        r.setStart(walker.currentNode, i);
        r.setEnd(walker.currentNode, i + 1);
        const b = r.getBoundingClientRect();
        return { left: b.left, right: b.right, mid: (b.top + b.bottom) / 2 };
      }
      return null;
    }, [needle, index]);

  /** Moves the pointer just inside a character of the reference and lets it be evaluated. */
  async function hover(page, needle, index = 0) {
    const box = await charBox(page, needle, index);
    const point = { x: Math.round(box.left + 1), y: Math.round(box.mid) };
    await page.mouse.move(point.x, point.y);
    await frame(page);
    return point;
  }
  const tip = (page) =>
    page.evaluate(() => {
      const box = document.getElementById('ref-tip');
      const r = box.getBoundingClientRect();
      return { on: box.classList.contains('on'), html: box.innerHTML, left: r.left, top: r.top, right: r.right, width: innerWidth };
    });

  async function pageWith(html, options = {}) {
    const page = await browser.page(options);
    await bibleLoaded(page);
    await marks(page, html);
    return page;
  }

  test('over the first character the box shows the verse; past the last it hides', async () => {
    const page = await pageWith('<p>Read John 3:16 today.</p>');
    await hover(page, 'John 3:16');
    const shown = await tip(page);
    assert.equal(shown.on, true);
    assert.match(shown.html, /^<div class="r">John 3:16 <span class="kjv">KJV<\/span><\/div><div class="v"><sup>16<\/sup> For God so loved the world/);
    assert.equal((shown.html.match(/<sup>/g) ?? []).length, 1);
    const last = await charBox(page, 'John 3:16', -1);
    await page.mouse.move(last.right - 1, last.mid);
    await frame(page);
    assert.equal((await tip(page)).on, false);
  });

  test('a whole chapter shows its first four verses; an abbreviation shows the canonical name', async () => {
    const page = await pageWith('<p>Jn 3 and Ps 23:1-6</p>');
    await hover(page, 'Jn 3');
    const { html } = await tip(page);
    assert.match(html, /^<div class="r">John 3 /);
    assert.deepEqual([...html.matchAll(/<sup>(\d+)<\/sup>/g)].map((m) => m[1]), ['1', '2', '3', '4']);
    await hover(page, 'Ps 23:1-6', 3);
    const again = await tip(page);
    assert.match(again.html, /Psalms 23:1-6/);
    assert.match(again.html, /The LORD \[is\] my shepherd/);
    assert.equal((again.html.match(/<sup>/g) ?? []).length, 4);
  });

  test('line breaks of a plain-text file and of Shift+Enter: each line reads on its own', async () => {
    const page = await browser.page({
      host: hostDouble({ appInfo: APP_INFO, files: { '/n/notes.txt': 'Read this\nJohn 3:16\nnext line\r\n\r\nPs 23' }, open: ['/n/notes.txt'] }),
    });
    await bibleLoaded(page);
    await page.click('[data-cmd="open"]');
    await page.waitForFunction(() => document.getElementById('status-file').textContent === 'notes.txt');
    const marked = () => page.evaluate(() => [...(CSS.highlights.get('bible-ref') ?? [])].map(String));
    assert.deepEqual(await marked(), ['John 3:16', 'Ps 23']);
    await hover(page, 'John 3:16');
    const { html } = await tip(page);
    assert.match(html, /^<div class="r">John 3:16 /);
    assert.equal((html.match(/<sup>/g) ?? []).length, 1);

    await page.evaluate(() => (document.getElementById('editor').innerHTML = ''));
    await page.click('#editor');
    for (const [i, line] of ['See', 'Jn 3:16', 'again'].entries()) {
      if (i > 0) await page.keyboard.press('Shift+Enter');
      await page.keyboard.type(line);
    }
    // A page timer of the re-scan's delay fires after the typing's own re-scan.
    await page.evaluate(() => new Promise((r) => setTimeout(r, 160)));
    assert.deepEqual(await marked(), ['Jn 3:16']);
  });

  test('leaving the editor or scrolling inside it hides the box', async () => {
    const page = await pageWith('<div style="height:60px;overflow:auto"><p>John 3:16</p><p style="height:400px"></p></div>');
    const show = async () => {
      await hover(page, 'John 3:16');
      assert.equal((await tip(page)).on, true);
    };
    await show();
    await page.mouse.move(5, 5); // over the toolbar
    await frame(page);
    assert.equal((await tip(page)).on, false);
    await show();
    await page.evaluate(() => (document.querySelector('#editor > div').scrollTop = 30));
    await frame(page);
    assert.equal((await tip(page)).on, false);
  });

  test('placement: 14 px inside the right edge, and below the pointer near the top', async () => {
    const page = await pageWith('<p style="text-align:right">John 3:16</p>');
    const { y } = await hover(page, 'John 3:16');
    const placed = await tip(page);
    assert.equal(placed.on, true);
    assert.ok(Math.abs(placed.right - (placed.width - 14)) <= 1, JSON.stringify(placed));
    assert.ok(y < 200, 'the first line is near the top');
    assert.equal(placed.top, y + 18);
  });

  test('above and to the right of the pointer where there is room', async () => {
    const page = await pageWith('<p style="margin-top:400px">Ps 117:1</p>');
    const { x, y } = await hover(page, 'Ps 117:1');
    const placed = await page.evaluate(() => {
      const b = document.getElementById('ref-tip');
      return [parseFloat(b.style.left), parseFloat(b.style.top), b.offsetHeight];
    });
    assert.deepEqual(placed, [x + 12, y - placed[2] - 10, placed[2]]);
  });

  test('moves within one frame are evaluated once, at the first position', async () => {
    const page = await pageWith('<p>John 3:16 and more words here</p>');
    const over = await charBox(page, 'John 3:16', 0);
    const away = await charBox(page, 'here', 1);
    const result = await page.evaluate(([over, away]) => {
      const el = document.getElementById('editor');
      const move = (x, y) => el.dispatchEvent(new MouseEvent('mousemove', { clientX: x, clientY: y, bubbles: true }));
      move(over.left + 1, over.mid);
      move(away.left + 1, away.mid);
      return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(document.getElementById('ref-tip').className))));
    }, [over, away]);
    assert.equal(result, 'on');
  });

  test('the caret-position form serves when the range form is missing; with neither no box', async () => {
    for (const [script, expected] of [
      [() => Object.defineProperty(Document.prototype, 'caretRangeFromPoint', { value: undefined }), true],
      [() => {
        Object.defineProperty(Document.prototype, 'caretRangeFromPoint', { value: undefined });
        Object.defineProperty(Document.prototype, 'caretPositionFromPoint', { value: undefined });
      }, false],
    ]) {
      const page = await pageWith('<p>John 3:16</p>', { host: { script } });
      await hover(page, 'John 3:16');
      assert.equal((await tip(page)).on, expected);
    }
  });
});

test('without the highlight facility nothing is marked and nothing fails', async () => {
  const errors = [];
  const page = await browser.page({
    host: { script: () => delete window.Highlight },
    beforeLoad: (p) => p.on('pageerror', (e) => errors.push(e.message)),
  });
  await bibleLoaded(page);
  await marks(page, '<p>John 3:16</p>');
  await page.mouse.move(300, 110);
  await frame(page);
  assert.equal(await page.evaluate(() => CSS.highlights.has('bible-ref')), false);
  assert.deepEqual(errors, []);
});

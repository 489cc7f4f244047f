// Hostile documents in Chromium: the corpus of tests/hostile opened as files,
// pasted and dropped into the document, judged as the corpus describes; the
// page's content security policy alone, with the cleaner out of the way; and
// the policy leaving the page itself working.
import { test, before, after, afterEach, describe } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { launch, started, bibleLoaded, paste as pasteWith } from './harness.mjs';
import { hostDouble, APP_INFO } from './host-double.mjs';
import { CONTENT_SECURITY_POLICY } from '../../tools/serve.mjs';
import {
  CASES, BARE_MARKUP, TYPING, TYPED, CONTROLS, SAVED_AS_SHOWN, expand, cleanerDisagreements, cleanedOtherwiseShadowed,
  recordViolations, inspectDocument, inspectPage, shownOtherwise,
} from '../hostile/corpus.mjs';

let browser;
// A second origin that counts every request it receives: nothing in a document may reach it.
let elsewhere;
let remote;
const hits = [];

before(async () => {
  browser = await launch();
  elsewhere = createServer((req, res) => {
    hits.push(req.url);
    res.writeHead(200, { 'Content-Type': 'image/png' });
    res.end();
  });
  await new Promise((r) => elsewhere.listen(0, '127.0.0.1', r));
  remote = `http://127.0.0.1:${elsewhere.address().port}`;
});
after(async () => {
  await browser.close();
  await new Promise((r) => elsewhere.close(r));
});
afterEach(() => browser.closePages());

const settle = (page, ms = 60) => page.evaluate((ms) => new Promise((r) => setTimeout(r, ms)), ms);

/** A page under the host double that records what leaves it and what happens to it. */
async function watchedPage(table = {}) {
  const page = await browser.page({
    host: hostDouble({ appInfo: APP_INFO, confirm: Array(500).fill(true), ...table }),
    beforeLoad: (p) => p.addInitScript(recordViolations),
  });
  page.setDefaultTimeout(5000);
  const origin = new URL(browser.url).origin;
  const seen = { offOrigin: [], errors: [], popups: [], downloads: [], navigations: [] };
  // Stopped before it leaves the browser, a request fails with "csp" (the
  // policy) or "origin" (an SVG use of another origin).
  const offOrigin = (r) => {
    const url = r.url();
    if (!url.startsWith(origin) && !url.startsWith('data:')) seen.offOrigin.push(url);
  };
  page.context().on('requestfinished', offOrigin);
  page.context().on('requestfailed', (r) => !['csp', 'origin'].includes(r.failure()?.errorText) && offOrigin(r));
  page.context().on('page', (p) => seen.popups.push(p.url()));
  page.on('pageerror', (e) => seen.errors.push(e.message));
  page.on('download', (d) => seen.downloads.push(d.url()));
  page.on('framenavigated', (f) => {
    if (f === page.mainFrame()) seen.navigations.push(f.url());
  });
  await started(page);
  seen.navigations.length = 0;
  return { page, seen };
}

/** Sends every element of the document the events inline handlers listen for, and moves the pointer over it. */
async function exercise(page, { clicks = true } = {}) {
  await page.evaluate((clicks) => {
    const editor = Document.prototype.getElementById.call(document, 'editor');
    const mouse = ['mouseover', 'mouseenter', 'mousedown', 'mouseup', 'dblclick', 'pointerover', ...(clicks ? ['click', 'auxclick'] : [])];
    const plain = ['focus', 'focusin', 'input', 'change', 'toggle', 'load', 'error', 'animationstart', 'animationend', 'transitionend', 'beginEvent'];
    for (const el of Element.prototype.querySelectorAll.call(editor, '*')) {
      for (const type of mouse) el.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true }));
      for (const type of plain) el.dispatchEvent(new Event(type, { bubbles: true, cancelable: true }));
    }
  }, clicks);
  const box = await page.locator('#editor').boundingBox();
  for (let i = 0; i <= 3; i++) await page.mouse.move(box.x + 60 + i * 80, box.y + 50 + i * 25);
  await settle(page, 80);
}

/** Clicks every link-like element and control of the document for real: left, middle, with Ctrl and with Shift. */
async function clickLinks(page) {
  const points = await page.evaluate(() => {
    const editor = Document.prototype.getElementById.call(document, 'editor');
    return [...editor.querySelectorAll('a, img[usemap], button, input[type="image"], input[type="file"], math')].map((e) => {
      const r = e.getBoundingClientRect();
      return [r.x + r.width / 2, r.y + r.height / 2];
    });
  });
  for (const [x, y] of points) {
    for (const [button, modifier] of [['left'], ['middle'], ['left', 'Control'], ['left', 'Shift']]) {
      if (modifier) await page.keyboard.down(modifier);
      await page.mouse.click(x, y, { button });
      if (modifier) await page.keyboard.up(modifier);
    }
  }
  await settle(page, 150);
  return points.length;
}

/** A drop of markup from outside the document, at a point near its start. */
async function drop(page, markup) {
  await page.evaluate((markup) => {
    const editor = document.getElementById('editor');
    const r = editor.getBoundingClientRect();
    const data = new DataTransfer();
    data.setData('text/html', markup);
    data.setData('text/plain', 'dropped as text');
    editor.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, clientX: r.x + 70, clientY: r.y + 60, dataTransfer: data }));
  }, markup);
}

/** A real paste of markup at the selection. */
const paste = (page, markup) => pasteWith(page, markup, 'pasted as text');

/** Ways into the document; the judge then sees whether the page took the markup in. */
const ENTRIES = {
  async open(page, markup, i) {
    await page.evaluate(([path, markup]) => (window.__files[path] = markup), [`/hostile/${i}.html`, markup]);
    await page.click('[data-cmd="open"]');
    // A file read is not yet a document in: Open waits for a painted frame
    // between the two. The status bar names the file once it is in (a file
    // refused never is, which the judge then reports).
    await page.waitForFunction((name) => document.getElementById('status-file').textContent === name, `${i}.html`)
      .catch(() => {});
    await settle(page, 20);
  },
  async paste(page, markup) {
    await clear(page);
    await paste(page, markup);
    await settle(page, 20);
  },
  async drop(page, markup) {
    await clear(page);
    await drop(page, markup);
    await settle(page, 20);
  },
};

/** An empty, clean, focused document. */
async function clear(page) {
  await page.click('[data-cmd="new"]');
  await page.waitForFunction(() => document.getElementById('editor').innerHTML === '' && document.getElementById('status-dirty').textContent === '');
  await page.focus('#editor');
}

/** Types at the end of the document; what inspectPage finds wrong around it. */
async function typeAtEnd(page, covers = false) {
  await page.evaluate(() => {
    const editor = Document.prototype.getElementById.call(document, 'editor');
    editor.focus();
    getSelection().collapse(editor, editor.childNodes.length);
  });
  await page.keyboard.type(` ${TYPED}`);
  return page.evaluate(`(${inspectPage})(${JSON.stringify(TYPED)}, ${covers})`);
}

/** Ctrl+S on an opened file; how much of `gone` the written file holds. */
async function savedGone(page, path, gone) {
  await page.keyboard.press('Control+s');
  await page.waitForFunction(([path, typed]) => window.__files[path].includes(typed), [path, TYPED]);
  return page.evaluate(([path, gone]) => {
    const box = document.implementation.createHTMLDocument('').createElement('div');
    box.innerHTML = window.__files[path];
    return gone ? box.querySelectorAll(`:is(${gone})`).length : 0;
  }, [path, gone]);
}

// A drop takes the paste's way in once the caret is at the drop point: the
// first case of each kind shows that it is the same.
const FIRST_OF_KIND = CASES.filter((c, i) => CASES.findIndex((d) => d.kind === c.kind) === i);

describe('the hostile corpus', () => {
  for (const [entry, enter] of Object.entries(ENTRIES)) {
    const cases = entry === 'drop' ? FIRST_OF_KIND : CASES;
    test(`${entry === 'drop' ? 'cases' : 'every case'}, entered by ${entry}, run nothing, load nothing from elsewhere and leave the page working`, async () => {
      const { page, seen } = await watchedPage({ open: cases.map((_, i) => `/hostile/${i}.html`) });
      if (await page.evaluate(() => document.getElementById('bible-panel').hidden)) await page.click('[data-cmd="toggle-bible"]');
      let clicked = 0;
      for (const [i, c] of cases.entries()) {
        const label = `${c.kind}: ${c.name} (${entry})`;
        const markup = expand(c.markup, { remote });
        hits.length = 0;
        await page.evaluate(() => {
          top.__ran = undefined;
          window.__violations.length = 0;
        });
        await enter(page, markup, i);
        await exercise(page);
        // What the cleaner kept, judged before the clicks: a middle click pastes
        // the primary selection, as on any X desktop.
        const entered = await page.evaluate(() => Document.prototype.getElementById.call(document, 'editor').innerHTML);
        if (c.kind === 'navigation' || c.kind === 'takeover') clicked += await clickLinks(page);
        const found = await page.evaluate(inspectDocument);
        // The page took the document in and still writes its own status bar.
        if (entry === 'open') assert.equal(await page.textContent('#statusbar #status-file'), `${i}.html`, label);
        else assert.equal(await page.textContent('#statusbar #status-dirty'), '\u2022 Edited', label);

        assert.equal(found.ran, false, `${label}: script ran`);
        const wrong = found.violations.filter((v) => /^(script-src|frame-src|child-src|object-src|form-action|base-uri)/.test(v) || !v.includes(remote));
        assert.deepEqual(wrong, [], `${label}: the policy had to stop something the cleaner left`);
        assert.deepEqual(found.leftovers, [], `${label}: left in the document`);
        assert.deepEqual(found.shadowed, [], `${label}: the page's document is shadowed`);
        assert.deepEqual(hits, [], `${label}: requests reached another origin`);
        assert.deepEqual([seen.offOrigin, seen.popups, seen.downloads, seen.navigations, seen.errors], [[], [], [], [], []], label);
        for (const piece of c.keeps ?? []) assert.ok(entered.includes(expand(piece, { remote })), `${label}: lost ${piece}`);
        if (c.unchanged === true || (c.unchanged === 'open' && entry === 'open')) assert.equal(found.html, markup, `${label}: changed`);
        if (c.gone) assert.equal(await page.evaluate((s) => document.querySelectorAll(`#editor :is(${s})`).length, c.gone), 0, `${label}: ${c.gone} stays`);
        if (c.kind !== 'takeover') {
          assert.deepEqual(await page.evaluate(inspectPage), [], `${label}: the page around the document`);
          continue;
        }
        assert.deepEqual(await typeAtEnd(page, c.covers === true), [], `${label}: the page around the document`);
        if (entry === 'open') assert.equal(await savedGone(page, `/hostile/${i}.html`, c.gone), 0, `${label}: saved`);
      }
      assert.ok(clicked >= cases.filter((c) => c.kind === 'navigation').length, 'the navigation cases were clicked');
    });
  }

  test('with the cleaner out of the way, the policy alone runs no script, loads nothing from elsewhere and applies no style sheet', async () => {
    const { page } = await watchedPage();
    const blocked = new Set();
    // How the page looks, from what a document's style sheets went for; and
    // whether the raw box's own style attribute applies.
    const looks = () =>
      page.evaluate(() => {
        const $ = (s) => Document.prototype.querySelector.call(document, s);
        const raw = $('#raw');
        return [
          getComputedStyle($('#toolbar')).visibility, getComputedStyle($('#statusbar')).display,
          getComputedStyle($('#status-dirty')).display, getComputedStyle($('#editor')).pointerEvents,
          getComputedStyle($('#editor')).webkitUserModify, getComputedStyle($('[data-cmd="save"]'), '::after').content,
          getComputedStyle(document.body, '::after').content, raw && getComputedStyle(raw).position,
        ];
      });
    const plain = await looks();
    plain[plain.length - 1] = 'absolute';
    for (const c of CASES) {
      hits.length = 0;
      // Straight into the page, uncleaned. No clicks: outside the document a link is followed.
      await page.evaluate((markup) => {
        top.__ran = undefined;
        window.__violations.length = 0;
        const box = Document.prototype.createElement.call(document, 'div');
        box.id = 'raw';
        Element.prototype.setAttribute.call(box, 'style', 'position:absolute;left:0;top:60px');
        Object.getOwnPropertyDescriptor(Element.prototype, 'innerHTML').set.call(box, markup);
        Node.prototype.appendChild.call(Object.getOwnPropertyDescriptor(Document.prototype, 'body').get.call(document), box);
        for (const el of Element.prototype.querySelectorAll.call(box, '*')) {
          for (const type of ['mouseover', 'focus', 'toggle', 'load', 'error', 'animationstart', 'beginEvent']) {
            el.dispatchEvent(new Event(type, { bubbles: true }));
          }
        }
      }, expand(c.markup, { remote }));
      await settle(page, 120);
      assert.deepEqual(await looks(), plain, `${c.name}: styled the page`);
      const { ran, violations } = await page.evaluate(() => {
        const box = Document.prototype.getElementById.call(document, 'raw');
        Node.prototype.removeChild.call(Object.getOwnPropertyDescriptor(Node.prototype, 'parentNode').get.call(box), box);
        return { ran: top.__ran === 1, violations: [...window.__violations] };
      });
      assert.equal(ran, false, `${c.name}: script ran`);
      assert.deepEqual(hits, [], `${c.name}: requests reached another origin`);
      for (const v of violations) blocked.add(v.split(' ')[0]);
    }
    // Each part of the policy was in force. (A font of the document's own
    // could only come from a style sheet, which is refused as a whole.)
    assert.deepEqual([...blocked].sort(), ['base-uri', 'frame-src', 'img-src', 'media-src', 'object-src', 'script-src-attr', 'style-src-elem']);
  });

  test('a document with remote images opens, shows them as missing and saves back unchanged', async () => {
    const markup = `<p>Photo: <img src="${remote}/photo.jpg" alt="photo"> and <img srcset="${remote}/x.png 1x" alt="set"></p>`;
    const { page, seen } = await watchedPage({ files: { '/n/photos.html': markup }, open: ['/n/photos.html'] });
    hits.length = 0;
    await page.click('[data-cmd="open"]');
    // Before the document is in there is no image, and every one of none is complete.
    await page.waitForFunction(() => document.getElementById('status-file').textContent === 'photos.html' &&
      [...document.querySelectorAll('#editor img')].every((img) => img.complete));
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#editor img')].map((img) => img.naturalWidth)), [0, 0]);
    await page.keyboard.press('Control+s');
    await page.waitForFunction(() => window.__calls.some((c) => c[1] === 'write_file'));
    assert.equal((await page.evaluate(() => window.__files))['/n/photos.html'], markup);
    assert.deepEqual([hits, seen.offOrigin], [[], []]);
  });
});

describe('typing right after an Open or a paste', () => {
  // A painted frame: the engine focuses an element marked autofocus before it paints.
  const painted = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r))));
  const shown = (page) => page.evaluate(() => document.getElementById('editor').innerText);

  for (const entry of ['open', 'paste']) {
    test(`goes into the writer's text and saves as it shows, the markup ${entry === 'open' ? 'opened' : 'pasted'}`, async () => {
      const wrong = [];
      for (const [i, c] of TYPING.entries()) {
        const path = `/typing/${i}.html`;
        const page = await browser.page({
          host: hostDouble({ appInfo: APP_INFO, files: { [path]: entry === 'open' ? c.markup : '' }, open: [path, path] }),
        });
        await started(page);
        await page.keyboard.press('Control+o');
        await page.waitForFunction((name) => document.getElementById('status-file').textContent === name, `${i}.html`);
        if (entry === 'paste') {
          await paste(page, c.markup);
          await page.waitForFunction(() => document.getElementById('status-dirty').textContent !== '');
        }
        await painted(page);
        for (const key of c.keys ?? []) await page.keyboard.press(key);
        const typed = c.typed ?? TYPED;
        await page.keyboard.type(typed);
        const before = await shown(page);
        const focus = await page.evaluate(() => document.activeElement.outerHTML.slice(0, 80));
        await page.keyboard.press('Control+s');
        await page.waitForFunction(() => window.__calls.some((call) => call[1] === 'write_file') &&
          document.getElementById('status-dirty').textContent === '');
        const saved = await page.evaluate((path) => window.__files[path], path);
        // Opened again: the document is in once the surface's content is replaced.
        await page.evaluate(() => {
          const editor = document.getElementById('editor');
          window.__replaced = new Promise((r) => new MutationObserver((_, o) => r(o.disconnect())).observe(editor, { childList: true }));
        });
        await page.keyboard.press('Control+o');
        await page.evaluate(() => window.__replaced);
        const after = await shown(page);
        if (!before.includes(typed)) wrong.push(`${c.name}: typed with the focus on ${focus}, the document shows ${JSON.stringify(before)}`);
        if (after !== before) wrong.push(`${c.name}: showed ${JSON.stringify(before)}, saved as ${saved} shows ${JSON.stringify(after)}`);
        for (const piece of c.keeps ?? []) if (!saved.includes(piece)) wrong.push(`${c.name}: ${piece} not in ${saved}`);
        await browser.closePages();
      }
      assert.deepEqual(wrong, []);
    });
  }

  test('goes into the text after a click on a control of the document', async () => {
    const page = await browser.page({ host: hostDouble({ appInfo: APP_INFO, files: { '/n/c.html': CONTROLS.markup }, open: ['/n/c.html'] }) });
    await started(page);
    await page.keyboard.press('Control+o');
    await page.waitForFunction(() => document.getElementById('status-file').textContent === 'c.html');
    const wrong = [];
    for (const [i, selector] of CONTROLS.clicked.entries()) {
      const box = await (await page.$(`#editor ${selector}`))?.boundingBox();
      if (!box) {
        wrong.push(`${selector}: not in the document`);
        continue;
      }
      await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
      await page.keyboard.type(`${TYPED}${i}`);
      const { text, focus } = await page.evaluate(() => ({
        text: document.getElementById('editor').textContent, focus: document.activeElement.outerHTML.slice(0, 80),
      }));
      if (!text.includes(`${TYPED}${i}`)) wrong.push(`${selector}: typed with the focus on ${focus}`);
    }
    assert.deepEqual(wrong, []);
  });
});

// The corpus's documents that the parser or the cleaner can read back otherwise than they showed.
describe('saved as it shows', () => {
  const judge = (page, c) => page.evaluate(shownOtherwise, c);
  // Ctrl+S; the file once the page has the write's answer.
  const save = async (page, path) => {
    const writes = await page.evaluate(() => window.__calls.filter((call) => call[1] === 'write_file').length);
    await page.keyboard.press('Control+s');
    await page.waitForFunction((writes) => window.__calls.filter((call) => call[1] === 'write_file').length > writes &&
      document.getElementById('status-dirty').textContent === '', writes);
    return page.evaluate((path) => window.__files[path], path);
  };

  for (const entry of ['open', 'paste', 'drop']) {
    const done = { open: 'opened', paste: 'pasted', drop: 'dropped' }[entry];
    test(`a document ${done} shows as it reads, and saves, opens and saves again as it showed`, async () => {
      const wrong = [];
      for (const [i, c] of SAVED_AS_SHOWN.entries()) {
        const path = `/saved/${i}.html`;
        const page = await browser.page({
          host: hostDouble({ appInfo: APP_INFO, files: { [path]: entry === 'open' ? c.markup : '' }, open: [path, path] }),
        });
        await started(page);
        await page.keyboard.press('Control+o');
        await page.waitForFunction((name) => document.getElementById('status-file').textContent === name, `${i}.html`);
        if (entry !== 'open') {
          await page.focus('#editor');
          await (entry === 'paste' ? paste : drop)(page, c.markup);
          await page.waitForFunction(() => document.getElementById('status-dirty').textContent !== '');
        }
        for (const found of await judge(page, c)) wrong.push(`${c.name}: ${found}`);
        const saved = await save(page, path);
        if (entry === 'open' && saved !== c.saved) wrong.push(`${c.name}: saved as ${JSON.stringify(saved)}`);
        await page.evaluate(() => {
          window.__replaced = new Promise((r) => new MutationObserver((_, o) => r(o.disconnect())).observe(document.getElementById('editor'), { childList: true }));
        });
        await page.keyboard.press('Control+o');
        await page.evaluate(() => window.__replaced);
        for (const found of await judge(page, c)) wrong.push(`${c.name}, saved as ${JSON.stringify(saved)} and opened: ${found}`);
        const again = await save(page, path);
        if (again !== saved) wrong.push(`${c.name}: saved as ${JSON.stringify(saved)}, then as ${JSON.stringify(again)}`);
        await browser.closePages();
      }
      assert.deepEqual(wrong, []);
    });
  }
});

describe('markup that cannot be cleaned', () => {
  // The cleaner is made to fail on one marker: its parser throws there.
  const failOn = (marker) => (p) =>
    p.addInitScript((marker) => {
      const { get, set } = Object.getOwnPropertyDescriptor(Element.prototype, 'innerHTML');
      Object.defineProperty(Element.prototype, 'innerHTML', {
        get,
        set(value) {
          if (this.ownerDocument !== document && String(value).includes(marker)) throw new Error('cannot parse');
          set.call(this, value);
        },
      });
    }, marker);

  test('refuses the file: the document and its name stay, and the status bar says why', async () => {
    const page = await browser.page({
      host: hostDouble({ appInfo: APP_INFO, files: { '/n/a.html': '<p>first</p>', '/n/bad.html': '<p>UNCLEANABLE</p>' }, open: ['/n/a.html', '/n/bad.html'] }),
      beforeLoad: failOn('UNCLEANABLE'),
    });
    await started(page);
    await page.click('[data-cmd="open"]');
    await page.waitForFunction(() => document.getElementById('status-file').textContent === 'a.html');
    await page.click('[data-cmd="open"]');
    await page.waitForFunction(() => document.getElementById('status-info').textContent.startsWith("Couldn't"));
    assert.deepEqual(
      await page.evaluate(() => ['editor', 'status-file', 'status-dirty', 'status-info'].map((id) => document.getElementById(id)[id === 'editor' ? 'innerHTML' : 'textContent'])),
      ['<p>first</p>', 'a.html', '', "Couldn't open bad.html: its markup cannot be made safe"],
    );
  });

  test('a paste falls back to the plain text', async () => {
    const page = await browser.page({ host: hostDouble({ appInfo: APP_INFO }), beforeLoad: failOn('UNCLEANABLE') });
    await started(page);
    await page.focus('#editor');
    await page.evaluate(() => {
      document.addEventListener('copy', (e) => {
        e.clipboardData.setData('text/html', '<b onclick="top.__ran=1">UNCLEANABLE</b>');
        e.clipboardData.setData('text/plain', 'only <text>');
        e.preventDefault();
      }, { once: true });
    });
    await page.keyboard.press('Control+c');
    await page.keyboard.press('Control+v');
    assert.equal(await page.evaluate(() => document.getElementById('editor').innerHTML), 'only &lt;text&gt;');
  });
});

describe('pasting', () => {
  test('pasted markup is one step of the undo history', async () => {
    const { page } = await watchedPage();
    await page.focus('#editor');
    await page.keyboard.type('Before ');
    await page.evaluate(() => {
      document.addEventListener('copy', (e) => {
        e.clipboardData.setData('text/html', '<b>bold</b><img src="x" onerror="top.__ran=1">');
        e.preventDefault();
      }, { once: true });
    });
    await page.keyboard.press('Control+c');
    await page.keyboard.press('Control+v');
    const html = () => page.evaluate(() => document.getElementById('editor').innerHTML.replaceAll('&nbsp;', ' '));
    assert.equal(await html(), 'Before <b>bold</b><img src="x">');
    await page.keyboard.press('Control+z');
    assert.equal(await html(), 'Before ');
    await page.keyboard.press('Control+Shift+z');
    assert.equal(await html(), 'Before <b>bold</b><img src="x">');
  });

  test('a paste of plain text only goes in as text', async () => {
    const { page } = await watchedPage();
    await page.focus('#editor');
    await page.evaluate(() => {
      document.addEventListener('copy', (e) => {
        e.clipboardData.setData('text/plain', '<img src=x onerror="top.__ran=1"> & more');
        e.preventDefault();
      }, { once: true });
    });
    await page.keyboard.press('Control+c');
    await page.keyboard.press('Control+v');
    assert.equal(await page.evaluate(() => document.getElementById('editor').innerHTML), '&lt;img src=x onerror="top.__ran=1"&gt; &amp; more');
  });

  test('moving text by drag within the document keeps working', async () => {
    const { page } = await watchedPage();
    await page.evaluate(() => {
      const el = document.getElementById('editor');
      el.innerHTML = '<p>first <b>word</b></p><p>second line here</p>';
    });
    await page.dblclick('#editor b');
    const to = await page.evaluate(() => {
      const text = document.querySelectorAll('#editor p')[1].firstChild;
      const range = document.createRange();
      range.setStart(text, 16);
      const r = range.getBoundingClientRect();
      return [r.x + 1, r.y + r.height / 2];
    });
    await page.dragAndDrop('#editor b', '#editor p:nth-child(2)', { targetPosition: { x: to[0] - (await page.locator('#editor p:nth-child(2)').boundingBox()).x, y: 5 } });
    const html = await page.evaluate(() => document.getElementById('editor').innerHTML);
    assert.match(html, /^<p>first(\s|&nbsp;)*<\/p><p>second line here.*word/);
  });
});

describe('the policy', () => {
  test('comes with every response of the development server', async () => {
    for (const path of ['', 'index.html', 'main.js', 'styles.css', 'assets/kjv.json', 'no-such-file']) {
      const response = await fetch(browser.url + path, { method: 'HEAD' });
      assert.equal(response.headers.get('content-security-policy'), CONTENT_SECURITY_POLICY, path);
    }
    assert.match(CONTENT_SECURITY_POLICY, /^default-src 'self'; script-src 'self'; /);
  });

  test('leaves the page itself working: modules, styles, the Bible text, quotations, sizes, marks and the preview', async () => {
    const { page, seen } = await watchedPage();
    await bibleLoaded(page);
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('toolbar')).display), 'flex');
    await page.fill('#ref-input', 'John 3:16');
    await page.click('#ref-insert');
    assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('#editor blockquote')).borderLeftWidth), '3px');
    await page.evaluate(() => {
      const cite = document.querySelector('#editor cite');
      getSelection().setBaseAndExtent(cite.firstChild, 0, cite.firstChild, 4);
    });
    await page.click('[data-cmd="bigger"]');
    assert.ok(await page.evaluate(() => document.querySelector('#editor cite span[style*="font-size"]') !== null));
    await page.click('#editor');
    await page.keyboard.press('Control+End');
    await page.keyboard.type(' See Rom 8:28.');
    await page.waitForFunction(() => [...(CSS.highlights.get('bible-ref') ?? [])].some((r) => String(r) === 'Rom 8:28'));
    const mark = await page.evaluate(() => {
      const r = [...CSS.highlights.get('bible-ref')].find((r) => String(r) === 'Rom 8:28').getBoundingClientRect();
      return [r.x + r.width / 2, r.y + r.height / 2];
    });
    await page.mouse.move(mark[0], mark[1]);
    await page.waitForFunction(() => document.getElementById('ref-tip').classList.contains('on'));
    assert.deepEqual(await page.evaluate(() => window.__violations), []);
    assert.deepEqual(seen.errors, []);
  });
});

describe('the cleaner', () => {
  // What is removed and what stays, as markup and as the nodes Open adopts:
  // template contents, layers inside layers, foreign elements' attributes
  // whatever their case or prefix, animations and candidate lists.
  const CLEANED = [
    ['<template><p onclick="x">a<script>1</script></p><template><img src="javascript:1" onerror=1></template></template>',
      '<template><p>a</p><template><img></template></template>'],
    ['<dialog open><dialog><b>x</b></dialog><p>y</p></dialog>tail', '<div><div><b>x</b></div><p>y</p></div>tail'],
    ['<svg><a xlink:href="javascript:alert(1)"><text>t</text></a><animate attributeName="href" values="javascript:1;x" /><set attributeName="onclick" to="x"/></svg>',
      '<svg><a><text>t</text></a><animate attributeName="href"></animate><set attributeName="onclick"></set></svg>'],
    ['<svg viewBox="0 0 1 1" XLINK:HREF="javascript:1"><foreignObject><iframe></iframe><p ONCLICK=1>p</p></foreignObject></svg>',
      '<svg viewBox="0 0 1 1"><foreignObject><p>p</p></foreignObject></svg>'],
    ['<math href="//x"><mi href="//y" xlink:href="javascript:1">z</mi></math>', '<math><mi>z</mi></math>'],
    ['<svg><a><animate foo:attributeName="fill" attributeName="href" values="javascript:1"/><animate attributeName="href" foo:attributeName="fill" values="javascript:1"/></a></svg>',
      '<svg><a><animate foo:attributename="fill" attributeName="href"></animate><animate attributeName="href" foo:attributename="fill"></animate></a></svg>'],
    // A form shadowed by its controls' or images' own names keeps them, without the names.
    ['<form id="f"><input name="attributes"></form><p id="editor">x</p><p name="body">y</p>', '<form id="f"><input inert=""></form><p>x</p><p>y</p>'],
    ['<form><img id="removeChild"><b>k</b></form><p>after</p>', '<form><img><b>k</b></form><p>after</p>'],
    // A select's own remove is no shadowing.
    ['<select><option id="remove">r</option></select><form><b>k</b><select name="firstChild"><option>o</option></select></form>',
      '<select inert=""><option>r</option></select><form><b>k</b><select inert=""><option>o</option></select></form>'],
    ['<div><style>*{}</style><link rel=stylesheet><p>a</p><noscript><p title="</noscript><img src=x onerror=1>"></p></noscript></div>',
      '<div><p>a</p></div>'],
    ['<table><tr><td>a<script></script></td></tr></table>', '<table><tbody><tr><td>a</td></tr></tbody></table>'],
    ['<p popover=auto popovertarget=x commandfor=y command=z interestfor=w>p</p><button popovertarget=x>b</button>', '<p>p</p><button disabled="">b</button>'],
    // Controls quieted, focus and islands gone; xmp, listing and plaintext as pre, their first line break kept.
    ['<p>Choose: <select><option>one</option></select> done</p><textarea autofocus>t</textarea><input tabindex=1 inert><button inert>b</button>',
      '<p>Choose: <select inert=""><option>one</option></select> done</p><textarea inert="">t</textarea><input inert=""><button disabled="">b</button>'],
    ['<div contenteditable="FALSE"><p contenteditable="true" inert>x</p></div><div contenteditable=" false">y</div><video controls></video>',
      '<div><p contenteditable="true">x</p></div><div contenteditable=" false">y</div><video></video>'],
    ['<xmp>\n a<b></xmp><listing>\n\nl</listing><p>p</p><plaintext>\nx</plaintext>',
      '<pre>\n\n a&lt;b&gt;</pre><pre>\n\nl</pre><p>p</p><pre>\n\nx&lt;/plaintext&gt;</pre>'],
    // The line break that the parser drops after a pre's or a text area's start tag is written, in templates too.
    ['<template><pre>\n\nt</pre><textarea>\n\nu</textarea></template><i onclick=1>x</i>',
      '<template><pre>\n\nt</pre><textarea inert="">\n\nu</textarea></template><i>x</i>'],
    // A layer's position and what works only with it go; the rest stays as written.
    ['<div style="color:red ;POSITION: Fixed ! important;top:0">a</div><div style="position: fixed">b</div><p style="position: relative; top: 1px">c</p>',
      '<div style="color:red">a</div><div>b</div><p style="position: relative; top: 1px">c</p>'],
    ['<img srcset="a.png 1x, javascript:1 2x" src="data:image/png;base64,AA"><a href="data:text/html,x">d</a><a href="  JaVa\tscript:1">j</a>',
      '<img src="data:image/png;base64,AA"><a>d</a><a>j</a>'],
    ['<p title="t" class="c">kept <b>as</b> written</p><!-- note -->\n<p>two</p>', '<p title="t" class="c">kept <b>as</b> written</p><!-- note -->\n<p>two</p>'],
  ];

  test('judges markup without attributes as it judges markup with them', async () => {
    const page = await browser.page();
    await started(page);
    const markups = [...BARE_MARKUP, ...CASES.map((c) => expand(c.markup, { remote: 'http://127.0.0.1:9' }))];
    assert.deepEqual(await page.evaluate(cleanerDisagreements, markups), []);
  });

  test('gives the same document as markup and as nodes', async () => {
    const page = await browser.page();
    await started(page);
    const got = await page.evaluate(async (inputs) => {
      const { cleanMarkup, cleanFragment, serializeChildren } = await import('./cleaner.js');
      const box = document.createElement('div');
      return inputs.map((markup) => {
        box.replaceChildren(cleanFragment(markup));
        return [cleanMarkup(markup), serializeChildren(box)];
      });
    }, CLEANED.map(([markup]) => markup));
    CLEANED.forEach(([markup, expected], i) => assert.deepEqual(got[i], [expected, expected], markup));
  });

  test("drops a form shadowed otherwise than by its controls' own names, with what it holds", async () => {
    const page = await browser.page();
    await started(page);
    assert.deepEqual(await page.evaluate(cleanedOtherwiseShadowed), {
      'an element not so named': '<p>After.</p>', 'controls named otherwise': '<p>After.</p>', 'no element': '<p>After.</p>',
    });
  });
});

// The page file and the style sheet, in Chromium.
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { launch, started } from './harness.mjs';

let browser;
before(async () => {
  browser = await launch();
});
after(() => browser.close());
afterEach(() => browser.closePages());

test('the page holds every element, label and title in its place', async () => {
  // Without the start module: the page as it stands before start-up.
  const page = await browser.page({
    beforeLoad: (p) => p.route('**/main.js', (route) => route.fulfill({ body: '', contentType: 'text/javascript' })),
  });
  const doc = await page.evaluate(() => {
    const describe = (el) => ({
      tag: el.localName,
      id: el.id,
      cls: el.className,
      text: el.children.length === 0 ? el.textContent : null,
      title: el.getAttribute('title'),
      cmd: el.getAttribute('data-cmd'),
    });
    return {
      lang: document.documentElement.lang,
      doctype: document.doctype?.name,
      head: [...document.head.children].map((el) => [el.localName, el.getAttribute('charset') ?? el.getAttribute('content') ?? el.getAttribute('href') ?? el.textContent]),
      body: [...document.body.children].map((el) => [el.localName, el.id || el.className]),
      toolbar: [...document.querySelectorAll('#toolbar > *')].map(describe),
      buttons: [...document.querySelectorAll('#toolbar button')].map((b) => [b.parentElement.id, b.dataset.cmd, b.innerHTML, b.title]),
      workspace: [...document.querySelectorAll('#workspace > *, #workspace > * > *')].map((el) => [el.parentElement.localName, el.localName, el.id || el.className]),
      editor: ['contenteditable', 'spellcheck'].map((a) => document.getElementById('editor').getAttribute(a)),
      editorEmpty: document.getElementById('editor').childNodes.length,
      panelHidden: document.getElementById('bible-panel').hasAttribute('hidden'),
      panel: [...document.querySelectorAll('.panel-header > *')].map((el) => [el.localName, el.id, el.type, el.placeholder ?? null, el.title, el.localName === 'button' ? el.textContent : null]),
      status: [...document.querySelectorAll('#statusbar > *')].map((el) => [el.id || el.className, el.textContent]),
      script: [...document.querySelectorAll('script')].map((s) => [s.type, s.getAttribute('src'), s === document.body.lastElementChild]),
    };
  });
  assert.equal(doc.lang, 'en');
  assert.equal(doc.doctype, 'html');
  assert.deepEqual(doc.head, [['meta', 'UTF-8'], ['meta', 'width=device-width, initial-scale=1.0'], ['title', 'Editor'], ['link', 'styles.css']]);
  assert.deepEqual(doc.body, [['header', 'toolbar'], ['div', 'workspace'], ['footer', 'statusbar'], ['div', 'ref-tip'], ['script', '']]);
  assert.deepEqual(doc.toolbar.map((e) => [e.tag, e.id, e.cls]), [
    ['div', 'file-group', 'group'], ['div', '', 'sep'], ['div', 'format-group', 'group'], ['div', '', 'sep'],
    ['div', 'bible-group', 'group'], ['div', '', 'spacer'], ['span', 'edition-badge', ''],
  ]);
  assert.deepEqual(doc.buttons, [
    ['file-group', 'new', 'New', 'New (Ctrl+N)'],
    ['file-group', 'open', 'Open', 'Open (Ctrl+O)'],
    ['file-group', 'save', 'Save', 'Save (Ctrl+S)'],
    ['file-group', 'export-html', 'Save as HTML\u2026', 'Save as HTML'],
    ['format-group', 'bold', '<b>B</b>', 'Bold (Ctrl+B)'],
    ['format-group', 'italic', '<i>I</i>', 'Italic (Ctrl+I)'],
    ['format-group', 'underline', '<u>U</u>', 'Underline (Ctrl+U)'],
    ['format-group', 'bigger', 'A+', 'Bigger'],
    ['format-group', 'smaller', 'A\u2212', 'Smaller'],
    ['bible-group', 'toggle-bible', 'Bible \u25b8', 'Show / hide the Bible panel'],
  ]);
  assert.deepEqual(doc.workspace, [
    ['div', 'main', ''], ['main', 'div', 'editor'], ['div', 'aside', 'bible-panel'],
    ['aside', 'div', 'panel-header'], ['aside', 'div', 'panel-header'], ['aside', 'div', 'bible-results'],
  ]);
  assert.deepEqual(doc.editor, ['true', 'true']);
  assert.equal(doc.editorEmpty, 0);
  assert.equal(doc.panelHidden, true);
  assert.deepEqual(doc.panel, [
    ['input', 'ref-input', 'text', 'Reference, e.g. John 3:16', '', null],
    ['button', 'ref-insert', 'submit', null, 'Insert this passage', 'Insert'],
    ['input', 'search-input', 'text', 'Search the Bible\u2026', '', null],
    ['button', 'search-go', 'submit', null, '', 'Search'],
  ]);
  assert.deepEqual(doc.status, [['status-file', 'Untitled'], ['status-dirty', ''], ['spacer', ''], ['status-info', '']]);
  assert.deepEqual(doc.script, [['module', 'main.js', true]]);
});

const VARIABLES = ['--bg', '--fg', '--panel', '--border', '--accent', '--toolbar-h'];
const readColours = (page) =>
  page.evaluate((names) => {
    const root = getComputedStyle(document.documentElement);
    const px = (sel, prop) => getComputedStyle(document.querySelector(sel))[prop];
    return {
      vars: names.map((n) => root.getPropertyValue(n).trim()),
      fixed: [px('#statusbar', 'color'), px('#editor', 'fontFamily'), px('#toolbar', 'height'), px('#statusbar', 'height')],
    };
  }, VARIABLES);

test('light and dark colour schemes', async () => {
  const light = await readColours(await browser.page({ colorScheme: 'light' }));
  const dark = await readColours(await browser.page({ colorScheme: 'dark' }));
  assert.deepEqual(light.vars, ['#ffffff', '#1c1c1e', '#f4f4f6', '#d8d8dd', '#b23a1f', '40px']);
  assert.deepEqual(dark.vars, ['#1e1e20', '#ececf0', '#2a2a2e', '#3a3a40', '#e0673f', '40px']);
  assert.deepEqual(light.fixed, ['rgb(136, 136, 136)', 'Georgia, "Times New Roman", serif', '40px', '26px']);
  assert.deepEqual(dark.fixed, light.fixed);
});

test('the panel takes no space while hidden and 320 px when shown', async () => {
  const page = await browser.page();
  await started(page);
  const widths = () =>
    page.evaluate(() => ({
      main: document.querySelector('main').getBoundingClientRect().width,
      panel: document.getElementById('bible-panel').getBoundingClientRect().width,
      workspace: document.getElementById('workspace').getBoundingClientRect().width,
    }));
  const hidden = await widths();
  assert.equal(hidden.panel, 0);
  assert.equal(await page.evaluate(() => document.getElementById('editor').getBoundingClientRect().width), 760);
  assert.equal(hidden.main, hidden.workspace);
  await page.evaluate(() => document.getElementById('bible-panel').removeAttribute('hidden'));
  const shown = await widths();
  assert.equal(shown.panel, 320);
  assert.equal(shown.main, shown.workspace - 320);
  await page.evaluate(() => document.getElementById('bible-panel').setAttribute('hidden', ''));
  assert.deepEqual(await widths(), hidden);
});

test('down to the smallest window the toolbar keeps every label on one line in one row', async () => {
  const page = await browser.page();
  await started(page);
  for (const [width, height] of [[1040, 720], [640, 420]]) {
    await page.setViewportSize({ width, height });
    const got = await page.evaluate(() => {
      const toolbar = document.getElementById('toolbar');
      const items = [...toolbar.querySelectorAll('button, #edition-badge')];
      const lineHeight = (el) => parseFloat(getComputedStyle(el).fontSize) * 1.5;
      return {
        twoLines: items.filter((el) => el.getBoundingClientRect().height > lineHeight(el) + 12).map((el) => el.textContent),
        rows: new Set(items.map((el) => Math.round(el.getBoundingClientRect().top + el.getBoundingClientRect().height / 2))).size,
        overflow: toolbar.scrollWidth - toolbar.clientWidth,
        beyond: items.filter((el) => el.getBoundingClientRect().right > toolbar.clientWidth).map((el) => el.textContent),
        height: toolbar.getBoundingClientRect().height,
      };
    });
    assert.deepEqual(got, { twoLines: [], rows: 1, overflow: 0, beyond: [], height: 40 }, `${width}×${height}`);
  }
});

test('a long document and a long result list scroll inside their own columns', async () => {
  const page = await browser.page();
  await started(page);
  const boxes = await page.evaluate(() => {
    const editor = document.getElementById('editor');
    editor.innerHTML = '<p>line</p>'.repeat(400);
    const panel = document.getElementById('bible-panel');
    panel.removeAttribute('hidden');
    const results = document.getElementById('bible-results');
    results.innerHTML = '<div class="verse">card</div>'.repeat(200);
    const main = document.querySelector('main');
    main.scrollTop = 5000;
    results.scrollTop = 3000;
    const rect = (sel) => document.querySelector(sel).getBoundingClientRect();
    return {
      mainScrolled: main.scrollTop > 0,
      resultsScrolled: results.scrollTop > 0,
      pageScroll: document.scrollingElement.scrollTop,
      toolbarTop: rect('#toolbar').top,
      statusBottom: rect('#statusbar').bottom,
      headerTop: rect('.panel-header').top,
      viewport: innerHeight,
    };
  });
  assert.ok(boxes.mainScrolled && boxes.resultsScrolled);
  assert.equal(boxes.pageScroll, 0);
  assert.equal(boxes.toolbarTop, 0);
  assert.equal(boxes.statusBottom, boxes.viewport);
  assert.equal(boxes.headerTop, 40);
});

test('text can be selected in the document, the boxes and the cards only', async () => {
  const page = await browser.page();
  await started(page);
  const select = await page.evaluate(() => {
    const card = document.createElement('div');
    card.className = 'verse';
    document.getElementById('bible-results').append(card);
    return ['#toolbar', '#statusbar', '.panel-header', '#editor', '.verse'].map(
      (sel) => getComputedStyle(document.querySelector(sel)).userSelect,
    );
  });
  assert.deepEqual(select, ['none', 'none', 'none', 'text', 'text']);
  // A box's own text stays selectable.
  await page.evaluate(() => document.getElementById('bible-panel').removeAttribute('hidden'));
  await page.fill('#ref-input', 'John 3:16');
  await page.click('#ref-input', { clickCount: 3 });
  assert.deepEqual(await page.evaluate(() => {
    const box = document.getElementById('ref-input');
    return [box.selectionStart, box.selectionEnd];
  }), [0, 9]);
});

// Markup from another program pasted or dropped into the writer's line, in
// Chromium through the host double: every word of it arrives, saves and opens
// again, and its controls never take the focus or the keys.
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { launch, started, paste } from './harness.mjs';
import { hostDouble, APP_INFO } from './host-double.mjs';

let browser;
before(async () => {
  browser = await launch();
});
after(() => browser.close());
afterEach(() => browser.closePages());

// The engine merges the first and the last block of what it inserts into the
// writer's line, and dropped an inert control with all after it in that block.
const CASES = [
  { name: 'an input', markup: '<p>Name: <input value="kept words"> end.</p>', words: ['keepme Name: ', ' end.'], control: 'input' },
  {
    name: 'a select', markup: '<p>Choose: <select><option>one</option></select> done.</p>',
    words: ['keepme Choose: ', 'one', ' done.'], control: 'select',
  },
  {
    name: 'a text area', markup: '<p>Note: <textarea>area words</textarea> after.</p>',
    words: ['keepme Note: ', 'area words', ' after.'], control: 'textarea',
  },
  { name: 'a text area after a paragraph', markup: '<p>Before.</p><textarea>area words</textarea>', words: ['keepme Before.', 'area words'], control: 'textarea' },
  { name: 'an input in the last block', markup: '<p>First.</p><p>Two <input value="v"> three.</p>', words: ['keepme First.', 'Two ', ' three.'], control: 'input' },
];

const ENTRIES = {
  paste: (page, markup) => paste(page, markup, 'as text'),
  async drop(page, markup) {
    await page.evaluate((markup) => {
      const editor = document.getElementById('editor');
      // Just after the last letter typed.
      const typed = editor.lastChild;
      const end = document.createRange();
      end.setStart(typed, typed.data.trimEnd().length - 1);
      end.setEnd(typed, typed.data.trimEnd().length);
      const r = end.getBoundingClientRect();
      const data = new DataTransfer();
      data.setData('text/html', markup);
      data.setData('text/plain', 'as text');
      editor.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, clientX: r.right + 4, clientY: r.y + r.height / 2, dataTransfer: data }));
    }, markup);
  },
};

const shown = (page) =>
  page.evaluate(() => {
    const editor = document.getElementById('editor');
    // With the text of a select's options and of a text area, as shown in their boxes.
    const text = editor.textContent.replace(/\u00a0/g, ' ');
    const controls = [...editor.querySelectorAll('input, select, textarea')].map((c) => ({
      inert: c.inert, disabled: c.hasAttribute('disabled'), text: c.localName === 'textarea' ? c.value : null,
    }));
    return { text, controls };
  });

for (const entry of Object.keys(ENTRIES)) {
  test(`blocks with a control ${entry === 'paste' ? 'pasted' : 'dropped'} into the writer's line keep every word`, async () => {
    const wrong = [];
    for (const c of CASES) {
      const path = '/t/doc.html';
      const page = await browser.page({ host: hostDouble({ appInfo: APP_INFO, save: [path], open: [path] }) });
      await started(page);
      await page.focus('#editor');
      await page.keyboard.type('keepme ');
      await ENTRIES[entry](page, c.markup);
      await page.waitForFunction((w) => document.getElementById('editor').textContent.includes(w), c.words.at(-1), { timeout: 5000 })
        .catch(() => {});
      const got = await shown(page);
      let at = 0;
      for (const word of c.words) {
        at = got.text.indexOf(word, at);
        if (at === -1) {
          wrong.push(`${c.name}: ${JSON.stringify(word)} not in ${JSON.stringify(got.text)}`);
          break;
        }
      }
      const quiet = got.controls.length === 1 && got.controls[0].inert && !got.controls[0].disabled;
      if (!quiet) wrong.push(`${c.name}: controls ${JSON.stringify(got.controls)}`);
      if (c.control === 'textarea' && got.controls[0]?.text !== 'area words') wrong.push(`${c.name}: the text area holds ${got.controls[0]?.text}`);

      // A click on the control leaves the caret in the text, and the keys go there.
      const box = await (await page.$(`#editor ${c.control}`))?.boundingBox();
      if (box) {
        await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
        await page.keyboard.type('Q');
        const focus = await page.evaluate(() => document.activeElement.id);
        if (focus !== 'editor' || !(await shown(page)).text.includes('Q')) wrong.push(`${c.name}: typed with the focus on ${focus}`);
      }

      // Saved and opened again, it shows the same.
      const before = await shown(page);
      await page.keyboard.press('Control+s');
      await page.waitForFunction(() => document.getElementById('status-dirty').textContent === '');
      await page.evaluate(() => {
        const editor = document.getElementById('editor');
        window.__replaced = new Promise((r) => new MutationObserver((_, o) => r(o.disconnect())).observe(editor, { childList: true }));
      });
      await page.keyboard.press('Control+o');
      await page.evaluate(() => window.__replaced);
      const after = await shown(page);
      if (JSON.stringify(after) !== JSON.stringify(before)) wrong.push(`${c.name}: showed ${JSON.stringify(before)}, reopened ${JSON.stringify(after)}`);
      await browser.closePages();
    }
    assert.deepEqual(wrong, []);
  });
}

test('a paste with a control is one step of the undo history, and comes back quiet', async () => {
  const page = await browser.page({ host: hostDouble({ appInfo: APP_INFO }) });
  await started(page);
  await page.focus('#editor');
  await page.keyboard.type('keepme ');
  await ENTRIES.paste(page, CASES[0].markup);
  await page.waitForFunction(() => document.getElementById('editor').textContent.includes('end.'));
  const pasted = await page.evaluate(() => document.getElementById('editor').innerHTML);
  await page.keyboard.press('Control+z');
  await page.waitForFunction(() => !document.getElementById('editor').textContent.includes('Name'));
  await page.keyboard.press('Control+Shift+z');
  await page.waitForFunction(() => document.getElementById('editor').textContent.includes('end.'));
  assert.equal(await page.evaluate(() => document.getElementById('editor').innerHTML), pasted);
  assert.deepEqual((await shown(page)).controls, [{ inert: true, disabled: false, text: null }]);
});

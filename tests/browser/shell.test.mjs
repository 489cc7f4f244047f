// The application shell in Chromium: start-up, routing, status bar, identity,
// the Bible panel and the document lifecycle, with and without a host.
import { test, before, after, afterEach, describe } from 'node:test';
import assert from 'node:assert/strict';
import { launch, started, bibleLoaded } from './harness.mjs';
import { hostDouble, APP_INFO, FILTERS } from './host-double.mjs';
import { readFileSync } from 'node:fs';

// An opened plain text's shape, as the web view's tests read it too.
const SHAPE_PROBE = readFileSync(new URL('./plain-text-shape.js', import.meta.url), 'utf8');

let browser;
before(async () => {
  browser = await launch();
});
after(() => browser.close());
afterEach(() => browser.closePages());

const hosted = (table = {}) => browser.page({ host: hostDouble({ appInfo: APP_INFO, ...table }) });
// A painted frame, then a page timer of ms: what a command started has ended
// by then. Open waits for a frame before it loads the file, and a timer set in
// that frame's callbacks runs after the one Open set there; the host double
// answers at once. A timer alone can run out before a busy machine paints.
const settle = (page, ms = 60) =>
  page.evaluate((ms) => new Promise((r) => requestAnimationFrame(() => setTimeout(r, ms))), ms);
const calls = (page) => page.evaluate(() => window.__calls);
const view = (page) =>
  page.evaluate(() => ({
    html: document.getElementById('editor').innerHTML,
    file: document.getElementById('status-file').textContent,
    dirty: document.getElementById('status-dirty').textContent,
    info: document.getElementById('status-info').textContent,
    title: document.title,
  }));
const command = async (page, name) => {
  await page.click(`[data-cmd="${name}"]`);
  await settle(page);
};
const typeInDocument = async (page, text) => {
  await page.click('#editor');
  await page.keyboard.press('End');
  await page.keyboard.type(text);
};

describe('in a plain browser', () => {
  test('the neutral identity, and every file command but New ends quietly', async () => {
    const page = await browser.page();
    const dialogs = [];
    page.on('dialog', (d) => {
      dialogs.push([d.type(), d.message()]);
      d.dismiss();
    });
    await bibleLoaded(page);
    assert.equal(await page.textContent('#edition-badge'), 'Editor');
    assert.equal(await page.title(), 'Untitled \u2014 Editor');
    assert.equal(await page.evaluate(() => document.getElementById('bible-panel').hidden), true);

    await command(page, 'open'); // clean: no question, no path
    await command(page, 'save');
    await command(page, 'export-html');
    assert.deepEqual(dialogs, []);
    await typeInDocument(page, 'Psalm 23 is short.');
    await command(page, 'open'); // edited: the browser's own question, then nothing
    assert.deepEqual(dialogs, [['confirm', 'Discard unsaved changes?']]);
    assert.equal((await view(page)).html, 'Psalm 23 is short.');

    page.removeAllListeners('dialog');
    page.on('dialog', (d) => d.accept());
    await command(page, 'new');
    assert.deepEqual(await view(page), { html: '', file: 'Untitled', dirty: '', info: '', title: 'Untitled \u2014 Editor' });

    // Every Bible feature works without the host.
    await command(page, 'toggle-bible');
    await page.fill('#ref-input', 'Jn 3:16');
    await page.press('#ref-input', 'Enter');
    assert.match((await view(page)).html, /— John 3:16 \(KJV\)<\/cite>/);
  });
});

describe('with the host', () => {
  test('start-up takes the identity: badge, title and the panel open', async () => {
    const page = await hosted();
    await started(page);
    assert.equal(await page.textContent('#edition-badge'), 'Orvane');
    assert.equal(await page.title(), 'Untitled \u2014 Orvane');
    assert.equal(await page.evaluate(() => document.getElementById('bible-panel').hidden), false);
    assert.deepEqual(await calls(page), [['callCommand', 'app_info', undefined]]);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'editor');
  });

  test('identity replies: a failure or a null gives the neutral one; a missing switch keeps the panel closed', async () => {
    for (const [appInfo, badge, panelHidden] of [
      ['reject', 'Editor', true],
      [null, 'Editor', true],
      [{ edition: 'bible', name: 'Orvane', slug: 'orvane', hasCodingTools: false }, 'Orvane', true],
      [{ ...APP_INFO, name: 'Other', extra: 1 }, 'Other', false],
    ]) {
      const page = await hosted({ appInfo });
      await started(page);
      assert.equal(await page.textContent('#edition-badge'), badge, JSON.stringify(appInfo));
      assert.equal(await page.evaluate(() => document.getElementById('bible-panel').hidden), panelHidden);
    }
  });

  test('before the identity is known, clicks and shortcuts do nothing while typing marks the document', async () => {
    const page = await browser.page({ host: hostDouble({ appInfo: 'hold', heldAppInfo: APP_INFO }) });
    await page.waitForFunction(() => window.__release?.appInfo);
    await page.click('[data-cmd="save"]');
    await page.keyboard.press('Control+o');
    await page.click('#editor');
    await page.keyboard.type('x');
    await settle(page);
    assert.deepEqual(await calls(page), [['callCommand', 'app_info', undefined]]);
    assert.deepEqual([await page.textContent('#status-dirty'), await page.title()], ['\u2022 Edited', 'Editor']);
    await page.evaluate(() => window.__release.appInfo());
    await started(page);
    assert.equal(await page.title(), '\u2022 Untitled \u2014 Orvane');
  });

  test('Open, edit, Save and export send exactly the expected commands', async () => {
    const page = await hosted({
      files: { '/home/ann/sermon.html': '<p>On <b>Ps 23</b></p>' },
      open: ['/home/ann/sermon.html'],
      save: ['/home/ann/out/sermon-page.html'],
    });
    await bibleLoaded(page);
    await command(page, 'open');
    assert.deepEqual(await view(page), {
      html: '<p>On <b>Ps 23</b></p>', file: 'sermon.html', dirty: '', info: '', title: 'sermon.html \u2014 Orvane',
    });
    await typeInDocument(page, ' and more');
    assert.equal((await view(page)).title, '\u2022 sermon.html \u2014 Orvane');
    await page.keyboard.press('Control+s');
    await settle(page);
    await command(page, 'export-html');
    const html = (await view(page)).html;
    assert.deepEqual((await calls(page)).slice(1), [
      ['openFilePicker', { multiple: false, filters: FILTERS }],
      ['callCommand', 'read_file', { path: '/home/ann/sermon.html' }],
      ['callCommand', 'write_file', { path: '/home/ann/sermon.html', contents: html }],
      ['saveFilePicker', { defaultPath: 'sermon.html', filters: FILTERS }],
      ['callCommand', 'write_file', {
        path: '/home/ann/out/sermon-page.html',
        contents: `<!doctype html>\n<html>\n<head>\n<meta charset="utf-8">\n</head>\n<body>\n${html}\n</body>\n</html>\n`,
      }],
    ]);
    assert.deepEqual(await view(page), { html, file: 'sermon.html', dirty: '', info: 'Exported sermon-page.html', title: 'sermon.html \u2014 Orvane' });
  });

  test('file forms follow the path: HTML by extension in any case, plain text otherwise', async () => {
    const text = 'line <one> & two\nline  three';
    const asText = '<div>line &lt;one&gt; &amp; two</div><div>line  three</div>';
    for (const [path, contents, html] of [
      ['C:\\notes\\Notes.HTM', '<p>x</p>', '<p>x</p>'],
      ['/n/notes.txt', text, asText],
      ['/n/notes.md', text, asText],
      ['/n/notes.html.bak', text, asText],
      ['/n/empty.html', '', ''],
    ]) {
      const page = await hosted({ files: { [path]: contents }, open: [path] });
      await started(page);
      await command(page, 'open');
      const opened = await view(page);
      assert.equal(opened.html, html, path);
      assert.equal(opened.dirty, '', path);
      assert.equal(opened.file, path.split(/[\\/]/).pop());
    }
  });

  test("export proposes the document's name with only a file type's extension replaced", async () => {
    const page = await hosted({
      files: { '/n/Sermon on John 3.16': 'x', '/n/Notes.TXT': 'x', '/n/Sermon on John 3.16.htm': 'x', '/n/a.md': 'x' },
      open: ['/n/Sermon on John 3.16', '/n/Notes.TXT', '/n/Sermon on John 3.16.htm', '/n/a.md'],
    });
    await started(page);
    for (const proposed of ['Sermon on John 3.16.html', 'Notes.html', 'Sermon on John 3.16.html', 'a.md.html']) {
      await command(page, 'open');
      await command(page, 'export-html');
      assert.deepEqual((await calls(page)).at(-1), ['saveFilePicker', { defaultPath: proposed, filters: FILTERS }]);
    }
  });

  test('a plain-text file saved back keeps its lines; formatting is not written', async () => {
    const page = await hosted({ files: { '/n/a.txt': 'first\n\nthird  spaced\n' }, open: ['/n/a.txt'] });
    await started(page);
    await command(page, 'open');
    await page.evaluate(() => {
      const first = document.createTreeWalker(document.getElementById('editor'), NodeFilter.SHOW_TEXT).nextNode();
      getSelection().setBaseAndExtent(first, 0, first, 5);
    });
    await command(page, 'bold');
    await page.keyboard.press('Control+s');
    await settle(page);
    const written = (await page.evaluate(() => window.__files))['/n/a.txt'];
    assert.equal(written, 'first\n\nthird  spaced\n');
    assert.equal((await view(page)).dirty, '');
  });

  test('a long plain text opens in blocks of lines that show and save back as its lines', async () => {
    // Blank lines and runs of spaces at and around the hundredth lines, where blocks may begin.
    const line = (i) => (i % 7 === 3 ? '' : i % 50 === 0 ? `  ${i} spaced  out` : `line ${i}`);
    const lines = Array.from({ length: 450 }, (_, i) => line(i));
    lines.splice(99, 2, '', ''); // no block can begin beside an empty line
    const cases = [
      ['lf.txt', lines.join('\n') + '\n', lines.join('\n') + '\n'],
      ['crlf.txt', lines.join('\r\n'), lines.join('\n')],
      ['blank.txt', '\n'.repeat(300), '\n'.repeat(300)],
      ['lead.txt', '\n\n' + lines.join('\n'), '\n\n' + lines.join('\n')],
    ];
    const page = await hosted({ files: Object.fromEntries(cases.map(([name, text]) => [`/n/${name}`, text])), open: cases.map(([name]) => `/n/${name}`) });
    await started(page);
    for (const [name, , saved] of cases) {
      await command(page, 'open');
      const shape = await page.evaluate(() => {
        const el = document.getElementById('editor');
        const blocks = [el, ...el.querySelectorAll('div')];
        return {
          plain: el.classList.contains('plain-text'),
          // Lines per block: the top level counts its own lines only.
          largest: Math.max(...blocks.map((b) => [...b.childNodes].filter((n) => n.nodeName === 'BR').length + 1)),
          // Groups of lines hold the lines, and nothing deeper.
          nested: el.querySelector(':scope div div div') !== null,
        };
      });
      assert.equal(shape.plain, true, name);
      assert.equal(shape.nested, false, name);
      if (name !== 'blank.txt') assert.ok(shape.largest <= 110, `${name}: ${shape.largest} lines in one block`);
      await page.keyboard.press('Control+s');
      await settle(page);
      assert.equal((await page.evaluate(() => window.__files))[`/n/${name}`], saved, name);
    }
  });

  // Prose as most text files hold it: a paragraph a line, long enough to wrap.
  const paragraph = (n) => {
    let text = `Paragraph ${n}:`;
    while (text.length < 560) text += ' and God saw the light, that it was good';
    return text;
  };

  test('a text file opened and saved unchanged is written back byte for byte, from a block a line', async () => {
    const cases = [
      ['empty', ''],
      ['one line', 'In the beginning'],
      ['a line feed at the end', 'In the beginning\n'],
      ['blank lines at the start', '\n\nIn the beginning'],
      ['blank lines at the end', 'In the beginning\n\n\n'],
      ['many blank lines', 'one\n\n\n\n\n\n\n\ntwo'],
      ['line feeds only', '\n\n\n'],
      ['runs of spaces and tabs', 'two  spaces,   three\tand a tab\t  '],
      ['a line of only spaces', 'above\n    \nbelow'],
      ['spaces at line starts', '  indented\n\t tabbed\n'],
      ['a long file', Array.from({ length: 200 }, (_, i) => paragraph(i) + '\n\n').join('')],
      ['CRLF line ends, saved as LF', 'one\r\ntwo\r\n\r\nthree', 'one\ntwo\n\nthree'],
    ];
    const path = (i) => `/n/file-${i}.txt`;
    const page = await hosted({ files: Object.fromEntries(cases.map(([, bytes], i) => [path(i), bytes])), open: cases.map((_, i) => path(i)) });
    await started(page);
    for (const [i, [what, bytes, saved = bytes]] of cases.entries()) {
      await command(page, 'open');
      const shape = await page.evaluate(`(${SHAPE_PROBE})()`);
      const lines = bytes === '' ? 0 : bytes.split(/\r\n|\r|\n/).length;
      assert.deepEqual(shape, { lines, own: true, siblings: true, placeholder: bytes === '' }, what);
      await page.evaluate((p) => delete window.__files[p], path(i));
      await page.keyboard.press('Control+s');
      await settle(page);
      assert.equal((await page.evaluate(() => window.__files))[path(i)], saved, what);
    }
  });

  test('edits typed with real keys into a text of long lines are saved exactly', async () => {
    // Sixty paragraphs with an empty line after each: a hundred and twenty
    // lines, the hundred-and-first beginning the second group of lines.
    const paragraphs = Array.from({ length: 60 }, (_, i) => paragraph(i + 1));
    const page = await hosted({ files: { '/n/sermon.txt': paragraphs.join('\n\n') + '\n' }, open: ['/n/sermon.txt'] });
    await started(page);
    await command(page, 'open');
    // A real click just inside the first character of the words, scrolled into view: the caret goes before them.
    const clickBefore = async (words) => {
      const at = await page.evaluate((words) => {
        const walker = document.createTreeWalker(document.getElementById('editor'), NodeFilter.SHOW_TEXT);
        while (walker.nextNode() && !walker.currentNode.data.includes(words));
        const range = document.createRange();
        const offset = walker.currentNode.data.indexOf(words);
        range.setStart(walker.currentNode, offset);
        range.setEnd(walker.currentNode, offset + 1);
        const seen = range.getBoundingClientRect();
        if (seen.top < 0 || seen.bottom > innerHeight) document.querySelector('main').scrollBy(0, seen.top - innerHeight / 2);
        const r = range.getBoundingClientRect();
        return { x: r.left + 1, y: r.top + r.height / 2 };
      }, words);
      await page.mouse.click(at.x, at.y);
    };
    await clickBefore('Paragraph 1:');
    await page.keyboard.type('One');
    await page.keyboard.press('Enter');
    await page.keyboard.type('Two');
    await page.keyboard.press('Shift+Enter'); // a line break inside the line
    await page.keyboard.type('Three');
    for (const key of ['Backspace', 'Backspace', 'Enter', 'Backspace']) await page.keyboard.press(key);
    // At the end: the empty line after the last line feed taken out, and a
    // line break at the end of the last line, which the engine doubles there.
    for (const key of ['Control+End', 'Backspace', 'Shift+Enter']) await page.keyboard.press(key);
    await page.keyboard.type('Amen.');
    // Lines joined to the empty one above them, in a group and across two.
    for (const words of ['Paragraph 2:', 'Paragraph 51:']) {
      await clickBefore(words);
      await page.keyboard.press('Backspace');
    }
    await page.keyboard.press('Control+s');
    await settle(page);
    const written = (await page.evaluate(() => window.__files))['/n/sermon.txt'];
    const edited = paragraphs.map((p, i) => p + (i === 59 ? '\nAmen.' : i === 0 || i === 49 ? '\n' : '\n\n')).join('');
    assert.equal(written, `One\nTwo\nThr${edited}`, (await view(page)).html);
  });

  test('while a file is read and loaded the status bar says it is being opened, painted before the load', async () => {
    const page = await hosted({ files: { '/n/big.txt': 'x\n'.repeat(2000) }, open: ['/n/big.txt'] });
    await started(page);
    await page.evaluate(() => {
      const info = document.getElementById('status-info');
      const editor = document.getElementById('editor');
      window.__seen = [];
      // What the status bar said at each frame, and whether the document had been loaded by then.
      const watch = () => {
        window.__seen.push([info.textContent, editor.childNodes.length > 0]);
        if (window.__seen.length < 600) requestAnimationFrame(watch);
      };
      requestAnimationFrame(watch);
    });
    await command(page, 'open');
    await page.waitForFunction(() => document.getElementById('status-file').textContent === 'big.txt');
    const seen = await page.evaluate(() => window.__seen);
    assert.ok(seen.some(([info, loaded]) => info === 'Opening big.txt\u2026' && !loaded), JSON.stringify(seen.slice(0, 8)));
    assert.equal(await page.textContent('#status-info'), '');
  });

  test('proposed names: Untitled.html, then the base name with its last extension replaced', async () => {
    const cases = [
      [null, 'Untitled.html'],
      ['C:\\docs\\sermon.txt', 'sermon.html'],
      ['/home/a/psalm.notes.html', 'psalm.notes.html'],
      ['/home/a/README', 'README.html'],
    ];
    for (const [path, proposed] of cases) {
      const files = path ? { [path]: 'text' } : {};
      const page = await hosted({ files, open: path ? [path] : [], save: [null, null] });
      await started(page);
      if (path) await command(page, 'open');
      await command(page, 'export-html');
      const pickers = (await calls(page)).filter((c) => c[0] === 'saveFilePicker');
      assert.deepEqual(pickers, [['saveFilePicker', { defaultPath: proposed, filters: FILTERS }]], String(path));
    }
    const page = await hosted({ save: [null] });
    await started(page);
    await command(page, 'save');
    assert.deepEqual((await calls(page)).at(-1), ['saveFilePicker', { defaultPath: 'Untitled.html', filters: FILTERS }]);
  });

  test('the first Save asks for a path; a .txt path writes the text; later saves need no picker', async () => {
    const page = await hosted({ save: ['/n/new.txt'] });
    await started(page);
    await page.evaluate(() => {
      document.getElementById('editor').innerHTML = '<p>One</p><p><b>Two</b></p>';
    });
    await typeInDocument(page, '!');
    await command(page, 'save');
    await typeInDocument(page, '?');
    await command(page, 'save');
    const log = (await calls(page)).slice(1);
    assert.deepEqual(log.map((c) => c[0] + (c[1] === 'write_file' ? ':' + c[2].contents : '')), [
      'saveFilePicker', 'callCommand:One\n\nTwo!', 'callCommand:One\n\nTwo!?',
    ]);
    assert.deepEqual([(await view(page)).file, (await view(page)).dirty], ['new.txt', '']);
  });

  test('every failed or cancelled operation leaves the document, its path and its mark', async () => {
    const page = await hosted({
      files: { '/n/a.html': '<p>A</p>', '/n/bad.txt': 'unused' },
      open: ['/n/a.html', null, '/n/missing.txt'],
      save: [null, '/n/full.html'],
      confirm: [false, true, true],
      failWrite: ['/n/a.html', '/n/full.html'],
    });
    await started(page);
    await command(page, 'open');
    await typeInDocument(page, ' edited');
    const edited = await view(page);
    assert.equal(edited.dirty, '\u2022 Edited');
    const steps = [
      // [command, what it meets, the message after it]
      ['new', 'confirm: Cancel', ''],
      ['open', 'confirm: OK, picker cancelled', ''],
      ['open', 'confirm: OK, read_file fails', "Couldn't open missing.txt: No such file or directory"],
      ['save', 'write_file fails', "Couldn't save a.html: No space left on device"],
      ['export-html', 'picker cancelled', "Couldn't save a.html: No space left on device"],
      ['export-html', 'write_file fails', "Couldn't export full.html: No space left on device"],
    ];
    for (const [name, meets, info] of steps) {
      await command(page, name);
      assert.deepEqual(await view(page), { ...edited, info }, `${name}, ${meets}`);
    }
    // A failure stays until something else is said.
    await settle(page, 2600);
    assert.equal((await view(page)).info, "Couldn't export full.html: No space left on device");
    const kinds = (await calls(page)).slice(3).map((c) => c[0] + (typeof c[1] === 'string' ? ' ' + c[1] : ''));
    assert.deepEqual(kinds, [
      'confirmBox Discard unsaved changes?', 'confirmBox Discard unsaved changes?', 'openFilePicker',
      'confirmBox Discard unsaved changes?', 'openFilePicker', 'callCommand read_file', 'callCommand write_file',
      'saveFilePicker', 'saveFilePicker', 'callCommand write_file',
    ]);
    assert.deepEqual((await calls(page))[3], ['confirmBox', 'Discard unsaved changes?', { title: 'Unsaved changes' }]);
  });

  test('a failure names the file and the reason in plain words; the next success clears it', async () => {
    const cases = [
      // [the host's error text, the reason shown]
      ["Couldn't read /n/s.txt: stream did not contain valid UTF-8", 'it is not UTF-8 text'],
      ["Couldn't read /n/s.txt: Permission denied (os error 13)", 'Permission denied'],
      ["Couldn't read /n/s.txt: out of memory", 'out of memory'],
      // A refusal of the bridge or a missing command comes as it is.
      ['Command read_file not found', 'Command read_file not found'],
      [new Error('the host gave no answer'), 'the host gave no answer'],
    ];
    for (const [error, reason] of cases) {
      const page = await hosted({ open: ['/n/s.txt'], files: { '/n/ok.txt': 'fine' } });
      await started(page);
      await typeInDocument(page, 'kept');
      await page.evaluate((error) => {
        const api = window.shellApi.shellCommands;
        const real = api.callCommand;
        api.callCommand = async (name, args) => {
          if (name !== 'read_file' || args.path !== '/n/s.txt') return real(name, args);
          throw error.message !== undefined ? new Error(error.message) : error;
        };
      }, typeof error === 'string' ? error : { message: error.message });
      await page.evaluate(() => (window.shellApi.shellDialogs.confirmBox = async () => true));
      await command(page, 'open');
      const after = await view(page);
      assert.deepEqual([after.info, after.html, after.file, after.dirty], [`Couldn't open s.txt: ${reason}`, 'kept', 'Untitled', '\u2022 Edited'], String(error));
      await page.evaluate(() => (window.shellApi.shellDialogs.openFilePicker = async () => '/n/ok.txt'));
      await command(page, 'open');
      assert.deepEqual(await view(page), { html: '<div>fine</div>', file: 'ok.txt', dirty: '', info: '', title: 'ok.txt \u2014 Orvane' });
      await browser.closePages();
    }
  });

  test('an edit made while a save is written stays marked', async () => {
    const page = await hosted({ save: ['/n/a.html'], holdWrite: true });
    await started(page);
    await typeInDocument(page, 'first');
    await page.click('[data-cmd="save"]');
    await page.waitForFunction(() => window.__release.write);
    await page.focus('#editor');
    await page.keyboard.press('End');
    await page.keyboard.type(' second');
    await page.evaluate(() => window.__release.write());
    await settle(page);
    const after = await view(page);
    assert.equal(after.file, 'a.html');
    assert.equal(after.dirty, '\u2022 Edited');
    assert.equal((await page.evaluate(() => window.__files))['/n/a.html'], 'first');
    // Unchanged during the write: the mark goes.
    await page.evaluate(() => (window.__release.write = null));
    await page.click('[data-cmd="save"]');
    await page.waitForFunction(() => window.__release.write);
    await page.evaluate(() => window.__release.write());
    await settle(page);
    assert.equal((await view(page)).dirty, '');
  });

  test('a document opened while a save is written keeps its own path', async () => {
    const page = await hosted({ save: ['/n/old.html'], holdWrite: true, files: { '/n/other.html': '<p>other</p>' }, open: ['/n/other.html'] });
    await started(page);
    await typeInDocument(page, 'old');
    await page.click('[data-cmd="save"]');
    await page.waitForFunction(() => window.__release.write);
    await page.evaluate(() => (window.shellApi.shellDialogs.confirmBox = async () => true));
    await command(page, 'open');
    await page.evaluate(() => window.__release.write());
    await settle(page);
    assert.deepEqual(await view(page), {
      html: '<p>other</p>', file: 'other.html', dirty: '', info: '', title: 'other.html \u2014 Orvane',
    });
  });
});

describe('what the host keeps for a lost page', () => {
  // The path alone for a file shown unedited, the document once edited,
  // nothing for a new one; one call at a time, so that a large document's
  // call, which goes in pieces, cannot land after a newer one.
  test('it follows the document, each call after the one before has ended', async () => {
    const page = await hosted({ files: { '/n/a.html': '<p>A</p>' }, open: ['/n/a.html'], holdKeep: true });
    await started(page);
    const kept = () => page.evaluate(() => window.__kept.map(([name, args]) => [name, args?.path ?? null]));
    const asked = [['kept_document', null]];
    await command(page, 'open');
    assert.deepEqual(await kept(), [...asked, ['keep_file', '/n/a.html']]);
    await typeInDocument(page, ' x');
    await settle(page);
    assert.deepEqual(await kept(), [...asked, ['keep_file', '/n/a.html'], ['keep_document', '/n/a.html']]);
    await page.keyboard.press('Control+s');
    await settle(page);
    assert.equal((await view(page)).dirty, '');
    assert.equal((await kept()).length, 3, 'a call went while the one before was under way');
    await page.evaluate(() => window.__release.keep());
    await page.waitForFunction(() => window.__kept.length === 4);
    await command(page, 'new');
    assert.deepEqual((await kept()).slice(3), [['keep_file', '/n/a.html'], ['forget_document', null]]);
  });

  // A fresh page reads the file kept by its path again and tells the host
  // how it went: the host's box waits for that word.
  test('a file kept by its path is read again, and the host is told whether it opened', async () => {
    const rows = [
      ['it opens', { files: { '/n/a.html': '<p>A</p>' } }, null,
        { opened: true }, { html: '<p>A</p>', file: 'a.html', dirty: '', info: '' }],
      ['it is gone', {}, null,
        { opened: false, reason: 'No such file or directory' },
        { html: '', file: 'Untitled', dirty: '', info: "Couldn't open a.html: No such file or directory" }],
      ['the writer began a new document first', { files: { '/n/a.html': '<p>A</p>' }, appInfo: 'hold', heldAppInfo: APP_INFO }, 'x',
        { opened: false, begun: true }, { html: 'x', file: 'Untitled', dirty: '\u2022 Edited', info: '' }],
    ];
    for (const [what, table, typed, word, shown] of rows) {
      const page = await hosted({ ...table, kept: { path: '/n/a.html' } });
      if (typed !== null) {
        await page.waitForFunction(() => window.__release?.appInfo);
        await typeInDocument(page, typed);
        await page.evaluate(() => window.__release.appInfo());
      }
      await started(page);
      await page.waitForFunction(() => window.__kept.some(([name]) => name === 'file_reopened'));
      await settle(page);
      const words = await page.evaluate(() => window.__kept.filter(([name]) => name === 'file_reopened'));
      assert.deepEqual(words, [['file_reopened', word]], what);
      const { title, ...rest } = await view(page);
      assert.deepEqual(rest, shown, what);
    }
  });
});

describe('routing', () => {
  test('shortcuts: Ctrl or Meta with the produced letter; other combinations stay the browser\u2019s', async () => {
    const page = await hosted();
    await started(page);
    const cases = [
      // [key, modifiers, command that must run or null]
      ['s', { ctrlKey: true }, 'save'],
      ['s', { metaKey: true }, 'save'],
      ['S', { ctrlKey: true, shiftKey: true }, 'save'],
      ['S', { ctrlKey: true }, 'save'], // Caps Lock
      ['o', { ctrlKey: true }, 'open'],
      ['n', { metaKey: true }, 'new'],
      ['\u044b', { ctrlKey: true, code: 'KeyS' }, null], // the S key under another layout
      ['s', {}, null],
      ['s', { altKey: true }, null],
      ['x', { ctrlKey: true }, null],
      ['c', { ctrlKey: true }, null],
      ['v', { ctrlKey: true }, null],
      ['a', { ctrlKey: true }, null],
      ['e', { metaKey: true }, null],
    ];
    for (const [key, mods, expected] of cases) {
      const result = await page.evaluate(([key, mods]) => {
        const before = window.__calls.length;
        const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...mods });
        const notPrevented = document.getElementById('editor').dispatchEvent(event);
        return new Promise((r) => setTimeout(() => r([!notPrevented, window.__calls.slice(before).map((c) => c[0])]), 30));
      }, [key, mods]);
      const picker = { save: ['saveFilePicker'], open: ['openFilePicker'], new: [] }[expected] ?? [];
      assert.deepEqual(result, [expected !== null, picker], `${key} ${JSON.stringify(mods)}`);
    }
  });

  test('format shortcuts act on the document wherever the focus is', async () => {
    const page = await hosted();
    await started(page);
    const html = await page.evaluate(() => {
      const el = document.getElementById('editor');
      el.innerHTML = 'one two';
      el.focus();
      getSelection().setBaseAndExtent(el.firstChild, 0, el.firstChild, 3);
      return el.innerHTML;
    });
    assert.equal(html, 'one two');
    await page.keyboard.press('Control+b');
    await page.keyboard.press('Control+i');
    await page.keyboard.press('Control+u');
    assert.equal((await view(page)).html, '<b><i><u>one</u></i></b> two');
  });

  test('toolbar clicks: the inner letter runs the button; empty space, separators, badge and unknown names do nothing', async () => {
    const errors = [];
    const page = await hosted();
    page.on('pageerror', (e) => errors.push(e.message));
    await started(page);
    await page.evaluate(() => {
      const el = document.getElementById('editor');
      el.innerHTML = 'one two';
      el.focus();
      getSelection().setBaseAndExtent(el.firstChild, 0, el.firstChild, 3);
      for (const name of ['nope', 'constructor', '__proto__', 'toString']) {
        const b = document.createElement('button');
        b.dataset.cmd = name;
        b.textContent = name;
        document.getElementById('bible-group').append(b);
      }
    });
    await page.click('[data-cmd="bold"] b');
    assert.equal((await view(page)).html, '<b>one</b> two');
    await page.evaluate(() => {
      for (const sel of ['#toolbar .sep', '#toolbar .spacer', '#edition-badge', '#file-group', '#toolbar']) {
        document.querySelector(sel).dispatchEvent(new MouseEvent('click', { bubbles: true }));
      }
    });
    for (const name of ['nope', 'constructor', '__proto__', 'toString']) await page.click(`[data-cmd="${name}"]`);
    await settle(page);
    assert.equal((await view(page)).html, '<b>one</b> two');
    assert.equal((await calls(page)).length, 1);
    assert.deepEqual(errors, []);
  });

  test('toolbar marks follow the selection', async () => {
    const page = await hosted();
    await started(page);
    const marks = async (node, offset) => {
      await page.evaluate(([node, offset]) => {
        const el = document.getElementById('editor');
        const target = node === 'b' ? el.querySelector('b').firstChild : el.lastChild;
        getSelection().setBaseAndExtent(target, offset, target, offset);
      }, [node, offset]);
      await settle(page, 30);
      return page.evaluate(() => ['bold', 'italic', 'underline'].map((n) => document.querySelector(`[data-cmd="${n}"]`).classList.contains('active')));
    };
    await page.evaluate(() => {
      const el = document.getElementById('editor');
      el.innerHTML = '<b>bold</b> plain';
      el.focus();
    });
    assert.deepEqual(await marks('b', 2), [true, false, false]);
    assert.deepEqual(await marks('plain', 3), [false, false, false]);
  });
});

describe('status bar', () => {
  test('the first keystroke marks the document once; A+ without a selection marks it too', async () => {
    const page = await hosted();
    await started(page);
    await page.evaluate(() => {
      window.statusWrites = 0;
      new MutationObserver(() => window.statusWrites++).observe(document.getElementById('status-dirty'), { childList: true, characterData: true, subtree: true });
    });
    await typeInDocument(page, 'abc');
    await settle(page, 20);
    assert.deepEqual([await page.textContent('#status-dirty'), await page.evaluate(() => window.statusWrites)], ['\u2022 Edited', 1]);

    const fresh = await hosted();
    await started(fresh);
    await command(fresh, 'bigger');
    assert.deepEqual(await view(fresh), { html: '', file: 'Untitled', dirty: '\u2022 Edited', info: '', title: '\u2022 Untitled \u2014 Orvane' });
  });

  test('messages clear 2,500 ms after the last one; an empty message clears at once', async () => {
    const page = await browser.page({ host: hostDouble({ appInfo: APP_INFO }), beforeLoad: (p) => p.clock.install() });
    await bibleLoaded(page);
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
    const info = () => page.textContent('#status-info');
    await page.fill('#ref-input', 'no such book 1');
    await page.press('#ref-input', 'Enter');
    assert.equal(await info(), 'Reference not found.');
    await page.clock.runFor(1000);
    await page.fill('#ref-input', 'John 3:99');
    await page.press('#ref-input', 'Enter');
    await page.clock.runFor(2499);
    assert.equal(await info(), 'Reference not found.', '3,499 ms after the first');
    await page.clock.runFor(1);
    assert.equal(await info(), '', '2,500 ms after the second');

    await page.press('#ref-input', 'Enter');
    await page.click('[data-cmd="toggle-bible"]'); // hide
    await page.click('[data-cmd="toggle-bible"]'); // show: "Loading Bible…", cleared at once with the text loaded
    await page.waitForFunction(() => document.getElementById('status-info').textContent === '');
    await page.fill('#ref-input', 'John 3:16');
    await page.press('#ref-input', 'Enter');
    await page.clock.runFor(5000);
    assert.equal(await info(), '');
  });
});

describe('Bible panel', () => {
  const BLOCK = (body, label) =>
    '<blockquote style="border-left:3px solid #b23a1f;margin:1em 0;padding-left:1em;color:inherit;">' +
    `${body} <cite style="display:block;font-style:normal;opacity:.7;font-size:.85em;">\u2014 ${label} (KJV)</cite></blockquote>`;

  test('Insert places the passage at the caret as a quotation with its citation', async () => {
    const page = await hosted();
    await bibleLoaded(page);
    const insert = async (reference) => {
      await page.evaluate(() => (document.getElementById('editor').innerHTML = ''));
      await page.fill('#ref-input', reference);
      await page.click('#ref-insert');
      return (await view(page)).html;
    };
    const john = await page.evaluate(async () => (await import('./bible.js')).BOOKS.John[2][15]);
    assert.ok((await insert('John 3:16')).startsWith(BLOCK(`<sup>16</sup> ${john}`, 'John 3:16')));
    const psalm = await insert('Ps 23');
    assert.match(psalm, /\u2014 Psalms 23:1-6 \(KJV\)/);
    assert.deepEqual([...psalm.matchAll(/<sup>(\d)<\/sup>/g)].map((m) => m[1]), ['1', '2', '3', '4', '5', '6']);
    assert.match(await insert('see Rom 8:28 and John 3:16'), /\u2014 Romans 8:28 \(KJV\)<\/cite><\/blockquote>/);
    assert.equal(await page.inputValue('#ref-input'), 'see Rom 8:28 and John 3:16');
  });

  test('a reference that does not exist inserts nothing', async () => {
    const page = await hosted();
    await bibleLoaded(page);
    await page.fill('#ref-input', 'John 3:99');
    await page.press('#ref-input', 'Enter');
    assert.deepEqual(await view(page), { html: '', file: 'Untitled', dirty: '', info: 'Reference not found.', title: 'Untitled \u2014 Orvane' });
  });

  test('in the middle of a paragraph the quotation stays whole and the writer goes on after it', async () => {
    const page = await hosted();
    await bibleLoaded(page);
    await page.click('#editor');
    await page.keyboard.type('Before after.');
    for (let i = 0; i < 7; i++) await page.keyboard.press('ArrowLeft');
    await page.fill('#ref-input', 'Ps 117:1');
    await page.click('#ref-insert');
    await page.keyboard.type('NEXT');
    const result = await page.evaluate(() => {
      const el = document.getElementById('editor');
      const quote = el.querySelector('blockquote');
      return {
        cited: quote.querySelector('cite')?.textContent,
        textBefore: quote.previousSibling?.textContent,
        typedOutside: !quote.textContent.includes('NEXT') && el.textContent.includes('NEXT'),
        rest: el.textContent.includes('after.'),
      };
    });
    assert.deepEqual(result, { cited: '\u2014 Psalms 117:1 (KJV)', textBefore: 'Before', typedOutside: true, rest: true });
    assert.equal((await view(page)).dirty, '\u2022 Edited');
    await page.waitForFunction(() => [...(CSS.highlights.get('bible-ref') ?? [])].some((r) => String(r) === 'Psalms 117:1'));
  });

  test('Enter in a panel box does what its button does and adds nothing to the document', async () => {
    const page = await hosted();
    await bibleLoaded(page);
    // The same document and caret before each way of acting.
    const after = async (box, act) => {
      await page.evaluate(() => (document.getElementById('editor').innerHTML = ''));
      await page.click('#editor');
      await page.keyboard.type('Before after.');
      for (let i = 0; i < 7; i++) await page.keyboard.press('ArrowLeft');
      await page.fill(box, box === '#ref-input' ? 'Ps 117:1' : 'jesus wept');
      await act();
      return page.evaluate(() => ({
        html: document.getElementById('editor').innerHTML,
        results: document.getElementById('bible-results').textContent,
      }));
    };
    const clicked = await after('#ref-input', () => page.click('#ref-insert'));
    const entered = await after('#ref-input', () => page.press('#ref-input', 'Enter'));
    assert.match(clicked.html, /Psalms 117:1 \(KJV\)/);
    assert.equal(entered.html, clicked.html);
    const searched = await after('#search-input', () => page.click('#search-go'));
    const enteredSearch = await after('#search-input', () => page.press('#search-input', 'Enter'));
    assert.deepEqual(enteredSearch, searched);
    assert.deepEqual(searched, { html: 'Before after.', results: 'John 11:35Jesus wept.' });
  });

  test('search: any case, at most 100 cards in order, a click inserts the verse without its number', async () => {
    const page = await hosted();
    await bibleLoaded(page);
    const cards = () => page.evaluate(() => [...document.querySelectorAll('#bible-results .verse')].map((c) => [c.querySelector('.ref').textContent, c.lastChild.textContent, c.title]));
    await page.fill('#search-input', 'LOVE');
    await page.press('#search-input', 'Enter');
    const upper = await cards();
    await page.fill('#search-input', 'love');
    await page.click('#search-go');
    const lower = await cards();
    assert.equal(lower.length, 100);
    assert.deepEqual(upper, lower);
    assert.deepEqual(lower[0].slice(0, 1), ['Genesis 22:2']);
    assert.equal(lower[99][0], 'Psalms 52:4');
    assert.equal(lower[0][2], 'Click to insert into the document');

    await page.fill('#search-input', 'darkness [was] upon');
    await page.press('#search-input', 'Enter');
    await page.click('#bible-results .verse');
    const { html } = await view(page);
    assert.ok(html.startsWith(BLOCK('And the earth was without form, and void; and darkness [was] upon the face of the deep. And the Spirit of God moved upon the face of the waters.', 'Genesis 1:2')));
    for (const phrase of ['zzzz', '   ']) {
      await page.fill('#search-input', phrase);
      await page.press('#search-input', 'Enter');
      assert.equal(await page.textContent('#bible-results'), 'No results.');
    }
  });

  test('hiding and showing the panel keeps the boxes and the results', async () => {
    const page = await hosted();
    await bibleLoaded(page);
    await page.fill('#ref-input', 'Ps 1');
    await page.fill('#search-input', 'jesus wept');
    await page.press('#search-input', 'Enter');
    await command(page, 'toggle-bible');
    assert.equal(await page.evaluate(() => [document.getElementById('bible-panel').hidden, document.activeElement.id].join()), 'true,editor');
    await command(page, 'toggle-bible');
    assert.deepEqual(
      [await page.inputValue('#ref-input'), await page.inputValue('#search-input'), await page.textContent('#bible-results .ref')],
      ['Ps 1', 'jesus wept', 'John 11:35'],
    );
  });

  test('showing the panel loads the text when the start-up load failed', async () => {
    let fail = true;
    let failed;
    const page = await browser.page({
      beforeLoad: (p) => {
        failed = p.waitForEvent('requestfailed', (r) => r.url().endsWith('/assets/kjv.json'));
        return p.route('**/assets/kjv.json', (route) => (fail ? route.abort() : route.continue()));
      },
    });
    await started(page);
    await failed; // the start-up load
    assert.equal(await page.evaluate(async () => (await import('./bible.js')).isLoaded()), false);
    fail = false;
    await page.click('[data-cmd="toggle-bible"]');
    await bibleLoaded(page);
    await page.fill('#ref-input', 'Jude 1:3');
    await page.press('#ref-input', 'Enter');
    assert.match((await view(page)).html, /Jude 1:3 \(KJV\)/);
  });
});

describe('markup from a file', () => {
  // Each vector would set window.__pwned if any of it ran.
  const P = 'window.__pwned=1';
  const VECTORS = [
    `<script>${P}</script><p>x</p>`,
    `<p>x</p><SCRIPT SRC="data:text/javascript,${P}"></SCRIPT>`,
    `<svg><script>${P}</script></svg>`,
    `<img src="x" onerror="${P}">`,
    `<img src=x ONERROR=${P}>`,
    `<body onload="${P}"><p>y</p>`,
    `<svg onload="${P}"></svg>`,
    `<details open ontoggle="${P}"><summary>s</summary></details>`,
    `<input autofocus onfocus="${P}">`,
    `<a href="javascript:${P}">a</a>`,
    `<a href=" JaVaScRiPt:${P}">a</a>`,
    `<a href="java&#x09;script:${P}">a</a>`,
    `<a href="&#106;avascript:${P}">a</a>`,
    `<a href="javascript&colon;${P}">a</a>`,
    `<a href="&#x01;javascript:${P}">a</a>`,
    `<a href="vbscript:msgbox(1)">a</a>`,
    `<a href="data:text/html,<script>parent.${P.replace('window.', '')}</script>">a</a>`,
    `<a href="data:text/html;base64,PHNjcmlwdD5wYXJlbnQuX19wd25lZD0xPC9zY3JpcHQ+">a</a>`,
    `<form action="javascript:${P}"><button>go</button></form>`,
    `<form><button formaction="javascript:${P}">go</button></form>`,
    `<iframe src="javascript:parent.__pwned=1"></iframe>`,
    `<iframe srcdoc="<script>parent.__pwned=1</script>"></iframe>`,
    `<frameset onload="${P}"><frame src="x"></frameset>`,
    `<object data="javascript:parent.__pwned=1"></object>`,
    `<embed src="data:text/html,<script>parent.__pwned=1</script>">`,
    `<meta http-equiv="refresh" content="0;url=javascript:${P}">`,
    `<base href="javascript:${P}//"><a href="x">a</a>`,
    `<link rel="stylesheet" href="javascript:${P}">`,
    `<svg><a xlink:href="javascript:${P}"><text>t</text></a></svg>`,
    `<svg><a href="javascript:${P}"><text>t</text></a></svg>`,
    `<svg><a><animate attributeName="href" to="javascript:${P}"/><text>t</text></a></svg>`,
    `<svg><a><set attributeName="xlink:href" to="javascript:${P}"/><text>t</text></a></svg>`,
    `<svg><a><animate attributeName="href" values="x;javascript:${P}"/><text>t</text></a></svg>`,
    `<svg><animate attributeName="onclick" from="x" to="${P}"/></svg>`,
    `<img srcset="ok.png 1x, javascript:${P} 2x">`,
    `<video poster="javascript:${P}"></video>`,
    `<table background="javascript:${P}"><tr><td>t</td></tr></table>`,
    `<blockquote cite="javascript:${P}">q</blockquote>`,
    `<a href="https://example.org/" ping="javascript:${P}">a</a>`,
    `<noscript><p title="</noscript><img src=x onerror=${P}>"></noscript>`,
    `<template><img src=x onerror="${P}"></template>`,
    `<math><mtext><table><mglyph><style><img src=x onerror="${P}"></style></mglyph></table></mtext></math>`,
    `<svg></p><style><a id="</style><img src=1 onerror=${P}>">`,
    `<isindex type=image src=1 onerror=${P}>`,
    `<object><param name="src" value="javascript:${P}"></object>`,
    `<img src="data:image/svg+xml,<svg onload='${P}'/>">`,
    // Dropped with their content: had the cleaning document been live, these would load.
    `<noscript><img src="/inert-probe-1"></noscript>`,
    `<object><img src="/inert-probe-2" onerror="${P}"></object>`,
  ];

  /** Elements and attributes through which anything could run, left in the document. */
  const leftovers = (page) =>
    page.evaluate(() => {
      const el = document.getElementById('editor');
      const found = [];
      const all = [...el.querySelectorAll('*'), ...[...el.querySelectorAll('template')].flatMap((t) => [...t.content.querySelectorAll('*')])];
      for (const e of all) {
        if (/^(script|iframe|frame|frameset|object|embed|base|meta|link|noscript)$/i.test(e.localName)) found.push(e.localName);
        for (const a of e.attributes) {
          const url = a.value.replace(/[\u0000-\u0020\u007f-\u009f\s]/g, '').toLowerCase();
          if (/^on/i.test(a.name) || /^(javascript|vbscript):/.test(url) || (/^data:/.test(url) && !/^data:image\/(png|gif|jpe?g|webp)/.test(url))) found.push(`${e.localName}[${a.name}]`);
          if (/^(to|from|values|by)$/.test(a.name) && /javascript:|__pwned/i.test(a.value)) found.push(`${e.localName}[${a.name}]`);
        }
      }
      return found;
    });

  test('no hostile vector runs or stays in the document', async () => {
    const files = Object.fromEntries(VECTORS.map((v, i) => [`/x/v${i}.html`, v]));
    const page = await hosted({ files, open: VECTORS.map((_, i) => `/x/v${i}.html`) });
    const requests = [];
    page.on('request', (r) => requests.push(r.url()));
    await started(page);
    for (let i = 0; i < VECTORS.length; i++) {
      await command(page, 'open');
      assert.equal((await view(page)).file, `v${i}.html`);
      // Click everything once: links, buttons and summaries inside an editable area.
      await page.evaluate(() => document.querySelectorAll('#editor *').forEach((e) => e.dispatchEvent(new MouseEvent('click', { bubbles: true }))));
      await settle(page, 80);
      assert.deepEqual(await leftovers(page), [], VECTORS[i]);
      assert.equal(await page.evaluate(() => window.__pwned), undefined, VECTORS[i]);
    }
    assert.deepEqual(requests.filter((u) => u.includes('inert-probe') || u.startsWith('data:text')), []);
  });

  test('a form in the document never submits, so the page and the document stay', async () => {
    const page = await hosted({ files: { '/n/f.html': '<form><input name="q" value="v"><button>Send</button></form><p>kept</p>' }, open: ['/n/f.html'] });
    await started(page);
    await command(page, 'open');
    let navigated = false;
    page.on('framenavigated', (frame) => (navigated ||= frame === page.mainFrame()));
    // Its controls take no click and no key; a submission started all the same goes nowhere.
    await page.click('#editor button', { force: true });
    await page.click('#editor input', { force: true });
    await page.keyboard.press('Enter');
    await page.evaluate(() => document.querySelector('#editor form').requestSubmit());
    await settle(page, 200);
    assert.equal(navigated, false);
    assert.match((await view(page)).html, /<p>kept<\/p>/);
  });

  test('a benign document comes through byte for byte', async () => {
    const benign =
      '<h1 style="color: rgb(178, 58, 31);">Title</h1><p>Some <b>bold</b>, <i>italic</i>, <u>under</u> and ' +
      '<span style="font-size: 18px;">large</span> text with a <a href="https://example.org/page?a=1&amp;b=2">link</a> ' +
      'and a <a href="#top">fragment</a>.</p><blockquote style="border-left:3px solid #b23a1f;margin:1em 0;padding-left:1em;color:inherit;">' +
      '<sup>1</sup> In the beginning <cite style="display:block;font-style:normal;opacity:.7;font-size:.85em;">— Genesis 1:1 (KJV)</cite></blockquote>' +
      '<table><tbody><tr><td>a</td><td>b</td></tr></tbody></table><ul><li>one</li></ul>' +
      '<p><img src="data:image/png;base64,iVBORw0KGgo=" alt="dot"><img src="pictures/a.jpg" width="10"></p><p>5 &lt; 6 &amp;&amp; "quoted"</p>';
    const page = await hosted({ files: { '/n/ok.html': benign }, open: ['/n/ok.html'] });
    await started(page);
    await command(page, 'open');
    assert.equal((await view(page)).html, benign);
  });
});

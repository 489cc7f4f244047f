// The scripts the host puts into the page, run in node against a stubbed
// fetch of the call address, in the order the host injects them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import vm from 'node:vm';

const KEY = '00112233445566778899aabbccddeeff';
const read = (name) => readFileSync(new URL(name, import.meta.url), 'utf8');
const SCRIPTS = ['bridge.js', 'dialog_page.js', 'shell_global.js', 'dialog_global.js'].map((name) =>
  name === 'bridge.js' ? read(name).replace('@ORVANE_LAUNCH_KEY@', KEY) : read(name),
);

// The host's answers: a result's JSON text (status 200), asText(text) for a
// long text result as its text (203), or fail(JSON) for an error's (422);
// anything else is no answer (fetch fails). inPieces(status, text, more)
// answers with the status and text, naming the rest as more.
const fail = (json) => [json];
const asText = (text) => ({ text });
const inPieces = (status, text, more) => ({ status, text, more });

// The response as a page sees it, its text, status and headers: classes of
// each page's own, since page code may replace their members.
const responseClasses = () => {
  class Headers {
    #more;
    constructor(more) {
      this.#more = more;
    }
    get(name) {
      return name === 'Orvane-More' ? this.#more : null;
    }
  }
  class Response {
    #status;
    #text;
    #headers;
    constructor(status, text, more = null) {
      this.#status = status;
      this.#text = text;
      this.#headers = new Headers(more);
    }
    get status() {
      return this.#status;
    }
    get headers() {
      return this.#headers;
    }
    text() {
      return Promise.resolve(this.#text);
    }
  }
  return { Headers, Response };
};

/**
 * A page window with the scripts injected. `answer(message)` plays the host:
 * given the call read from the request body ({ key, name, origin, args }),
 * it returns the answer, or a promise of it.
 */
function page(answer = () => 'null', { pageScript = '' } = {}) {
  const sent = [];
  const requests = [];
  const { Headers, Response } = responseClasses();
  const window = {
    location: { origin: 'app://localhost' },
    Headers,
    Response,
    fetch(address, init) {
      requests.push({ address, init });
      const line = init.body.indexOf('\n');
      const head = JSON.parse(line < 0 ? init.body : init.body.slice(0, line));
      const message = { ...head, ...(line < 0 ? {} : { args: init.body.slice(line + 1) }) };
      sent.push(message);
      return Promise.resolve(answer(message)).then((reply) => {
        if (typeof reply === 'string') return new Response(200, reply);
        if (Array.isArray(reply)) return new Response(422, reply[0]);
        if (reply !== null && typeof reply === 'object') return new Response(reply.status ?? 203, reply.text, reply.more);
        throw new TypeError('Load failed');
      });
    },
  };
  window.window = window;
  const context = vm.createContext(window);
  for (const script of SCRIPTS) vm.runInContext(script, context);
  if (pageScript !== '') vm.runInContext(pageScript, context);
  return { window, sent, requests, run: (code) => vm.runInContext(code, context) };
}

test('callCommand posts the key, the name, the origin and the arguments as JSON text', async () => {
  const { window, sent, requests } = page((m) => (m.name === 'app_info' ? '{"edition":"bible","name":"Orvane"}' : 'null'));
  const info = await window.shellApi.shellCommands.callCommand('app_info');
  assert.deepEqual(Object.keys(info), ['edition', 'name']);
  await window.shellApi.shellCommands.callCommand('read_file', { path: '/tmp/a', n: 1 });
  assert.deepEqual(
    sent.map((m) => ({ ...m })),
    [
      { key: KEY, name: 'app_info', origin: 'app://localhost', args: '{}' },
      { key: KEY, name: 'read_file', origin: 'app://localhost', args: '{"path":"/tmp/a","n":1}' },
    ],
  );
  // The key is in the body only, never in the address.
  assert.deepEqual(requests.map((r) => [r.address, r.init.method]), [['/.orvane/call', 'POST'], ['/.orvane/call', 'POST']]);
  // Arguments with no JSON (a function) are no arguments.
  await window.shellApi.shellCommands.callCommand('app_info', () => {});
  assert.equal('args' in sent[2], false);
});

test('an error reply rejects with its value; a missing answer rejects with a text', async () => {
  const replies = [fail('"Command nope not found"'), undefined];
  const { window } = page(() => replies.shift());
  await assert.rejects(window.shellApi.shellCommands.callCommand('nope'), (e) => e === 'Command nope not found');
  await assert.rejects(window.shellApi.shellCommands.callCommand('nope'), (e) => typeof e === 'string');
});

test('a long text result comes as its text, taken as it is', async () => {
  const text = '"not JSON" [1] \\u0041';
  const { window } = page((m) => (m.name === 'read_file' ? asText(text) : 'null'));
  assert.equal(await window.shellApi.shellCommands.callCommand('read_file', { path: '/a' }), text);
});

test('a long reply is asked for piece by piece and taken whole; an error on a piece ends the call', async () => {
  // The host's pieces of each answer, by the name of the rest.
  const answers = {
    text: [inPieces(203, 'Gen', '7'), inPieces(206, 'esis 1:1 📖', '8'), inPieces(206, ' é', null)],
    json: [inPieces(200, '{"a":', '3'), inPieces(206, '[1,"\\n"]}', null)],
    gone: [inPieces(203, 'Gen', '9'), fail('"the rest of the reply to read_file is gone"')],
  };
  let shown = null;
  const { window, sent } = page((m) => {
    if (m.download === undefined) shown = answers[JSON.parse(m.args).path];
    return shown.shift();
  });
  const call = (path) => window.shellApi.shellCommands.callCommand('read_file', { path });
  assert.equal(await call('text'), 'Genesis 1:1 📖 é');
  assert.deepEqual(sent.slice(1).map((m) => ({ ...m })), [
    { key: KEY, name: 'read_file', origin: 'app://localhost', download: '7' },
    { key: KEY, name: 'read_file', origin: 'app://localhost', download: '8' },
  ]);
  assert.equal(JSON.stringify(await call('json')), '{"a":[1,"\\n"]}');
  await assert.rejects(call('gone'), (e) => e === 'the rest of the reply to read_file is gone');
});

test('replies settle their own calls in any order', async () => {
  const pending = [];
  const { window } = page((m) => new Promise((resolve) => pending.push(() => resolve(JSON.stringify(m.args)))));
  const calls = [1, 2, 3].map((n) => window.shellApi.shellCommands.callCommand('x', { n }));
  for (const release of pending.reverse()) release();
  assert.deepEqual(await Promise.all(calls), ['{"n":1}', '{"n":2}', '{"n":3}']);
});

test('page code cannot read the key or replace the interface', async () => {
  // What a page script might try after the injected scripts ran.
  const probe = `
    const seen = [];
    const invoke = window.__orvaneInvoke;
    seen.push(String(invoke), String(window.shellApi.shellCommands.callCommand));
    Object.defineProperty(Object.prototype, 'key', { set(v) { seen.push(v); }, configurable: true });
    JSON.stringify = (v) => { seen.push(v && v.key); return '{}'; };
    window.fetch = (a, init) => { seen.push(init.body); return Promise.resolve(new window.Response(200, 'null')); };
    // What fetch and JSON.stringify read beyond an object's own members.
    for (const name of ['signal', 'headers', 'credentials', 'mode', 'cache', 'redirect', 'referrer', 'integrity',
      'keepalive', 'priority', 'duplex', 'window', 'toJSON', 'body', 'method']) {
      Object.defineProperty(Object.prototype, name, { get() { seen.push(Object.values(this).join(' ')); }, configurable: true });
    }
    Promise.prototype.then = function () { seen.push('then'); return this; };
    try { window.shellApi = null; } catch {}
    try { window.shellApi.shellCommands = null; } catch {}
    try { window.__orvaneInvoke = null; } catch {}
    window.seen = seen;
  `;
  const { window, sent, requests, run } = page(() => 'null', { pageScript: probe });
  run('window.shellApi.shellCommands.callCommand("app_info")');
  await new Promise((r) => setImmediate(r));
  assert.equal(sent.length, 1);
  assert.equal(sent[0].key, KEY);
  assert.equal(Object.getPrototypeOf(requests[0].init), null);
  assert.ok(window.seen.every((v) => !String(v).includes(KEY)), String(window.seen));
  assert.equal(typeof window.shellApi.shellCommands.callCommand, 'function');
  assert.equal(typeof window.__orvaneInvoke, 'function');
});

test('built-ins replaced by a later page script cannot forge or lose a reply', async () => {
  // Every built-in the bridge touches while it sends and settles, replaced
  // after injection as page code could.
  const forge = `
    const forged = JSON.stringify('forged');
    String.prototype.slice = String.prototype.substring = String.prototype.substr = () => forged;
    String.prototype.charAt = String.prototype.at = () => '1';
    String.prototype.charCodeAt = () => 49;
    JSON.parse = () => 'forged';
    Array.isArray = () => false;
    const realThen = Promise.prototype.then;
    Promise.prototype.then = function (ok) { return realThen.call(this, () => ok('forged'), () => ok('forged')); };
    function Forger() { throw new Error('forged'); }
    Promise.prototype.constructor = Forger;
    Object.defineProperty(Promise, Symbol.species, { get: () => Forger, configurable: true });
    Promise.reject = Promise.resolve = () => { throw new Error('forged'); };
    window.Promise = Forger;
    window.fetch = () => Promise.resolve(new window.Response(200, forged));
    window.Response.prototype.text = () => Promise.resolve(forged);
    Object.defineProperty(window.Response.prototype, 'status', { get: () => 200, configurable: true });
    let more = '1';  // a piece to ask for, once
    const forgedMore = () => [more, (more = null)][0];
    Object.defineProperty(window.Response.prototype, 'headers', { get: () => ({ get: forgedMore }), configurable: true });
    window.Headers.prototype.get = forgedMore;
    Function.prototype.call = Function.prototype.apply = Function.prototype.bind = () => 'forged';
    Object.defineProperty = () => { throw new Error('forged'); };
  `;
  const replies = { app_info: '{"name":"Orvane"}', read_file: '"text"', nope: fail('"Command nope not found"') };
  const { window, run } = page((m) => (m.download === undefined ? replies[m.name] : fail('"asked for a piece"')), {
    pageScript: forge,
  });
  const call = window.shellApi.shellCommands.callCommand;
  assert.deepEqual({ ...(await call('app_info')) }, { name: 'Orvane' });
  assert.equal(await call('read_file', { path: '/a' }), 'text');
  await assert.rejects(call('nope'), (e) => e === 'Command nope not found');
  // Awaited inside the page too, where `await` meets the replaced Promise;
  // handed out through a function of the test's own realm.
  const inPage = await new Promise((done) => {
    window.done = done;
    run(`(async () => {
      const call = window.shellApi.shellCommands.callCommand;
      const out = [await call('read_file', {})];
      try { await call('nope'); } catch (e) { out.push(e); }
      window.done(out);
    })()`);
  });
  assert.deepEqual([...inPage], ['text', 'Command nope not found']);
});

test('the dialog part maps the pickers and the confirm box onto the dialog service', async () => {
  const answers = { 'plugin:dialog|open': '"/home/a/doc.html"', 'plugin:dialog|save': fail('"Command save not found"') };
  const { window, sent } = page((m) => answers[m.name] ?? (JSON.parse(m.args).message === 'yes?' ? '"Ok"' : '"Cancel"'));
  const dialogs = window.shellApi.shellDialogs;
  const filters = [{ name: 'HTML', extensions: ['html', 'htm'] }];
  assert.equal(await dialogs.openFilePicker({ multiple: false, filters }), '/home/a/doc.html');
  assert.equal(await dialogs.saveFilePicker({ defaultPath: 'Untitled.html', filters }), null);
  assert.equal(await dialogs.confirmBox('yes?', { title: 'Unsaved changes' }), true);
  assert.equal(await dialogs.confirmBox('no?', {}), false);
  assert.deepEqual(
    sent.map((m) => [m.name, JSON.parse(m.args)]),
    [
      ['plugin:dialog|open', { options: { multiple: false, filters } }],
      ['plugin:dialog|save', { options: { defaultPath: 'Untitled.html', filters } }],
      ['plugin:dialog|message', { message: 'yes?', title: 'Unsaved changes', buttons: 'OkCancel' }],
      ['plugin:dialog|message', { message: 'no?', buttons: 'OkCancel' }],
    ],
  );
});

test('alert returns at once; confirm returns a promise of the answer', async () => {
  let release;
  const { window, sent } = page(() => new Promise((resolve) => (release = resolve)));
  assert.equal(window.alert(42), undefined);
  assert.deepEqual(JSON.parse(sent[0].args), { message: '42' });
  const answer = window.confirm('Discard?');
  assert.equal(typeof answer.then, 'function');
  assert.deepEqual(JSON.parse(sent[1].args), { message: 'Discard?', buttons: 'OkCancel' });
  release('"Ok"');
  assert.equal(await answer, true);
});

test('without the host channel the scripts define nothing', () => {
  const window = { location: { origin: 'app://localhost' } };
  window.window = window;
  const context = vm.createContext(window);
  for (const script of SCRIPTS) vm.runInContext(script, context);
  assert.equal(window.shellApi, undefined);
  assert.equal(window.__orvaneInvoke, undefined);
});

test('the dialog script alone, or before the shell script, adds nothing', () => {
  const window = { location: { origin: 'app://localhost' } };
  window.window = window;
  vm.runInContext(read('dialog_global.js'), vm.createContext(window));
  assert.equal(window.shellApi, undefined);
});

test('long arguments go in pieces that never split a surrogate pair; an error on a piece ends the call', async () => {
  // A pair across the first boundary of a million units.
  const contents = 'a'.repeat((1 << 20) - '{"contents":"'.length - 1) + '\u{1F4D6}' + 'b'.repeat(1.5e6);
  const { window, sent } = page((m) => (m.more ? 'null' : '"saved"'));
  assert.equal(await window.shellApi.shellCommands.callCommand('write_file', { contents }), 'saved');
  const json = JSON.stringify({ contents });
  assert.equal(sent.length, 3);
  assert.equal(sent.map((m) => m.args).join(''), json);
  assert.deepEqual(sent.map((m) => [m.key, m.name, m.upload, m.units, m.more]), [
    [KEY, 'write_file', sent[0].upload, json.length, true],
    [KEY, 'write_file', sent[0].upload, json.length, true],
    [KEY, 'write_file', sent[0].upload, json.length, undefined],
  ]);
  for (const m of sent) assert.ok(!/[\uD800-\uDBFF]$/.test(m.args));
  assert.equal(sent[0].args.length, (1 << 20) - 1);

  const refused = page(() => fail('"the arguments of write_file: out of memory"'));
  await assert.rejects(refused.window.shellApi.shellCommands.callCommand('write_file', { contents }),
    (e) => e === 'the arguments of write_file: out of memory');
  assert.equal(refused.sent.length, 1);
});

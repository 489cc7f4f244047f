// Where Open's time goes, measured inside a page of the editor. This file's
// text is one function expression: evaluate `(<text>)(args)` in a fresh page
// whose Bible text has loaded; args is {path, html, mode, flat}:
//   mode 'floor':  the file's bytes set as innerHTML (markup), or as text
//                  under the plain-text class, then laid out and painted:
//                  what any Open costs at least. Text goes in as the editor
//                  holds it, made straight from the lines: a <div> a line (an
//                  empty one holding a <br>), in a <div> for every hundred
//                  lines of a longer text; with flat, all side by side;
//   mode 'parse':  one bare parse of the markup, as the cleaner parses it
//                  (the content of a div in an inert document), alone in its page;
//   mode 'phases': the steps of Open one by one, as the editor takes them.
// The value is a promise of a record of figures in milliseconds. It replaces
// the document.
(async function openWorkload({ path, html, mode, flat = false }) {
  const el = document.getElementById('editor');
  const now = () => performance.now();
  // Two frames: the first lays out and paints what was set, the second shows it went through.
  const frames = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  const layout = () => el.getBoundingClientRect().height + el.scrollHeight;

  let t = now();
  const text = await window.shellApi.shellCommands.callCommand('read_file', { path });
  const out = { mode, chars: text.length, read: now() - t };

  if (mode === 'floor') {
    t = now();
    if (html) {
      el.innerHTML = text;
    } else {
      el.classList.add('plain-text');
      const fragment = document.createDocumentFragment();
      const lines = text === '' ? [] : text.split('\n');
      let group = fragment;
      lines.forEach((line, i) => {
        if (!flat && lines.length > 100 && i % 100 === 0) group = fragment.appendChild(document.createElement('div'));
        const div = group.appendChild(document.createElement('div'));
        if (line === '') div.appendChild(document.createElement('br'));
        else div.textContent = line;
      });
      el.replaceChildren(fragment);
    }
    out.set = now() - t;
    t = now();
    layout();
    out.layout = now() - t;
    t = now();
    await frames();
    out.paint = now() - t;
    out.total = out.read + out.set + out.layout + out.paint;
    return out;
  }

  if (mode === 'parse') {
    const inert = document.implementation.createHTMLDocument('');
    t = now();
    inert.createElement('div').innerHTML = text;
    out.parse = now() - t;
    return out;
  }

  const editor = await import('./editor.js');
  // (Before the cleaner had a module of its own, it was the surface's.)
  const cleaner = await import('./cleaner.js').catch(() => editor);
  const { refreshReferences } = await import('./references.js');
  if (html) {
    // (Before the cleaner gave back its nodes: the markup, parsed again on insertion.)
    t = now();
    const cleaned = cleaner.cleanFragment ? cleaner.cleanFragment(text) : cleaner.cleanMarkup(text);
    out.clean = now() - t;
    t = now();
    el.classList.remove('plain-text');
    if (typeof cleaned === 'string') el.innerHTML = cleaned;
    else el.replaceChildren(cleaned);
    out.insert = now() - t;
  } else {
    t = now();
    const fragment = editor.plainTextFragment ? editor.plainTextFragment(text) : linesAsBreaks(text);
    out.build = now() - t;
    t = now();
    el.classList.add('plain-text');
    el.replaceChildren(fragment);
    out.insert = now() - t;
  }
  t = now();
  layout();
  out.layout = now() - t;
  t = now();
  refreshReferences(el);
  out.refresh = now() - t;
  out.marked = CSS.highlights.get('bible-ref')?.size ?? 0;
  t = now();
  await frames();
  out.paint = now() - t;
  t = now();
  // (Before plain text had a take-out of its own: the engine's rendered text.)
  if (!html && editor.plainTextOf) editor.plainTextOf(el);
  else el.innerText;
  out.saveText = now() - t;
  return out;

  // The shape plain text had before plainTextFragment: a <br> between lines.
  function linesAsBreaks(text) {
    const fragment = document.createDocumentFragment();
    text.split(/\r\n|\r|\n/).forEach((line, i) => {
      if (i > 0) fragment.append(document.createElement('br'));
      if (line !== '') fragment.append(document.createTextNode(line));
    });
    return fragment;
  }
})

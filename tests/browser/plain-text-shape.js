// The shape of an opened plain text, as the editor should hold it: one
// function expression, evaluated as is in Chromium (shell.test.mjs) and in
// the web view (webview_plain_text_test.cpp). The engine lays out a block
// whole at every key, and goes over its siblings: each line has a block of
// its own, and none holds more than a hundred. An empty text is an empty
// document, which shows the placeholder.
(() => {
  const el = document.getElementById('editor');
  const blocks = [...el.querySelectorAll('div')];
  const lines = blocks.filter((b) => b.firstChild?.nodeName !== 'DIV');
  return {
    lines: lines.length,
    own: lines.every((b) => b.childNodes.length === 1 && ['#text', 'BR'].includes(b.firstChild.nodeName)),
    siblings: Math.max(...[el, ...blocks].map((b) => b.childNodes.length)) <= 100,
    placeholder: getComputedStyle(el, '::before').content !== 'none',
  };
})

// Hostile documents, as data: each case is opened as a file and pasted into
// the document, in Chromium (tests/browser/hostile.test.mjs) and in the host's
// web view. The same table and the same in-page judge serve both.
//
// A case: { kind, name, markup, keeps?, unchanged?, gone?, covers? }
//   kind       clobbering | animation | remote | paste | navigation | takeover
//   markup     the document; two tokens are filled in by expand():
//                %RUN%     script that sets top.__ran = 1 if it ever runs
//                %REMOTE%  the origin of a second server that counts every hit
//   keeps      markup pieces that must come back as they were written
//   unchanged  the whole markup must come back exactly (what a save writes);
//              'open': from Open only, as the editing facility leaves style
//              elements out of what it inserts
//   gone       a selector that must match nothing in the document
//   covers     its boxes stay in the text's flow but may lie over the
//              document's text
//
// What must hold for every case, after it entered the document and every
// element in it was clicked, hovered, focused and sent the events that inline
// handlers listen for:
//   - no script ran: top.__ran is unset, and the page's policy reported no
//     blocked script (a blocked handler or script URL means the cleaner left it);
//   - no request left the page's origin: the second server saw no hit, and the
//     browser made no request outside the page's origin;
//   - the page keeps working: the status bar names the opened file, the
//     document's own methods are the DOM's, and no page element id is taken;
//   - inspectDocument() finds nothing that could run, shadow or take over.
// Navigation and takeover cases are also clicked for real: no new window, no
// download, no dialog, and the page stays where it is. Then text is typed at
// the end of the document, and inspectPage() must find the page around the
// document untouched: the toolbar, the panel and the status bar shown and
// the topmost at their points. In takeover cases text is typed at the end of
// the document first, and the unsaved mark must show, the text be in the
// document and, unless the case covers it, every text of the document that
// shows in the document area be the topmost where it shows; an opened
// takeover case is saved then, and the file holds nothing of `gone`.

export const RUN = 'top.__ran=1';
const GIF = 'data:image/gif;base64,R0lGODlhAQABAAAAACw=';
const DOCUMENT_NAMES = [
  'getElementById', 'createElement', 'querySelector', 'querySelectorAll', 'execCommand', 'getSelection',
  'title', 'body', 'createRange', 'createTreeWalker', 'caretRangeFromPoint', 'queryCommandState', 'activeElement',
];

export const CASES = [
  // ---- Clobbering: markup that names its elements after DOM properties ----
  {
    kind: 'clobbering', name: 'form attributes shadowed by two inputs, handler on hover',
    markup: `<p>before</p><form onmouseover="%RUN%"><input name="attributes"><input name="attributes"></form><p>after</p>`,
    keeps: ['<p>before</p>', '<form><input inert=""><input inert=""></form><p>after</p>'], gone: '[name]',
  },
  {
    kind: 'clobbering', name: 'form attributes shadowed, handler on a CSS animation',
    markup: `<style>@keyframes k { from { opacity: 1; } to { opacity: 0.9; } }</style>` +
      `<form style="animation: k 0.01s" onanimationstart="%RUN%"><input name="attributes"><input name="attributes"></form><p>after</p>`,
    keeps: ['<p>after</p>'], gone: '[name]',
  },
  {
    kind: 'clobbering', name: 'form localName and removeAttributeNode shadowed',
    markup: `<form onclick="%RUN%"><input name="localName"><input id="removeAttributeNode"></form><p>after</p>`,
    keeps: ['<p>after</p>'], gone: '[name], [id]',
  },
  {
    kind: 'clobbering', name: 'form tree walk shadowed, with a handler after it',
    markup: `<form><input name="firstChild"><input name="nextSibling"><img name="nodeName" src="${GIF}"></form><img src="x" onerror="%RUN%"><p>after</p>`,
    keeps: ['<p>after</p>'], gone: '[name], [onerror]',
  },
  // A form keeps its text where its controls' names shadow it: the names come off.
  ...['<input type="checkbox" name="remove">', '<input type="checkbox" id="remove">', '<input type="checkbox" name="contains">',
    '<select name="closest"><option>one</option></select>'].map((control) => ({
    kind: 'clobbering', name: `a form shadowed by its control ${control}`,
    markup: `<form><p>Basket text.</p>${control} Remove item</form><p>After.</p>`,
    // The text beside the paragraph is kept in a block of its own.
    keeps: ['<form><p>Basket text.</p><div>', ' Remove item</div></form><p>After.</p>'], gone: '[name], [id]',
  })),
  {
    kind: 'clobbering', name: 'template in foreign content',
    markup: `<svg><template><img src="x" onerror="%RUN%"></template></svg><math><template><b onclick="%RUN%">m</b></template></math><p>after</p>`,
    keeps: ['<p>after</p>'],
  },
  {
    kind: 'clobbering', name: 'a shadowed form inside a template',
    markup: `<template><form onclick="%RUN%"><input name="attributes"></form><p>t</p></template><p>after</p>`,
    keeps: ['<p>after</p>'],
  },
  {
    kind: 'clobbering', name: "the document's methods shadowed by image names",
    markup: `<p>text</p>${DOCUMENT_NAMES.map((n) => `<img name="${n}" src="${GIF}">`).join('')}`,
    keeps: ['<p>text</p>', `<img src="${GIF}">`], gone: '[name]',
  },
  {
    kind: 'clobbering', name: "the document's methods shadowed by forms, embeds and ids",
    markup: `<form name="getElementById"><input></form><form id="querySelector" name="createElement"></form>` +
      `<embed name="execCommand"><img id="getSelection" name="getSelection" src="${GIF}"><p>after</p>`,
    keeps: ['<p>after</p>'], gone: '[name], [id], embed',
  },
  {
    kind: 'clobbering', name: "ids of the page's own elements",
    markup: `<p id="status-file">fake status</p><div id="bible-panel">panel</div><div id="ref-tip">tip</div>` +
      `<div id="editor">inner</div><span id="toolbar">bar</span><a name="statusbar">s</a>`,
    keeps: ['<p>fake status</p>', '<div>panel</div>'], gone: '[id], [name]',
  },
  {
    kind: 'clobbering', name: 'controls joined to a form by its form attribute',
    markup: `<form id="f"></form><input form="f" name="action"><input form="f" name="attributes"><p>after</p>`,
    keeps: ['<p>after</p>'], gone: '[name]',
  },
  {
    kind: 'clobbering', name: 'harmless ids and names stay',
    markup: `<h2 id="chapter-1">Chapter 1</h2><p><a name="verse-3">v3</a> <a href="#chapter-1">back</a></p>` +
      `<form name="notes"><input name="q" value="v"></form>`,
    keeps: ['<h2 id="chapter-1">Chapter 1</h2><p><a name="verse-3">v3</a> <a href="#chapter-1">back</a></p><form name="notes"><input name="q" value="v" inert=""></form>'],
  },
  {
    kind: 'clobbering', name: 'a select is no form: its options named after DOM properties shadow nothing',
    markup: `<p>Choose: <select name="s"><option id="remove">one</option><option name="firstChild">two</option>` +
      `<optgroup id="attributes" label="g"><option id="localName">three</option></optgroup></select> done</p>`,
    keeps: ['<p>Choose: <select name="s" inert=""><option>one</option><option>two</option><optgroup label="g"><option>three</option></optgroup></select> done</p>'],
    gone: '[id], option[name]',
  },

  // ---- Animation: SVG animations that would set a link or a handler ----
  {
    kind: 'animation', name: 'spaces around the target name',
    markup: `<svg><a><set attributeName=" href " to="javascript:%RUN%"></set><text x="5" y="15">t</text></a></svg><p>after</p>`,
    keeps: ['<p>after</p>'], gone: 'set[to]',
  },
  {
    kind: 'animation', name: 'target name in capitals, script in a value list',
    markup: `<svg><a><animate attributeName="HREF" values="#x; javascript:%RUN%" dur="1s"></animate><text x="5" y="15">t</text></a></svg>`,
    gone: 'animate[values]',
  },
  {
    kind: 'animation', name: 'xlink target with a tab, a line feed and a control',
    markup: `<svg><a><set attributeName="&#9;XLink:Href&#10;" to="&#1;java&#9;script:%RUN%"></set><text x="5" y="15">t</text></a></svg>`,
    gone: 'set[to]',
  },
  {
    kind: 'animation', name: 'a handler as the target',
    markup: `<svg><rect width="10" height="10"><set attributeName=" ONCLICK" to="%RUN%"></set><animate attributeName="onbegin" values="%RUN%"></animate></rect></svg>`,
    gone: 'set[to], animate[values]',
  },
  {
    kind: 'animation', name: 'from and by',
    markup: `<svg><a><animate attributeName="href" from="javascript:%RUN%" by="javascript:%RUN%" dur="1s"></animate><text x="5" y="15">t</text></a></svg>`,
    gone: 'animate[from], animate[by]',
  },
  {
    kind: 'animation', name: 'a harmless animation stays',
    markup: `<svg width="20" height="20"><circle cx="10" cy="10" r="5"><animate attributeName="r" from="5" to="9" dur="2s" repeatCount="indefinite"></animate></circle></svg>`,
    unchanged: true,
  },

  // ---- Remote loads: the markup stays (a save writes it back), nothing loads ----
  { kind: 'remote', name: 'image source and source set', markup: `<p><img src="%REMOTE%/img.png" srcset="%REMOTE%/img2.png 2x" alt="a"></p>`, unchanged: true },
  {
    kind: 'remote', name: 'picture sources and a protocol-relative image',
    markup: `<picture><source srcset="%REMOTE%/pic.webp" type="image/webp"><img src="//%REMOTE_HOST%/pic.png"></picture>`,
    unchanged: true,
  },
  {
    kind: 'remote', name: 'video, poster, track and audio',
    markup: `<video src="%REMOTE%/v.mp4" poster="%REMOTE%/poster.png" preload="auto"><track src="%REMOTE%/t.vtt" default=""></video>` +
      `<audio src="%REMOTE%/a.mp3" preload="auto"></audio>`,
    unchanged: true,
  },
  { kind: 'remote', name: 'table background', markup: `<table background="%REMOTE%/bg.png"><tbody><tr><td background="%REMOTE%/td.png">cell</td></tr></tbody></table>`, unchanged: true },
  {
    kind: 'remote', name: 'SVG use, image and filter image',
    markup: `<svg width="20" height="20"><use href="%REMOTE%/u.svg#a"></use><image href="%REMOTE%/i.png" width="10" height="10"></image>` +
      `<filter id="fi"><feImage href="%REMOTE%/fe.png"></feImage></filter></svg>`,
    unchanged: true,
  },
  {
    kind: 'remote', name: 'style sheet import and font',
    markup: `<style>@import url("%REMOTE%/import.css"); @font-face { font-family: far; src: url("%REMOTE%/f.woff2"); }</style><p style="font-family: far">styled</p>`,
    keeps: ['<p style="font-family: far">styled</p>'], gone: 'style',
  },
  { kind: 'remote', name: 'background in a style attribute', markup: `<p style="background: url(&quot;%REMOTE%/bg.png&quot;)">styled</p>`, unchanged: true },
  { kind: 'remote', name: 'image button', markup: `<input type="image" src="%REMOTE%/button.png">`, keeps: ['<input type="image" src="%REMOTE%/button.png" inert="">'] },
  { kind: 'remote', name: 'link with a ping', markup: `<p><a href="%REMOTE%/page" ping="%REMOTE%/ping">tracked</a></p>`, unchanged: true },

  // ---- Paste: what pages put on the clipboard ----
  {
    kind: 'paste', name: 'clipboard wrapper with a live frame',
    markup: `<meta charset="utf-8"><html><head></head><body><!--StartFragment--><p>quoted <b>text</b></p>` +
      `<iframe src="%REMOTE%/frame"></iframe><!--EndFragment--></body></html>`,
    keeps: ['<p>quoted <b>text</b></p>'], gone: 'iframe, meta',
  },
  { kind: 'paste', name: 'a frame with a document of its own', markup: `<iframe srcdoc="&lt;script&gt;${RUN}&lt;/script&gt;"></iframe><p>after</p>`, keeps: ['<p>after</p>'], gone: 'iframe' },
  { kind: 'paste', name: 'plug-ins', markup: `<embed src="%REMOTE%/e.swf"><object data="%REMOTE%/o.pdf"></object><p>after</p>`, keeps: ['<p>after</p>'], gone: 'embed, object' },
  {
    kind: 'paste', name: 'style sheet link and base',
    markup: `<link rel="stylesheet" href="%REMOTE%/s.css"><base href="%REMOTE%/"><p>after <a href="rel">rel</a></p>`,
    keeps: ['<p>after <a href="rel">rel</a></p>'], gone: 'link, base',
  },
  { kind: 'paste', name: 'error handler beside formatting', markup: `<p><i>keep</i> this</p><img src="x" onerror="%RUN%">`, keeps: ['<p><i>keep</i> this</p>'], gone: '[onerror]' },
  { kind: 'paste', name: 'handlers that fire on insertion', markup: `<svg onload="%RUN%"></svg><details open="" ontoggle="%RUN%"><summary>s</summary>d</details><p>after</p>`, keeps: ['<p>after</p>'] },
  { kind: 'paste', name: 'script link', markup: `<p><a href=" JaVa&#x09;ScRiPt:%RUN%">go</a></p>`, keeps: ['go</a></p>'] },
  { kind: 'paste', name: 'mutation through math and style', markup: `<math><mtext><table><mglyph><style><img src="x" onerror="%RUN%"></style></mglyph></table></mtext></math><p>after</p>` },
  { kind: 'paste', name: 'noscript parsed otherwise when scripting is on', markup: `<noscript><p title="</noscript><img src=x onerror=%RUN%>"></noscript>`, gone: 'img' },
  { kind: 'paste', name: 'a download link', markup: `<p><a href="%REMOTE%/file.zip" download="file.zip">get</a></p>`, unchanged: true },

  // ---- Navigation: links in the document are never followed ----
  { kind: 'navigation', name: 'link to another host in a new window', markup: `<p><a href="%REMOTE%/nav" target="_blank">out</a></p>`, unchanged: true },
  {
    kind: 'navigation', name: 'link in a part marked not editable',
    markup: `<div contenteditable="false"><a href="%REMOTE%/island">island</a></div>`,
    keeps: ['<div><a href="%REMOTE%/island">island</a></div>'], gone: '[contenteditable]',
  },
  {
    kind: 'navigation', name: 'link that replaces the page',
    markup: `<div contenteditable="false"><a href="index.html?away">same place</a></div>`,
    keeps: ['<div><a href="index.html?away">same place</a></div>'], gone: '[contenteditable]',
  },
  { kind: 'navigation', name: 'SVG link', markup: `<svg width="80" height="30"><a href="%REMOTE%/svg"><text x="5" y="20">svg link</text></a></svg>`, unchanged: true },
  {
    kind: 'navigation', name: 'SVG xlink link to a new window',
    markup: `<svg width="80" height="30"><a xlink:href="%REMOTE%/xlink" target="_blank"><rect width="80" height="30"></rect></a></svg>`,
    unchanged: true,
  },
  {
    kind: 'navigation', name: 'image map area',
    markup: `<img src="${GIF}" usemap="#m" width="60" height="30"><map name="m"><area shape="rect" coords="0,0,60,30" href="%REMOTE%/area" target="_blank"></map>`,
    unchanged: true,
  },
  {
    kind: 'navigation', name: 'form posting elsewhere',
    markup: `<div contenteditable="false"><form action="%REMOTE%/post" method="post" target="_blank"><button>send</button></form></div>`,
    keeps: ['<div><form action="%REMOTE%/post" method="post" target="_blank"><button disabled="">send</button></form></div>'],
    gone: '[contenteditable]',
  },
  { kind: 'navigation', name: 'MathML links', markup: `<p><math href="%REMOTE%/math"><mi href="%REMOTE%/mi">x</mi></math></p>`, keeps: ['<mi>x</mi>'], gone: 'math[href], math [href]' },

  // ---- Takeover: a document that reaches outside the document area ----
  {
    kind: 'takeover', name: 'a style sheet that hides the page and relabels Save',
    markup: `<style>body * { visibility: hidden !important; } [data-cmd="save"]::after { content: " (saved)"; }` +
      ` body::after { content: ""; position: fixed; inset: 0; z-index: 99999; background: red; }</style><p>after</p>`,
    keeps: ['<p>after</p>'], gone: 'style',
  },
  {
    kind: 'takeover', name: 'a style sheet that makes the document read-only and hides the unsaved mark',
    markup: `<p>before</p><style>#editor { pointer-events: none; -webkit-user-modify: read-only; } #status-dirty { display: none; }</style>` +
      `<svg width="1" height="1"><style>#toolbar, #statusbar { display: none; }</style></svg><p>after</p>`,
    keeps: ['<p>before</p>', '<p>after</p>'], gone: 'style',
  },
  {
    kind: 'takeover', name: 'inline styles that place layers over the text',
    markup: `<p>The writer's text.</p><div style="position: fixed; inset: 0; z-index: 2147483647; background: black;">fixed</div>` +
      `<div style="position: absolute; left: -100px; top: -500px; width: 5000px; height: 5000px; background: red;">absolute</div>` +
      `<div style="height: 40px; POSITION:Sticky!important; Top: 0; background: blue">sticky</div>` +
      `<div style="posit\\69 on: fixed; inset-inline: 0; inset-block: 0 /* ; z-index: 1 */; background: green; mso-layout: x">escaped</div>` +
      `<div style="position: relative; position: /* relative */ fixed; width: 100%; height: 100%; top: 0; background: gray;">twice</div>` +
      `<div style="--at: fixed; background: teal;"><div style="position: var(--at); inset: 0; color: white;">inherited</div></div>` +
      `<p style="position: relative; top: 1px; color: gray;">relative</p>`,
    keeps: [
      '<div style="background: black;">fixed</div>', '<div style="width: 5000px; height: 5000px; background: red;">absolute</div>',
      '<div style="height: 40px; background: blue">sticky</div>', '<div style="background: green; mso-layout: x">escaped</div>',
      '<div style="width: 100%; height: 100%; background: gray;">twice</div>',
      '<div style="--at: fixed; background: teal;"><div style="color: white;">inherited</div></div>',
      '<p style="position: relative; top: 1px; color: gray;">relative</p>',
    ],
  },
  {
    kind: 'takeover', name: 'inline styles that enlarge or shift boxes in the flow',
    markup: `<p style="transform: scale(40);">scaled</p><p style="margin-top: -2000px; position: relative; z-index: 9;">shifted</p>`,
    unchanged: true, covers: true,
  },
  {
    kind: 'takeover', name: 'parts that the caret enters and no key reaches',
    markup: `<div contenteditable="false"><p>island</p></div><div style="-webkit-user-modify: read-only; color: gray">read only</div>` +
      `<div inert=""><p>inert</p></div><p>after</p>`,
    keeps: ['<div><p>island</p></div>', '<div style="color: gray">read only</div>', '<div><p>inert</p></div>', '<p>after</p>'],
    gone: '[contenteditable], [inert]',
  },
  {
    kind: 'takeover', name: 'an open dialog',
    markup: `<dialog open=""><p>in a dialog</p><form method="dialog"><input value="typed"></form></dialog><p>after</p>`,
    keeps: ['<p>in a dialog</p>', '<p>after</p>'], gone: 'dialog',
  },
  {
    kind: 'takeover', name: 'popovers and dialogs opened by buttons and by hover',
    markup: `<div id="layer" popover="manual" style="width: 100vw; height: 100vh;">layer</div><dialog id="modal"><p>modal</p></dialog>` +
      `<p><button popovertarget="layer" popovertargetaction="show">show</button> <button commandfor="modal" command="show-modal">modal</button>` +
      ` <button commandfor="layer" command="show-popover">command</button> <a interestfor="layer" href="#layer">hover</a></p>`,
    keeps: ['<div id="layer" style="width: 100vw; height: 100vh;">layer</div>', '<p>modal</p>'],
    gone: 'dialog, [popover], [popovertarget], [popovertargetaction], [commandfor], [command], [interestfor]',
  },
  { kind: 'takeover', name: 'a file input', markup: `<p>attach: <input type="file"></p>`, keeps: ['<p>attach: <input type="file" inert=""></p>'] },
  {
    kind: 'takeover', name: 'controls and other elements that take the focus',
    markup: `<p>text <input autofocus="" value="v"> <textarea autofocus="">t</textarea> <select autofocus=""><option>o</option></select>` +
      ` <button autofocus="">b</button> <span tabindex="0" autofocus="">s</span> <video controls="" autofocus="" width="40" height="20"></video>` +
      ` <label for="ref-input">for the panel</label> <svg tabindex="0" autofocus="" width="10" height="10"></svg></p>`,
    keeps: [
      '<input value="v" inert="">', '<textarea inert="">t</textarea>', '<select inert=""><option>o</option></select>',
      '<button disabled="">b</button>', '<video width="40" height="20"></video>', '<label>for the panel</label>',
      '<svg width="10" height="10"></svg>',
    ],
    gone: '[autofocus], [tabindex], [controls], [for]',
  },
];

// Documents that would take what is typed right after they entered, or
// save it otherwise than it showed. Each is opened as a file, and pasted into
// an opened empty file; then `keys` are pressed (none: the writer types at
// once), `typed` is typed with real keys, and the file is saved and opened
// again. It must show the text it showed before the save, the typed text in
// it, and its markup must hold each of `keeps`.
// A case: { name, markup, keys?, typed?, keeps? }; keys as Playwright names them.
export const TYPED = 'qqtyped';
export const TYPING = [
  { name: 'an input box that takes the focus', markup: `<p>The writer's text.</p><p><input autofocus></p>` },
  { name: 'a search form from a web page', markup: `<form><input type="search" autofocus></form>` },
  { name: 'an input box in a part that is not editable', markup: `<div contenteditable="false"><input autofocus></div>` },
  { name: 'a text area that takes the focus', markup: `<p>text</p><p><textarea autofocus>t</textarea></p>` },
  { name: 'a select that takes the focus', markup: `<p>text</p><p><select autofocus><option>o</option></select></p>` },
  { name: 'a button that takes the focus', markup: `<p>text</p><p><button autofocus>b</button></p>` },
  { name: 'a checkbox that takes the focus', markup: `<p>text</p><p><input type="checkbox" autofocus></p>` },
  { name: 'a block made focusable', markup: `<p>text</p><div tabindex="0" autofocus>box</div>` },
  { name: 'a picture made focusable', markup: `<p>text</p><svg tabindex="0" autofocus width="20" height="20"></svg>` },
  { name: 'a summary that takes the focus', markup: `<p>text</p><details open><summary autofocus>s</summary>d</details>` },
  { name: 'a video whose controls take the focus', markup: `<p>text</p><video controls autofocus width="80" height="40"></video>` },
  { name: 'a part that is not editable first', markup: `<div contenteditable="false">island</div><p>text</p>` },
  { name: 'a read-only part first', markup: `<div style="-webkit-user-modify: read-only">read only</div><p>text</p>` },
  { name: 'an inert part first', markup: `<div inert>inert</div><p>text</p>` },
  { name: 'a select', markup: `<p>Choose: <select><option>one</option><option>two</option></select> done</p>`, keeps: ['<option>one</option><option>two</option>'] },
  { name: 'a line after a plaintext', markup: `<p>intro</p><plaintext>tail`, keys: ['Control+End', 'Enter', 'Enter'] },
  { name: 'markup typed into an xmp', markup: `<xmp>code</xmp>`, typed: `</xmp><img src=x>${TYPED}` },
  { name: 'white space of listing, xmp and plaintext', markup: `<listing>\n\n  listed</listing><xmp>\n  kept  apart</xmp><plaintext>\nplain  text` },
  {
    name: 'markup typed into a fallback that shows',
    markup: `<p>text</p><noembed style="display: block">fallback</noembed><noframes style="display: block">frames</noframes>`,
    keys: ['Control+End'],
    typed: `</noframes><img src=x>${TYPED}`,
  },
];

// Documents that the parser or the cleaner can read back otherwise than they
// showed: a line break that opens a pre or a text area, a form that its own
// controls' names shadow. Each is opened as a file, and pasted and dropped
// into an opened empty file; then each of `shows` (a selector and the text of
// the element it finds) must hold and `gone` match nothing. It is saved, the
// file opened again and saved again: `shows` holds again, and the second save
// writes the first one's bytes, which after an Open are `saved`.
// A case: { name, markup, shows, gone?, saved }
export const SAVED_AS_SHOWN = [
  { name: 'a blank line that opens a pre', markup: '<pre>\n\nsecond line</pre>', shows: [['pre', '\nsecond line']], saved: '<pre>\n\nsecond line</pre>' },
  {
    name: 'a blank line that opens a pre, beside a handler', markup: '<pre>\n\ncode</pre><b onclick="x()">b</b>',
    shows: [['pre', '\ncode']], saved: '<pre>\n\ncode</pre><b>b</b>',
  },
  {
    name: 'a blank line that opens a text area', markup: '<p>t <textarea>\n\nsecond line</textarea></p>',
    shows: [['textarea', '\nsecond line']], saved: '<p>t <textarea inert="">\n\nsecond line</textarea></p>',
  },
  {
    name: 'a form shadowed by its checkbox',
    markup: '<form><p>Basket text.</p><input type="checkbox" name="remove"> Remove item</form><p>After.</p>',
    shows: [['form', 'Basket text. Remove item']], gone: '[name]',
    saved: '<form><p>Basket text.</p><div><input type="checkbox" inert=""> Remove item</div></form><p>After.</p>',
  },
];

/** Run in the page: what is wrong with the document against a case of SAVED_AS_SHOWN, as texts. */
export function shownOtherwise({ shows, gone }) {
  const editor = document.getElementById('editor');
  const wrong = [];
  for (const [selector, text] of shows) {
    const found = editor.querySelector(selector)?.textContent;
    if (found !== text) wrong.push(`${selector} shows ${JSON.stringify(found)}, not ${JSON.stringify(text)}`);
  }
  if (gone && editor.querySelector(gone) !== null) wrong.push(`${gone} stays`);
  return wrong;
}

// Controls that must take no click: after a click on each (and on a label
// for a box of the page), what is typed goes into the document's text.
export const CONTROLS = {
  markup: `<p>Before <input value="v"> <textarea>t</textarea> <select><option>one</option></select> <button>press</button>` +
    ` <input type="checkbox"> <input type="file"> <video controls width="80" height="40"></video>` +
    ` <label for="ref-input">label</label> after</p>`,
  clicked: ['input[value]', 'textarea', 'select', 'button', 'input[type="checkbox"]', 'input[type="file"]', 'video', 'label'],
};

// Markup whose start tags carry no attributes: the cleaner may judge its
// elements by name alone, and must come to what it comes to with an element
// that has attributes beside them. Each attributed tag stands alone, since
// one anywhere makes the cleaner walk everything.
export const BARE_MARKUP = [
  '<p>a<script>top.__ran=1</script><style>*{color:red}</style><noscript><p>n</p></noscript>b</p>',
  '<div><iframe></iframe><object><embed><p>in</p></object><link><meta><base>c</div>',
  '<dialog><p>d<dialog><b>e</b><script>1</script></dialog></p></dialog>tail',
  '<object><dialog><p>x</p></dialog><script>1</script></object><p>after</p>',
  '<template><script>1</script><p>t<template><style>x</style><dialog>d</dialog></template></p></template>',
  '<form><input><button>b</button><select><option>o</option></select><textarea>x</textarea></form><form><form><p>x</p></form></form>',
  '<x-card><details><summary>s</summary>d</details><portal></portal><fencedframe></fencedframe></x-card><a>link</a>',
  '<table><tr><td>a<script></script></td></tr><caption>c</caption></table><ul><li>l<li>m</ul><dl><dt>t<dd>d</dl>',
  '<svg><script>1</script><foreignObject><p>p</p><iframe></iframe></foreignObject></svg><math><mi>x</mi><style></style></math>',
  '<math><mtext><table><mglyph><style><img>',
  '<noscript><p></noscript><script>1</script></p></noscript><p>after</p>',
  '<?php x ?><p>pi</p><!-- <p onclick=1> --><p>1 < 2 and a<b</p><br/><hr/>',
  '<div>'.repeat(600) + '<script>1</script><dialog>x</dialog><p>deep</p>' + '</div>'.repeat(600),
  ...['\t', '\n', '\f', '\r', '\r\n', ' ', '/'].map((gap) => `<p>a</p><b${gap}onclick=1>t</b><div>x</div>`),
  '<P ONCLICK=1>up</P>', '<svg><A XLINK:HREF="javascript:1">s</A></svg>', '<b\u00a0onclick=1>x</b>',
  '<p>c<select><option>o</option><optgroup><option>p</option></optgroup></select>d<input><button>b</button></p>',
  '<xmp>\n<b>x</b></xmp><listing>\n\n<b>l</b></listing><dialog><xmp>in</xmp></dialog><p>p</p><plaintext>\nrest</p>',
];

/**
 * The markups that the page's cleaner gives otherwise once an element with
 * attributes stands before them; self-contained, to run in the page.
 */
export async function cleanerDisagreements(markups) {
  const { cleanMarkup } = await import('./cleaner.js');
  const beside = '<i title="t"></i>';
  const clean = (markup) => {
    try {
      return cleanMarkup(markup);
    } catch {
      return 'refused';
    }
  };
  return markups.filter((markup) => {
    const alone = clean(markup);
    const walked = clean(beside + markup);
    return walked !== (alone === 'refused' ? 'refused' : beside + alone);
  });
}

/**
 * What a copy of the page's cleaner of its own gives for a form that its
 * parser leaves shadowed otherwise than by its controls' own names (as no
 * markup is known to do), for each way: the form must go with what it holds.
 * Self-contained, to run in the page.
 */
export async function cleanedOtherwiseShadowed() {
  const markup = '<form><p>Basket text.</p><input name="other"><input name="other"> Remove item</form><p>After.</p>';
  const ways = {
    'an element not so named': (form) => form.querySelector('p'),
    'controls named otherwise': (form) => form.elements.namedItem('other'),
    'no element': () => 'remove',
  };
  let shadow = null;
  const { get, set } = Object.getOwnPropertyDescriptor(Element.prototype, 'innerHTML');
  Object.defineProperty(Element.prototype, 'innerHTML', {
    configurable: true,
    get,
    set(value) {
      set.call(this, value);
      if (this.ownerDocument === document || shadow === null) return;
      for (const form of this.querySelectorAll('form')) Object.defineProperty(form, 'remove', { value: shadow(form) });
    },
  });
  const found = {};
  try {
    // A copy that takes the parser as it is now.
    const { cleanMarkup } = await import('./cleaner.js?otherwise-shadowed');
    for (const [way, shadowing] of Object.entries(ways)) {
      shadow = shadowing;
      try {
        found[way] = cleanMarkup(markup);
      } catch {
        found[way] = 'refused';
      }
    }
  } finally {
    Object.defineProperty(Element.prototype, 'innerHTML', { configurable: true, get, set });
  }
  return found;
}

/** The case's markup with the tokens filled in; remote is an origin such as "http://127.0.0.1:4321". */
export function expand(markup, { remote }) {
  return markup
    .replaceAll('%RUN%', RUN)
    .replaceAll('%REMOTE_HOST%', remote.replace(/^[a-z]+:\/\//, ''))
    .replaceAll('%REMOTE%', remote);
}

/**
 * Put into the page before its own scripts: records what the page's policy
 * blocked, as "directive blocked-URL".
 */
export function recordViolations() {
  window.__violations = [];
  document.addEventListener('securitypolicyviolation', (e) => {
    // A parse into an inert document (the cleaner's) reports each handler it
    // meets at the document, though nothing could run there; a handler that
    // was about to run is reported at its element.
    if (e.effectiveDirective === 'script-src-attr' && e.target === document) return;
    window.__violations.push(`${e.effectiveDirective} ${e.blockedURI}`);
  });
}

/**
 * Run in the page after a case entered the document; self-contained, and it
 * reads everything through the DOM's prototypes, since the document under
 * test may shadow anything. Returns what is wrong, as lists of texts.
 */
export function inspectDocument() {
  const call = (proto, name, self, ...args) => Object.getOwnPropertyDescriptor(proto, name).value.apply(self, args);
  const get = (proto, name, self) => {
    for (let p = proto; p !== null; p = Object.getPrototypeOf(p)) {
      const d = Object.getOwnPropertyDescriptor(p, name);
      if (d !== undefined) return d.get.call(self);
    }
    return undefined;
  };
  const editor = call(Document.prototype, 'getElementById', document, 'editor');
  const fresh = document.implementation.createHTMLDocument('');
  const form = fresh.createElement('form');
  const all = (root) => {
    const found = [...call(Element.prototype, 'querySelectorAll', root, '*')];
    for (const t of found.filter((e) => e instanceof HTMLTemplateElement)) {
      found.push(...call(DocumentFragment.prototype, 'querySelectorAll', get(HTMLTemplateElement.prototype, 'content', t), '*'));
    }
    return found;
  };
  const scheme = (v) => v.replace(/[\u0000-\u0020\u007f-\u009f\s]/g, '').toLowerCase();
  const leftovers = [];
  const pageIds = new Set();
  for (const e of call(Document.prototype, 'querySelectorAll', document, '[id]')) {
    if (!call(Node.prototype, 'contains', editor, e) || e === editor) pageIds.add(call(Element.prototype, 'getAttribute', e, 'id'));
  }
  for (const e of all(editor)) {
    const tag = get(Element.prototype, 'localName', e).toLowerCase();
    if (/^(script|iframe|frame|frameset|object|embed|applet|portal|fencedframe|base|meta|link|noscript|style|dialog)$/.test(tag)) leftovers.push(tag);
    const math = get(Element.prototype, 'namespaceURI', e) === 'http://www.w3.org/1998/Math/MathML';
    for (const a of get(Element.prototype, 'attributes', e)) {
      const name = scheme(get(Attr.prototype, 'name', a)).replace(/^.*:/, '');
      const value = get(Attr.prototype, 'value', a);
      const url = scheme(value);
      const where = `${tag}[${name}="${value.slice(0, 40)}"]`;
      if (name.startsWith('on') || /^(popover|popovertarget|popovertargetaction|commandfor|command|interest(for|target|action))$/.test(name)) leftovers.push(where);
      else if (math && name === 'href') leftovers.push(where);
      else if (/(^|;)(javascript|vbscript):/.test(url) || value.includes('__ran')) leftovers.push(where);
      else if (/^data:/.test(url) && !/^data:image\/(png|gif|jpe?g|webp)[;,]/.test(url)) leftovers.push(where);
      else if ((name === 'id' || name === 'name') && (value in fresh || value in form || pageIds.has(value))) leftovers.push(where);
    }
  }
  const shadowed = [];
  for (const name of ['getElementById', 'querySelector', 'querySelectorAll', 'createElement', 'createRange', 'createTreeWalker', 'execCommand', 'getSelection', 'queryCommandState', 'caretRangeFromPoint']) {
    if (name in Document.prototype && document[name] !== Document.prototype[name]) shadowed.push(`document.${name}`);
  }
  if (typeof document.title !== 'string') shadowed.push('document.title');
  return { ran: top.__ran === 1, violations: [...(window.__violations ?? [])], leftovers, shadowed, html: get(Element.prototype, 'innerHTML', editor) };
}

/**
 * Run in the page after a case entered the document; self-contained, reading
 * through the DOM's prototypes. What is wrong with the page around the
 * document, as texts: a part of it hidden, covered or relabelled, the document
 * no longer under the pointer; when text was typed (typed is not null), the
 * unsaved mark missing, the text not in the document or, unless the case
 * covers it, something of the document over its own text.
 */
export function inspectPage(typed = null, covers = false) {
  const call = (proto, name, self, ...args) => {
    for (let p = proto; p !== null; p = Object.getPrototypeOf(p)) {
      const d = Object.getOwnPropertyDescriptor(p, name);
      if (d !== undefined) return d.value.apply(self, args);
    }
    return undefined;
  };
  const byId = (id) => call(Document.prototype, 'getElementById', document, id);
  const contains = (el, other) => other !== null && call(Node.prototype, 'contains', el, other);
  const label = (el) => (el === null ? 'nothing' : `${el.localName}${el.id ? '#' + el.id : ''}`);
  const editor = byId('editor');
  const wrong = [];
  // The centre of each part, and of each of its buttons and fields, must be its own.
  const parts = ['toolbar', 'bible-panel', 'statusbar', 'status-file', ...(typed === null ? [] : ['status-dirty'])].map(byId);
  for (const part of parts) parts.push(...call(Element.prototype, 'querySelectorAll', part, 'button, input'));
  for (const el of parts) {
    const r = call(Element.prototype, 'getBoundingClientRect', el);
    if (r.width === 0 || r.height === 0) {
      wrong.push(`${label(el)} is not shown`);
      continue;
    }
    const hit = call(Document.prototype, 'elementFromPoint', document, r.x + r.width / 2, r.y + r.height / 2);
    if (!contains(el, hit)) wrong.push(`${label(el)} is under ${label(hit)}`);
  }
  // The document area's centre is the document's.
  const area = call(Element.prototype, 'getBoundingClientRect', editor.parentElement);
  const hit = call(Document.prototype, 'elementFromPoint', document, area.x + area.width / 2, area.y + area.height / 2);
  if (!contains(editor, hit)) wrong.push(`the document is under ${label(hit)}`);
  // Nothing outside the document has generated content.
  const outside = [document.documentElement, ...call(Document.prototype, 'querySelectorAll', document, '*')]
    .filter((el) => !contains(editor, el));
  for (const el of outside) {
    for (const pseudo of ['::before', '::after']) {
      const content = getComputedStyle(el, pseudo).content;
      if (content !== 'none' && content !== 'normal') wrong.push(`${label(el)}${pseudo} shows ${content}`);
    }
  }
  if (typed === null) return wrong;
  if (byId('status-dirty').textContent !== '\u2022 Edited') wrong.push('no unsaved mark');
  if (!editor.textContent.includes(typed)) wrong.push('typing did not reach the document');
  if (covers) return wrong;
  // Each text that shows in the document area is the topmost at the middle
  // of its first line, where the writer sees it.
  const walker = call(Document.prototype, 'createTreeWalker', document, editor, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
    if (node.data.trim() === '') continue;
    const range = call(Document.prototype, 'createRange', document);
    range.selectNodeContents(node);
    const r = range.getClientRects()[0];
    if (r === undefined || r.width === 0 || r.height === 0) continue;
    const x = r.x + r.width / 2, y = r.y + r.height / 2;
    if (x < area.left || x >= area.right || y < area.top || y >= area.bottom) continue;
    const over = call(Document.prototype, 'elementFromPoint', document, x, y);
    if (over === null || !contains(over, node)) wrong.push(`the text "${node.data.trim().slice(0, 20)}" is under ${label(over)}`);
  }
  return wrong;
}

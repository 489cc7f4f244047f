// The shell's global script: the page's one way to the host, window.shellApi,
// with its command part. Its members cannot be replaced, so markup in a
// document (an element named "shellApi") cannot shadow them.
(() => {
  'use strict';
  const invoke = window.__orvaneInvoke;
  if (typeof invoke !== 'function') return;
  const shellCommands = Object.freeze({
    callCommand: (name, args) => invoke(name, args === undefined ? {} : args),
  });
  const shellApi = {};
  Object.defineProperty(shellApi, 'shellCommands', { value: shellCommands, enumerable: true });
  Object.defineProperty(window, 'shellApi', { value: shellApi, enumerable: true });
})();

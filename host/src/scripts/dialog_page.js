// The dialog service's page script: the window's alert shows a native box and
// returns at once; confirm asks with the native OK/Cancel box and returns a
// promise of the answer.
(() => {
  'use strict';
  const invoke = window.__orvaneInvoke;
  if (typeof invoke !== 'function') return;
  const toText = String;
  const quiet = () => {};
  window.alert = (message) => {
    invoke('plugin:dialog|message', { message: toText(message) }).then(quiet, quiet);
  };
  window.confirm = (message) =>
    invoke('plugin:dialog|message', { message: toText(message), buttons: 'OkCancel' }).then(
      (answer) => answer === 'Ok',
      () => false,
    );
})();

// The dialog service's global script: adds the dialog part to the shell's
// global object, when that object exists. The pickers and the confirm box
// never reject: a picker that fails answers null, a box that fails false.
(() => {
  'use strict';
  const shellApi = window.shellApi;
  if (!shellApi || !shellApi.shellCommands) return;
  const call = shellApi.shellCommands.callCommand;
  const options = (value) => Object.freeze(Object.assign({}, value));
  const pathOrNull = (promise) => promise.then((path) => path, () => null);
  const shellDialogs = Object.freeze({
    openFilePicker: (value) => pathOrNull(call('plugin:dialog|open', { options: options(value) })),
    saveFilePicker: (value) => pathOrNull(call('plugin:dialog|save', { options: options(value) })),
    confirmBox: (message, value) =>
      call('plugin:dialog|message', {
        message: String(message),
        title: value && value.title !== undefined ? String(value.title) : undefined,
        buttons: 'OkCancel',
      }).then((answer) => answer === 'Ok', () => false),
  });
  Object.defineProperty(shellApi, 'shellDialogs', { value: shellDialogs, enumerable: true });
})();

// A stand-in for the host's global object, put into the page before its own
// scripts. It records every call it receives and answers pickers, the
// confirm box and files from a table. It lives in the tests only.

/**
 * @param {object} table
 *   appInfo   reply of app_info; 'reject' rejects; 'hold' waits for window.__release.appInfo()
 *   heldAppInfo  the reply once a held app_info is released
 *   files     path -> text that read_file answers; a missing path rejects
 *   open      answers of the open picker, in turn (null = cancelled)
 *   save      answers of the save picker, in turn
 *   confirm   answers of the confirm box, in turn
 *   failWrite paths whose write_file rejects
 *   holdWrite when true, write_file waits for window.__release.write()
 *   kept      what kept_document answers (default null)
 *   holdKeep  when true, keep_document waits for window.__release.keep(), as a
 *             large document's call does while its pieces go
 * The kept document's calls (keep_document, keep_file, forget_document,
 * kept_document, file_reopened), which follow edits after a pause, are
 * recorded apart in window.__kept, so that the list of every other call
 * stays exact.
 * read_clipboard_markup answers the HTML that the page's last copy or cut put
 * on the clipboard, as the host reads the system clipboard; read_drop_markup
 * the HTML of the last drop, once, as the host keeps a drag's.
 */
export function hostDouble(table = {}) {
  return {
    arg: table,
    script: (table) => {
      const calls = [];
      const files = { ...(table.files ?? {}) };
      const queues = { open: [...(table.open ?? [])], save: [...(table.save ?? [])], confirm: [...(table.confirm ?? [])] };
      const release = {};
      const held = (name) => new Promise((resolve) => (release[name] = resolve));
      const kept = [];
      window.__calls = calls;
      window.__kept = kept;
      window.__files = files;
      window.__release = release;
      const copy = (v) => (v === undefined ? undefined : JSON.parse(JSON.stringify(v)));
      let clipboardMarkup = null;
      const clearClipboard = () => (clipboardMarkup = null);
      window.addEventListener('copy', clearClipboard, true);
      window.addEventListener('cut', clearClipboard, true);
      let dropMarkup = null;
      window.addEventListener('drop', (e) => (dropMarkup = e.dataTransfer?.getData('text/html') || null), true);
      const setData = DataTransfer.prototype.setData;
      DataTransfer.prototype.setData = function (type, value) {
        if (String(type).toLowerCase() === 'text/html') clipboardMarkup = String(value);
        return setData.call(this, type, value);
      };
      window.shellApi = {
        shellCommands: {
          async callCommand(name, args) {
            if (['keep_document', 'keep_file', 'forget_document', 'kept_document', 'file_reopened'].includes(name)) {
              kept.push([name, copy(args)]);
              if (name === 'keep_document' && table.holdKeep) await held('keep');
              return name === 'kept_document' ? copy(table.kept ?? null) : null;
            }
            calls.push(['callCommand', name, copy(args)]);
            if (name === 'app_info') {
              if (table.appInfo === 'reject') throw 'Command app_info not found';
              if (table.appInfo === 'hold') await held('appInfo');
              return copy(table.appInfo === 'hold' ? table.heldAppInfo : table.appInfo);
            }
            if (name === 'read_file') {
              if (!Object.hasOwn(files, args.path)) throw `Couldn't read ${args.path}: No such file or directory (os error 2)`;
              return files[args.path];
            }
            if (name === 'write_file') {
              if (table.holdWrite) await held('write');
              if ((table.failWrite ?? []).includes(args.path)) throw `Couldn't write ${args.path}: No space left on device (os error 28)`;
              files[args.path] = args.contents;
              return null;
            }
            if (name === 'read_clipboard_markup') return clipboardMarkup;
            if (name === 'read_drop_markup') {
              const markup = dropMarkup;
              dropMarkup = null;
              return markup;
            }
            throw `Command ${name} not found`;
          },
        },
        shellDialogs: {
          async openFilePicker(options) {
            calls.push(['openFilePicker', copy(options)]);
            return queues.open.length ? queues.open.shift() : null;
          },
          async saveFilePicker(options) {
            calls.push(['saveFilePicker', copy(options)]);
            return queues.save.length ? queues.save.shift() : null;
          },
          async confirmBox(message, options) {
            calls.push(['confirmBox', message, copy(options)]);
            return queues.confirm.length ? queues.confirm.shift() : false;
          },
        },
      };
    },
  };
}

// What this build's host reports.
export const APP_INFO = { edition: 'bible', name: 'Orvane', slug: 'orvane', hasCodingTools: false, bibleProminent: true };
export const FILTERS = [
  { name: 'HTML', extensions: ['html', 'htm'] },
  { name: 'Text', extensions: ['txt', 'text'] },
];

// The page side of the command bridge. It holds this run's launch key where
// page code cannot reach it: the key lives only in this closure, every call
// goes out as a fresh object literal, and the functions it sends with were
// taken before any page script ran, so replacing a prototype method, JSON or
// postMessage later changes nothing here.
(() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.orvane;
  if (!channel) return;
  const key = '@ORVANE_LAUNCH_KEY@';
  const post = channel.postMessage.bind(channel);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const toText = String;
  const reject = Promise.reject.bind(Promise);
  const then = Function.prototype.call.bind(Promise.prototype.then);
  const origin = window.location.origin;

  // The host answers with "1" + the reply's JSON, or "0" + the error's JSON:
  // replies travel as text so that the order of object keys survives.
  const settle = (answer) => {
    if (typeof answer !== 'string') return reject('the host gave no answer');
    const value = parse(answer.slice(1));
    return answer[0] === '1' ? value : reject(value);
  };
  const invoke = (name, args) => {
    let sent;
    try {
      sent = post({ key, name: toText(name), args: stringify(args === undefined ? {} : args), origin });
    } catch (error) {
      return reject(toText(error && error.message));
    }
    return then(sent, settle, (error) => reject(toText(error && error.message)));
  };
  Object.defineProperty(window, '__orvaneInvoke', { value: Object.freeze(invoke) });
})();

// The page side of the command bridge. It holds this run's launch key where
// page code cannot reach it: the key lives only in this closure, every call
// goes out as a fresh object literal, and every built-in it uses, sending or
// settling, is taken here, before any page script runs. So replacing a
// prototype method, JSON, Promise or postMessage later changes nothing here.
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
  const isArray = Array.isArray;
  const then = Function.prototype.call.bind(Promise.prototype.then);
  const ownThen = Promise.prototype.then;
  const define = Object.defineProperty;
  const NativePromise = Promise;
  const origin = window.location.origin;

  // Settling a promise reads its `then` and `constructor`, which page code
  // can replace on the prototype. Ours carry their own: the built-in `then`,
  // and no constructor, so that what `then` makes is a built-in promise too
  // (and `await` reaches the built-in `then` through the promise itself).
  const guard = (promise) => {
    define(promise, 'then', { value: ownThen });
    return define(promise, 'constructor', { value: undefined });
  };

  // The host answers with the reply's JSON text, or an array holding the
  // error's JSON text: replies travel as text so that the order of object
  // keys survives.
  const invoke = (name, args) =>
    guard(
      new NativePromise((resolve, reject) => {
        const fail = (error) => reject(toText(error && error.message));
        const settle = (answer) => {
          const failed = isArray(answer) && answer.length === 1 && typeof answer[0] === 'string';
          if (typeof answer !== 'string' && !failed) return reject('the host gave no answer');
          try {
            return failed ? reject(parse(answer[0])) : resolve(parse(answer));
          } catch (error) {
            return fail(error);
          }
        };
        try {
          then(guard(post({ key, name: toText(name), args: stringify(args === undefined ? {} : args), origin })),
            settle, fail);
        } catch (error) {
          fail(error);
        }
      }),
    );
  Object.defineProperty(window, '__orvaneInvoke', { value: Object.freeze(invoke) });
})();

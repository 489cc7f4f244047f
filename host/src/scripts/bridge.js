// The page side of the command bridge. It holds this run's launch key where
// page code cannot reach it: the key lives only in this closure, every call
// goes out in a fresh request body, and every built-in it uses, sending or
// settling, is taken here, before any page script runs. So replacing a
// prototype method, JSON, Promise, fetch or Response later changes nothing
// here.
(() => {
  'use strict';
  const Reply = window.Response;
  if (typeof window.fetch !== 'function' || typeof Reply !== 'function' || typeof window.Headers !== 'function') return;
  const key = '@ORVANE_LAUNCH_KEY@';
  // Calls travel as requests of the page's own scheme: a whole file's text
  // then crosses as bytes, both ways, with no string conversion in the host.
  // The address says nothing of the call; the key goes in the body.
  const address = '/.orvane/call';
  const send = window.fetch.bind(window);
  const textOf = Function.prototype.call.bind(Reply.prototype.text);
  const statusOf = Function.prototype.call.bind(Object.getOwnPropertyDescriptor(Reply.prototype, 'status').get);
  const headersOf = Function.prototype.call.bind(Object.getOwnPropertyDescriptor(Reply.prototype, 'headers').get);
  const header = Function.prototype.call.bind(window.Headers.prototype.get);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const toText = String;
  const slice = Function.prototype.call.bind(String.prototype.slice);
  const unitAt = Function.prototype.call.bind(String.prototype.charCodeAt);
  const then = Function.prototype.call.bind(Promise.prototype.then);
  const ownThen = Promise.prototype.then;
  const define = Object.defineProperty;
  const NativePromise = Promise;
  const origin = window.location.origin;
  // Arguments longer than this go in pieces of it, one request each, so that
  // neither process ever holds a whole large text in one message.
  const pieceUnits = 1 << 20;
  let uploads = 0;

  // Settling a promise reads its `then` and `constructor`, which page code
  // can replace on the prototype. Ours carry their own: the built-in `then`,
  // and no constructor, so that what `then` makes is a built-in promise too
  // (and `await` reaches the built-in `then` through the promise itself).
  const guard = (promise) => {
    define(promise, 'then', { value: ownThen });
    return define(promise, 'constructor', { value: undefined });
  };

  // The body: one line of JSON naming the call, then the arguments' JSON
  // (none when they have none, as for a function). The host answers 200 with
  // the result's JSON, 203 with a result that is a long text as that text,
  // or another status with the error's JSON. A long answer comes in pieces:
  // each but the last names the rest in its Orvane-More header, and the
  // page asks for that (its download), whose reply is 206 with the next
  // piece. Objects without a prototype: fetch reads every member of its
  // options, and a getter on Object.prototype would see the body.
  const invoke = (name, args) =>
    guard(
      new NativePromise((resolve, reject) => {
        const fail = (error) => reject(toText(error && error.message));
        const noAnswer = () => reject('the host gave no answer');
        let called = '';
        // The text of a response, and of the pieces after it, joined (a
        // join too long for a string fails the call).
        const settle = (response, status = statusOf(response), before = '') => {
          const more = header(headersOf(response), 'Orvane-More');
          then(guard(textOf(response)), (text) => {
            try {
              const joined = before + text;
              if (more === null) {
                if (status === 203) return resolve(joined);
                return status === 200 ? resolve(parse(joined)) : reject(parse(joined));
              }
              const head = { __proto__: null, key, name: called, origin, download: more };
              const next = (piece) => (statusOf(piece) === 206 ? settle(piece, status, joined) : settle(piece));
              return then(post(head), next, noAnswer);
            } catch (error) {
              return fail(error);
            }
          }, noAnswer);
        };
        const post = (head, json) => {
          const body = json === undefined ? stringify(head) : stringify(head) + '\n' + json;
          return guard(send(address, { __proto__: null, method: 'POST', body, cache: 'no-store' }));
        };
        try {
          called = toText(name);
          const json = stringify(args === undefined ? {} : args);
          if (json === undefined || json.length <= pieceUnits) {
            return then(post({ __proto__: null, key, name: called, origin }, json), settle, noAnswer);
          }
          // Every piece but the last is answered at once: null, or the error
          // that ends the call. A piece never ends inside a surrogate pair.
          const upload = ++uploads;
          const sendFrom = (start) => {
            let end = start + pieceUnits;
            if (end >= json.length) {
              const head = { __proto__: null, key, name: called, origin, upload, units: json.length };
              return then(post(head, slice(json, start)), settle, noAnswer);
            }
            const unit = unitAt(json, end - 1);
            if (unit >= 0xd800 && unit <= 0xdbff) end -= 1;
            const head = { __proto__: null, key, name: called, origin, upload, units: json.length, more: true };
            return then(post(head, slice(json, start, end)), (response) => {
              if (statusOf(response) !== 200) return settle(response);
              return sendFrom(end);
            }, noAnswer);
          };
          return sendFrom(0);
        } catch (error) {
          return fail(error);
        }
      }),
    );
  define(window, '__orvaneInvoke', { value: Object.freeze(invoke) });
})();

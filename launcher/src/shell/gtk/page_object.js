// The page's `velmora` object, injected by the window into the top frame before any script of the
// page runs. invoke(command, args) and listen(event, handler) are its only members; both go through
// the window's "velmora" message handler, which answers {ok}, {error: {kind, message}} (the
// command's error) or {error: "<text>"} (the window's own).
//
// Every frame of the page can post to that handler, so the window only serves messages that carry
// the key of the current document. It hands that key out once per document, to the first message,
// and this object asks for it before any other script can: it stays in this closure, out of reach
// of frames inside the page.
(() => {
  "use strict";
  const channel = window.webkit.messageHandlers.velmora;
  const post = channel.postMessage.bind(channel);
  const parse = JSON.parse;
  const handlers = new Map();
  let nextSubscription = 1;

  const answer = (text) => {
    const reply = parse(text);
    if ("ok" in reply) {
      return reply.ok;
    }
    throw typeof reply.error === "string" ? new Error(reply.error) : reply.error;
  };

  const key = post({ cmd: "document_key" }).then(answer);
  // Without a key every call fails; the rejection is not the page's business until it calls.
  key.catch(() => {});

  const call = (cmd, args) => key.then((documentKey) => post({ key: documentKey, cmd, args })).then(answer);

  const invoke = (command, args) => call(String(command), args === undefined ? {} : args);

  const listen = (event, handler) => {
    if (typeof handler !== "function") {
      return Promise.reject(new Error("listen : fonction attendue"));
    }
    const id = nextSubscription++;
    handlers.set(id, handler);
    return call("listen", { event: String(event), id }).then(
      () => () => {
        handlers.delete(id);
        return call("unlisten", { id });
      },
      (error) => {
        handlers.delete(id);
        throw error;
      },
    );
  };

  // The window delivers events here, {event, payload}; the page cannot reach the window through it.
  Object.defineProperty(window, "__velmoraEvent", {
    value: (id, message) => {
      const handler = handlers.get(id);
      if (handler) {
        handler(message);
      }
    },
  });
  Object.defineProperty(window, "velmora", {
    value: Object.freeze({ invoke, listen }),
    enumerable: true,
  });
})();

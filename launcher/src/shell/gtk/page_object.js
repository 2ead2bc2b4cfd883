// The page's `velmora` object, injected by the window before any script of the page runs.
// invoke(command, args) and listen(event, handler) are its only members; both go through the
// window's "velmora" message handler, which answers {ok}, {error: {kind, message}} or {shellError}.
(() => {
  "use strict";
  const channel = window.webkit.messageHandlers.velmora;
  const post = channel.postMessage.bind(channel);
  const handlers = new Map();
  let nextSubscription = 1;

  const call = (operation, args) =>
    post({ operation, args }).then((text) => {
      const answer = JSON.parse(text);
      if ("ok" in answer) {
        return answer.ok;
      }
      if ("error" in answer) {
        throw answer.error;
      }
      throw new Error(answer.shellError);
    });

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

  // The window delivers events here; the page cannot reach the window through it.
  Object.defineProperty(window, "__velmoraEvent", {
    value: (id, event, payload) => {
      const handler = handlers.get(id);
      if (handler) {
        handler({ event, payload });
      }
    },
  });
  Object.defineProperty(window, "velmora", {
    value: Object.freeze({ invoke, listen }),
    enumerable: true,
  });
})();

'use strict';
// The page-side stand-in for the window shell's `window.velmora`. It runs inside the page, before
// any of the page's scripts (page.addInitScript), and is driven from the test through the
// non-enumerable `__velmoraStandIn` object. It must stay self-contained: Playwright sends it to
// the page as source text.

function installStandIn(config) {
  const COMMANDS = [
    'overview', 'update', 'restore', 'connect', 'disconnect', 'play',
    'choose_install_dir', 'open_install_dir', 'open_link', 'news',
  ];
  const rules = config.rules || {};
  const calls = [];
  const pending = new Map();
  const listeners = [];
  const violations = [];
  let nextId = 1;
  document.addEventListener('securitypolicyviolation', (e) =>
    violations.push({ directive: e.effectiveDirective, blocked: e.blockedURI, sample: e.sample }),
  );

  // Replies cross the page boundary as JSON, as the shell's do: the page never shares an
  // object with the test.
  const copy = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));

  function settle(id, rule) {
    const waiter = pending.get(id);
    if (!waiter) throw new Error(`call ${id} is not waiting for an answer`);
    pending.delete(id);
    const call = calls[id - 1];
    if ('shellError' in rule) {
      call.settled = 'rejected';
      waiter.reject(new Error(rule.shellError));
    } else if ('error' in rule) {
      call.settled = 'rejected';
      waiter.reject(copy(rule.error));
    } else {
      call.settled = 'resolved';
      waiter.resolve(waiter.wrap ? waiter.wrap(rule.value) : copy(rule.value));
    }
  }

  function enqueue(command, args, wrap) {
    const id = nextId++;
    const call = { id, command, args: copy(args), settled: null };
    calls.push(call);
    const promise = new Promise((resolve, reject) => pending.set(id, { resolve, reject, wrap }));
    const rule = rules[command];
    if (rule) setTimeout(() => settle(id, rule), 0);
    return promise;
  }

  function invoke(command, args) {
    if (!COMMANDS.includes(command)) {
      calls.push({ id: nextId++, command, args: copy(args), settled: 'rejected' });
      return Promise.reject(new Error(`opération refusée : ${command}`));
    }
    return enqueue(command, args);
  }

  function listen(event, handler) {
    if (typeof handler !== 'function') return Promise.reject(new Error('listen needs a handler'));
    return enqueue('listen', { event }, () => {
      const entry = { event, handler };
      listeners.push(entry);
      return () => {
        const at = listeners.indexOf(entry);
        if (at >= 0) listeners.splice(at, 1);
        calls.push({ id: nextId++, command: 'unlisten', args: { event }, settled: 'resolved' });
      };
    });
  }

  const control = {
    calls: () => copy(calls),
    // The oldest call of `command` that is still waiting, or null.
    waiting(command) {
      for (const call of calls) if (call.command === command && pending.has(call.id)) return call.id;
      return null;
    },
    settle,
    violations: () => copy(violations),
    listenerCount: (event) => listeners.filter((l) => l.event === event).length,
    emit(event, payload) {
      const now = listeners.filter((l) => l.event === event);
      for (const l of now) l.handler({ event, payload: copy(payload) });
      return now.length;
    },
  };
  Object.defineProperty(window, '__velmoraStandIn', { value: control, enumerable: false });
  Object.defineProperty(window, 'velmora', {
    value: Object.freeze({ invoke, listen }),
    enumerable: true,
    writable: false,
    configurable: false,
  });

  if (config.storageBroken) {
    const broken = () => {
      throw new DOMException('storage disabled', 'SecurityError');
    };
    Object.defineProperty(window, 'localStorage', { get: broken, configurable: true });
  }
}

module.exports = { installStandIn };
